// "pavixDesktop" tabs and windows: open, list, activate, close, pin, mute, duplicate and move tabs,
// and the sign-in shortcut. Each function checks its arguments, calls one tab-model operation and
// echoes what was asked for; nothing is changed by a refused argument.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/core/workspace_urls.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/storage/system_settings.h"
#include "app/app_shell.h"
#include "app/security_indicator.h"
#include "app/window_registry.h"

namespace pavix {

namespace {

// Builds the list by index, in the order given; an empty vector gives an empty list, so pages
// always get an array.
CefRefPtr<CefListValue> IntList(const std::vector<int>& ids) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (size_t i = 0; i < ids.size(); ++i) list->SetInt(i, ids[i]);
  return list;
}

// Copies one tab of the model into the shape pages read. The group fields are repeated in each
// tab, so a page can draw the strip from getTabs alone. Key names are part of the contract with
// the pages and must change on both sides together.
CefRefPtr<CefDictionaryValue> TabEntry(const MainTabInfo& tab) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetInt("browserId", tab.browser_id);
  d->SetString("url", tab.url);
  d->SetString("title", tab.title);
  d->SetBool("active", tab.active);
  d->SetBool("pinned", tab.pinned);
  d->SetBool("muted", tab.muted);
  d->SetInt("groupId", static_cast<int>(tab.group_id));
  d->SetString("groupTitle", tab.group_title);
  d->SetString("groupColor", tab.group_color);
  d->SetBool("groupCollapsed", tab.group_collapsed);
  d->SetBool("loading", tab.loading);
  d->SetBool("canGoBack", tab.can_go_back);
  d->SetBool("canGoForward", tab.can_go_forward);
  d->SetInt("historyLength", tab.history_length);
  d->SetInt("historyIndex", tab.history_index);
  d->SetInt("loadError", tab.load_error);
  d->SetString("security", SecurityIndicatorName(tab.security));
  d->SetBool("hasFavicon", tab.has_favicon);
  d->SetString("faviconUrl", tab.favicon_url);
  return d;
}

CefRefPtr<CefDictionaryValue> WindowEntry(const WindowSnapshot& window) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetInt("windowId", static_cast<int>(window.id));
  d->SetString("profileId", window.profile_id);
  d->SetBool("popup", window.popup);
  d->SetBool("active", window.active);
  d->SetInt("activeBrowserId", window.active_main_browser);
  // The registry may list a window without a shell. Its entry then lacks the presentation and
  // geometry keys, while id, profile and tabs are still reported.
  if (AppShell* shell = WindowRegistry::Instance().ShellForWindow(window.id)) {
    // Fetched once, so the flags and the four window measures below come from the same reading.
    const WindowPresentationState state = shell->GetWindowPresentationStateForTest();
    d->SetBool("floatingPresentation", state.floating_presentation);
    d->SetBool("tabStripVisible", state.tab_strip_visible);
    d->SetBool("toolbarVisible", state.toolbar_visible);
    d->SetBool("closeControlAvailable", state.close_control_available);
    d->SetBool("draggable", state.draggable);
    d->SetInt("chromeHeight", state.chrome_height);
    d->SetInt("windowLeft", state.window_left);
    d->SetInt("windowTop", state.window_top);
    d->SetInt("windowWidth", state.window_width);
    d->SetInt("windowHeight", state.window_height);
  }
  d->SetList("browserIds", IntList(window.main_browsers));
  return d;
}

// Works in three steps: refuse addresses that may not open in a tab, find the window and request
// context the tab belongs to, then create it. The refusals come first so that a rejected address
// changes nothing.
void NewTab(const CefRefPtr<CefBrowser>& browser, const CefRefPtr<CefListValue>& args,
            const ApiResultCallback& callback) {
  const std::string url = ArgString(args, 0);
  // The workspace lives in its own surface, never in a tab.
  const std::string workspace = system_settings::Get().WorkspaceOrigin() + "/";
  // A prefix test with the slash included: the origin followed by "/page" is refused, while a
  // longer host name that merely begins with the same text is not. An address shorter than the
  // prefix never matches.
  if (url.compare(0, workspace.size(), workspace) == 0) {
    callback(nullptr, "workspace_single_surface");
    return;
  }
  // A file address with a host would make Windows reach out to another machine, so it is refused
  // before any tab exists.
  if (IsHostNamingFileUrl(url)) {
    callback(nullptr, kNetworkFileUrlError);
    return;
  }
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> target;
  CefRefPtr<CefRequestContext> context;
  if (browser) {
    target = registry.WindowForBrowser(browser->GetIdentifier());
    if (target) {
      // A call from a popup opens the tab in the window that opened the popup. 0 means the window
      // has no opener, and the caller's own window stays the target.
      if (const uint64_t opener = registry.PopupOpener(*target); opener != 0) target = opener;
    }
    // The new tab belongs to the caller's profile.
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) context = host->GetRequestContext();
  }
  // Both the window and the context are needed to place the tab. If either is missing, for example
  // without a calling browser, the tab model chooses the place itself.
  const int id = target && context ? BrowserCore::Get().CreateMainTabForWindow(*target, url, context, true)
                                   : BrowserCore::Get().CreateMainTab(url);
  // 0 means that no tab was created; any other value is the id for the later tab calls.
  if (id == 0) {
    callback(nullptr, "failed to create main tab");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("browserId", id);
  AnswerDict(callback, dict);
}

// Lists the tabs of the model without regard to the caller, so the answer is not limited to the
// calling page's window.
void GetTabs(const ApiResultCallback& callback) {
  CefRefPtr<CefListValue> tabs = CefListValue::Create();
  for (const MainTabInfo& tab : BrowserCore::Get().GetMainTabs()) tabs->SetDictionary(tabs->GetSize(), TabEntry(tab));
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetList("tabs", tabs);
  AnswerDict(callback, dict);
}

void GetWindows(const ApiResultCallback& callback) {
  CefRefPtr<CefListValue> windows = CefListValue::Create();
  // Works on a snapshot of the registry, so the loop does not walk the live window list.
  for (const WindowSnapshot& window : WindowRegistry::Instance().Snapshot()) {
    windows->SetDictionary(windows->GetSize(), WindowEntry(window));
  }
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetList("windows", windows);
  AnswerDict(callback, dict);
}

// setTabPinned and setTabMuted: the flag is required and read before the id.
void SetTabFlag(const std::string& function, const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const bool pinned_call = function == "setTabPinned";
  // Used twice: in the error text for a missing flag and as the reply key that echoes the value,
  // such as "pinned" set to true.
  const char* key = pinned_call ? "pinned" : "muted";
  bool present = false;
  const bool value = ArgBool(args, 1, &present);
  if (!present) {
    callback(nullptr, function + " requires a boolean " + key + " argument");
    return;
  }
  // The id is read leniently; a wrong one is caught by the model, which then returns false.
  const int id = ArgInt(args, 0);
  const bool ok = pinned_call ? BrowserCore::Get().SetMainTabPinned(id, value) : BrowserCore::Get().SetMainTabMuted(id, value);
  if (!ok) {
    // Pinning can also fail because the state could not be stored, so its message names both
    // causes. Muting has only the unknown tab.
    callback(nullptr, pinned_call ? "unknown main tab or pinned state was not persisted" : "unknown main tab");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = OkDict();
  dict->SetBool(key, value);
  AnswerDict(callback, dict);
}

// Both numbers must be real integers, so a missing index is refused and not read as position 0.
// Range and the border between pinned and other tabs are checked by the model.
void MoveTab(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  int id = 0, index = 0;
  if (!ArgExactInt(args, 0, &id) || !ArgExactInt(args, 1, &index)) {
    callback(nullptr, "moveTab requires integer browserId and targetIndex");
    return;
  }
  if (!BrowserCore::Get().MoveMainTab(id, index)) {
    callback(nullptr, "unknown main tab, invalid index, or pinned boundary crossed");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = OkDict();
  dict->SetInt("targetIndex", index);
  AnswerDict(callback, dict);
}

void MoveTabToWindow(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  int id = 0, window = 0, index = 0;
  // The window id must be at least 1, which also keeps the cast to unsigned below from turning a
  // negative number into a huge one. The tab id and the index are passed on as they are.
  if (!ArgExactInt(args, 0, &id) || !ArgExactInt(args, 1, &window) || !ArgExactInt(args, 2, &index) || window < 1) {
    callback(nullptr, "moveTabToWindow requires integer browserId, positive targetWindowId, and targetIndex");
    return;
  }
  // The model makes the whole decision, including that both windows have the same profile. On
  // false, one message covers all of its reasons.
  if (!BrowserCore::Get().ReparentMainTabToWindow(id, static_cast<uint64_t>(window), index)) {
    callback(nullptr,
             "tab/window is unknown, profile differs, destination is unsafe, or insertion crosses the pinned "
             "boundary");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = OkDict();
  dict->SetInt("windowId", window);
  dict->SetInt("targetIndex", index);
  AnswerDict(callback, dict);
}

}  // namespace

// Picks the operation by name; each branch answers once and returns. Errors go out as a null value
// with a text, successes as a dictionary with an empty error.
void HandleDesktopTabs(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                       ApiResultCallback callback) {
  if (function == "newTab") return NewTab(browser, args, callback);
  if (function == "newWindow") {
    // The window is only scheduled here, so the reply has no window id. A page that needs it has
    // to look in getWindows later.
    if (!BrowserCore::Get().CreatePavixWindow(ArgString(args, 0))) return callback(nullptr, "failed to schedule a normal product window");
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetBool("scheduled", true);
    return AnswerDict(callback, dict);
  }
  if (function == "getTabs") return GetTabs(callback);
  if (function == "getWindows") return GetWindows(callback);
  if (function == "activateTab") {
    // The model looks the id up; an id it does not know comes back as this error, as it does for
    // closeTab.
    if (!BrowserCore::Get().ActivateMainTab(ArgInt(args, 0))) return callback(nullptr, "unknown main tab");
    return AnswerDict(callback, OkDict());
  }
  if (function == "closeTab") {
    if (!BrowserCore::Get().CloseMainTab(ArgInt(args, 0))) return callback(nullptr, "unknown main tab");
    return AnswerDict(callback, OkDict());
  }
  if (function == "setTabPinned" || function == "setTabMuted") return SetTabFlag(function, args, callback);
  if (function == "duplicateTab") {
    // The copy gets an id of its own, which is returned in the same "browserId" key as for newTab;
    // 0 means there is no copy.
    const int copy = BrowserCore::Get().DuplicateMainTab(ArgInt(args, 0));
    if (copy == 0) return callback(nullptr, "unknown main tab or duplicate creation failed");
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetInt("browserId", copy);
    return AnswerDict(callback, dict);
  }
  if (function == "moveTab") return MoveTab(args, callback);
  if (function == "moveTabToWindow") return MoveTabToWindow(args, callback);
  if (function == "openLogin") {
    // Takes no arguments from the page, so the caller cannot choose the address. It fails when
    // there is no main browser to show the sign-in.
    if (!BrowserCore::Get().OpenSignIn()) return callback(nullptr, "no main browser");
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetBool("opened", true);
    return AnswerDict(callback, dict);
  }
  callback(nullptr, kUnknownDesktopFunctionError + function);
}

}  // namespace pavix
