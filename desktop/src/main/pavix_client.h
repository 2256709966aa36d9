#pragma once

// The engine client of every browser the program creates. An instance carries only its browser's
// role and window; everything known about the browsers lives in the static members, keyed by
// browser id, and is touched on the UI thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/browser/core/browser_core.h"
#include "app/omnibox_suggestions.h"
#include "app/security_indicator.h"
#include "app/session_document.h"
#include "include/cef_client.h"
#include "include/cef_display_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_image.h"
#include "include/cef_keyboard_handler.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_request_handler.h"

namespace pavix::session {
class SessionStore;
}

class PavixClient : public CefClient,
                    public CefLifeSpanHandler,
                    public CefLoadHandler,
                    public CefDisplayHandler,
                    public CefRequestHandler,
                    public CefKeyboardHandler,
                    public CefDownloadHandler {
 public:
  enum Role : int {
    kUnspecified = 0,
    kMain = 1,
    kSidecar = 2,
    kGuest = 3,
    kAuxiliary = 4,
    kPopup = 5,
  };

  // One tab and one tab group as pages see them.
  using MainTabInfo = pavix::MainTabInfo;
  using TabGroupInfo = pavix::TabGroupInfo;

  // A restored tab whose back/forward history is still being replayed.
  struct PendingHistoryRestore {
    std::vector<pavix::session::HistoryEntry> entries;
    uint64_t selected_index = 0;
    uint64_t next_entry = 1;
    uint64_t back_steps_remaining = 0;
    bool back_steps_counted = false;
    // Changes with every step, so a timeout armed for an earlier step does nothing.
    uint64_t step_serial = 0;
  };

  PavixClient(Role role, uint64_t window_id, bool activate = true);
  PavixClient(Role role, uint64_t window_id, int popup_opener_id, int popup_id, std::string popup_url);

  Role role() const { return role_; }
  uint64_t window_id() const { return window_id_; }

  // CefClient
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

  // CefRequestHandler
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame,
                                                                 CefRefPtr<CefRequest> request, bool is_navigation,
                                                                 bool is_download, const CefString& request_initiator,
                                                                 bool& disable_default_handling) override;

  // CefLifeSpanHandler
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int popup_id,
                     const CefString& target_url, const CefString& target_frame_name,
                     cef_window_open_disposition_t target_disposition, bool user_gesture,
                     const CefPopupFeatures& popup_features, CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue>& extra_info,
                     bool* no_javascript_access) override;
  void OnBeforePopupAborted(CefRefPtr<CefBrowser> browser, int popup_id) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefDownloadHandler
  bool CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& request_method) override;
  bool OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // CefRequestHandler: the end of a renderer process.
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status, int error_code,
                                 const CefString& error_string) override;

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                            bool canGoForward) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;

  // CefKeyboardHandler
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override;

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& icon_urls) override;
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                        const CefString& source, int line) override;

  // ---- lookups ----
  static CefRefPtr<CefBrowser> FindBrowserById(int id);
  static CefRefPtr<CefBrowser> FindMainBrowser();
  static CefRefPtr<CefBrowser> FindSidecarBrowser();

  // PAVIX_TEST_DATA_ROOT when set and not empty, else LOCALAPPDATA when it is an absolute folder, else
  // the shell's local application data folder; then "\" and name. Empty when none is known.
  static std::string UserDataDir(const std::string& name);
  static std::string MakeUserAgent();

  // ---- tab model ----
  // A new tab at the end of the window's tab order; the new browser id, 0 when refused.
  static int CreateMainTabForWindow(uint64_t window, const std::string& url, CefRefPtr<CefRequestContext> context,
                                    bool activate);
  // Opens url as a new active tab of the active window (a popup window's opener); 0 when refused.
  static int CreateMainTab(const std::string& url);
  static CefRefPtr<CefRequestContext> RequestContextForMainTab(int browser_id);
  static bool ActivateMainTab(int browser_id);
  static bool ActivateWindow(uint64_t window);
  static bool CloseMainTab(int browser_id);
  static bool SetMainTabPinned(int browser_id, bool pinned);
  static bool SetMainTabMuted(int browser_id, bool muted);
  static bool MoveMainTab(int browser_id, int target_index);
  static bool ReparentMainTabToWindow(int browser_id, uint64_t window, int index);
  // A copy of the tab right after it; the copy's browser id, 0 on failure.
  static int DuplicateMainTab(int browser_id);
  static bool GoBackMainTab();
  static bool GoForwardMainTab();
  static bool ReloadMainTab();
  // Loads a "pavix://settings/" page in the tab that browser commands act on.
  static bool OpenInternalPage(const std::string& url);
  // The tab's stored title ("New Tab" without one); empty for a null browser.
  static std::string GetMainBrowserTitle(CefRefPtr<CefBrowser> browser);
  static std::string GetMainBrowserTitle();
  // The home page URL.
  static const char* DefaultNewTabUrl();
  // A URL about to become a tab again: the home page URL for the workspace origin and the new-tab page.
  static std::string SanitizeMainTabUrl(const std::string& url);
  // The URL shown for a tab: recorded or current, the home page URL as "chrome://newtab/".
  static std::string VisibleMainUrl(CefRefPtr<CefBrowser> browser);
  // Redraws the window's tab groups; false when the shell refuses them.
  static bool SyncTabGroupsForWindow(uint64_t window);
  // The tab joins the group right behind its last member; false for a pinned tab or a refusal.
  static bool AddTabToGroup(uint64_t group, int browser_id);
  // The groups of the active window.
  static std::vector<TabGroupInfo> GetTabGroups();
  // A new group of the given tabs; its id, 0 when refused.
  static uint64_t CreateTabGroup(const std::vector<int>& browser_ids, const std::string& title,
                                 const std::string& color);
  static bool RemoveTabFromGroup(int browser_id);
  static bool SetTabGroupTitle(uint64_t group, const std::string& title);
  static bool SetTabGroupColor(uint64_t group, const std::string& color);
  static bool SetTabGroupCollapsed(uint64_t group, bool collapsed);
  static bool MoveTabGroup(uint64_t group, int target_index);
  static bool CloseTabGroup(uint64_t group);
  static std::string MainTabUrl(int browser_id);
  static std::string MainTabTitle(int browser_id);

  // ---- profiles and accounts ----
  // Rebuilds the active window for the active profile once its context is ready: one home tab and a
  // new sidecar replace its browsers. False without an active window.
  static bool RecreateForActiveProfile();
  // A top-level guest window in a new in-memory context; false when it cannot be scheduled.
  static bool OpenGuestProfile();
  // Clicks the home page's sign-in control, loading the home page first when needed.
  static bool OpenSignIn();
  // The Google account sign-in page as a new tab; false when no tab was created.
  static bool OpenGoogleAccount();

  // ---- tab information for pages ----
  // The tabs of the active window in tab order; empty without an active window.
  static std::vector<MainTabInfo> GetMainTabs();

  // ---- omnibox ----
  // The ranked rows for the typed text.
  static std::vector<pavix::OmniboxSuggestion> GetOmniboxSuggestions(const std::string& input);
  // True when the row was carried out.
  static bool AcceptOmniboxSuggestion(const pavix::OmniboxSuggestion& suggestion);

  // ---- display ----
  class FaviconDownloadCallback;
  // Shows a downloaded favicon when it is still the one the tab wants and fits the strip.
  static void ApplyDownloadedFavicon(int browser_id, const std::string& image_url, int http_status,
                                     CefRefPtr<CefImage> image);

  // ---- session ----
  static void ConfigureSessionPersistence(const std::string& user_data_dir, uint64_t revision);
  static void SetSessionRestoreInProgress(bool in_progress);
  static bool IsSessionRestoreInProgress();
  static bool PersistSessionState();
  // Gives a freshly created tab its saved title, history, pinned and muted state; false when the tab
  // is unknown or an attribute was refused.
  static bool ApplyRestoredMainTabState(int browser_id, const pavix::session::TabState& tab);
  static void PreserveSessionForShutdown();
  static void MarkSessionCleanShutdown();

  // ---- shutdown ----
  static void CloseAllBrowsers();
  static void CloseWindowBrowsers(uint64_t window);

  // Back to the state of a process that has created no browser.
  static void ResetForTest();

  // ---- static state ----
  static std::vector<CefRefPtr<CefBrowser>> browsers_;
  static std::vector<CefRefPtr<CefBrowser>> main_browsers_;
  static std::vector<CefRefPtr<CefBrowser>> guest_browsers_;
  static CefRefPtr<CefBrowser> main_browser_;
  static CefRefPtr<CefBrowser> sidecar_browser_;
  static std::map<int, std::string> main_titles_;
  static std::map<int, std::string> main_urls_;
  static std::map<int, std::string> main_favicon_urls_;
  static std::map<int, bool> main_pinned_;
  static std::map<int, bool> main_muted_;
  static std::map<int, bool> main_loading_;
  static std::map<int, bool> main_has_favicon_;
  static std::map<int, pavix::SecurityIndicator> main_security_indicators_;
  static std::map<int, int> main_load_errors_;
  static std::map<int, std::vector<pavix::session::HistoryEntry>> main_navigation_history_;
  static std::map<int, uint64_t> main_navigation_history_indices_;
  static std::map<int, std::map<std::string, std::string>> main_history_titles_;
  static std::map<int, PendingHistoryRestore> pending_history_restores_;
  static std::map<std::pair<int, int>, uint64_t> pending_popups_;
  static std::unique_ptr<pavix::session::SessionStore> session_store_;
  static uint64_t session_generation_;
  static bool session_restore_in_progress_;
  static bool session_restore_topology_finished_;
  static bool session_shutdown_snapshot_saved_;
  static bool session_clean_marked_;
  static bool is_closing_;
  static int shutdown_close_in_flight_;

 private:
  Role role_;
  bool activate_;
  uint64_t window_id_;
  int popup_opener_id_ = 0;
  int popup_id_ = 0;
  std::string popup_url_;

  IMPLEMENT_REFCOUNTING(PavixClient);
};
