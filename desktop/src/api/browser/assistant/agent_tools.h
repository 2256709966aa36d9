#pragma once

// The agent extension's tools, run by the runtime bridge for its "CALL_TOOL" messages.
#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// The refusal for every caller but a window's sidecar browser.
inline constexpr char kAgentToolsSidecarOnlyError[] = "agent tools are only available to the sidecar";

// Runs the tool named by the message's "method" with its "request"; answers once, for the page-text
// tools when the text arrives (or with an error when the page went away first).
void HandleAgentTool(CefRefPtr<CefBrowser> caller, CefRefPtr<CefDictionaryValue> message, ApiResultCallback callback);

// The tab a runtime caller is talking about: its window's active tab (else the first with a main
// frame), else the browser core's main browser; null when there is none.
CefRefPtr<CefBrowser> MainBrowserForRuntime(CefRefPtr<CefBrowser> caller);

}  // namespace pavix
