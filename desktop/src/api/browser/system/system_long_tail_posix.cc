// The host build has no user data directory, windows or version command for these functions.
#include <string>

#include "api/browser/system/system_namespaces.h"

namespace pavix {

void HandleSystemLongTail(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                          ApiResultCallback callback) {
  callback(nullptr, "pavix.system is not available");
}

}  // namespace pavix
