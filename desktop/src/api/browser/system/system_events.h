#pragma once

// The page events of the system services and the 30-second page ping.
#include <string>

#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// The page ping's period.
inline constexpr int64_t kPingIntervalMs = 30000;

// Sends "pavix.api.event" with key and payload (an empty dictionary for null) to the browser's main
// frame; nothing without a browser or main frame.
void Emit(CefRefPtr<CefBrowser> browser, const std::string& key, CefRefPtr<CefDictionaryValue> payload);

// Sends "pavix.system.onPing" to the browser every 30 s, the first 30 s from now, until the browser
// is gone or the application begins to close. Nothing for null. UI thread.
void StartPingTicker(CefRefPtr<CefBrowser> browser);

}  // namespace pavix
