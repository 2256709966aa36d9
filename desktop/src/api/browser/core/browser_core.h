#pragma once

// What the page API's handlers need of the browser core: its browsers, the tab model and tab groups,
// windows, omnibox rows, profile switches, session recovery and the dock workspace window. The core
// sits above the handlers, so it implements this interface and installs it at start-up; until then
// (and in tests that install nothing) every call answers as a process without browsers would:
// null, false, 0 or empty. UI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "api/browser/core/page_api_browser.h"
#include "app/omnibox_suggestions.h"
#include "app/security_indicator.h"
#include "include/cef_request_context.h"

#if defined(_WIN32)
#include "include/cef_client.h"
#endif

class AppShell;
class CefClient;

namespace pavix {

// One tab as pages and the assistant features see it.
struct MainTabInfo {
  int browser_id = 0;
  std::string url;
  std::string title;
  bool active = false;
  bool pinned = false;
  bool muted = false;
  uint64_t group_id = 0;
  std::string group_title;
  std::string group_color;
  bool group_collapsed = false;
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  int history_length = 0;
  int history_index = -1;
  int load_error = 0;
  SecurityIndicator security = SecurityIndicator::kNeutral;
  bool has_favicon = false;
  std::string favicon_url;
};

// One tab group as pages see it.
struct TabGroupInfo {
  uint64_t id = 0;
  uint64_t window_id = 0;
  std::string title;
  std::string color;
  bool collapsed = false;
  std::vector<int> browser_ids;
};

// The dock workspace window as pages see it; exists is false while there is none.
struct DockWorkspaceState {
  bool exists = false;
  bool visible = false;
  bool quick_glance = false;
  bool expanded = false;
  bool landscape = false;
  int window_left = 0;
  int window_top = 0;
  int window_width = 0;
  int window_height = 0;
  uint64_t window_id = 0;
  std::string url;
};

class BrowserCore {
 public:
  virtual ~BrowserCore() = default;

  // The installed core, or the empty one.
  static BrowserCore& Get();
  // Null puts the empty one back.
  static void Install(BrowserCore* core);

  // ---- browsers ----
  virtual CefRefPtr<CefBrowser> FindBrowserById(int id);
  // True once the application has begun to close.
  virtual bool IsClosing();
  virtual bool IsSessionRestoreInProgress();
  // The home page URL.
  virtual std::string DefaultNewTabUrl();
  // A new client (reference count 0, to hand straight to browser creation) for a browser a page
  // feature makes: role auxiliary, bound to the window unless it is 0, tracked and closed at exit
  // with every other browser. Null without a core.
  virtual CefClient* NewAuxiliaryClient(uint64_t window);

  // ---- windows ----
  // The shell of the window most recently created or activated, and one window's shell.
  virtual AppShell* GetAppShell();
  virtual AppShell* GetAppShellForWindow(uint64_t window);
  // Schedules a new normal window showing url.
  virtual bool CreatePavixWindow(const std::string& url);

  // ---- tab model ----
  // A new tab at the end of the window's tab order; the new browser id, 0 when refused.
  virtual int CreateMainTabForWindow(uint64_t window, const std::string& url, CefRefPtr<CefRequestContext> context,
                                     bool activate);
  // url as a new active tab of the active window; 0 when refused.
  virtual int CreateMainTab(const std::string& url);
  virtual CefRefPtr<CefRequestContext> RequestContextForMainTab(int browser_id);
  virtual bool ActivateMainTab(int browser_id);
  virtual bool CloseMainTab(int browser_id);
  virtual bool SetMainTabPinned(int browser_id, bool pinned);
  virtual bool SetMainTabMuted(int browser_id, bool muted);
  virtual bool MoveMainTab(int browser_id, int target_index);
  virtual bool ReparentMainTabToWindow(int browser_id, uint64_t window, int index);
  // The copy's browser id, 0 on failure.
  virtual int DuplicateMainTab(int browser_id);
  virtual bool GoBackMainTab();
  virtual bool GoForwardMainTab();
  virtual bool ReloadMainTab();
  // The tabs of the active window in tab order.
  virtual std::vector<MainTabInfo> GetMainTabs();

  // ---- tab groups ----
  // The groups of the active window.
  virtual std::vector<TabGroupInfo> GetTabGroups();
  // A new group of the given tabs; its id, 0 when refused.
  virtual uint64_t CreateTabGroup(const std::vector<int>& browser_ids, const std::string& title,
                                  const std::string& color);
  virtual bool AddTabToGroup(uint64_t group, int browser_id);
  virtual bool RemoveTabFromGroup(int browser_id);
  virtual bool SetTabGroupTitle(uint64_t group, const std::string& title);
  virtual bool SetTabGroupColor(uint64_t group, const std::string& color);
  virtual bool SetTabGroupCollapsed(uint64_t group, bool collapsed);
  virtual bool MoveTabGroup(uint64_t group, int target_index);
  virtual bool CloseTabGroup(uint64_t group);

  // ---- omnibox ----
  virtual std::vector<OmniboxSuggestion> GetOmniboxSuggestions(const std::string& input);
  // True when the row was carried out.
  virtual bool AcceptOmniboxSuggestion(const OmniboxSuggestion& suggestion);

  // ---- profiles, accounts and session recovery ----
  virtual bool RecreateForActiveProfile();
  virtual bool OpenSignIn();
  virtual bool OpenGoogleAccount();
  // Restores the archived session of the recovery page; false when there is none.
  virtual bool RestoreArchivedPavixSession();

  // ---- dock workspace window ----
  // The dock window's id, 0 when it was not shown; *toggled_hidden tells whether the call hid it.
  virtual uint64_t ShowPavixDockWorkspace(uint64_t owner, const std::string& url, const std::string& module_id,
                                          CefRefPtr<CefRequestContext> context, bool* toggled_hidden);
  virtual bool HidePavixDockWorkspace();
  virtual bool ExpandPavixDockWorkspace();
  virtual bool RotatePavixDockWorkspace();
  virtual DockWorkspaceState GetPavixDockWorkspaceState();

  // ---- assistant features ----
  // The active window's active tab (else its first tab) with a main frame; without an active window
  // the remembered tab; null when there is none.
  virtual CefRefPtr<CefBrowser> FindMainBrowser();
  // Saves the session; false when nothing was saved.
  virtual bool PersistSessionState();
  // The URL the tab shows (the home page as "chrome://newtab/") and its title ("New Tab" when none
  // is recorded); empty for a null browser.
  virtual std::string VisibleMainUrl(CefRefPtr<CefBrowser> browser);
  virtual std::string GetMainBrowserTitle(CefRefPtr<CefBrowser> browser);

  // ---- application ----
  // Ends the application through its normal exit (final session snapshot, cookie flush, every
  // browser closed, shutdown barrier).
  virtual void CloseAllBrowsers();
};

}  // namespace pavix
