#pragma once

// Engine-internal side of browsers: what start-up, shutdown and the testing API reach.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "src/page_model.h"
#include "src/page_view_win.h"

namespace engine::browser {

// The framework's thread rule for |what|: a call on another thread logs an ERROR and fails.
bool OnThread(cef_thread_id_t thread, const char* what);

// UI thread, CefShutdown: browsers still open are an error (logged) and end without handler calls.
void DestroyAll();
// A browser hosted in a views window: created at once (OnAfterCreated before it returns). When
// DoClose answers false the views window, its top-level window, is asked to close again.
CefRefPtr<CefBrowser> CreateHosted(const CefWindowInfo& info, CefRefPtr<CefClient> client, const std::string& url,
                                   CefRefPtr<CefDictionaryValue> extra, CefRefPtr<CefRequestContext> context,
                                   HWND views_window);
int LiveObjects();
void FailBrowserCreation(int count);
void RefuseDevToolsMethods(bool refuse);
bool SimulatePopup(CefRefPtr<CefBrowser> browser, const std::string& url, cef_window_open_disposition_t disposition,
                   bool navigates);
bool SimulateKey(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event);
bool SimulateDownload(CefRefPtr<CefBrowser> browser, const std::string& url);
bool SimulateConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const std::string& message,
                            const std::string& source, int line);
bool SimulateRendererCrash(CefRefPtr<CefBrowser> browser, cef_termination_status_t status);
bool IsHidden(CefRefPtr<CefBrowser> browser);
std::vector<std::string> ExecutedScripts(CefRefPtr<CefFrame> frame);
CefRefPtr<CefFrame> AddSubframe(CefRefPtr<CefBrowser> browser, const std::string& url);
bool RemoveSubframe(CefRefPtr<CefFrame> frame);
namespace devtools {
class Agent;
}
devtools::Agent* DevToolsOf(CefRefPtr<CefBrowser> browser);
// The page of |browser| requests |url| (an image, script or style).
bool SimulateSubresource(CefRefPtr<CefBrowser> browser, const std::string& url);
// The view of a browser that has a window, and that window; null otherwise.
PageView* ViewOf(CefRefPtr<CefBrowser> browser, HWND* hwnd);

}  // namespace engine::browser
