/*
 * Gives tests a thin front over the engine's threads and script values. ScopedEngineThreads starts
 * the threads for its lifetime, the run functions pump UI work from the calling test, and
 * VirtualClock replaces time so that delayed tasks run without waiting. The script helpers build
 * on each other: LookUp finds a function by path, CallFunction runs it and captures an exception,
 * and a RecordingHandler wrapped by NewFunction notes each call made back into the test.
 */
#include "include/engine_testing.h"
#include "include/engine_page_testing.h"

#include "src/threads.h"
#include "src/v8_impl.h"

namespace engine::testing {

// ok_ keeps the result of Start, so the destructor stops the threads only when this object really
// started them.
ScopedEngineThreads::ScopedEngineThreads() : ok_(engine::threads::Start()) {}

ScopedEngineThreads::~ScopedEngineThreads() {
  if (ok_) engine::threads::Stop();
}

bool RunUntilIdle() { return engine::threads::RunUiUntilIdle(); }

bool RunUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  return engine::threads::RunUiUntil(done, timeout_ms);
}

void RunFor(int64_t ms) {
  // The predicate never holds, so the call ends by its timeout and keeps running UI tasks until
  // then.
  engine::threads::RunUiUntil([] { return false; }, ms);
}

CefRefPtr<CefTask> MakeTask(std::function<void()> body) { return engine::threads::FunctionTask(std::move(body)); }

VirtualClock::VirtualClock(int64_t start_ms) { engine::threads::InstallVirtualClock(start_ms); }

VirtualClock::~VirtualClock() { engine::threads::RemoveVirtualClock(); }

int64_t VirtualClock::Now() const { return engine::threads::NowMs(); }

void VirtualClock::Advance(int64_t ms) {
  // Steps the clock from one due task to the next, so each task sees its own due time. From 1000,
  // Advance(500) with tasks due at 1200 and 1700 sets 1200, runs the first, stops because 1700 is
  // past 1500, then sets 1500. A task posted on the way is included if it falls due by the target.
  int64_t target = engine::threads::NowMs() + ms;
  if (CefCurrentlyOn(TID_UI)) {
    for (;;) {
      engine::threads::RunUiUntilIdle();
      std::optional<int64_t> due = engine::threads::UiNextDue();
      if (!due || *due > target) break;
      engine::threads::SetVirtualNow(*due);
    }
  }
  engine::threads::SetVirtualNow(target);
  // Off the UI thread only the clock moves; the tasks stay queued for the UI thread.
  if (CefCurrentlyOn(TID_UI)) engine::threads::RunUiUntilIdle();
}

// ---- renderer script values ----

CefRefPtr<CefV8Context> CreateStandaloneContext() { return engine::v8::CreateContext(nullptr); }

void ReleaseContext(const CefRefPtr<CefV8Context>& context) { engine::v8::ReleaseContext(context); }

V8Counts LiveV8Counts() {
  engine::v8::Counts c = engine::v8::LiveCounts();
  V8Counts out;
  out.contexts = c.contexts;
  out.values = c.values;
  out.objects = c.objects;
  return out;
}

CefRefPtr<CefV8Value> LookUp(const CefRefPtr<CefV8Context>& context, const std::string& path) {
  if (!context || !context->IsValid()) return nullptr;
  CefRefPtr<CefV8Value> value = context->GetGlobal();
  size_t start = 0;
  // For "a.b" the first pass reads a from the global object and the second reads b from a and
  // returns it. The bound includes path.size(), so a trailing dot is looked up as a property with
  // an empty name instead of being ignored.
  while (value && start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string step = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!value->IsObject() || !value->HasValue(step)) return nullptr;
    value = value->GetValue(step);
    if (dot == std::string::npos) return value;
    start = dot + 1;
  }
  return nullptr;
}

ScriptResult CallFunction(const CefRefPtr<CefV8Context>& context, const CefRefPtr<CefV8Value>& function,
                          const CefV8ValueList& arguments, const CefRefPtr<CefV8Value>& receiver) {
  ScriptResult result;
  if (!context || !function) return result;
  result.value = function->ExecuteFunctionWithContext(context, receiver, arguments);
  // The exception is copied out and then cleared, so a later call of the same function doesn't
  // report this one again.
  if (function->HasException()) {
    result.threw = true;
    result.exception = function->GetException()->GetMessage().ToString();
    function->ClearException();
  }
  return result;
}

bool RecordingHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                               CefRefPtr<CefV8Value>& retval, CefString& exception) {
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(arguments.size()));
  for (size_t i = 0; i < arguments.size(); ++i) array->SetValue(static_cast<int>(i), arguments[i]);
  Call call{name, object, arguments, CefV8Context::GetCurrentContext(), CefV8Context::GetEnteredContext(),
            V8ToJson(array)};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The call is stored before on_call_ runs, so a count taken inside the callback already
    // includes it. The lock is released first because a nested Execute takes it again.
    calls_.push_back(call);
  }
  if (on_call_) on_call_(call);  // the handler may be called again from inside
  if (!exception_.empty()) exception = exception_;
  retval = result_;
  return true;
}

CefRefPtr<CefV8Value> NewFunction(const CefRefPtr<CefV8Context>& context, const std::string& name,
                                  CefRefPtr<CefV8Handler> handler) {
  // Creating a function needs an entered context, and Exit must pair with an Enter that succeeded.
  if (!context || !context->Enter()) return nullptr;
  CefRefPtr<CefV8Value> fn = CefV8Value::CreateFunction(name, handler);
  context->Exit();
  return fn;
}

}  // namespace engine::testing
