#pragma once

// The user's consent before a page makes the browser run a local command as an MCP server, or
// connect to a remote one: a dialog of the program names the server, the command line and its
// environment, or the URL.
#include <functional>
#include <map>
#include <string>

#include "api/browser/core/page_api_browser.h"

namespace pavix {

inline constexpr char kMcpUserDeclined[] = "user declined";
inline constexpr char kMcpConsentPending[] = "consent already pending";

struct McpServerConsentRequest {
  std::string name;
  std::string command;
  std::map<std::string, std::string> env;
  // Set for a remote server: the dialog asks to connect there instead of running command.
  std::string remote_url;
};

// The question the dialog asks (UTF-8). Control, bidirectional-formatting, invisible and non-ASCII
// white-space characters are shown as escapes and runs of blanks as a count, so no part of the
// request can hide, reorder or fake a line; over-long texts keep their start and end around an
// ellipsis, so padding cannot push the command or the buttons out of sight.
std::string McpConsentText(const McpServerConsentRequest& request);

// UI thread. Asks in a dialog owned by the program window that holds browser and answers later,
// from a task, exactly once: the empty text when the user allowed it, else kMcpUserDeclined. A
// browser outside the program's windows has no window to ask in: declined. One request at a time:
// another one while a request is open is answered kMcpConsentPending.
void AskMcpServerConsent(CefRefPtr<CefBrowser> browser, const McpServerConsentRequest& request,
                         std::function<void(const std::string& refusal)> done);

// Replaces the dialog while set (null restores it): gets each request, returns the user's answer.
using McpConsentPromptForTest = std::function<bool(const McpServerConsentRequest& request)>;
void SetMcpConsentPromptForTest(McpConsentPromptForTest prompt);

}  // namespace pavix
