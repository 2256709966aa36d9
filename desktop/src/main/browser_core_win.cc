// The browser core as the page API's handlers see it: each call goes to the client's tab model, the
// application's windows or the dock workspace window.
#include "api/browser/core/browser_core.h"
#include "main/dock_workspace.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"

namespace {

using pavix::MainTabInfo;
using pavix::OmniboxSuggestion;
using pavix::TabGroupInfo;

// Adapts the BrowserCore interface, through which page API handlers reach the browser, to
// PavixClient's static functions and the global window and dock functions. It keeps no state of
// its own: calls read or change the tab lists, registry and shells that the rest of the process
// uses, so handlers and native code see the same tabs. Results and failures pass through
// unchanged, which means the rules on ids, empty values and shutdown are those of the functions
// called. PavixApp's constructor installs the single instance before any handler can need it.
class PavixBrowserCore final : public pavix::BrowserCore {
 public:
  // Finds a browser of any role, not just a main tab. Ids of 0 or below give null, as does an id
  // that is no longer listed.
  CefRefPtr<CefBrowser> FindBrowserById(int id) override { return PavixClient::FindBrowserById(id); }
  // Reads the same flag that the native shell queries through its closing hook, so page handlers
  // and shells agree on whether shutdown has begun.
  bool IsClosing() override { return PavixClient::is_closing_; }
  bool IsSessionRestoreInProgress() override { return PavixClient::IsSessionRestoreInProgress(); }
  std::string DefaultNewTabUrl() override { return PavixClient::DefaultNewTabUrl(); }
  // The client is returned as a raw pointer that nobody has referenced yet. The caller must put it
  // in a CefRefPtr or hand it to browser creation, which then owns it.
  CefClient* NewAuxiliaryClient(uint64_t window) override {
    return new PavixClient(PavixClient::kAuxiliary, window, true);
  }
  // The leading :: is essential here and in the window and dock calls below. Inside the class the
  // plain name finds this method first, so it would call itself without end. The global function
  // returns a reference that can be assigned; handlers get just the pointer value and cannot
  // change the current shell.
  AppShell* GetAppShell() override { return ::GetAppShell(); }
  AppShell* GetAppShellForWindow(uint64_t window) override { return ::GetAppShellForWindow(window); }
  // True means the request was accepted, not that a window exists: it is built later, when the
  // profile's context arrives. The result is false before OnContextInitialized has run and after
  // the shutdown snapshot has been saved.
  bool CreatePavixWindow(const std::string& url) override { return ::CreatePavixWindow(url); }
  int CreateMainTabForWindow(uint64_t window, const std::string& url, CefRefPtr<CefRequestContext> context,
                             bool activate) override {
    return PavixClient::CreateMainTabForWindow(window, url, context, activate);
  }
  int CreateMainTab(const std::string& url) override { return PavixClient::CreateMainTab(url); }
  CefRefPtr<CefRequestContext> RequestContextForMainTab(int browser_id) override {
    return PavixClient::RequestContextForMainTab(browser_id);
  }
  bool ActivateMainTab(int browser_id) override { return PavixClient::ActivateMainTab(browser_id); }
  bool CloseMainTab(int browser_id) override { return PavixClient::CloseMainTab(browser_id); }
  bool SetMainTabPinned(int browser_id, bool pinned) override {
    return PavixClient::SetMainTabPinned(browser_id, pinned);
  }
  bool SetMainTabMuted(int browser_id, bool muted) override { return PavixClient::SetMainTabMuted(browser_id, muted); }
  bool MoveMainTab(int browser_id, int target_index) override {
    return PavixClient::MoveMainTab(browser_id, target_index);
  }
  // The same move that dragging a tab onto another window uses, so changes to it affect both the
  // page API and the drag code.
  bool ReparentMainTabToWindow(int browser_id, uint64_t window, int index) override {
    return PavixClient::ReparentMainTabToWindow(browser_id, window, index);
  }
  int DuplicateMainTab(int browser_id) override { return PavixClient::DuplicateMainTab(browser_id); }
  bool GoBackMainTab() override { return PavixClient::GoBackMainTab(); }
  bool GoForwardMainTab() override { return PavixClient::GoForwardMainTab(); }
  bool ReloadMainTab() override { return PavixClient::ReloadMainTab(); }
  std::vector<MainTabInfo> GetMainTabs() override { return PavixClient::GetMainTabs(); }
  std::vector<TabGroupInfo> GetTabGroups() override { return PavixClient::GetTabGroups(); }
  uint64_t CreateTabGroup(const std::vector<int>& browser_ids, const std::string& title,
                          const std::string& color) override {
    return PavixClient::CreateTabGroup(browser_ids, title, color);
  }
  bool AddTabToGroup(uint64_t group, int browser_id) override { return PavixClient::AddTabToGroup(group, browser_id); }
  bool RemoveTabFromGroup(int browser_id) override { return PavixClient::RemoveTabFromGroup(browser_id); }
  bool SetTabGroupTitle(uint64_t group, const std::string& title) override {
    return PavixClient::SetTabGroupTitle(group, title);
  }
  bool SetTabGroupColor(uint64_t group, const std::string& color) override {
    return PavixClient::SetTabGroupColor(group, color);
  }
  bool SetTabGroupCollapsed(uint64_t group, bool collapsed) override {
    return PavixClient::SetTabGroupCollapsed(group, collapsed);
  }
  bool MoveTabGroup(uint64_t group, int target_index) override {
    return PavixClient::MoveTabGroup(group, target_index);
  }
  bool CloseTabGroup(uint64_t group) override { return PavixClient::CloseTabGroup(group); }
  std::vector<OmniboxSuggestion> GetOmniboxSuggestions(const std::string& input) override {
    return PavixClient::GetOmniboxSuggestions(input);
  }
  bool AcceptOmniboxSuggestion(const OmniboxSuggestion& suggestion) override {
    return PavixClient::AcceptOmniboxSuggestion(suggestion);
  }
  bool RecreateForActiveProfile() override { return PavixClient::RecreateForActiveProfile(); }
  bool OpenSignIn() override { return PavixClient::OpenSignIn(); }
  bool OpenGoogleAccount() override { return PavixClient::OpenGoogleAccount(); }
  bool RestoreArchivedPavixSession() override { return ::RestoreArchivedPavixSession(); }
  uint64_t ShowPavixDockWorkspace(uint64_t owner, const std::string& url, const std::string& module_id,
                                  CefRefPtr<CefRequestContext> context, bool* toggled_hidden) override {
    return ::ShowPavixDockWorkspace(owner, url, module_id, context, toggled_hidden);
  }
  bool HidePavixDockWorkspace() override { return ::HidePavixDockWorkspace(); }
  bool ExpandPavixDockWorkspace() override { return ::ExpandPavixDockWorkspace(); }
  bool RotatePavixDockWorkspace() override { return ::RotatePavixDockWorkspace(); }
  DockWorkspaceState GetPavixDockWorkspaceState() override { return ::GetPavixDockWorkspaceState(); }
  // More than a plain lookup: if the active window's current tab has no main frame, the call makes
  // another tab of that window the active one in the registry.
  CefRefPtr<CefBrowser> FindMainBrowser() override { return PavixClient::FindMainBrowser(); }
  bool PersistSessionState() override { return PavixClient::PersistSessionState(); }
  std::string VisibleMainUrl(CefRefPtr<CefBrowser> browser) override { return PavixClient::VisibleMainUrl(browser); }
  std::string GetMainBrowserTitle(CefRefPtr<CefBrowser> browser) override {
    return PavixClient::GetMainBrowserTitle(browser);
  }
  void CloseAllBrowsers() override { PavixClient::CloseAllBrowsers(); }
};

}  // namespace

void InstallPavixBrowserCore() {
  // The function-local static is built on the first call and lives until the process exits, so the
  // installed pointer stays valid. Further calls install the same object again.
  static PavixBrowserCore core;
  pavix::BrowserCore::Install(&core);
}
