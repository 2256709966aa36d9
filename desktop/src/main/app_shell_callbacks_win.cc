// The window shell's user actions, wired once per window.
#include <windows.h>

#include "api/browser/system_settings.h"
#include "app/app_shell.h"
#include "app/omnibox_routing.h"
#include "app/window_registry.h"
#include "main/app_private.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

void WindowActivated(AppShell* shell) {
  if (PavixClient::IsSessionRestoreInProgress()) return;
  std::optional<uint64_t> window = WindowRegistry::Instance().WindowForShell(shell);
  if (window) PavixClient::ActivateWindow(*window);
}

void WindowCloseRequested(AppShell* shell) {
  std::optional<uint64_t> window = WindowRegistry::Instance().WindowForShell(shell);
  if (window) PavixClient::CloseWindowBrowsers(*window);
}

void NewWindowRequested(AppShell* shell) {
  (void)shell;
  CreatePavixWindow(std::string());
}

void NewTabRequested() { PavixClient::CreateMainTab(std::string()); }
void ActivateTabRequested(int tab_id) { PavixClient::ActivateMainTab(tab_id); }
void CloseTabRequested(int tab_id) { PavixClient::CloseMainTab(tab_id); }

void GoBack() {
  if (CefRefPtr<CefBrowser> browser = PavixClient::FindMainBrowser()) browser->GoBack();
}
void GoForward() {
  if (CefRefPtr<CefBrowser> browser = PavixClient::FindMainBrowser()) browser->GoForward();
}
void Reload() {
  CefRefPtr<CefBrowser> browser = PavixClient::FindMainBrowser();
  if (!browser) return;
  if (browser->IsLoading()) {
    browser->StopLoad();
  } else {
    browser->Reload();
  }
}

}  // namespace

namespace pavix::app {

void OmniboxNavigate(const char* utf8_text) {
  pavix::system_settings::SystemSettings settings = pavix::system_settings::Get();
  pavix::OmniboxResolution resolution =
      pavix::ResolveOmniboxInput(utf8_text ? utf8_text : "", DefaultUrl(), "https://" + settings.search_host);
  if (resolution.url.empty()) return;
  CefRefPtr<CefBrowser> browser = PavixClient::FindMainBrowser();
  if (!browser) return;
  if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(resolution.url);
}

}  // namespace pavix::app

void PavixApp::ConfigureShell(AppShell* shell) {
  if (!shell) return;
  shell->SetWindowHandlers(&WindowActivated, &WindowCloseRequested, &NewWindowRequested);
  shell->SetOmniboxHandler(&pavix::app::OmniboxNavigate);
  shell->SetTabHandlers(&NewTabRequested, &ActivateTabRequested, &CloseTabRequested);
  shell->SetTabMoveHandler(&MoveTabRequested);
  shell->SetNavigationHandlers(&GoBack, &GoForward, &Reload);
}
