#include "api/browser/core/browser_core.h"
#include "api/browser/core/page_services.h"

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "include/wrapper/cef_closure_task.h"

namespace pavix {

namespace {

constexpr int64_t kPingIntervalMs = 30000;

void PingTick(int browser_id) {
  if (BrowserCore::Get().IsClosing()) return;
  CefRefPtr<CefBrowser> browser = BrowserCore::Get().FindBrowserById(browser_id);
  if (!browser) return;
  SendApiEvent(browser, "pavix.system.onPing", nullptr);
  CefPostDelayedTask(TID_UI, base::BindOnce(&PingTick, browser_id), kPingIntervalMs);
}

}  // namespace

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

void StartPingTicker(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  int id = browser->GetIdentifier();
  CefPostDelayedTask(TID_UI, base::BindOnce(&PingTick, id), kPingIntervalMs);
}

}  // namespace pavix
