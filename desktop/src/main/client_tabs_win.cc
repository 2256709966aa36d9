// The tab model: creating, activating, closing, pinning, muting, moving, duplicating and navigating
// tabs, each kept in step across the registry, the window's shell and the per-tab maps.
#include <windows.h>

#include <algorithm>

#include "api/browser/assistant/assistant_services.h"
#include "api/browser/assistant/runtime_bridge.h"
#include "api/browser/core/page_services.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/system_settings.h"
#include "app/app_shell.h"
#include "app/session_document.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

constexpr DWORD kChildBrowserStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
constexpr char kNewTabTitle[] = "New Tab";
constexpr char kNewTabPage[] = "chrome://newtab/";
constexpr char kInternalPagePrefix[] = "pavix://settings/";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The address is accepted with and without its final slash; other spellings count as ordinary
// URLs.
bool IsNewTabName(const std::string& url) { return url == "chrome://newtab" || url == kNewTabPage; }

// Reads without inserting, so a tab missing from a map stays missing and simply takes the
// fallback.
template <typename Map, typename Value>
Value Lookup(const Map& map, int id, Value fallback) {
  auto it = map.find(id);
  return it == map.end() ? fallback : it->second;
}

bool IsPopupWindow(uint64_t window) {
  for (const pavix::WindowSnapshot& snapshot : WindowRegistry::Instance().Snapshot()) {
    if (snapshot.id == window) return snapshot.popup;
  }
  return false;
}

int PositionOf(const std::vector<int>& order, int id) {
  auto it = std::find(order.begin(), order.end(), id);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Searches the main tabs only, so an id that is no main tab gives null. The methods below rely on
// this to refuse such ids.
CefRefPtr<CefBrowser> TabBrowser(int id) { return pavix::client::BrowserById(PavixClient::main_browsers_, id); }

CefRefPtr<CefBrowserHost> HostOf(const CefRefPtr<CefBrowser>& browser) {
  return browser ? browser->GetHost() : nullptr;
}

// A tab's strip entry as it moves between windows.
struct StripEntry {
  std::string title;
  bool pinned = false;
  bool muted = false;
  bool loading = false;
};

// The tab is inserted first because the setters after it address the tab by its id in that shell.
void PutStripEntry(AppShell* shell, int id, const StripEntry& entry) {
  shell->UpsertTab(id, entry.title, false);
  shell->SetTabPinned(id, entry.pinned);
  shell->SetTabMuted(id, entry.muted);
  shell->SetTabLoading(id, entry.loading);
}

}  // namespace

namespace pavix::client {

std::string BrowserCreationUrl(const std::string& url) { return IsNewTabName(url) ? DefaultNewTabUrl() : url; }

std::string SanitizeMainTabUrlValue(const std::string& url) {
  if (StartsWith(url, system_settings::Get().WorkspaceOrigin() + "/")) return DefaultNewTabUrl();
  return BrowserCreationUrl(url);
}

std::string RestorableSessionUrl(const std::string& url) { return RestorableSessionUrl(url, DefaultNewTabUrl()); }

// The reverse of BrowserCreationUrl for saving: the home address is stored under its neutral name,
// so a restored tab opens whatever home is current then. Addresses a session may not restore
// become a new tab as well.
std::string RestorableSessionUrl(const std::string& url, const std::string& home_url) {
  if (url == home_url || !pavix::session::IsRestorableUrl(url)) return kNewTabPage;
  return url;
}

std::string TabTitleForUrl(const std::string& url, const std::string& title) {
  if (url == DefaultNewTabUrl() || IsNewTabName(url)) return kNewTabTitle;
  return title.empty() ? kNewTabTitle : title;
}

// Counts only the pinned tabs at the front and stops at the first unpinned one. With order 1, 2,
// 3, 4 and tabs 1, 2 and 4 pinned the run is 2, while PinnedCount gives 3.
size_t PinnedRun(const std::vector<int>& order, const std::map<int, bool>& pinned) {
  size_t run = 0;
  while (run < order.size() && Lookup(pinned, order[run], false)) ++run;
  return run;
}

size_t PinnedCount(const std::vector<int>& order, const std::map<int, bool>& pinned) {
  return static_cast<size_t>(
      std::count_if(order.begin(), order.end(), [&](int id) { return Lookup(pinned, id, false); }));
}

// Serves pinning and unpinning alike, because the tab is taken out before the run is measured.
// With 1 and 2 pinned, pinning 4 in 1, 2, 3, 4 gives 1, 2, 4, 3, and unpinning 1 gives 2, 1, 3, 4.
std::vector<int> OrderWithTabAtPinnedRun(const std::vector<int>& order, int id, const std::map<int, bool>& pinned) {
  std::vector<int> rest;
  for (int tab : order) {
    if (tab != id) rest.push_back(tab);
  }
  rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(PinnedRun(rest, pinned)), id);
  return rest;
}

// Keeps pinned tabs ahead of the others. For a move within a window the count includes a pinned
// tab itself, so with 2 pinned it may go to 0 or 1. A tab arriving from another window is not yet
// counted, so index 2, just after the block, is allowed too. Unpinned tabs need 2 or more in both
// cases.
bool IndexKeepsPinnedBlock(bool pinned, int index, size_t pinned_count, bool index_may_equal_count) {
  const int count = static_cast<int>(pinned_count);
  if (pinned) return index_may_equal_count ? index <= count : index < count;
  return index >= count;
}

std::string BrowserUrl(const CefRefPtr<CefBrowser>& browser) {
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  return frame ? frame->GetURL().ToString() : std::string();
}

std::string RecordedUrl(const CefRefPtr<CefBrowser>& browser) {
  if (!browser) return std::string();
  auto recorded = PavixClient::main_urls_.find(browser->GetIdentifier());
  return RecordedUrl(browser, recorded == PavixClient::main_urls_.end() ? nullptr : &recorded->second);
}

// The recorded address wins, and the live one of the main frame is used only while nothing, or an
// empty string, has been recorded.
std::string RecordedUrl(const CefRefPtr<CefBrowser>& browser, const std::string* recorded) {
  if (!browser) return std::string();
  return recorded && !recorded->empty() ? *recorded : BrowserUrl(browser);
}

}  // namespace pavix::client

// The static string keeps the returned pointer valid after the return, but each call overwrites
// it, so a caller that needs the text for longer must copy it.
const char* PavixClient::DefaultNewTabUrl() {
  static std::string url;
  url = pavix::client::DefaultNewTabUrl();
  return url.c_str();
}

std::string PavixClient::SanitizeMainTabUrl(const std::string& url) {
  return pavix::client::SanitizeMainTabUrlValue(url);
}

// An unknown tab is reported as "New Tab" here, whereas MainTabTitle returns an empty string for
// it.
std::string PavixClient::GetMainBrowserTitle(CefRefPtr<CefBrowser> browser) {
  if (!browser) return std::string();
  return Lookup(main_titles_, browser->GetIdentifier(), std::string(kNewTabTitle));
}

std::string PavixClient::GetMainBrowserTitle() { return GetMainBrowserTitle(FindMainBrowser()); }

std::string PavixClient::VisibleMainUrl(CefRefPtr<CefBrowser> browser) {
  if (!browser) return std::string();
  std::string url = pavix::client::RecordedUrl(browser);
  return url == pavix::client::DefaultNewTabUrl() ? std::string(kNewTabPage) : url;
}

// Returns the id of the new browser, or 0 when no tab came into being. The window and the
// activation wish travel in the PavixClient made for this browser, and the binding to the window
// has already been settled when the creation call returns.
int PavixClient::CreateMainTabForWindow(uint64_t window, const std::string& url,
                                        CefRefPtr<CefRequestContext> context, bool activate) {
  // Nothing joins a session whose final snapshot is taken.
  if (session_shutdown_snapshot_saved_) return 0;
  AppShell* shell = window ? GetAppShellForWindow(window) : nullptr;
  if (!shell || !context) return 0;
  std::string target = pavix::client::BrowserCreationUrl(url.empty() ? pavix::client::DefaultNewTabUrl() : url);
  CefWindowInfo info;
  info.style = kChildBrowserStyle;
  // Clamping to 1 avoids an empty rectangle when the shell reports no size for its main area.
  info.bounds = CefRect(0, 0, std::max(1, shell->MainWidth()), std::max(1, shell->MainHeight()));
  info.parent_window = static_cast<HWND>(shell->NativeMainView());
  info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  CefRefPtr<CefBrowser> browser = CefBrowserHost::CreateBrowserSync(
      info, new PavixClient(kMain, window, activate), target, CefBrowserSettings(), nullptr, context);
  // A browser whose binding was refused is already closing: it is no tab of the window.
  if (!browser || !TabBrowser(browser->GetIdentifier())) return 0;
  return browser->GetIdentifier();
}

int PavixClient::CreateMainTab(const std::string& url) {
  WindowRegistry& registry = WindowRegistry::Instance();
  uint64_t target = registry.ActiveWindowId();
  // Popups do not take new tabs, so the tab goes to the window that opened the popup; without an
  // opener the call fails with 0.
  if (target != 0 && IsPopupWindow(target)) target = registry.PopupOpener(target);
  if (target == 0 || !GetAppShellForWindow(target)) return 0;
  CefRefPtr<CefRequestContext> context;
  // The active tab's context is preferred, so that a new tab shares the profile of its window even
  // if another profile is the active one. The active profile serves only when the window has no
  // usable tab.
  if (CefRefPtr<CefBrowserHost> host = HostOf(FindBrowserById(registry.ActiveMainBrowser(target)))) {
    context = host->GetRequestContext();
  }
  if (!context) context = pavix::ProfileManager::Instance().GetActiveRequestContext();
  if (!context) return 0;
  return CreateMainTabForWindow(target, url, context, true);
}

CefRefPtr<CefRequestContext> PavixClient::RequestContextForMainTab(int browser_id) {
  CefRefPtr<CefBrowserHost> host = HostOf(TabBrowser(browser_id));
  return host ? host->GetRequestContext() : nullptr;
}

// The registry is changed first, then the native views, the shared browser pointers and the shell,
// and finally the page mirrors, so that the later steps read the new state. A failure in the
// registry returns before the views are touched.
bool PavixClient::ActivateMainTab(int browser_id) {
  WindowRegistry& registry = WindowRegistry::Instance();
  // Must be read before the registry activates the window, as it decides further down whether the
  // window is raised.
  const uint64_t previously_active = registry.ActiveWindowId();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  CefRefPtr<CefBrowser> browser = TabBrowser(browser_id);
  if (!window || !browser) return false;

  // An active tab may not stay hidden in a collapsed group, so the group is opened first, and
  // activation fails if that cannot be done.
  if (std::optional<uint64_t> group = registry.TabGroupForBrowser(browser_id)) {
    std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(*group);
    if (snapshot && snapshot->collapsed) {
      if (!registry.SetTabGroupCollapsed(*group, false) || !SyncTabGroupsForWindow(*window)) return false;
    }
  }
  if (!registry.SetActiveMainBrowser(*window, browser_id)) return false;
  if (!registry.ActivateWindow(*window)) return false;

  AppShell* shell = registry.ShellForWindow(*window);
  GetAppShell() = shell;
  for (int id : registry.MainBrowsers(*window)) {
    CefRefPtr<CefBrowser> tab = TabBrowser(id);
    CefRefPtr<CefBrowserHost> host = HostOf(tab);
    if (!host) continue;
    // CEF's own hidden state and the native window's visibility are separate, so both are set for
    // every tab of the window, leaving exactly the chosen one shown.
    host->WasHidden(id != browser_id);
    if (shell) shell->SetMainBrowserVisible(pavix::client::HostWindow(tab), id == browser_id);
  }
  main_browser_ = browser;
  // The sidecar belongs to the window, so its pointer has to be replaced along with the main one
  // when the tab is in another window.
  sidecar_browser_ = FindBrowserById(registry.SidecarBrowser(*window));

  const std::string visible = VisibleMainUrl(browser);
  if (shell) {
    shell->SetActiveTab(browser_id);
    // While no address is known yet, the text in the omnibox is left as it is.
    if (!visible.empty()) shell->SetOmniboxText(visible);
    shell->SetTabStatus(GetMainBrowserTitle());
    shell->SetNavigationState(browser->CanGoBack(), browser->CanGoForward(), browser->IsLoading());
    shell->SetSecurityIndicator(Lookup(main_security_indicators_, browser_id, pavix::SecurityIndicator::kNeutral));
    pavix::RestoreSidecarVisibilityForTab(browser_id, false);
    if (*window != previously_active) shell->BringToTop();
  }
  // The page mirrors follow the active tab, not the last page that reported.
  if (!visible.empty()) pavix::NoteOmniboxMirror(visible);
  pavix::NoteShellTitle(GetMainBrowserTitle());
  if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->SetFocus(true);
  pavix::NotifyRuntimeSourceTabChanged();
  PersistSessionState();
  return true;
}

bool PavixClient::ActivateWindow(uint64_t window) {
  WindowRegistry& registry = WindowRegistry::Instance();
  if (!registry.ActivateWindow(window)) return false;
  AppShell* shell = registry.ShellForWindow(window);
  GetAppShell() = shell;
  sidecar_browser_ = FindBrowserById(registry.SidecarBrowser(window));
  // The window is already active when ActivateMainTab looks, so it sees no change of window and
  // does not raise it. A caller that wants it in front calls BringToTop itself, as
  // CloseWindowBrowsers does for an opener.
  if (int tab = registry.ActiveMainBrowser(window)) return ActivateMainTab(tab);
  // A window without tabs can still be active; the main pointer is cleared so that it does not
  // keep naming a tab of the previous window.
  main_browser_ = nullptr;
  return shell != nullptr;
}

// True means that the close was requested, not that the tab is already gone.
bool PavixClient::CloseMainTab(int browser_id) {
  CefRefPtr<CefBrowser> browser = TabBrowser(browser_id);
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!browser || !window) return false;
  std::vector<int> order = registry.MainBrowsers(*window);
  // Closing the only tab closes the whole window, including its other browsers, and saves the
  // session first if this was the last ordinary window with tabs.
  if (order.size() == 1 && order[0] == browser_id) {
    CloseWindowBrowsers(*window);
    return true;
  }
  if (registry.ActiveMainBrowser(*window) == browser_id) {
    int at = PositionOf(order, browser_id);
    if (at >= 0 && order.size() > 1) {
      // A neighbour is activated before the close so that the window keeps a visible tab. In 1, 2,
      // 3, closing 2 activates 3, and closing 3, which has nothing to its right, activates 2.
      ActivateMainTab(at + 1 < static_cast<int>(order.size()) ? order[at + 1] : order[at - 1]);
    }
  }
  if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->CloseBrowser(true);
  return true;
}

bool PavixClient::SetMainTabPinned(int browser_id, bool pinned) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!window || !TabBrowser(browser_id)) return false;
  std::vector<int> order = registry.MainBrowsers(*window);
  if (PositionOf(order, browser_id) < 0) return false;
  const bool was_pinned = Lookup(main_pinned_, browser_id, false);
  if (was_pinned == pinned) return true;

  // A pinned tab belongs to no group, so it leaves its group first. The order is read again
  // afterwards, since leaving a group may have changed it.
  if (pinned && registry.TabGroupForBrowser(browser_id)) {
    if (!registry.RemoveMainBrowserFromTabGroup(browser_id) || !SyncTabGroupsForWindow(*window)) return false;
    order = registry.MainBrowsers(*window);
    if (PositionOf(order, browser_id) < 0) return false;
  }
  // The map has to be updated before the order is computed, because the pinned run is read from
  // it; if the registry refuses the order, the old value is put back.
  main_pinned_[browser_id] = pinned;
  std::vector<int> next = pavix::client::OrderWithTabAtPinnedRun(order, browser_id, main_pinned_);
  if (!registry.SetMainBrowserOrder(*window, next)) {
    main_pinned_[browser_id] = was_pinned;
    return false;
  }
  if (AppShell* shell = registry.ShellForWindow(*window)) shell->SetTabPinned(browser_id, pinned);
  PersistSessionState();
  return true;
}

bool PavixClient::SetMainTabMuted(int browser_id, bool muted) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  CefRefPtr<CefBrowserHost> host = HostOf(TabBrowser(browser_id));
  if (!window || !host) return false;
  // The map feeds tab listings and copies, the host silences the sound and the shell shows the
  // mark, so all three have to change together.
  main_muted_[browser_id] = muted;
  host->SetAudioMuted(muted);
  if (AppShell* shell = registry.ShellForWindow(*window)) shell->SetTabMuted(browser_id, muted);
  PersistSessionState();
  return true;
}

// The target index is the final position in the strip, from 0 to the number of tabs minus one. A
// position that would mix pinned and unpinned tabs is refused rather than adjusted.
bool PavixClient::MoveMainTab(int browser_id, int target_index) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!window || !TabBrowser(browser_id)) return false;
  const std::vector<int> order = registry.MainBrowsers(*window);
  const int at = PositionOf(order, browser_id);
  if (target_index < 0 || target_index >= static_cast<int>(order.size()) || at < 0) return false;
  if (!pavix::client::IndexKeepsPinnedBlock(Lookup(main_pinned_, browser_id, false), target_index,
                                            pavix::client::PinnedCount(order, main_pinned_), false)) {
    return false;
  }
  if (target_index == at) return true;
  std::vector<int> next = order;
  next.erase(next.begin() + at);
  // The tab is erased first, so the index needs no correction when moving right: in 1, 2, 3, 4,
  // moving 1 to index 2 leaves 2, 3, 4 and then gives 2, 3, 1, 4.
  next.insert(next.begin() + target_index, browser_id);
  if (!registry.SetMainBrowserOrder(*window, next)) return false;
  if (AppShell* shell = registry.ShellForWindow(*window)) {
    // The registry and the strip must show the same order, so when the shell refuses, the registry
    // goes back to the old one.
    if (!shell->SetTabOrder(next)) {
      registry.SetMainBrowserOrder(*window, order);
      return false;
    }
  }
  PersistSessionState();
  return true;
}

// Moves a live tab between windows in three stages, native parent, registry ownership and strip
// entry, and undoes them if the tab groups cannot be synchronised. All conditions are checked
// before the first change. The index may equal the number of tabs in the target, which appends.
bool PavixClient::ReparentMainTabToWindow(int browser_id, uint64_t target, int index) {
  WindowRegistry& registry = WindowRegistry::Instance();
  CefRefPtr<CefBrowser> browser = TabBrowser(browser_id);
  CefRefPtr<CefBrowserHost> host = HostOf(browser);
  std::optional<uint64_t> found = registry.WindowForBrowser(browser_id);
  if (!browser || !host || !found) return false;
  const uint64_t source = *found;
  if (target == source || !registry.ContainsWindow(target)) return false;
  AppShell* source_shell = registry.ShellForWindow(source);
  AppShell* target_shell = registry.ShellForWindow(target);
  if (!source_shell || !target_shell) return false;
  const std::string profile = registry.ProfileId(source);
  // A browser keeps the request context it was created with, so it cannot move into a window of
  // another profile. An empty profile id is refused too, as two empty ids would otherwise compare
  // equal.
  if (profile.empty() || profile != registry.ProfileId(target)) return false;
  const std::vector<int> source_order = registry.MainBrowsers(source);
  const std::vector<int> target_order = registry.MainBrowsers(target);
  if (index < 0 || index > static_cast<int>(target_order.size())) return false;
  const int former_position = PositionOf(source_order, browser_id);
  if (former_position < 0) return false;

  // Both windows' active tabs and the active window are noted now because moving the ownership may
  // change them, and the rollback needs the old values.
  const int source_active = registry.ActiveMainBrowser(source);
  const int target_active = registry.ActiveMainBrowser(target);
  const uint64_t active_window = registry.ActiveWindowId();

  const bool pinned = Lookup(main_pinned_, browser_id, false);
  if (!pavix::client::IndexKeepsPinnedBlock(pinned, index, pavix::client::PinnedCount(target_order, main_pinned_),
                                            true)) {
    return false;
  }
  void* handle = pavix::client::HostWindow(browser);
  // The native parent changes before the ownership; if the registry then refuses, giving the
  // handle back to the source shell is all there is to undo.
  if (!handle || !target_shell->SetMainBrowserParent(handle)) return false;
  if (!registry.MoveMainBrowserOwnership(browser_id, target, static_cast<uint64_t>(index))) {
    source_shell->SetMainBrowserParent(handle);
    return false;
  }

  StripEntry entry;
  entry.title = pavix::client::TabTitleForUrl(pavix::client::RecordedUrl(browser),
                                              Lookup(main_titles_, browser_id, std::string(kNewTabTitle)));
  entry.pinned = pinned;
  // The mute state is asked of the browser itself, not the map, so the new strip entry shows what
  // is really in force.
  entry.muted = host->IsAudioMuted();
  entry.loading = Lookup(main_loading_, browser_id, false);
  source_shell->RemoveTab(browser_id);
  PutStripEntry(target_shell, browser_id, entry);

  const std::vector<int> remaining = registry.MainBrowsers(source);
  if (SyncTabGroupsForWindow(source) && SyncTabGroupsForWindow(target)) {
    std::string favicon = Lookup(main_favicon_urls_, browser_id, std::string());
    // The strip entry carries no icon, so the target shell needs the favicon to be fetched again.
    if (!favicon.empty()) pavix::client::RequestFavicon(browser, favicon);
    // The source window first gets a visible tab of its own; the moved tab is activated second so
    // that its window ends up as the active one.
    if (int next = registry.ActiveMainBrowser(source)) ActivateMainTab(next);
    ActivateMainTab(browser_id);
    target_shell->BringToTop();
    // An emptied source is closed last, when the moved tab no longer belongs to it and so is not
    // closed with it.
    if (remaining.empty()) CloseWindowBrowsers(source);
    return registry.ValidateInvariants();
  }

  // Back to where the tab came from.
  target_shell->RemoveTab(browser_id);
  PutStripEntry(source_shell, browser_id, entry);
  source_shell->SetMainBrowserParent(handle);
  // Orders and active tabs can be restored only once the source owns the tab again, since
  // source_order and perhaps source_active name it.
  if (registry.MoveMainBrowserOwnership(browser_id, source, static_cast<uint64_t>(former_position))) {
    source_shell->SetTabOrder(source_order);
    target_shell->SetTabOrder(target_order);
    if (source_active != 0) registry.SetActiveMainBrowser(source, source_active);
    if (target_active != 0) registry.SetActiveMainBrowser(target, target_active);
    if (active_window != 0) registry.ActivateWindow(active_window);
  } else {
    LOG(ERROR) << "pavix: failed to roll back cross-window tab ownership";
  }
  return false;
}

// Builds the copy in the original's request context, then gives it the pinned, muted and group
// state and places it right after the original. If any of these steps fails the copy is closed and
// 0 is returned, so no half-finished duplicate stays.
int PavixClient::DuplicateMainTab(int browser_id) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  CefRefPtr<CefBrowser> source = TabBrowser(browser_id);
  CefRefPtr<CefBrowserHost> host = HostOf(source);
  if (!window || !registry.ShellForWindow(*window) || !host) return 0;
  std::string url = VisibleMainUrl(source);
  if (url.empty() || url == kNewTabPage) url = pavix::client::DefaultNewTabUrl();
  CefRefPtr<CefRequestContext> context = host->GetRequestContext();
  if (!context) return 0;
  const int copy = CreateMainTabForWindow(*window, pavix::client::BrowserCreationUrl(url), context, true);
  if (copy == 0) return 0;
  // Returns 0 so that each failing step can end with a single return statement.
  auto discard = [copy] {
    if (CefRefPtr<CefBrowserHost> copy_host = HostOf(TabBrowser(copy))) copy_host->CloseBrowser(true);
    return 0;
  };
  if (Lookup(main_pinned_, browser_id, false) && !SetMainTabPinned(copy, true)) return discard();
  if (Lookup(main_muted_, browser_id, false) && !SetMainTabMuted(copy, true)) return discard();
  // The order is read after pinning, which may have moved the copy and shifted the original's
  // position.
  const std::vector<int> order = registry.MainBrowsers(*window);
  const int at = PositionOf(order, browser_id);
  if (at < 0) return copy;
  if (std::optional<uint64_t> group = registry.TabGroupForBrowser(browser_id)) {
    // The copy joins the group before the move, so that the placement beside the original is the
    // last change to the order.
    if (!AddTabToGroup(*group, copy)) return discard();
  }
  // With the copy 4 at the end of 1, 2, 3, 4, duplicating 2 gives index 2 and the order 1, 2, 4,
  // 3.
  if (!MoveMainTab(copy, at + 1)) return discard();
  return copy;
}

bool PavixClient::GoBackMainTab() {
  CefRefPtr<CefBrowser> browser = FindMainBrowser();
  if (!browser || !browser->CanGoBack()) return false;
  browser->GoBack();
  return true;
}

bool PavixClient::GoForwardMainTab() {
  CefRefPtr<CefBrowser> browser = FindMainBrowser();
  if (!browser || !browser->CanGoForward()) return false;
  browser->GoForward();
  return true;
}

// One command serves as reload and stop: a page still loading is stopped and not loaded again.
bool PavixClient::ReloadMainTab() {
  CefRefPtr<CefBrowser> browser = FindMainBrowser();
  if (!browser) return false;
  if (browser->IsLoading()) {
    browser->StopLoad();
  } else {
    browser->Reload();
  }
  return true;
}

bool PavixClient::OpenInternalPage(const std::string& url) {
  // The prefix is 17 bytes long, so the bare settings address passes with nothing after it, while
  // any other scheme or host is refused.
  if (url.size() <= 16 || !StartsWith(url, kInternalPagePrefix)) return false;
  CefRefPtr<CefBrowser> browser = FindMainBrowser();
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame) return false;
  frame->LoadURL(url);
  return true;
}

std::string PavixClient::MainTabUrl(int browser_id) { return Lookup(main_urls_, browser_id, std::string()); }

std::string PavixClient::MainTabTitle(int browser_id) { return Lookup(main_titles_, browser_id, std::string()); }
