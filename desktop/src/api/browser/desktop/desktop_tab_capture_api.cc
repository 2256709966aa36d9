// captureTab: the calling page's tab, captured by the assistant's tab capture; nothing is read from
// the arguments.
#include <string>
#include <utility>

#include "api/browser/assistant/tab_capture.h"
#include "api/browser/desktop/desktop_api.h"

namespace pavix {

void HandleDesktopTabCapture(CefRefPtr<CefBrowser> browser, const std::string&, CefRefPtr<CefListValue>,
                             ApiResultCallback callback) {
  CaptureTab(std::move(browser), std::move(callback));
}

}  // namespace pavix
