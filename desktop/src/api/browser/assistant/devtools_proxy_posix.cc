// The host build serves no DevTools proxy.
#include <string>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/devtools_proxy.h"

namespace pavix {

// Keeps the two real function names apart from unknown ones, so a mistyped name is still reported
// as such here.
void HandleDevtoolsRemote(CefRefPtr<CefBrowser>, const std::string& function, ApiResultCallback callback) {
  if (function == "start" || function == "stop") {
    callback(nullptr, "pavix.devtoolsRemote is not available");
  } else {
    callback(nullptr, "unknown pavix.devtoolsRemote function: " + function);
  }
}

// No accept thread ever starts here, so limits have no effect.
void SetDevtoolsProxyLimitsForTest(int, int) {}
int DevtoolsProxyAcceptThreadsForTest() { return 0; }

}  // namespace pavix
