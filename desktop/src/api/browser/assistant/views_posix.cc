// The host build has no browser windows to place overlays in.
#include <string>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/assistant_services.h"

namespace pavix {

void HandleViews(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  callback(nullptr, "pavix.views is not available");
}

void ReleaseViewBrowserReferencesForShutdown() {}

}  // namespace pavix
