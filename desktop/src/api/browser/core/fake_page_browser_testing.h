#pragma once

// A browser with frames for tests of the page API core, in both builds: frames are looked up by
// identifier and keep what is sent to them.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/browser/core/page_api_browser.h"
#include "include/cef_process_message.h"
#include "include/engine_implements_testing.h"

namespace pavix::testing {

class FakeFrame : public engine::testing::Implements<CefFrame> {
 public:
  FakeFrame(std::string id, std::string url, bool main) : id_(std::move(id)), url_(std::move(url)), main_(main) {}

  bool IsValid() override { return valid; }
  bool IsMain() override { return main_; }
  CefString GetIdentifier() override { return id_; }
  CefString GetURL() override { return url_; }
  CefString GetName() override { return CefString(); }
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  void LoadURL(const CefString&) override {}
  void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
  void GetText(CefRefPtr<CefStringVisitor>) override {}
  void GetSource(CefRefPtr<CefStringVisitor>) override {}
  // Any thread but the renderer's may send (events of work on the IO thread).
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    if (target != PID_RENDERER || !message) return;
    std::lock_guard<std::mutex> lock(sent_mutex_);
    ++sent_count;
    if (keep_sent) sent.push_back(message);
  }
  // What was sent so far, for a test that reads while another thread may still send.
  std::vector<CefRefPtr<CefProcessMessage>> Sent() {
    std::lock_guard<std::mutex> lock(sent_mutex_);
    return sent;
  }

  bool valid = true;
  bool keep_sent = true;
  size_t sent_count = 0;
  std::vector<CefRefPtr<CefProcessMessage>> sent;

 private:
  std::string id_;
  std::string url_;
  bool main_;
  std::mutex sent_mutex_;
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

class FakeBrowser : public engine::testing::Implements<CefBrowser> {
 public:
  explicit FakeBrowser(int id = 1) : id_(id) {}

  CefRefPtr<FakeFrame> AddFrame(const std::string& id, const std::string& url) {
    CefRefPtr<FakeFrame> frame = new FakeFrame(id, url, frames_.empty());
    frames_[id] = frame;
    if (!main_) main_ = frame;
    return frame;
  }
  void RemoveFrame(const std::string& id) {
    auto it = frames_.find(id);
    if (it == frames_.end()) return;
    it->second->valid = false;
    frames_.erase(it);
  }
  // The frame disappears after this many more lookups (a navigation while a call is in flight).
  void VanishAfterLookups(const std::string& id, int lookups) { vanish_[id] = lookups; }

  bool IsValid() override { return true; }
  int GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_.get(); }
  CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& identifier) override {
    const std::string id = identifier.ToString();
    if (auto v = vanish_.find(id); v != vanish_.end() && v->second-- <= 0) {
      vanish_.erase(v);
      RemoveFrame(id);
    }
    auto it = frames_.find(id);
    return it == frames_.end() ? nullptr : it->second.get();
  }

#if defined(_WIN32)
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_.get(); }
  size_t GetFrameCount() override { return frames_.size(); }
#endif

 private:
  int id_;
  std::map<std::string, CefRefPtr<FakeFrame>> frames_;
  std::map<std::string, int> vanish_;
  CefRefPtr<FakeFrame> main_;
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// A "pavix.api.call" message as the renderer sends it; args null leaves index 3 out.
inline CefRefPtr<CefProcessMessage> MakeCallMessage(const std::string& frame_id, int request_id,
                                                    const std::string& method, CefRefPtr<CefListValue> args) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("pavix.api.call");
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(0, frame_id);
  list->SetInt(1, request_id);
  list->SetString(2, method);
  if (args) list->SetList(3, args);
  return message;
}

}  // namespace pavix::testing
