// Desktop extension packages run their servers as Windows child processes; builds for other
// systems have none to offer.
#include <string>

#include "api/browser/extensions/extension_namespaces.h"

namespace pavix {

void HandleDxt(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  callback(nullptr, "pavix.dxt is not available");
}

}  // namespace pavix
