/*
 * Drives page script calls and waits for the engine to settle. CallPageApi looks up a function in
 * a frame, calls it with JSON arguments plus a recording callback, and pumps the UI until that
 * callback has been called. RunUntilQuiescent alternates between UI work and hops through the
 * other threads until nothing moves.
 */
#include <chrono>
#include <future>
#include <memory>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_frame.h"
#include "include/engine_page_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/resource_load_win.h"
#include "src/threads.h"

namespace engine::testing {
namespace {

// Runs nothing on |thread| but waits until what was queued there before has run.
void Hop(CefThreadId thread) {
  // The promise is shared between this function and the posted task, so it lives as long as either
  // needs it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (!CefPostTask(thread, base::BindOnce([](std::shared_ptr<std::promise<void>> d) { d->set_value(); }, done))) return;
  // Leaves the task as the promise's owner. If the task is destroyed without running, the promise
  // breaks and the wait below still returns.
  done.reset();
  finished.wait();
}

}  // namespace

bool WaitForCalls(const CefRefPtr<RecordingHandler>& handler, size_t count, int64_t timeout_ms) {
  if (!handler) return false;
  return RunUntil([&] { return handler->count() >= count; }, timeout_ms);
}

PageCallResult CallPageApi(const scoped_refptr<CefFrame>& frame, const std::string& path,
                           const std::string& arguments_json, int64_t timeout_ms) {
  PageCallResult result;
  CefRefPtr<RecordingHandler> callback = new RecordingHandler();
  RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefV8Value> fn = LookUp(context, path);
    if (!fn || !fn->IsFunction()) return;
    CefRefPtr<CefV8Value> given = V8FromJson(context, arguments_json.empty() ? "[]" : arguments_json);
    if (!given || !given->IsArray()) return;
    result.found = true;
    CefV8ValueList arguments;
    for (int i = 0; i < given->GetArrayLength(); ++i) arguments.push_back(given->GetValue(i));
    // The callback goes last: arguments [1,"a"] become a call with 1, "a" and the callback.
    arguments.push_back(NewFunction(context, "callback", callback));
    ScriptResult r = CallFunction(context, fn, arguments);
    result.threw = r.threw;
    result.exception = r.exception;
    result.returned = V8ToJson(r.value);
  });
  // A call that threw isn't waited for. On a timeout, found stays true and called_back stays
  // false.
  if (result.found && !result.threw && WaitForCalls(callback, 1, timeout_ms)) {
    result.called_back = true;
    result.callback_arguments = callback->calls().front().arguments_json;
  }
  // The recorded script values belong to the renderer thread.
  RunOnRenderer([&] { callback->clear(); });
  return result;
}

bool RunUntilQuiescent(int64_t timeout_ms) {
  // Measured on the real steady clock, so a virtual clock that stands still can't keep the loop
  // going.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int quiet_rounds = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    bool ran = RunUntilIdle();
    // UI work may post to these threads and they may post back, so UI is run again after both
    // hops.
    Hop(TID_IO);
    Hop(TID_RENDERER);
    ran = RunUntilIdle() || ran;
    bool loading = engine::browser::resources::LiveLoadCount() > 0;
    // Work of the other threads shows on UI one round later; two quiet rounds in a row settle it.
    quiet_rounds = ran || loading ? 0 : quiet_rounds + 1;
    // One busy round resets the count: quiet, busy, quiet, quiet succeeds on the fourth.
    if (quiet_rounds == 2) return true;
    if (loading) RunFor(1);
  }
  return false;
}

}  // namespace engine::testing
