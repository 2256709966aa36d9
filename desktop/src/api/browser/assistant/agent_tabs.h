#pragma once

// Agent tabs: hidden browsers a trusted page drives for an AI agent through "pavix.agentTabs"
// (HandleAgentTabs, declared with the other assistant namespaces), each in a request context of its
// own kept in memory. Every entry point runs on the UI thread.
#include <string>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/core/page_api_browser.h"

namespace pavix {

// The URL last asked for the agent tab (create, or a navigate with a URL), else its main frame's
// current URL; empty for an unknown id. What the PDF reader reads for an agent tab.
std::string AgentTabUrlForPdf(int id);

// "pavix.agentTabs.onDestroyed" {"id"} to the target's main frame, else to the browser core's main
// browser; nothing without one.
void EmitDestroyed(CefRefPtr<CefBrowser> target, int id);

// Forgets every agent tab and drops its browser reference without closing it. The shut-down barrier
// calls it first of its releases, once every tracked browser (agent tabs included) has closed.
void ReleaseAgentTabBrowserReferencesForShutdown();

}  // namespace pavix
