/*
 * Passes one assistant event on to the shared page event sender, payload unchanged.
 */
#include "api/browser/assistant/assistant_events.h"

#include "api/browser/core/page_services.h"

namespace pavix {

void EmitTo(CefRefPtr<CefBrowser> browser, const std::string& key, CefRefPtr<CefDictionaryValue> payload) {
  SendApiEvent(browser, key, payload);
}

}  // namespace pavix
