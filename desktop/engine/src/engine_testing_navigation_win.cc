// Testing hooks for navigation, frames and schemes.

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"
#include "src/browser_win.h"
#include "src/url_internal.h"

namespace engine::testing {

int RegisteredSchemeOptions(const std::string& scheme) { return engine::url::CustomSchemeOptions(scheme); }

// The frame is handed back exactly as the browser code returned it, so a test should check it
// before use.
CefRefPtr<CefFrame> AddSubframe(const CefRefPtr<CefBrowser>& browser, const std::string& url) {
  return engine::browser::AddSubframe(browser, url);
}

bool RemoveSubframe(const CefRefPtr<CefFrame>& frame) { return engine::browser::RemoveSubframe(frame); }

// The answer is the browser code's own. Nothing is pumped here, so a task posted in response waits
// until the test runs the UI loop.
bool SimulateKey(const CefRefPtr<CefBrowser>& browser, const CefKeyEvent& event) {
  return engine::browser::SimulateKey(browser, event);
}

}  // namespace engine::testing
