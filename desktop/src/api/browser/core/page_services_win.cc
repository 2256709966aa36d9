#include "api/browser/core/page_services.h"

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace pavix {

void SendApiEvent(CefRefPtr<CefBrowser> browser, const std::string& key, CefRefPtr<CefDictionaryValue> payload) {
  if (!browser) return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!frame) return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("pavix.api.event");
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetString(0, key);
  args->SetDictionary(1, payload ? payload : CefDictionaryValue::Create());
  frame->SendProcessMessage(PID_RENDERER, message);
}

}  // namespace pavix
