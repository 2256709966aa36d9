/*
 * Holds the pointer to the installed core and the base answers of a process with no browsers.
 * Callers go through Get() and reach the overrides of the installed object, or the bodies here
 * when nothing is installed or a derived core leaves a method as it is. These default bodies
 * neither read nor change state, so an action reports failure and a query comes back empty.
 */
#include "api/browser/core/browser_core.h"

namespace pavix {

namespace {

// Not owned: nothing here deletes it, so the installed core must stay alive while Get() can return
// it, or be taken out with Install(nullptr) first.
BrowserCore* g_installed_core = nullptr;

}  // namespace

BrowserCore& BrowserCore::Get() {
  // Built on the first call and kept until process exit. The pointer is tested on every call, but
  // a reference obtained before Install() goes on naming the old object, so call Get() anew rather
  // than storing its result.
  static BrowserCore empty;
  return g_installed_core ? *g_installed_core : empty;
}

// A plain overwrite: the last core installed wins, and passing null does not bring back an earlier
// one.
void BrowserCore::Install(BrowserCore* core) { g_installed_core = core; }

CefRefPtr<CefBrowser> BrowserCore::FindBrowserById(int) { return nullptr; }
bool BrowserCore::IsClosing() { return false; }
bool BrowserCore::IsSessionRestoreInProgress() { return false; }
std::string BrowserCore::DefaultNewTabUrl() { return {}; }
CefClient* BrowserCore::NewAuxiliaryClient(uint64_t) { return nullptr; }
AppShell* BrowserCore::GetAppShell() { return nullptr; }
AppShell* BrowserCore::GetAppShellForWindow(uint64_t) { return nullptr; }
bool BrowserCore::CreatePavixWindow(const std::string&) { return false; }
int BrowserCore::CreateMainTabForWindow(uint64_t, const std::string&, CefRefPtr<CefRequestContext>, bool) {
  return 0;
}
int BrowserCore::CreateMainTab(const std::string&) { return 0; }
CefRefPtr<CefRequestContext> BrowserCore::RequestContextForMainTab(int) { return nullptr; }
bool BrowserCore::ActivateMainTab(int) { return false; }
bool BrowserCore::CloseMainTab(int) { return false; }
bool BrowserCore::SetMainTabPinned(int, bool) { return false; }
bool BrowserCore::SetMainTabMuted(int, bool) { return false; }
bool BrowserCore::MoveMainTab(int, int) { return false; }
bool BrowserCore::ReparentMainTabToWindow(int, uint64_t, int) { return false; }
int BrowserCore::DuplicateMainTab(int) { return 0; }
bool BrowserCore::GoBackMainTab() { return false; }
bool BrowserCore::GoForwardMainTab() { return false; }
bool BrowserCore::ReloadMainTab() { return false; }
std::vector<MainTabInfo> BrowserCore::GetMainTabs() { return {}; }
std::vector<TabGroupInfo> BrowserCore::GetTabGroups() { return {}; }
uint64_t BrowserCore::CreateTabGroup(const std::vector<int>&, const std::string&, const std::string&) {
  return 0;
}
bool BrowserCore::AddTabToGroup(uint64_t, int) { return false; }
bool BrowserCore::RemoveTabFromGroup(int) { return false; }
bool BrowserCore::SetTabGroupTitle(uint64_t, const std::string&) { return false; }
bool BrowserCore::SetTabGroupColor(uint64_t, const std::string&) { return false; }
bool BrowserCore::SetTabGroupCollapsed(uint64_t, bool) { return false; }
bool BrowserCore::MoveTabGroup(uint64_t, int) { return false; }
bool BrowserCore::CloseTabGroup(uint64_t) { return false; }
std::vector<OmniboxSuggestion> BrowserCore::GetOmniboxSuggestions(const std::string&) { return {}; }
bool BrowserCore::AcceptOmniboxSuggestion(const OmniboxSuggestion&) { return false; }
bool BrowserCore::RecreateForActiveProfile() { return false; }
bool BrowserCore::OpenSignIn() { return false; }
bool BrowserCore::OpenGoogleAccount() { return false; }
bool BrowserCore::RestoreArchivedPavixSession() { return false; }
// The flag behind the bool pointer is left untouched, so a caller that reads it after the call has
// to set it beforehand.
uint64_t BrowserCore::ShowPavixDockWorkspace(uint64_t, const std::string&, const std::string&, CefRefPtr<CefRequestContext>,
                                             bool*) {
  return 0;
}
bool BrowserCore::HidePavixDockWorkspace() { return false; }
bool BrowserCore::ExpandPavixDockWorkspace() { return false; }
bool BrowserCore::RotatePavixDockWorkspace() { return false; }
// A default-built state: exists is false, and the window id and sizes are 0.
DockWorkspaceState BrowserCore::GetPavixDockWorkspaceState() { return {}; }
CefRefPtr<CefBrowser> BrowserCore::FindMainBrowser() { return nullptr; }
bool BrowserCore::PersistSessionState() { return false; }
std::string BrowserCore::VisibleMainUrl(CefRefPtr<CefBrowser>) { return std::string(); }
std::string BrowserCore::GetMainBrowserTitle(CefRefPtr<CefBrowser>) { return std::string(); }
// Returns at once without ending the process; the exit sequence belongs to an installed core.
void BrowserCore::CloseAllBrowsers() {}

}  // namespace pavix
