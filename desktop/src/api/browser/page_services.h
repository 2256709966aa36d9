#pragma once

// Services of the page API side that the browser core starts: the page ping, the import-ended event
// and the omnibox submission used by the page API.
#include "include/cef_browser.h"

namespace pavix {

// Sends "pavix.system.onPing" to the browser every 30 s until it is gone or the application closes.
void StartPingTicker(CefRefPtr<CefBrowser> browser);

// Once per process with the first tab: the history import-ended event when the command line asks
// for one.
void MaybeFireImportEvent(CefRefPtr<CefBrowser> browser);

// The routine that the page API's omnibox submission goes through.
using OmniboxSubmitFunction = void (*)(const char* utf8_text);
void SetOmniboxSubmitForTest(OmniboxSubmitFunction submit);
OmniboxSubmitFunction OmniboxSubmitForTest();

}  // namespace pavix
