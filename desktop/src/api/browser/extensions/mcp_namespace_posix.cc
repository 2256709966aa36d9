// The MCP servers run as Windows child processes; builds for other systems have none to offer.
#include <string>

#include "api/browser/extensions/extension_namespaces.h"

namespace pavix {

void HandleMcp(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  callback(nullptr, "pavix.mcp is not available");
}

}  // namespace pavix
