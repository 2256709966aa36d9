// PavixClient itself: construction, static state, lookups and the request hook.
#include <windows.h>

#include "api/browser/profiles/adblock_request_handler.h"
#include "app/session_store.h"
#include "app/window_registry.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

// Holds the process-wide browser model of PavixClient and the lookups over it. Browsers sit in
// shared static lists, and per-tab facts sit in maps keyed by browser id, while each client object
// carries only its own role, window and popup details. FindMainBrowser and FindSidecarBrowser ask
// WindowRegistry for the active window first and search the lists only when there is none. Both
// refresh a cached browser on the way, so a lookup can change state.
std::vector<CefRefPtr<CefBrowser>> PavixClient::browsers_;
std::vector<CefRefPtr<CefBrowser>> PavixClient::main_browsers_;
std::vector<CefRefPtr<CefBrowser>> PavixClient::guest_browsers_;
CefRefPtr<CefBrowser> PavixClient::main_browser_;
CefRefPtr<CefBrowser> PavixClient::sidecar_browser_;
std::map<int, std::string> PavixClient::main_titles_;
std::map<int, std::string> PavixClient::main_urls_;
std::map<int, std::string> PavixClient::main_favicon_urls_;
std::map<int, bool> PavixClient::main_pinned_;
std::map<int, bool> PavixClient::main_muted_;
std::map<int, bool> PavixClient::main_loading_;
std::map<int, bool> PavixClient::main_has_favicon_;
std::map<int, pavix::SecurityIndicator> PavixClient::main_security_indicators_;
std::map<int, int> PavixClient::main_load_errors_;
std::map<int, std::vector<pavix::session::HistoryEntry>> PavixClient::main_navigation_history_;
std::map<int, uint64_t> PavixClient::main_navigation_history_indices_;
std::map<int, std::map<std::string, std::string>> PavixClient::main_history_titles_;
std::map<int, PavixClient::PendingHistoryRestore> PavixClient::pending_history_restores_;
std::map<std::pair<int, int>, uint64_t> PavixClient::pending_popups_;
std::unique_ptr<pavix::session::SessionStore> PavixClient::session_store_;
uint64_t PavixClient::session_generation_ = 0;
bool PavixClient::session_restore_in_progress_ = false;
bool PavixClient::session_restore_topology_finished_ = false;
// Once this is true, PavixApp::OpenNewWindow refuses further windows.
bool PavixClient::session_shutdown_snapshot_saved_ = false;
bool PavixClient::session_clean_marked_ = false;
bool PavixClient::is_closing_ = false;
int PavixClient::shutdown_close_in_flight_ = 0;

// Constructing a client adds nothing to the static lists; it only records what its future browser
// will be and where it belongs.
PavixClient::PavixClient(Role role, uint64_t window_id, bool activate)
    : role_(role), activate_(activate), window_id_(window_id) {}

// For popups, which carry the opener's id, their own popup id and the URL, and are always created
// as activating.
PavixClient::PavixClient(Role role, uint64_t window_id, int popup_opener_id, int popup_id, std::string popup_url)
    : role_(role),
      activate_(true),
      window_id_(window_id),
      popup_opener_id_(popup_opener_id),
      popup_id_(popup_id),
      popup_url_(std::move(popup_url)) {}

namespace pavix::client {

// The words are string literals, so the pointer stays valid and must not be freed. A number
// outside the enum gives "unknown", which differs from "unspecified".
const char* RoleWord(int role) {
  switch (role) {
    case PavixClient::kUnspecified:
      return "unspecified";
    case PavixClient::kMain:
      return "main";
    case PavixClient::kSidecar:
      return "sidecar";
    case PavixClient::kGuest:
      return "guest";
    case PavixClient::kAuxiliary:
      return "auxiliary";
    case PavixClient::kPopup:
      return "popup";
  }
  return "unknown";
}

// The registry knows fewer roles than the client: guest, popup and unspecified clients, and any
// unlisted number, are all recorded as popups.
WindowBrowserRole RegistryRole(int role) {
  switch (role) {
    case PavixClient::kMain:
      return WindowBrowserRole::kMain;
    case PavixClient::kSidecar:
      return WindowBrowserRole::kSidecar;
    case PavixClient::kAuxiliary:
      return WindowBrowserRole::kAuxiliary;
    default:
      return WindowBrowserRole::kPopup;
  }
}

// Searches in list order and skips null entries. An id without a match, such as the 0 of a window
// with no active tab, gives null.
CefRefPtr<CefBrowser> BrowserById(const std::vector<CefRefPtr<CefBrowser>>& list, int id) {
  for (const CefRefPtr<CefBrowser>& browser : list) {
    if (browser && browser->GetIdentifier() == id) return browser;
  }
  return nullptr;
}

// Tests membership in whichever list is passed, not just main tabs; FindSidecarBrowser uses it
// with the guest list. IsSame compares browser identity, since two CefBrowser pointers can refer
// to the same browser.
bool IsMainTab(const std::vector<CefRefPtr<CefBrowser>>& list, const CefRefPtr<CefBrowser>& browser) {
  if (!browser) return false;
  for (const CefRefPtr<CefBrowser>& entry : list) {
    if (entry && entry->IsSame(browser)) return true;
  }
  return false;
}

void* HostWindow(const CefRefPtr<CefBrowser>& browser) {
  if (!browser) return nullptr;
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  return host ? static_cast<void*>(host->GetWindowHandle()) : nullptr;
}

}  // namespace pavix::client

using pavix::WindowRegistry;

namespace {

// A browser without a main frame cannot be navigated or read, so the lookups below treat it as
// absent.
bool HasMainFrame(const CefRefPtr<CefBrowser>& browser) { return browser && browser->GetMainFrame(); }

std::string MainFrameUrl(const CefRefPtr<CefBrowser>& browser) {
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  return frame ? frame->GetURL().ToString() : std::string();
}

}  // namespace

CefRefPtr<CefBrowser> PavixClient::FindBrowserById(int id) {
  if (id <= 0) return nullptr;
  return pavix::client::BrowserById(browsers_, id);
}

// With an active window the answer comes from that window alone. Say it has tabs 11 and 12 with 11
// active: if 11 has lost its main frame, 12 is made active in the registry, cached and returned.
CefRefPtr<CefBrowser> PavixClient::FindMainBrowser() {
  WindowRegistry& registry = WindowRegistry::Instance();
  uint64_t window = registry.ActiveWindowId();
  if (window != 0) {
    CefRefPtr<CefBrowser> active = pavix::client::BrowserById(main_browsers_, registry.ActiveMainBrowser(window));
    if (HasMainFrame(active)) {
      main_browser_ = active;
      return active;
    }
    for (int id : registry.MainBrowsers(window)) {
      CefRefPtr<CefBrowser> tab = pavix::client::BrowserById(main_browsers_, id);
      if (HasMainFrame(tab)) {
        // The loop returns straight after this change, so it never goes on walking the tab list
        // after altering the registry.
        registry.SetActiveMainBrowser(window, id);
        main_browser_ = tab;
        return tab;
      }
    }
    // No fallback to other windows here: acting on a tab the user is not looking at would be worse
    // than finding none.
    return nullptr;
  }
  // Without an active window, the last tab found is preferred over list order, so repeated calls
  // keep giving the same tab while it has a main frame.
  if (HasMainFrame(main_browser_)) return main_browser_;
  for (const CefRefPtr<CefBrowser>& tab : main_browsers_) {
    if (HasMainFrame(tab)) {
      main_browser_ = tab;
      return tab;
    }
  }
  for (const CefRefPtr<CefBrowser>& browser : browsers_) {
    // This browser is not stored in main_browser_, because it can have another role, such as a
    // popup, and later calls should still prefer a real main tab.
    if (HasMainFrame(browser) && !pavix::client::IsSidecarUrl(MainFrameUrl(browser))) return browser;
  }
  // The last resort takes the newest entry without checking its frame or URL, so callers still
  // have to test for a main frame.
  return browsers_.empty() ? nullptr : browsers_.back();
}

// Mirrors FindMainBrowser: an active window answers with its own sidecar or null, and the cached
// sidecar and URL search serve only when no window is active.
CefRefPtr<CefBrowser> PavixClient::FindSidecarBrowser() {
  WindowRegistry& registry = WindowRegistry::Instance();
  uint64_t window = registry.ActiveWindowId();
  if (window != 0) {
    CefRefPtr<CefBrowser> sidecar = FindBrowserById(registry.SidecarBrowser(window));
    if (!HasMainFrame(sidecar)) return nullptr;
    sidecar_browser_ = sidecar;
    return sidecar;
  }
  if (HasMainFrame(sidecar_browser_)) return sidecar_browser_;
  for (const CefRefPtr<CefBrowser>& browser : browsers_) {
    // Guests are excluded even when they show the sidecar URL, since a page loaded in a guest is
    // not the window's sidecar.
    if (HasMainFrame(browser) && !pavix::client::IsMainTab(guest_browsers_, browser) &&
        pavix::client::IsSidecarUrl(MainFrameUrl(browser))) {
      return browser;
    }
  }
  return nullptr;
}

CefRefPtr<CefResourceRequestHandler> PavixClient::GetResourceRequestHandler(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool is_navigation,
    bool is_download, const CefString& request_initiator, bool& disable_default_handling) {
  (void)browser;
  (void)frame;
  (void)request;
  (void)is_navigation;
  (void)is_download;
  (void)request_initiator;
  (void)disable_default_handling;
  // Requests from all roles share one handler, so whatever state it keeps is common to the tabs,
  // sidecars and popups.
  return pavix::AdblockRequestHandler::Instance();
}

// Returns each static member defined above to its starting value, then resets the state kept
// outside the class. A new static member needs a line here too, or its value carries over into the
// next test.
void PavixClient::ResetForTest() {
  // Clearing drops references only and closes no browser, so a test has to shut its browsers down
  // before this runs.
  browsers_.clear();
  main_browsers_.clear();
  guest_browsers_.clear();
  main_browser_ = nullptr;
  sidecar_browser_ = nullptr;
  main_titles_.clear();
  main_urls_.clear();
  main_favicon_urls_.clear();
  main_pinned_.clear();
  main_muted_.clear();
  main_loading_.clear();
  main_has_favicon_.clear();
  main_security_indicators_.clear();
  main_load_errors_.clear();
  main_navigation_history_.clear();
  main_navigation_history_indices_.clear();
  main_history_titles_.clear();
  pending_history_restores_.clear();
  pending_popups_.clear();
  session_store_.reset();
  session_generation_ = 0;
  session_restore_in_progress_ = false;
  session_restore_topology_finished_ = false;
  session_shutdown_snapshot_saved_ = false;
  session_clean_marked_ = false;
  is_closing_ = false;
  shutdown_close_in_flight_ = 0;
  pavix::client::ResetFirstTabDutiesForTest();
  pavix::client::ResetShutdownForTest();
  pavix::client::ResetDownloadsForTest();
  pavix::client::ResetProfilesForTest();
}
