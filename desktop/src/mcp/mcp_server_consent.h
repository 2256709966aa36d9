#pragma once

// The user's consent before a page makes the browser run a local command as an MCP server: a
// dialog of the program names the server, the command line and its environment, exactly.
#include <functional>
#include <map>
#include <string>

#include "api/browser/core/page_api_browser.h"

namespace pavix {

inline constexpr char kMcpUserDeclined[] = "user declined";

struct McpServerConsentRequest {
  std::string name;
  std::string command;
  std::map<std::string, std::string> env;
};

// The question the dialog asks (UTF-8). Control and bidirectional-formatting characters are
// shown as escapes, so no part of the request can hide, reorder or fake a line.
std::string McpConsentText(const McpServerConsentRequest& request);

// UI thread. Asks in a dialog owned by the program window that holds browser and answers done(true)
// only when the user allowed it; later, from a task, exactly once. A browser outside the program's
// windows has no window to ask in: the answer is false.
// One dialog at a time: later requests wait for it.
void AskMcpServerConsent(CefRefPtr<CefBrowser> browser, const McpServerConsentRequest& request,
                         std::function<void(bool allowed)> done);

// Replaces the dialog while set (null restores it): gets each request, returns the user's answer.
using McpConsentPromptForTest = std::function<bool(const McpServerConsentRequest& request)>;
void SetMcpConsentPromptForTest(McpConsentPromptForTest prompt);

}  // namespace pavix
