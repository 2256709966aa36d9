#include "src/renderer_win.h"

#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_client.h"
#include "include/engine_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/v8_impl.h"

namespace engine::renderer {
namespace {

struct FrameState {
  CefRefPtr<CefBrowser> browser;
  CefRefPtr<CefFrame> frame;
  CefRefPtr<CefV8Context> context;  // of the frame's current document
};

// Renderer thread only (and the UI thread once that thread has stopped).
struct State {
  CefRefPtr<CefRenderProcessHandler> handler;
  std::map<std::string, FrameState> frames;  // by frame identifier
};
State& S() {
  static State* state = new State;
  return *state;
}

// Runs |task| on the renderer thread and waits for it; false when it could not run.
bool RunAndWait(base::OnceClosure task) {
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
  bool entered = context->Enter();
  call();
  if (entered) context->Exit();
}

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
  CefRefPtr<CefV8Context> old = std::exchange(it->second.context, context);
  FrameState st = it->second;  // handlers may change the map
  if (CefRefPtr<CefRenderProcessHandler> h = S().handler) {
    WithEntered(context, [&] { h->OnContextCreated(st.browser, st.frame, context); });
  }
  ReleaseWithCall(st, old);
}

bool DropContext(const std::string& id) {
  auto it = S().frames.find(id);
  if (it == S().frames.end() || !it->second.context) return false;
  CefRefPtr<CefV8Context> old = std::exchange(it->second.context, nullptr);
  FrameState st = it->second;
  ReleaseWithCall(st, old);
  return true;
}

}  // namespace

void Start(CefRefPtr<CefApp> app) {
  CefRefPtr<CefRenderProcessHandler> handler = app ? app->GetRenderProcessHandler() : nullptr;
  CefPostTask(TID_RENDERER, base::BindOnce(
                                [](CefRefPtr<CefRenderProcessHandler> h) {
                                  S().handler = h;
                                  if (h) h->OnWebKitInitialized();
                                },
                                handler));
}

void Shutdown() {
  State& s = S();
  std::map<std::string, FrameState> frames;
  frames.swap(s.frames);
  for (auto& [id, st] : frames) {
    if (st.context) engine::v8::ReleaseContext(st.context);
  }
  frames.clear();
  s.handler = nullptr;
}

void BrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> main_frame,
                    CefRefPtr<CefDictionaryValue> extra_info) {
  CefRefPtr<CefDictionaryValue> extra = extra_info ? extra_info->Copy(false) : nullptr;
  CefPostTask(TID_RENDERER, base::BindOnce(
                                [](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f, CefRefPtr<CefDictionaryValue> x) {
                                  S().frames[f->GetIdentifier().ToString()] = FrameState{b, f, nullptr};
                                  if (auto h = S().handler) h->OnBrowserCreated(b, x);
                                },
                                browser, main_frame, extra));
}

void FrameAttached(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  CefPostTask(TID_RENDERER, base::BindOnce(
                                [](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f) {
                                  S().frames[f->GetIdentifier().ToString()] = FrameState{b, f, nullptr};
                                },
                                browser, frame));
}

void FrameDetached(CefRefPtr<CefFrame> frame) {
  RunAndWait(base::BindOnce(
      [](std::string id) {
        DropContext(id);
        S().frames.erase(id);
      },
      frame->GetIdentifier().ToString()));
}

void DocumentCommitted(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  (void)browser;
  RunAndWait(base::BindOnce([](std::string id) { NewContext(id); }, frame->GetIdentifier().ToString()));
}

void BrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  CefPostTask(TID_RENDERER, base::BindOnce(
                                [](CefRefPtr<CefBrowser> b) {
                                  std::vector<FrameState> gone;
                                  for (auto it = S().frames.begin(); it != S().frames.end();) {
                                    if (it->second.browser->GetIdentifier() == b->GetIdentifier()) {
                                      gone.push_back(std::move(it->second));
                                      it = S().frames.erase(it);
                                    } else {
                                      ++it;
                                    }
                                  }
                                  for (FrameState& st : gone) ReleaseWithCall(st, std::exchange(st.context, nullptr));
                                  if (auto h = S().handler) h->OnBrowserDestroyed(b);
                                },
                                browser));
}

bool SendProcessMessage(CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
  if (!frame || !message) return false;
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  if (target == PID_RENDERER) {
    return CefPostTask(TID_RENDERER, base::BindOnce(
                                         [](std::string id, CefRefPtr<CefProcessMessage> m) {
                                           auto it = S().frames.find(id);
                                           if (it == S().frames.end()) return;  // the frame is gone
                                           FrameState st = it->second;
                                           if (auto h = S().handler) {
                                             h->OnProcessMessageReceived(st.browser, st.frame, PID_BROWSER, m);
                                           }
                                         },
                                         frame->GetIdentifier().ToString(), copy));
  }
  return CefPostTask(TID_UI, base::BindOnce(
                                 [](CefRefPtr<CefFrame> f, CefRefPtr<CefProcessMessage> m) {
                                   if (!f->IsValid()) return;  // the frame is gone
                                   CefRefPtr<CefBrowser> b = f->GetBrowser();
                                   CefRefPtr<CefClient> c = b ? b->GetHost()->GetClient() : nullptr;
                                   if (c) c->OnProcessMessageReceived(b, f, PID_RENDERER, m);
                                 },
                                 frame, copy));
}

}  // namespace engine::renderer

namespace engine::testing {

bool RunOnRenderer(const std::function<void()>& body) {
  return engine::renderer::RunAndWait(base::BindOnce([](std::function<void()> b) { b(); }, body));
}

bool RunInFrame(const CefRefPtr<CefFrame>& frame, const std::function<void(CefRefPtr<CefV8Context>)>& body) {
  if (!frame) return false;
  bool ran = false;
  RunOnRenderer([&] {
    auto it = engine::renderer::S().frames.find(frame->GetIdentifier().ToString());
    if (it == engine::renderer::S().frames.end() || !it->second.context || !it->second.context->IsValid()) return;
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
    if (!engine::renderer::S().frames.count(id)) return;
    engine::renderer::NewContext(id);
    done = true;
  });
  return done;
}

}  // namespace engine::testing
