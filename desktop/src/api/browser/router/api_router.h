#pragma once

// The page API's namespace router. It sits above the handler folders and reaches each namespace's
// handler through that folder's header. Every handler calls its ApiResultCallback exactly once, at
// once or later on the UI thread: (value, "") on success, (null, message) on failure.
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// Splits the method at its last '.' and hands the call to the namespace's handler; answers
// "pavix.signature" itself, a namespace outside the table with the stub-tier reply, and a method
// without '.' with "malformed method: " and the method. The callback is moved into exactly one
// handler or called once before returning.
void HandleApiCall(CefRefPtr<CefBrowser> browser, const std::string& method, CefRefPtr<CefListValue> args,
                   ApiResultCallback callback);

// {"__pavixStub": true, "method": method, "tier": "M3-surface"}.
CefRefPtr<CefDictionaryValue> StubTierReply(const std::string& method);

}  // namespace pavix
