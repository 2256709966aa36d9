#pragma once

// The runtime bridge: the browser answers the sidecar web app's messages to its two extensions (the
// client-context extension and the agent extension) itself, and pushes the user's current tab to
// it. UI thread; no state of its own.
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// "runtimeConnect", "runtimeDisconnect", "runtimePortPost" and "runtimeSendMessage" of
// "pavixDesktop"; answers once, at once except for an agent tool that reads page text.
void HandleRuntimeBridge(CefRefPtr<CefBrowser> caller, const std::string& function, CefRefPtr<CefListValue> args,
                         ApiResultCallback callback);

// Sends the active window's active tab to that window's sidecar web app as a port message of the
// client-context extension; nothing without a sidecar that has a main frame.
void NotifyRuntimeSourceTabChanged();

}  // namespace pavix
