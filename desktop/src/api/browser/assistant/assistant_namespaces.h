#pragma once

// The page API namespaces of the assistant features. Until a feature is built its handler answers
// every call with "<namespace> is not available" (assistant_unavailable.cc).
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
