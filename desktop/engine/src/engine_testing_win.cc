/*
 * Starts the engine for tests and scripts what its browsers meet: canned responses, popups,
 * downloads, console messages and renderer crashes. InitializeForTest comes first, and
 * ServeResponse registers an answer for a URL that stays until ClearResponses or a replacement.
 * The remaining functions pass straight to the browser code and return its answer.
 */
#include "include/engine_testing.h"

#include <windows.h>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "src/browser_win.h"

namespace engine::testing {

bool InitializeForTest(const scoped_refptr<CefApp>& app, cef_log_severity_t severity,
                       const std::string& cache_dir) {
  CefSettings settings;
  // CefInitialize below gets a null sandbox pointer, so the sandbox is switched off to match.
  settings.no_sandbox = 1;
  settings.log_severity = severity;
  // Both paths get the same directory because CEF requires cache_path to be root_cache_path or lie
  // beneath it. With an empty cache_dir both keep the defaults.
  if (!cache_dir.empty()) {
    // CefString wraps the C string inside settings, so the assignment writes into the struct
    // itself.
    CefString(&settings.cache_path) = cache_dir;
    CefString(&settings.root_cache_path) = cache_dir;
  }
  return CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, app, nullptr);
}

void ServeResponse(const std::string& url, const CannedResponse& response) {
  // The public response is copied field by field into the engine's own type. A field added to
  // CannedResponse has no effect until it is copied here too.
  engine::browser::Canned c;
  c.status = response.status;
  c.mime_type = response.mime_type;
  c.body = response.body;
  c.content_disposition = response.content_disposition;
  c.delay_ms = response.delay_ms;
  c.error = response.error;
  c.unknown_length = response.unknown_length;
  c.interrupt_after = response.interrupt_after;
  c.cert_status = response.cert_status;
  engine::browser::SetCanned(url, c);
}

void ClearResponses() { engine::browser::ClearCanned(); }

bool SimulatePopup(const scoped_refptr<CefBrowser>& browser, const std::string& url,
                   cef_window_open_disposition_t disposition, bool navigates) {
  return engine::browser::SimulatePopup(browser, url, disposition, navigates);
}

bool SimulateDownload(const scoped_refptr<CefBrowser>& browser, const std::string& url) {
  return engine::browser::SimulateDownload(browser, url);
}

bool SimulateConsoleMessage(const scoped_refptr<CefBrowser>& browser, cef_log_severity_t level,
                            const std::string& message, const std::string& source, int line) {
  return engine::browser::SimulateConsoleMessage(browser, level, message, source, line);
}

bool IsHidden(const scoped_refptr<CefBrowser>& browser) { return engine::browser::IsHidden(browser); }

bool SimulateRendererCrash(const scoped_refptr<CefBrowser>& browser, cef_termination_status_t status) {
  return engine::browser::SimulateRendererCrash(browser, status);
}

std::vector<std::string> ExecutedScripts(const scoped_refptr<CefFrame>& frame) {
  return engine::browser::ExecutedScripts(frame);
}

// Useful as a leak check once everything is closed; ViewTest expects 0 after CefShutdown.
int LiveBrowserObjects() { return engine::browser::LiveObjects(); }
void FailBrowserCreation(int count) { engine::browser::FailBrowserCreation(count); }
void RefuseDevToolsMethods(bool refuse) { engine::browser::RefuseDevToolsMethods(refuse); }

}  // namespace engine::testing
