// A later launch's URL, forwarded by the second-launch poll, opens in the running browser.
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/app_private.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"

bool ForwardSecondLaunch(const std::string& url) {
  PavixApp* app = BrowserApp();
  return app ? app->HandleForwardedSecondLaunch(url) : false;
}

bool PavixApp::HandleForwardedSecondLaunch(const std::string& url) {
  // A tab opened now would be closed again by the shutdown under way, or land in whichever window a
  // restore has reached; the URL waits. The restore gate is also closed from the final snapshot on.
  if (PavixClient::is_closing_ || PavixClient::IsSessionRestoreInProgress()) return false;
  pavix::WindowRegistry& registry = pavix::WindowRegistry::Instance();
  uint64_t window = registry.ActiveWindowId();
  AppShell* shell = window ? registry.ShellForWindow(window) : nullptr;
  if (!shell) return false;
  if (!PavixClient::FindMainBrowser()) return false;
  PavixClient::ActivateWindow(window);
  shell->BringToTop();
  if (url.empty()) return true;
  std::string target = (url == "chrome://newtab" || url == "chrome://newtab/") ? pavix::app::DefaultUrl() : url;
  int id = PavixClient::CreateMainTab(target);
  if (id == 0) return false;
  LOG(INFO) << "pavix: forwarded second-launch URL into browser id=" << id;
  return true;
}
