/*
 * Keeps the renderer side of the engine as state on one thread, TID_RENDERER, with browser and
 * frame objects separate from the browser side's. The browser side reports lifetime events such as
 * created, attached, committed, detached and ended. Each becomes a task on that thread which
 * updates the state and calls the app's render process handler. Messages travel as posted tasks in
 * both directions, and TakeForSending takes them from the sender first. Script contexts are made
 * per document and released here. Some events are posted and some wait for the renderer; because
 * they share one queue, the order in which they were reported is kept.
 */
#include "src/renderer_win.h"

#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_client.h"
#include "include/engine_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/process_message_impl.h"
#include "src/v8_impl.h"
#include "src/values_impl.h"
#include "src/implements.h"

namespace engine::renderer {
namespace {

// Declared early because RendererFrame calls it, while its body sits near the end beside the
// opposite direction.
bool SendToBrowser(const CefRefPtr<CefFrame>& browser_frame, CefProcessId target,
                   CefRefPtr<CefProcessMessage> message, bool valid);

class RendererFrame;

// The renderer side's own view of a browser: no host, frames of its own. Renderer thread.
class RendererBrowser final : public ::engine::Implements<CefBrowser> {
 public:
  // The identifier is stored, so GetIdentifier and IsSame keep working after the browser has
  // become invalid.
  explicit RendererBrowser(CefRefPtr<CefBrowser> real) : real_(real), id_(real->GetIdentifier()) {}

  bool IsValid() override { return valid_; }
  // The host exists in the browser process only.
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return valid_ && real_->CanGoBack(); }
  void GoBack() override {
    if (valid_) real_->GoBack();
  }
  bool CanGoForward() override { return valid_ && real_->CanGoForward(); }
  void GoForward() override {
    if (valid_) real_->GoForward();
  }
  bool IsLoading() override { return valid_ && real_->IsLoading(); }
  void Reload() override {
    if (valid_) real_->Reload();
  }
  void ReloadIgnoreCache() override {
    if (valid_) real_->ReloadIgnoreCache();
  }
  void StopLoad() override {
    if (valid_) real_->StopLoad();
  }
  int GetIdentifier() override { return id_; }
  // Compares identifiers, so the browser-side object for the same browser counts as the same.
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return real_->IsPopup(); }
  bool HasDocument() override { return valid_ && real_->HasDocument(); }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& identifier) override;
  size_t GetFrameCount() override { return frames_.size(); }

  // Frames hold a reference to this browser and the browser holds references to its frames.
  // RemoveFrame and Invalidate break that cycle; without them neither object would be freed.
  void AddFrame(CefRefPtr<RendererFrame> frame, bool main);
  // A frame left the browser (a removed subframe, or a main frame another site replaced).
  void RemoveFrame(const std::string& id);
  // The browser went (closed, or its renderer ended): frames and browser become invalid.
  void Invalidate();

 private:
  const CefRefPtr<CefBrowser> real_;
  const int id_;
  bool valid_ = true;
  CefRefPtr<RendererFrame> main_;
  std::map<std::string, CefRefPtr<RendererFrame>> frames_;
  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

// The renderer side's own view of a frame. Its messages go to the browser process only.
class RendererFrame final : public ::engine::Implements<CefFrame> {
 public:
  RendererFrame(CefRefPtr<CefFrame> real, CefRefPtr<RendererBrowser> browser)
      : real_(real), browser_(browser), id_(real->GetIdentifier()) {}

  // Becomes false when either the renderer side lets go of the frame or the browser-side frame is
  // no longer valid.
  bool IsValid() override { return browser_ && real_->IsValid(); }
  bool IsMain() override { return real_->IsMain(); }
  CefString GetIdentifier() override { return id_; }
  CefString GetURL() override { return real_->GetURL(); }
  CefString GetName() override { return real_->GetName(); }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  void LoadURL(const CefString& url) override {
    if (IsValid()) real_->LoadURL(url);
  }
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override {
    if (IsValid()) real_->ExecuteJavaScript(code, script_url, start_line);
  }
  void GetText(CefRefPtr<CefStringVisitor> visitor) override { real_->GetText(visitor); }
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override { real_->GetSource(visitor); }
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    // Validity is passed along and not checked here, so a message sent through a dead frame is
    // still taken from the caller before it is dropped.
    SendToBrowser(real_, target, message, IsValid());
  }

  // Ends the frame's part of the reference cycle and makes IsValid false for anyone who still
  // holds the frame.
  void Invalidate() { browser_ = nullptr; }

 private:
  const CefRefPtr<CefFrame> real_;
  CefRefPtr<RendererBrowser> browser_;
  const CefString id_;
  IMPLEMENT_REFCOUNTING(RendererFrame);
};

CefRefPtr<CefFrame> RendererBrowser::GetMainFrame() { return valid_ ? main_.get() : nullptr; }

CefRefPtr<CefFrame> RendererBrowser::GetFrameByIdentifier(const CefString& identifier) {
  auto it = frames_.find(identifier.ToString());
  return valid_ && it != frames_.end() ? it->second.get() : nullptr;
}

// A new main frame takes over at once while the old one stays in the map until RemoveFrame. For a
// time both can be found by identifier.
void RendererBrowser::AddFrame(CefRefPtr<RendererFrame> frame, bool main) {
  frames_[frame->GetIdentifier().ToString()] = frame;
  if (main) main_ = frame;
}

void RendererBrowser::RemoveFrame(const std::string& id) {
  auto it = frames_.find(id);
  if (it == frames_.end()) return;
  // Holds the frame across the erase, as the map may have the last reference to it.
  CefRefPtr<RendererFrame> frame = it->second;
  frames_.erase(it);
  // Cleared only if this frame is still the main one. When another site's frame has already taken
  // over, that frame must stay.
  if (main_ == frame) main_ = nullptr;
  frame->Invalidate();
}

void RendererBrowser::Invalidate() {
  valid_ = false;
  // Each frame drops its reference to this browser here, so the caller must hold one of its own
  // until the call returns.
  for (auto& [id, frame] : frames_) frame->Invalidate();
  frames_.clear();
  main_ = nullptr;
}

// One entry per frame. The context is null from the time the frame is attached until its first
// document is committed, and again after a release.
struct FrameState {
  CefRefPtr<CefBrowser> browser;  // renderer side's own objects
  CefRefPtr<CefFrame> frame;
  CefRefPtr<CefV8Context> context;  // of the frame's current document
};

// Renderer thread only (and the UI thread once that thread has stopped).
struct State {
  CefRefPtr<CefRenderProcessHandler> handler;
  std::map<std::string, FrameState> frames;  // by frame identifier
  std::map<int, CefRefPtr<RendererBrowser>> browsers;  // by browser id
  std::map<int, CefRefPtr<CefBrowser>> ended;  // browsers whose renderer ended, until a new document
};
// Allocated once and not deleted, so no destructor touches script objects at process exit.
// Shutdown empties it instead.
State& S() {
  static State* state = new State;
  return *state;
}

// The renderer side's objects for a browser and its main frame; OnBrowserCreated.
void AddBrowser(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> main_frame,
                CefRefPtr<CefDictionaryValue> extra) {
  CefRefPtr<RendererBrowser> b = new RendererBrowser(browser);
  CefRefPtr<RendererFrame> f = new RendererFrame(main_frame, b);
  b->AddFrame(f, true);
  S().browsers[browser->GetIdentifier()] = b;
  // Both maps are filled before the handler is called, so the handler already finds the browser
  // and its frame. The context comes with the first document.
  S().frames[f->GetIdentifier().ToString()] = FrameState{b.get(), f.get(), nullptr};
  if (auto h = S().handler) h->OnBrowserCreated(b.get(), extra);
}

// Removes a browser's renderer state; the frames' states are returned for the caller to release.
std::vector<FrameState> RemoveBrowser(int id) {
  std::vector<FrameState> gone;
  for (auto it = S().frames.begin(); it != S().frames.end();) {
    if (it->second.browser->GetIdentifier() == id) {
      gone.push_back(std::move(it->second));
      it = S().frames.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

// Runs |task| on the renderer thread and waits for it; false when it could not run.
bool RunAndWait(base::OnceClosure task) {
  // Already on the renderer thread, so the task runs in place. Posting it and waiting would block
  // the thread that has to run it.
  if (CefCurrentlyOn(TID_RENDERER)) {
    std::move(task).Run();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  bool posted = CefPostTask(TID_RENDERER, base::BindOnce(
                                              [](base::OnceClosure t, std::shared_ptr<std::promise<void>> d) {
                                                std::move(t).Run();
                                                d->set_value();
                                              },
                                              std::move(task), done));
  // Leaves the posted task with the only reference to the promise. If the task is destroyed
  // without running, the promise breaks and the wait ends; with a copy kept here it would last
  // forever.
  done.reset();
  if (!posted) return false;
  finished.wait();
  try {
    finished.get();  // a task dropped unrun leaves a broken promise
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

// Handler calls about a context run with that context entered.
template <typename F>
void WithEntered(const CefRefPtr<CefV8Context>& context, F call) {
  // Exit is called only after a successful Enter, so the two stay paired. The call itself runs
  // either way.
  bool entered = context->Enter();
  call();
  if (entered) context->Exit();
}

// The handler is told first and the context released second, so it can still use the context
// during the call. A null context does nothing, and an invalid one is released without a handler
// call.
void ReleaseWithCall(const FrameState& st, const CefRefPtr<CefV8Context>& context) {
  if (!context) return;
  if (CefRefPtr<CefRenderProcessHandler> h = S().handler; h && context->IsValid()) {
    WithEntered(context, [&] { h->OnContextReleased(st.browser, st.frame, context); });
  }
  engine::v8::ReleaseContext(context);
}

// A new context for the frame's document; the one it replaces goes after the new one exists.
void NewContext(const std::string& id) {
  auto it = S().frames.find(id);
  if (it == S().frames.end()) return;
  CefRefPtr<CefV8Context> context = engine::v8::CreateContext(it->second.frame);
  // The new context is stored before the handler runs, so a lookup made from inside the handler
  // already finds it.
  CefRefPtr<CefV8Context> old = std::exchange(it->second.context, context);
  FrameState st = it->second;  // handlers may change the map
  if (CefRefPtr<CefRenderProcessHandler> h = S().handler) {
    WithEntered(context, [&] { h->OnContextCreated(st.browser, st.frame, context); });
  }
  // For a frame's first document the old context is null and this does nothing.
  ReleaseWithCall(st, old);
}

bool DropContext(const std::string& id) {
  auto it = S().frames.find(id);
  if (it == S().frames.end() || !it->second.context) return false;
  // Taken out of the map before the handler is told. A nested call for the same frame finds no
  // context, so it is not released twice.
  CefRefPtr<CefV8Context> old = std::exchange(it->second.context, nullptr);
  FrameState st = it->second;
  ReleaseWithCall(st, old);
  return true;
}

}  // namespace

void Start(CefRefPtr<CefApp> app) {
  // The app is asked on the caller's thread; only the resulting handler crosses to the renderer
  // thread.
  CefRefPtr<CefRenderProcessHandler> handler = app ? app->GetRenderProcessHandler() : nullptr;
  CefPostTask(TID_RENDERER, base::BindOnce(
                                [](CefRefPtr<CefRenderProcessHandler> h) {
                                  S().handler = h;
                                  if (h) h->OnWebKitInitialized();
                                },
                                handler));
}

// Run it once the renderer thread has stopped, as it touches that thread's state directly.
// Contexts are released without telling the handler.
void Shutdown() {
  State& s = S();
  std::map<std::string, FrameState> frames;
  frames.swap(s.frames);
  for (auto& [id, st] : frames) {
    if (st.context) engine::v8::ReleaseContext(st.context);
  }
  frames.clear();
  // Breaks the references between browsers and frames, which clearing the map alone would leave in
  // place.
  for (auto& [id, b] : s.browsers) b->Invalidate();
  s.browsers.clear();
  s.ended.clear();
  s.handler = nullptr;
}

void BrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> main_frame,
                    CefRefPtr<CefDictionaryValue> extra_info) {
  // Copied on the caller's thread before posting, so later changes by the caller do not reach the
  // renderer. The copy is then made read-only for the handler.
  CefRefPtr<CefDictionaryValue> extra = extra_info ? extra_info->Copy(false) : nullptr;
  if (extra) engine::values::Impl(extra.get())->MakeReadOnly();
  CefPostTask(TID_RENDERER, base::BindOnce(&AddBrowser, browser, main_frame, extra));
}

void FrameAttached(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  CefPostTask(TID_RENDERER, base::BindOnce(
                                [](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f) {
                                  // The frame joins the renderer side's own browser as a frame
                                  // object of its own, so its context and messages name it. A
                                  // browser whose renderer ended gets one with its next document.
                                  auto it = S().browsers.find(b->GetIdentifier());
                                  if (it == S().browsers.end()) return;
                                  CefRefPtr<RendererFrame> rf = new RendererFrame(f, it->second);
                                  it->second->AddFrame(rf, f->IsMain());
                                  // Messages can reach the frame from now on, though it has no
                                  // context until its document is committed.
                                  S().frames[rf->GetIdentifier().ToString()] = FrameState{it->second.get(), rf.get(), nullptr};
                                },
                                browser, frame));
}

// Waits for the renderer, so on return the old context has been released and the handler has been
// told.
void FrameDetached(CefRefPtr<CefFrame> frame) {
  RunAndWait(base::BindOnce(
      [](std::string id) {
        // Done while the frame is still attached, so the handler receives a valid entry for it.
        // The map is searched again afterwards because the handler may have changed it.
        DropContext(id);
        auto it = S().frames.find(id);
        if (it == S().frames.end()) return;
        if (auto b = S().browsers.find(it->second.browser->GetIdentifier()); b != S().browsers.end())
          b->second->RemoveFrame(id);
        S().frames.erase(it);
      },
      frame->GetIdentifier().ToString()));
}

void DocumentCommitted(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  RunAndWait(base::BindOnce(
      [](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f) {
        // After the renderer ended, the next document starts a new one.
        auto ended = S().ended.find(b->GetIdentifier());
        // Only a main frame's document revives an ended renderer. A subframe's commit finds no
        // entry, and NewContext then does nothing.
        if (ended != S().ended.end() && f->IsMain()) {
          S().ended.erase(ended);
          AddBrowser(b, f, nullptr);
        }
        NewContext(f->GetIdentifier().ToString());
      },
      browser, frame));
}

void BrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  CefPostTask(TID_RENDERER, base::BindOnce(
                                [](int id) {
                                  // Erase returns 1 if the renderer had ended. Its contexts went
                                  // then, and no handler call is due.
                                  if (S().ended.erase(id)) return;  // no renderer left to tell
                                  std::vector<FrameState> gone = RemoveBrowser(id);
                                  // Contexts go before OnBrowserDestroyed, so the handler sees the
                                  // releases first.
                                  for (FrameState& st : gone) ReleaseWithCall(st, std::exchange(st.context, nullptr));
                                  // For an unknown identifier the lookup inserts a null entry,
                                  // which the next line removes again.
                                  CefRefPtr<RendererBrowser> b = S().browsers[id];
                                  S().browsers.erase(id);
                                  if (!b) return;
                                  if (auto h = S().handler) h->OnBrowserDestroyed(b.get());
                                  // Invalidated after the handler call, so the handler still gets
                                  // a usable browser object.
                                  b->Invalidate();
                                },
                                browser->GetIdentifier()));
}

void RendererEnded(CefRefPtr<CefBrowser> browser) {
  RunAndWait(base::BindOnce(
      [](CefRefPtr<CefBrowser> real) {
        int id = real->GetIdentifier();
        // The renderer's objects are simply gone: no handler calls.
        for (FrameState& st : RemoveBrowser(id)) {
          if (st.context) engine::v8::ReleaseContext(st.context);
        }
        if (auto it = S().browsers.find(id); it != S().browsers.end()) {
          it->second->Invalidate();
          S().browsers.erase(it);
        }
        // Remembered so that the next main document calls AddBrowser again, and so that closing
        // the browser before then stays silent.
        S().ended[id] = real;
      },
      browser));
}

namespace {

bool SendToBrowser(const CefRefPtr<CefFrame>& browser_frame, CefProcessId target,
                   CefRefPtr<CefProcessMessage> message, bool valid) {
  if (target != PID_BROWSER) {
    LOG(ERROR) << "SendProcessMessage: the renderer side sends to PID_BROWSER only";
    return false;
  }
  if (!CefCurrentlyOn(TID_RENDERER)) {
    LOG(ERROR) << "SendProcessMessage: a renderer-side frame is used on the renderer thread only";
    return false;
  }
  // Reached only with the right target and thread, so a refused message stays valid for the
  // caller. With an invalid frame the message is taken all the same and then dropped.
  CefRefPtr<CefProcessMessage> sent = engine::messages::TakeForSending(message);
  if (!sent || !valid) return false;
  return CefPostTask(TID_UI, base::BindOnce(
                                 [](CefRefPtr<CefFrame> f, CefRefPtr<CefProcessMessage> m) {
                                   // Checked again on the UI thread, because the frame may have
                                   // gone while the task was queued.
                                   if (!f->IsValid()) return;  // the frame is gone
                                   CefRefPtr<CefBrowser> b = f->GetBrowser();
                                   CefRefPtr<CefBrowserHost> host = b ? b->GetHost() : nullptr;
                                   CefRefPtr<CefClient> c = host ? host->GetClient() : nullptr;
                                   if (c) c->OnProcessMessageReceived(b, f, PID_RENDERER, m);
                                 },
                                 browser_frame, sent));
}

}  // namespace

// True means that the message was taken and posted, not that it was delivered.
bool SendProcessMessage(CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
  if (!frame) return false;
  if (target != PID_RENDERER) {
    LOG(ERROR) << "SendProcessMessage: the browser side sends to PID_RENDERER only";
    return false;
  }
  if (CefCurrentlyOn(TID_RENDERER)) {
    LOG(ERROR) << "SendProcessMessage: a browser-side frame is not used on the renderer thread";
    return false;
  }
  CefRefPtr<CefProcessMessage> sent = engine::messages::TakeForSending(message);
  if (!sent) return false;
  return CefPostTask(TID_RENDERER, base::BindOnce(
                                       [](std::string id, CefRefPtr<CefProcessMessage> m) {
                                         // Looked up by identifier at delivery, so the message
                                         // goes to whatever renderer state the frame has by then.
                                         auto it = S().frames.find(id);
                                         if (it == S().frames.end()) return;  // the frame or its renderer is gone
                                         // Copied, because the handler may cause the entry to be
                                         // removed while it runs.
                                         FrameState st = it->second;
                                         if (auto h = S().handler) {
                                           h->OnProcessMessageReceived(st.browser, st.frame, PID_BROWSER, m);
                                         }
                                       },
                                       frame->GetIdentifier().ToString(), sent));
}

}  // namespace engine::renderer

namespace engine::testing {

bool RunOnRenderer(const std::function<void()>& body) {
  // Because this waits, the body may capture the caller's locals by reference.
  return engine::renderer::RunAndWait(base::BindOnce([](std::function<void()> b) { b(); }, body));
}

bool RunInFrame(const CefRefPtr<CefFrame>& frame, const std::function<void(CefRefPtr<CefV8Context>)>& body) {
  if (!frame) return false;
  bool ran = false;
  RunOnRenderer([&] {
    auto it = engine::renderer::S().frames.find(frame->GetIdentifier().ToString());
    // A missing frame, a missing context and an invalid one all leave ran false, so the caller
    // learns that the body was skipped.
    if (it == engine::renderer::S().frames.end() || !it->second.context || !it->second.context->IsValid()) return;
    // Held for the length of the body, which may itself release or replace the frame's context.
    CefRefPtr<CefV8Context> context = it->second.context;
    engine::renderer::WithEntered(context, [&] { body(context); });
    ran = true;
  });
  return ran;
}

bool ReleaseFrameContext(const CefRefPtr<CefFrame>& frame) {
  if (!frame) return false;
  bool done = false;
  RunOnRenderer([&] { done = engine::renderer::DropContext(frame->GetIdentifier().ToString()); });
  return done;
}

bool RecreateFrameContext(const CefRefPtr<CefFrame>& frame) {
  if (!frame) return false;
  bool done = false;
  RunOnRenderer([&] {
    std::string id = frame->GetIdentifier().ToString();
    // NewContext ignores an unknown frame without saying so, so the check here is what makes the
    // result false.
    if (!engine::renderer::S().frames.count(id)) return;
    engine::renderer::NewContext(id);
    done = true;
  });
  return done;
}

}  // namespace engine::testing
