#pragma once

// The page API namespaces of the system services.
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// True exactly for the 20 "pavix.system" functions HandleSystemLongTail serves.
bool IsSystemLongTail(const std::string& function);
void HandleSystemLongTail(CefRefPtr<CefBrowser> browser, const std::string& function,
                          CefRefPtr<CefListValue> args, ApiResultCallback callback);
void HandleUpdate(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                  ApiResultCallback callback);
// "pavix.features", "pavix.analytics", "pavix.commands", "pavix.themes", "pavix.shortcuts",
// "pavix.sync" and "pavix.actions", told apart by the namespace.
void HandleMisc(const std::string& ns, CefRefPtr<CefBrowser> browser, const std::string& function,
                CefRefPtr<CefListValue> args, ApiResultCallback callback);
void HandlePdf(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback);

}  // namespace pavix
