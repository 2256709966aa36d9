#pragma once

// The page API namespaces of the request filter and the import.
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// "pavix.adblockStatistics" and "pavix.blacklist".
void HandleAdblock(CefRefPtr<CefBrowser> browser, const std::string& ns, const std::string& function,
                   CefRefPtr<CefListValue> args, ApiResultCallback callback);
// "pavix.import": event-only.
void HandleImport(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                  ApiResultCallback callback);

}  // namespace pavix
