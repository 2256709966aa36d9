// The host build has no windows, tabs or sidecar for the runtime bridge to talk about.
#include <string>

#include "api/browser/assistant/runtime_bridge.h"

namespace pavix {

void HandleRuntimeBridge(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                         ApiResultCallback callback) {
  callback(nullptr, "pavixDesktop is not available");
}

void NotifyRuntimeSourceTabChanged() {}

}  // namespace pavix
