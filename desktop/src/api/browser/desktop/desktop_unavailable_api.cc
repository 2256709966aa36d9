// The answer of a "pavixDesktop" group whose service this build does not have. Every group has its
// own handler now; a new group answers here until its service lands.
#include <string>

#include "api/browser/desktop/desktop_api.h"

namespace pavix {

void HandleDesktopUnavailable(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                              ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

}  // namespace pavix
