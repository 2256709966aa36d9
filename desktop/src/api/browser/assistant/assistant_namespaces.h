#pragma once

// The page API namespaces of the assistant features. The host build has no browser windows: there
// the handlers that need them answer every call with "<namespace> is not available".
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

void HandleSidecar(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                   ApiResultCallback callback);
void HandleAgentTabs(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                     ApiResultCallback callback);
void HandleDevtoolsRemote(CefRefPtr<CefBrowser> browser, const std::string& function, ApiResultCallback callback);
void HandleVoiceAssistant(CefRefPtr<CefBrowser> browser, const std::string& function,
                          CefRefPtr<CefListValue> args, ApiResultCallback callback);
void HandleViews(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                 ApiResultCallback callback);
void HandleInlineAssistant(CefRefPtr<CefBrowser> browser, const std::string& function,
                           CefRefPtr<CefListValue> args, ApiResultCallback callback);

}  // namespace pavix
