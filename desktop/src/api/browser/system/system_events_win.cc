#include "api/browser/system/system_events.h"

#include "api/browser/core/browser_core.h"
#include "api/browser/core/page_services.h"
#include "include/cef_task.h"

namespace pavix {

namespace {

// Holds only the browser's id: a closed browser ends the ticker instead of being kept alive by it.
class PingTask : public CefTask {
 public:
  explicit PingTask(int browser_id) : browser_id_(browser_id) {}

  void Execute() override {
    BrowserCore& core = BrowserCore::Get();
    if (core.IsClosing()) return;
    CefRefPtr<CefBrowser> browser = core.FindBrowserById(browser_id_);
    if (!browser) return;
    Emit(browser, "pavix.system.onPing", nullptr);
    if (!core.IsClosing()) CefPostDelayedTask(TID_UI, new PingTask(browser_id_), kPingIntervalMs);
  }

 private:
  const int browser_id_;
  IMPLEMENT_REFCOUNTING(PingTask);
};

}  // namespace

void Emit(CefRefPtr<CefBrowser> browser, const std::string& key, CefRefPtr<CefDictionaryValue> payload) {
  SendApiEvent(browser, key, payload);
}

void StartPingTicker(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  CefPostDelayedTask(TID_UI, new PingTask(browser->GetIdentifier()), kPingIntervalMs);
}

}  // namespace pavix
