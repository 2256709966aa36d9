// The groups of "pavixDesktop" whose services this build does not have yet: the runtime bridge, the
// dock and quick glance. Their caller rules are
// applied before this answer. A group that lands takes its names out of this handler's reach by
// getting its own handler in desktop_api.cc.
#include <string>

#include "api/browser/desktop/desktop_api.h"

namespace pavix {

void HandleDesktopUnavailable(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                              ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

}  // namespace pavix
