#pragma once

// The page API's namespace router and the handlers it reaches. Every handler calls its
// ApiResultCallback exactly once, at once or later on the UI thread: (value, "") on success,
// (null, message) on failure.
#include <string>

#include "api/browser/api_result_callback.h"
#include "api/browser/page_api_browser.h"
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

// "pavix.system" outside the long tail: getProductVersion, getMachineId, isBrowserCrashedLastTime.
void HandleSystem(const std::string& function, CefRefPtr<CefListValue> args, ApiResultCallback callback);

// Handlers of the other namespaces. Until its subsystem is built, a handler answers every call with
// "<namespace> is not available" (unavailable_namespaces.cc); the subsystem replaces it there.
void HandleMcp(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback);
void HandleDxt(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback);
void HandleSidecar(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                   ApiResultCallback callback);
void HandleAgentTabs(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                     ApiResultCallback callback);
void HandleDemo(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                ApiResultCallback callback);
// True exactly for the 20 "pavix.system" functions HandleSystemLongTail serves.
bool IsSystemLongTail(const std::string& function);
void HandleSystemLongTail(CefRefPtr<CefBrowser> browser, const std::string& function,
                          CefRefPtr<CefListValue> args, ApiResultCallback callback);
void HandleUpdate(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                  ApiResultCallback callback);
void HandleDevtoolsRemote(CefRefPtr<CefBrowser> browser, const std::string& function, ApiResultCallback callback);
void HandleVoiceAssistant(CefRefPtr<CefBrowser> browser, const std::string& function,
                          CefRefPtr<CefListValue> args, ApiResultCallback callback);
void HandleViews(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                 ApiResultCallback callback);
void HandleInlineAssistant(CefRefPtr<CefBrowser> browser, const std::string& function,
                           CefRefPtr<CefListValue> args, ApiResultCallback callback);
// "pavix.features", "pavix.analytics", "pavix.commands", "pavix.themes", "pavix.shortcuts",
// "pavix.sync" and "pavix.actions", told apart by the namespace.
void HandleMisc(const std::string& ns, CefRefPtr<CefBrowser> browser, const std::string& function,
                CefRefPtr<CefListValue> args, ApiResultCallback callback);
void HandlePdf(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback);
// "pavix.adblockStatistics" and "pavix.blacklist".
void HandleAdblock(CefRefPtr<CefBrowser> browser, const std::string& ns, const std::string& function,
                   CefRefPtr<CefListValue> args, ApiResultCallback callback);
void HandleImport(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                  ApiResultCallback callback);

}  // namespace pavix
