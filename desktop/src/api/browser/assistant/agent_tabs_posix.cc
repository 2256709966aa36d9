// The host build has no browser windows to make hidden agent tabs in.
#include <string>

#include "api/browser/assistant/agent_tabs.h"
#include "api/browser/assistant/assistant_namespaces.h"

namespace pavix {

void HandleAgentTabs(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  callback(nullptr, "pavix.agentTabs is not available");
}

void EmitDestroyed(CefRefPtr<CefBrowser>, int) {}

std::string AgentTabUrlForPdf(int) { return std::string(); }

void ReleaseAgentTabBrowserReferencesForShutdown() {}

}  // namespace pavix
