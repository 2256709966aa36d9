// A browser's renderer: its process messages (page API calls), its console output and its end.
#include "api/browser/router/pavix_api_dispatcher.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

// Returning false marks the message as not handled. Only renderer messages go to the page API, and
// the dispatcher's own result is passed on unchanged.
bool PavixClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
  if (source_process != PID_RENDERER) return false;
  // The dispatcher answers a call only when the frame the message names is this sender.
  return pavix::PavixApiDispatcher::HandleMessage(browser, frame, message);
}

// Logs the line for browsers of every role; returning false also leaves the engine's own console
// output in place.
bool PavixClient::OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                                   const CefString& source, int line) {
  LOG(INFO) << "pavix: console id=" << (browser ? browser->GetIdentifier() : 0) << " level=" << static_cast<int>(level)
            << " " << message.ToString() << " (" << source.ToString() << ":" << line << ")";
  return false;
}

// The end is logged for every browser, but only main tabs have load state and a strip entry to
// correct.
void PavixClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status,
                                            int error_code, const CefString& error_string) {
  if (!browser) return;
  const int id = browser->GetIdentifier();
  LOG(ERROR) << "pavix: renderer terminated id=" << id << " status=" << static_cast<int>(status)
             << " code=" << error_code << " error=" << error_string.ToString();
  if (!pavix::client::IsMainTab(main_browsers_, browser)) return;
  // The maps are set before the shell is looked up, so the failure is recorded even when the tab
  // has no window to show it. The loading flag must be cleared here because a dead renderer may
  // never report the end of its load.
  main_loading_[id] = false;
  main_load_errors_[id] = ERR_FAILED;
  main_security_indicators_[id] = pavix::SecurityIndicator::kError;
  pavix::WindowRegistry& registry = pavix::WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(id);
  AppShell* shell = window ? registry.ShellForWindow(*window) : nullptr;
  if (!shell) return;
  shell->SetTabLoading(id, false);
  // The navigation buttons and the indicator show the active tab only. A background tab that fails
  // changes just its strip entry and leaves the display of the tab in front alone.
  if (registry.ActiveMainBrowser(*window) != id) return;
  shell->SetNavigationState(browser->CanGoBack(), browser->CanGoForward(), false);
  shell->SetSecurityIndicator(pavix::SecurityIndicator::kError);
}
