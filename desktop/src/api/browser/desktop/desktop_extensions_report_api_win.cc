// getRegisteredExtensions: the report of the system services, as the Extensions settings page shows it.
#include <string>

#include "api/browser/desktop/desktop_api.h"
#include "api/browser/system/registered_extensions.h"

namespace pavix {

void HandleDesktopExtensionsReport(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                                   ApiResultCallback callback) {
  callback(GetRegisteredExtensions(), std::string());
}

}  // namespace pavix
