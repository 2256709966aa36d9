// Closures as the framework allows them, and the misuses its headers refuse at compile time, which
// the engine's and the product's code rely on: a newer distribution that let one through would
// show here.
// scripts/check-compile-refusals.sh compiles this file once per case below (-DCASE_<name>): an
// "accept" case must compile without a warning, a "refuse" case must fail with a diagnostic
// matching its pattern (an extended regular expression).
//
// accept: allowed
// refuse: lambda_to_closure          OnceCallback<void ?\(\)>
// refuse: std_function_to_closure    OnceCallback<void ?\(\)>
// refuse: lambda_to_post_task        CefPostTask
// refuse: lambda_to_delayed_task     CefPostDelayedTask
// refuse: capturing_lambda           Capturing lambdas and stateful functors
// refuse: reference_capturing_lambda Capturing lambdas and stateful functors
// refuse: stateful_functor           Capturing lambdas and stateful functors
// refuse: std_function_functor       Capturing lambdas and stateful functors
// refuse: unbound_parameter          no viable conversion from 'OnceCallback<UnboundRunType>'
// refuse: result_to_closure          conversion from .*OnceCallback<.* to .*OnceCallback<void
// refuse: raw_receiver               Receivers may not be raw pointers
// refuse: raw_counted_argument       refcounted type and needs scoped_refptr
// refuse: move_only_lvalue           Attempting to bind a move-only type
// refuse: run_lvalue                 may only be invoked on a non-const rvalue
// refuse: copy_closure               deleted
// refuse: null_closure               deleted
// refuse: closure_task_alone         BindOnce
// refuse: callback_definition_missing undefined template|incomplete

#if defined(CASE_closure_task_alone)
#include "include/wrapper/cef_closure_task.h"
#elif defined(CASE_callback_definition_missing)
#include "include/base/cef_bind.h"
#include "include/wrapper/cef_closure_task.h"
#else
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/wrapper/cef_closure_task.h"
#endif

namespace {

#if defined(CASE_closure_task_alone) || defined(CASE_callback_definition_missing)
void Tick() {}
#else
class Counted : public CefBaseRefCounted {
 public:
  void Add(int n, const std::string& text) { total_ += n + static_cast<int>(text.size()); }
  void Reset() { total_ = 0; }

 private:
  int total_ = 0;
  IMPLEMENT_REFCOUNTING(Counted);
};

struct Uncounted {
  void Touch() {}
};

struct Stateless {
  void operator()(int) const {}
};

void Tick() {}
void TakeInt(int) {}
int Answer() { return 42; }
#endif

}  // namespace

void Check() {
#if defined(CASE_allowed)
  CefRefPtr<Counted> counted(new Counted);
  base::OnceClosure function = base::BindOnce(&TakeInt, 1);
  base::OnceClosure method = base::BindOnce(&Counted::Add, counted, 2, std::string("ab"));
  base::OnceClosure raw_counted_receiver = base::BindOnce(&Counted::Reset, counted.get());
  base::OnceClosure lambda = base::BindOnce([](int id, std::unique_ptr<int> owned) { (void)id, (void)owned; }, 7,
                                            std::make_unique<int>(1));
  base::OnceClosure functor = base::BindOnce(Stateless(), 3);
  base::OnceClosure nested = base::BindOnce([](base::OnceClosure inner) { std::move(inner).Run(); },
                                            std::move(function));
  base::OnceCallback<int()> answer = base::BindOnce(&Answer);
  (void)std::move(answer).Run();
  base::OnceClosure empty;
  empty = std::move(functor);
  CefPostTask(TID_UI, std::move(method));
  CefPostTask(TID_UI, base::BindOnce(&Tick));
  CefPostDelayedTask(TID_UI, std::move(lambda), 10);
  CefRefPtr<CefTask> task = CefCreateClosureTask(std::move(raw_counted_receiver));
  std::move(nested).Run();
#elif defined(CASE_lambda_to_closure)
  base::OnceClosure closure = [] {};
#elif defined(CASE_std_function_to_closure)
  std::function<void()> function = [] {};
  base::OnceClosure closure(function);
#elif defined(CASE_lambda_to_post_task)
  CefPostTask(TID_UI, [] {});
#elif defined(CASE_lambda_to_delayed_task)
  CefPostDelayedTask(TID_UI, [] {}, 10);
#elif defined(CASE_capturing_lambda)
  int id = 1;
  base::OnceClosure closure = base::BindOnce([id] { TakeInt(id); });
#elif defined(CASE_reference_capturing_lambda)
  int id = 1;
  base::OnceClosure closure = base::BindOnce([&] { TakeInt(id); });
#elif defined(CASE_stateful_functor)
  struct Remembers {
    int id;
    void operator()() const { TakeInt(id); }
  };
  base::OnceClosure closure = base::BindOnce(Remembers{1});
#elif defined(CASE_std_function_functor)
  base::OnceClosure closure = base::BindOnce(std::function<void()>(&Tick));
#elif defined(CASE_unbound_parameter)
  base::OnceClosure closure = base::BindOnce([](int id) { TakeInt(id); });
#elif defined(CASE_result_to_closure)
  base::OnceClosure closure = base::BindOnce(&Answer);
#elif defined(CASE_raw_receiver)
  Uncounted object;
  base::OnceClosure closure = base::BindOnce(&Uncounted::Touch, &object);
#elif defined(CASE_raw_counted_argument)
  CefRefPtr<Counted> counted(new Counted);
  base::OnceClosure closure = base::BindOnce([](Counted* c) { c->Reset(); }, counted.get());
#elif defined(CASE_move_only_lvalue)
  auto owned = std::make_unique<int>(1);
  base::OnceClosure closure = base::BindOnce([](std::unique_ptr<int> p) { (void)p; }, owned);
#elif defined(CASE_run_lvalue)
  base::OnceClosure closure = base::BindOnce(&Tick);
  closure.Run();
#elif defined(CASE_copy_closure)
  base::OnceClosure closure = base::BindOnce(&Tick);
  base::OnceClosure copy = closure;
#elif defined(CASE_null_closure)
  base::OnceClosure closure = nullptr;
#elif defined(CASE_closure_task_alone) || defined(CASE_callback_definition_missing)
  CefPostTask(TID_UI, base::BindOnce(&Tick));
#else
#error unknown case
#endif
}
