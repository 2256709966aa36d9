#pragma once

// The page API namespaces of desktop extensions: "pavix.mcp" (the MCP server registry) and
// "pavix.dxt" (desktop extension packages).
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

void HandleMcp(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback);
void HandleDxt(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback);

}  // namespace pavix
