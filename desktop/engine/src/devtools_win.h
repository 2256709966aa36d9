#pragma once

// A browser's DevTools agent: methods run later on TID_UI and their answers go to every observer.
// "Page.enable" and "Page.captureScreenshot" are served; the testing API can hold answers back,
// script them and read the calls made.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_devtools_message_observer.h"
#include "include/cef_registration.h"
#include "include/cef_values.h"

namespace engine::browser::devtools {

// Renders the browser's view: its size and 32-bit top-down BGRX rows; false when it cannot.
using Capture = std::function<bool(int* width, int* height, std::vector<uint8_t>* bgrx)>;

struct Call {
  int id = 0;
  std::string method;
  std::string params;  // JSON, "{}" without parameters
};

class Agent final : public CefBaseRefCounted {
 public:
  explicit Agent(Capture capture) : capture_(std::move(capture)) {}

  // UI thread. 0 when refused.
  int Execute(CefRefPtr<CefBrowser> browser, int message_id, const CefString& method,
              CefRefPtr<CefDictionaryValue> params);
  CefRefPtr<CefRegistration> AddObserver(CefRefPtr<CefDevToolsMessageObserver> observer);
  void RemoveObserver(int observer_id);
  // The browser closed: no answer goes out any more.
  void Close();
  std::vector<Call> calls() const { return calls_; }

  // Sends an answer to the observers now (UI thread).
  void Deliver(CefRefPtr<CefBrowser> browser, int id, bool success, const std::string& result);

 private:
  void Run(CefRefPtr<CefBrowser> browser, int id, const std::string& method, CefRefPtr<CefDictionaryValue> params);

  Capture capture_;
  bool closed_ = false;
  int next_message_id_ = 0;
  int next_observer_id_ = 0;
  std::vector<std::pair<int, CefRefPtr<CefDevToolsMessageObserver>>> observers_;
  std::vector<Call> calls_;
  IMPLEMENT_REFCOUNTING(Agent);
};

// Testing API (any thread).
void Refuse(bool refuse);
void Hold(bool hold);
void Script(const std::string& method, bool success, const std::string& json);
// Engine shutdown: refusal, held and scripted answers end.
void Reset();

// "Page.captureScreenshot" of BGRX rows in |format| ("png", "jpeg", "webp"); empty with
// |error| set (a DevTools error object) when it cannot.
std::string EncodeScreenshot(int width, int height, const std::vector<uint8_t>& bgrx, const std::string& format,
                             int quality, std::string* error);

}  // namespace engine::browser::devtools
