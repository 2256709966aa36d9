// The sidecar panel: open or closed per tab, window and profile, queries and thread state handed
// into the answer web app, and the page API namespace "pavix.sidecar". UI thread only, no locks.
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "api/browser/assistant/assistant_events.h"
#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/assistant_services.h"
#include "api/browser/assistant/sidecar_panel.h"
#include "api/browser/assistant/sidecar_scripts.h"
#include "api/browser/assistant/voice_state.h"
#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/prefs.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/cef_browser.h"

namespace pavix {

namespace {

// The base name only; reads and writes go through SidecarPreferenceKeyForTab, which scopes it to
// the profile of the tab's window.
constexpr char kVisiblePreference[] = "pavix.sidecar.visible";
constexpr char kShellError[] = "sidecar shell not available (--use-views diagnostic mode)";
constexpr char kNoSidecarBrowser[] = "no sidecar browser";
// Stands in when runQuery gets no source, an empty one or one that is not a string.
constexpr char kDefaultQuerySource[] = "tarno-sidecar-api";

// Keyed by the tab's browser id. This is the lasting memory of each tab, read back when the tab is
// restored.
std::unordered_map<int, bool> g_sidecar_visibility_by_tab;
// Keyed by native window id and describing what the window shows now. SidecarVisibleForWindow
// prefers it to the tab's entry, so it has to be rewritten when the active tab changes.
std::unordered_map<uint64_t, bool> g_sidecar_visibility_by_window;
// Profiles whose saved preference has had its one use. Entries are only added, so the preference
// opens the panel for at most one tab per profile in a run.
std::unordered_set<std::string> g_profiles_with_restored_visibility;
std::unordered_map<int, ThreadState> g_thread_state_by_window;

WindowRegistry& Registry() { return WindowRegistry::Instance(); }

bool HasMainFrame(CefRefPtr<CefBrowser> browser) { return browser && browser->GetMainFrame(); }

// A browser without a main frame counts as absent, which is why callers can use GetMainFrame() on
// the result directly.
CefRefPtr<CefBrowser> Live(int id) {
  CefRefPtr<CefBrowser> browser = BrowserCore::Get().FindBrowserById(id);
  return HasMainFrame(browser) ? browser : nullptr;
}

// 0 stands for no browser, and it is also the windowId a payload carries when the window has no
// usable tab.
int IdOf(CefRefPtr<CefBrowser> browser) { return browser ? browser->GetIdentifier() : 0; }

// Empty when the tab is not bound to a window. Callers must check for that, as WritePreference
// does by skipping the write.
std::string SidecarPreferenceKeyForTab(int tab_id) {
  std::optional<uint64_t> window = Registry().WindowForBrowser(tab_id);
  if (!window) return std::string();
  return ProfileManager::Instance().GetScopedPreferenceKey(Registry().ProfileId(*window), kVisiblePreference);
}

void WritePreference(int tab_id, bool visible) {
  const std::string key = SidecarPreferenceKeyForTab(tab_id);
  if (!key.empty()) Prefs::Instance().SetBool(key, visible);
}

// The window's own entry wins, then the active tab's, else closed. If tab 7 was seeded open and
// its window has no entry yet, the window reads as open.
bool SidecarVisibleForWindow(uint64_t window) {
  auto by_window = g_sidecar_visibility_by_window.find(window);
  if (by_window != g_sidecar_visibility_by_window.end()) return by_window->second;
  auto by_tab = g_sidecar_visibility_by_tab.find(Registry().ActiveMainBrowser(window));
  return by_tab != g_sidecar_visibility_by_tab.end() && by_tab->second;
}

// Goes by the recorded visibility, so it must run after ApplySidecarVisibility; called earlier, it
// would see the old state and leave the focus alone.
void FocusSidecar(uint64_t window) {
  CefRefPtr<CefBrowser> sidecar = SidecarBrowserForWindow(window);
  if (!sidecar || !SidecarVisibleForWindow(window)) return;
  if (CefRefPtr<CefBrowserHost> host = sidecar->GetHost()) host->SetFocus(true);
}

CefRefPtr<CefValue> NullValue() {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetNull();
  return value;
}

CefRefPtr<CefValue> BoolValue(bool flag) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetBool(flag);
  return value;
}

CefRefPtr<CefValue> StringValue(const std::string& text) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetString(text);
  return value;
}

// The object argument: args[0] when it is a dictionary, else one without keys.
CefRefPtr<CefDictionaryValue> ObjectArgument(CefRefPtr<CefListValue> args) {
  if (args && args->GetSize() > 0 && args->GetType(0) == VTYPE_DICTIONARY) return args->GetDictionary(0);
  return CefDictionaryValue::Create();
}

// A present key that holds no boolean reads as false.
bool KeyBool(CefRefPtr<CefDictionaryValue> object, const char* key, bool fallback) {
  if (!object->HasKey(key)) return fallback;
  return object->GetType(key) == VTYPE_BOOL && object->GetBool(key);
}

// A missing key and a value of another type both give an empty string, so {"query": 5} is refused
// by runQuery just as {} is.
std::string KeyString(CefRefPtr<CefDictionaryValue> object, const char* key) {
  return object->GetType(key) == VTYPE_STRING ? object->GetString(key).ToString() : std::string();
}

void RunInSidecar(CefRefPtr<CefBrowser> sidecar, const std::string& script) {
  CefRefPtr<CefFrame> frame = sidecar ? sidecar->GetMainFrame() : nullptr;
  // The frame's own address is given as the script's source, which is where script errors will be
  // reported.
  if (frame) frame->ExecuteJavaScript(script, frame->GetURL(), 0);
}

}  // namespace

// A non-zero result has a shell and does not float, so normalising it again returns the same id.
// Callers rely on that, as RunSidecarQueryFromChrome and DispatchSidecarQuery both normalise.
uint64_t NormalizeSidecarWindow(uint64_t window) {
  WindowRegistry& registry = Registry();
  AppShell* shell = registry.ShellForWindow(window);
  if (!shell) return 0;
  if (!shell->IsFloatingModulePresentation()) return window;
  // Goes back one step only. A floating window opened by another floating window gets 0 and the
  // chain is not followed further.
  const uint64_t opener = registry.PopupOpener(window);
  AppShell* opener_shell = opener ? registry.ShellForWindow(opener) : nullptr;
  if (!opener_shell || opener_shell->IsFloatingModulePresentation()) return 0;
  return opener;
}

uint64_t SidecarWindowForBrowser(CefRefPtr<CefBrowser> browser) {
  std::optional<uint64_t> window = browser ? Registry().WindowForBrowser(browser->GetIdentifier()) : std::nullopt;
  return NormalizeSidecarWindow(window ? *window : Registry().ActiveWindowId());
}

// Takes the id as given, so callers normalise first; a floating window's own id would not lead to
// its opener's sidecar.
CefRefPtr<CefBrowser> SidecarBrowserForWindow(uint64_t window) {
  const int id = Registry().SidecarBrowser(window);
  return id ? Live(id) : nullptr;
}

bool IsSidecarBrowser(CefRefPtr<CefBrowser> browser) {
  if (!browser) return false;
  std::optional<uint64_t> window = Registry().WindowForBrowser(browser->GetIdentifier());
  // Compares with the window the browser is bound to, without normalising and without the fallback
  // to the active window, so an unbound browser is never taken for a sidecar.
  return window && Registry().SidecarBrowser(*window) == browser->GetIdentifier();
}

CefRefPtr<CefBrowser> MainBrowserForWindow(uint64_t window) {
  // The active id can be 0 or belong to a browser without a main frame. Both cases fall through to
  // the first usable tab in the registry's order.
  if (int active = Registry().ActiveMainBrowser(window)) {
    if (CefRefPtr<CefBrowser> browser = Live(active)) return browser;
  }
  for (int id : Registry().MainBrowsers(window)) {
    if (CefRefPtr<CefBrowser> browser = Live(id)) return browser;
  }
  return nullptr;
}

// Records the state for the window and its tab, then moves the panel, saves the session and tells
// the page last, so a page reacting to the event finds the new state in place. A repeated request
// runs all of it again.
bool ApplySidecarVisibility(uint64_t window, bool visible, bool animate) {
  window = NormalizeSidecarWindow(window);
  AppShell* shell = Registry().ShellForWindow(window);
  // Leaves before anything is recorded, so a window without a shell gets no entry.
  if (!shell) return false;
  g_sidecar_visibility_by_window[window] = visible;
  CefRefPtr<CefBrowser> tab = MainBrowserForWindow(window);
  if (tab) {
    g_sidecar_visibility_by_tab[tab->GetIdentifier()] = visible;
    WritePreference(tab->GetIdentifier(), visible);
  }
  shell->SetPanelVisible(visible, animate);
  BrowserCore::Get().PersistSessionState();
  CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
  payload->SetInt("windowId", IdOf(tab));
  EmitTo(tab, visible ? "pavix.sidecar.onOpened" : "pavix.sidecar.onClosed", payload);
  return true;
}

bool DispatchSidecarQuery(uint64_t window, const std::string& query, const std::string& source, bool take_focus,
                          bool animate) {
  window = NormalizeSidecarWindow(window);
  CefRefPtr<CefBrowser> sidecar = SidecarBrowserForWindow(window);
  if (query.empty() || !sidecar) return false;
  RunInSidecar(sidecar, SidecarQueryEvent(query, source));
  if (!ApplySidecarVisibility(window, true, animate)) return false;
  // Comes after ApplySidecarVisibility because FocusSidecar does nothing for a window recorded as
  // closed.
  if (take_focus) FocusSidecar(window);
  return true;
}

void NotifySidecarVoiceModeChanged(bool is_voice_mode) {
  // There is no caller here, so the tab is found from the active window, or from its opener if
  // that window floats.
  CefRefPtr<CefBrowser> tab = MainBrowserForWindow(NormalizeSidecarWindow(Registry().ActiveWindowId()));
  CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
  payload->SetInt("windowId", IdOf(tab));
  payload->SetBool("isVoiceMode", is_voice_mode);
  EmitTo(tab, "pavix.sidecar.onModeChanged", payload);
}

bool SetSidecarVisibleFromChrome(bool visible) {
  return ApplySidecarVisibility(NormalizeSidecarWindow(Registry().ActiveWindowId()), visible, true);
}

bool RunSidecarQueryFromChrome(const std::string& query, const std::string& source) {
  // Queries from the browser's own controls take the focus and animate the panel, while a page has
  // to ask for the focus.
  return DispatchSidecarQuery(NormalizeSidecarWindow(Registry().ActiveWindowId()), query, source, true, true);
}

bool SidecarVisibilityForTab(int tab_id) {
  auto it = g_sidecar_visibility_by_tab.find(tab_id);
  return it != g_sidecar_visibility_by_tab.end() && it->second;
}

void SeedSidecarVisibilityForTab(int tab_id, bool visible) {
  // Browser ids start at 1 here, since IdOf uses 0 for no browser.
  if (tab_id < 1) return;
  g_sidecar_visibility_by_tab[tab_id] = visible;
  if (std::optional<uint64_t> window = Registry().WindowForBrowser(tab_id)) {
    // Marks the preference as used, so a later tab of this profile without a seeded value starts
    // closed and does not take the saved state. A tab not yet bound to a window only gets its own
    // entry.
    g_profiles_with_restored_visibility.insert(Registry().ProfileId(*window));
  }
}

void ForgetSidecarVisibilityForTab(int tab_id) { g_sidecar_visibility_by_tab.erase(tab_id); }

// Uses the tab's remembered value, else the profile's preference once, else closed. With a saved
// true and nothing seeded, the first tab opens the panel and the second starts closed. Unlike
// ApplySidecarVisibility, it neither sends an event nor saves the session.
void RestoreSidecarVisibilityForTab(int tab_id, bool animate) {
  std::optional<uint64_t> window = Registry().WindowForBrowser(tab_id);
  AppShell* shell = window ? Registry().ShellForWindow(*window) : nullptr;
  if (!shell || shell->IsFloatingModulePresentation()) return;
  bool value = false;
  auto remembered = g_sidecar_visibility_by_tab.find(tab_id);
  if (remembered != g_sidecar_visibility_by_tab.end()) {
    value = remembered->second;
  } else {
    const std::string profile = Registry().ProfileId(*window);
    // insert().second is true only the first time a profile is added, so this both tests and marks
    // in one step. An empty profile id is never marked and leaves the panel closed.
    if (!profile.empty() && g_profiles_with_restored_visibility.insert(profile).second) {
      const std::string key = SidecarPreferenceKeyForTab(tab_id);
      if (!key.empty()) value = Prefs::Instance().GetBool(key, false);
    }
    // Stored even when false, so coming back to this tab finds an entry and does not reach the
    // preference again.
    g_sidecar_visibility_by_tab[tab_id] = value;
  }
  // Without this the window would go on reporting the previous tab's state, because its entry wins
  // over the tab's.
  g_sidecar_visibility_by_window[*window] = value;
  // The preference follows the tab restored last, so switching to a closed tab also saves closed
  // for the profile.
  WritePreference(tab_id, value);
  shell->SetPanelVisible(value, animate);
}

// Finds the window from the calling browser and reads the shared flags before choosing the
// function. Each path answers the callback once, before returning.
void HandleSidecar(CefRefPtr<CefBrowser> caller, const std::string& function, CefRefPtr<CefListValue> args,
                   ApiResultCallback callback) {
  const uint64_t window = SidecarWindowForBrowser(caller);
  // Only toggle, open, close and isClosed depend on this; the other functions work without a shell
  // or report their own error.
  const bool has_shell = window != 0 && Registry().ShellForWindow(window) != nullptr;
  CefRefPtr<CefDictionaryValue> object = ObjectArgument(args);
  const bool animate = KeyBool(object, "animate", true);
  const bool take_focus = KeyBool(object, "takeFocus", false);

  if (function == "toggle" || function == "open" || function == "close" || function == "isClosed") {
    if (!has_shell) {
      callback(nullptr, kShellError);
      return;
    }
    if (function == "isClosed") {
      callback(BoolValue(!SidecarVisibleForWindow(window)), std::string());
      return;
    }
    // Toggle reverses the recorded state and does not ask the shell whether the panel is on
    // screen.
    const bool visible = function == "toggle" ? !SidecarVisibleForWindow(window) : function == "open";
    ApplySidecarVisibility(window, visible, animate);
    // takeFocus counts only for open; toggle and close ignore it.
    if (function == "open" && take_focus) FocusSidecar(window);
    callback(NullValue(), std::string());
  } else if (function == "navigate") {
    std::string url = KeyString(object, "url");
    // Accepts {"url": ...} or a bare string as the first argument, with the key taking precedence.
    if (url.empty()) url = ArgString(args, 0);
    CefRefPtr<CefBrowser> sidecar = SidecarBrowserForWindow(window);
    if (!sidecar) {
      callback(nullptr, kNoSidecarBrowser);
      return;
    }
    // The frame is not checked again because SidecarBrowserForWindow returns only browsers that
    // have one. The answer does not wait for the page to load.
    sidecar->GetMainFrame()->LoadURL(url);
    callback(NullValue(), std::string());
  } else if (function == "runQuery") {
    const std::string query = KeyString(object, "query");
    if (query.empty()) {
      callback(nullptr, "runQuery requires args.query");
      return;
    }
    std::string source = KeyString(object, "source");
    if (source.empty()) source = kDefaultQuerySource;
    if (!SidecarBrowserForWindow(window) || !DispatchSidecarQuery(window, query, source, take_focus, animate)) {
      callback(nullptr, kNoSidecarBrowser);
      return;
    }
    callback(NullValue(), std::string());
  } else if (function == "rememberVisibility") {
    int tab_id = 0;
    bool is_bool = false;
    const bool visible = ArgBool(args, 1, &is_bool);
    // is_bool tells a real false from a missing or non-boolean argument, both of which would
    // otherwise look like a request to close.
    if (!ArgExactInt(args, 0, &tab_id) || !is_bool) {
      callback(nullptr, "rememberVisibility requires integer tabId and boolean visible");
      return;
    }
    std::optional<uint64_t> tab_window = Registry().WindowForBrowser(tab_id);
    if (!tab_window) {
      callback(nullptr, "rememberVisibility tabId is not a live tab");
      return;
    }
    g_sidecar_visibility_by_tab[tab_id] = visible;
    // The window entry and the preference describe the active tab, so a background tab changes
    // only its own entry. The panel is not moved in either case.
    if (Registry().ActiveMainBrowser(*tab_window) == tab_id) {
      g_sidecar_visibility_by_window[*tab_window] = visible;
      WritePreference(tab_id, visible);
    }
    BrowserCore::Get().PersistSessionState();
    callback(NullValue(), std::string());
  } else if (function == "isInVoiceMode") {
    callback(BoolValue(IsVoiceAssistantActive()), std::string());
  } else if (function == "getURL") {
    CefRefPtr<CefBrowser> sidecar = SidecarBrowserForWindow(window);
    callback(StringValue(sidecar ? sidecar->GetMainFrame()->GetURL().ToString() : std::string()), std::string());
  } else if (function == "notifyThreadState") {
    ThreadState state;
    // The active tab's browser id is the default; ParseThreadState replaces it when the second
    // argument holds an integer.
    int window_id = IdOf(MainBrowserForWindow(window));
    std::string error;
    if (!ParseThreadState(args, &state, &window_id, &error)) {
      callback(nullptr, error);
      return;
    }
    g_thread_state_by_window[window_id] = state;
    // Goes to the calling window's sidecar whatever window_id says. With no sidecar the script is
    // dropped and the caller still gets a success.
    RunInSidecar(SidecarBrowserForWindow(window), SidecarThreadStateEvent(state, window_id));
    callback(NullValue(), std::string());
  } else {
    callback(nullptr, "unknown pavix.sidecar function: " + function);
  }
}

}  // namespace pavix
