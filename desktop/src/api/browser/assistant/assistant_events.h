#pragma once

// How the assistant features reach a page: one page event to one browser's main frame.
#include <string>

#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// Sends "pavix.api.event" with the key and the payload (an empty dictionary for null) to the
// browser's main frame; nothing without a browser or main frame.
void EmitTo(CefRefPtr<CefBrowser> browser, const std::string& key, CefRefPtr<CefDictionaryValue> payload = nullptr);

}  // namespace pavix
