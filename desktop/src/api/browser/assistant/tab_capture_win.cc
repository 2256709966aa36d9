// Tab capture over the browser's own DevTools protocol: "Page.enable", then "Page.captureScreenshot",
// whose method result one observer per capture waits for. A capture whose browser goes away, or
// that gets no answer within the time limit, is answered with an error, so every call is answered
// exactly once.
#include "api/browser/assistant/tab_capture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "api/browser/core/api_arguments.h"
#include "include/base/cef_logging.h"
#include "include/cef_browser.h"
#include "include/cef_devtools_message_observer.h"
#include "include/cef_parser.h"
#include "include/cef_registration.h"
#include "include/cef_task.h"

namespace pavix {

namespace {

constexpr int64_t kCaptureTimeoutMs = 15000;

// Runs with the DevTools result ({"data"}) or an error text.
using CompletionStep = std::function<void(CefRefPtr<CefDictionaryValue> result, const std::string& error)>;

class CompletionTask final : public CefTask {
 public:
  CompletionTask(CompletionStep step, std::string error) : step_(std::move(step)), error_(std::move(error)) {}
  void Execute() override { step_(nullptr, error_); }

 private:
  CompletionStep step_;
  std::string error_;
  IMPLEMENT_REFCOUNTING(CompletionTask);
};

class CaptureObserver;

// UI thread: the live observers by serial, so the time limit finds its capture only while the
// capture exists.
std::map<uint64_t, CaptureObserver*>& LiveCaptures() {
  static std::map<uint64_t, CaptureObserver*> live;
  return live;
}
uint64_t g_next_serial = 0;

class CaptureObserver final : public CefDevToolsMessageObserver {
 public:
  explicit CaptureObserver(CompletionStep step) : step_(std::move(step)), serial_(++g_next_serial) {
    LiveCaptures()[serial_] = this;
  }

  ~CaptureObserver() override {
    LiveCaptures().erase(serial_);
    registration_ = nullptr;
    // Nothing can answer any more (the browser went and took its DevTools with it). Answer from a
    // task of its own: this may run inside the engine's own clean-up.
    if (step_) CefPostTask(TID_UI, new CompletionTask(std::move(step_), kCaptureClosedError));
  }

  void set_registration(CefRefPtr<CefRegistration> registration) { registration_ = registration; }
  void set_message_id(int id) { message_id_ = id; }
  uint64_t serial() const { return serial_; }

  // Takes the completion step (empty when the capture already completed) and unregisters.
  CompletionStep Take() {
    CompletionStep step = std::move(step_);
    step_ = nullptr;
    registration_ = nullptr;
    return step;
  }

  // Ends the capture with an error unless it already completed.
  void Fail(const std::string& error) {
    CefRefPtr<CaptureObserver> keep(this);
    if (CompletionStep step = Take()) step(nullptr, error);
  }

  void OnDevToolsMethodResult(CefRefPtr<CefBrowser>, int message_id, bool success, const void* result,
                              size_t result_size) override {
    if (message_id != message_id_) return;
    CefRefPtr<CaptureObserver> keep(this);
    CompletionStep step = Take();
    if (!step) return;
    if (!success || !result || result_size == 0) {
      LOG(ERROR) << "pavix: captureTab CDP fail success=" << (success ? 1 : 0) << " size=" << result_size;
      step(nullptr, "Page.captureScreenshot failed");
      return;
    }
    CefRefPtr<CefValue> parsed = CefParseJSON(result, result_size, JSON_PARSER_ALLOW_TRAILING_COMMAS);
    if (!parsed || parsed->GetType() != VTYPE_DICTIONARY || !parsed->GetDictionary()->HasKey("data")) {
      step(nullptr, "captureScreenshot: no data in result");
      return;
    }
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    CefRefPtr<CefDictionaryValue> answer = parsed->GetDictionary();
    dict->SetString("data", answer->GetType("data") == VTYPE_STRING ? answer->GetString("data") : CefString());
    step(dict, std::string());
  }

  void OnDevToolsAgentDetached(CefRefPtr<CefBrowser>) override { Fail(kCaptureClosedError); }

 private:
  int message_id_ = -1;
  CompletionStep step_;
  CefRefPtr<CefRegistration> registration_;
  const uint64_t serial_;
  IMPLEMENT_REFCOUNTING(CaptureObserver);
};

class CaptureTimeoutTask final : public CefTask {
 public:
  explicit CaptureTimeoutTask(uint64_t serial) : serial_(serial) {}
  void Execute() override {
    auto it = LiveCaptures().find(serial_);
    if (it != LiveCaptures().end()) it->second->Fail(kCaptureTimeoutError);
  }

 private:
  const uint64_t serial_;
  IMPLEMENT_REFCOUNTING(CaptureTimeoutTask);
};

const char* MimeTypeFor(const std::string& format) {
  if (format == "png") return "image/png";
  if (format == "webp") return "image/webp";
  return "image/jpeg";
}

}  // namespace

void CaptureTabWithOptions(CefRefPtr<CefBrowser> browser, const std::string& format, int quality, int, int,
                           ApiResultCallback callback) {
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  if (!host) {
    callback(nullptr, "no browser");
    return;
  }
  const std::string mime_type = MimeTypeFor(format);
  CompletionStep step = [callback, mime_type](CefRefPtr<CefDictionaryValue> result, const std::string& error) {
    if (!error.empty()) {
      callback(nullptr, error);
      return;
    }
    CefRefPtr<CefDictionaryValue> answer = CefDictionaryValue::Create();
    answer->SetString("data", result->GetString("data"));
    answer->SetString("mimeType", mime_type);
    callback(AsValue(answer), std::string());
  };
  CefRefPtr<CaptureObserver> observer = new CaptureObserver(std::move(step));
  observer->set_registration(host->AddDevToolsMessageObserver(observer));
  host->ExecuteDevToolsMethod(0, "Page.enable", CefDictionaryValue::Create());
  CefRefPtr<CefDictionaryValue> params = CefDictionaryValue::Create();
  params->SetString("format", format);
  if (quality >= 0 && format == "jpeg") params->SetInt("quality", quality);
  const int id = host->ExecuteDevToolsMethod(0, "Page.captureScreenshot", params);
  if (id == 0) {
    if (CompletionStep failed = observer->Take()) failed(nullptr, "ExecuteDevToolsMethod returned 0");
    return;
  }
  observer->set_message_id(id);
  CefPostDelayedTask(TID_UI, new CaptureTimeoutTask(observer->serial()), kCaptureTimeoutMs);
}

void CaptureTab(CefRefPtr<CefBrowser> browser, ApiResultCallback callback) {
  CaptureTabWithOptions(std::move(browser), "jpeg", -1, 0, 0, std::move(callback));
}

}  // namespace pavix
