// The host build has no browsers to capture.
#include <string>
#include <utility>

#include "api/browser/assistant/tab_capture.h"

namespace pavix {

void CaptureTabWithOptions(CefRefPtr<CefBrowser>, const std::string&, int, int, int, ApiResultCallback callback) {
  callback(nullptr, "tab capture is not available");
}

void CaptureTab(CefRefPtr<CefBrowser> browser, ApiResultCallback callback) {
  CaptureTabWithOptions(std::move(browser), "jpeg", -1, 0, 0, std::move(callback));
}

}  // namespace pavix
