#pragma once

// base::OnceCallback<R()> and base::OnceClosure (OnceCallback<void()>): move-only, run at most
// once by std::move(callback).Run(). A non-null one comes only from base::BindOnce: no lambda or
// other callable converts to it.

#include <memory>
#include <type_traits>
#include <utility>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback_forward.h"
#include "include/base/internal/cef_callback_internal.h"

namespace base {

template <typename R>
class OnceCallback<R()> {
 public:
  using ResultType = R;
  using RunType = R();

  constexpr OnceCallback() = default;
  // A default-constructed callback is the null one; nullptr is refused, as by the framework.
  OnceCallback(std::nullptr_t) = delete;
  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;
  OnceCallback(OnceCallback&&) noexcept = default;
  OnceCallback& operator=(OnceCallback&&) noexcept = default;
  ~OnceCallback() = default;

  explicit operator bool() const { return state_ != nullptr; }
  bool is_null() const { return state_ == nullptr; }
  void Reset() { state_.reset(); }

  R Run() const& {
    static_assert(!sizeof(*this),
                  "A OnceCallback runs only as a non-const rvalue: std::move(callback).Run().");
  }

  // Empties the callback, then runs it. Running a null callback is a bug: it stops the program.
  R Run() && {
    // Taken first: the run may destroy whatever holds this callback.
    std::unique_ptr<cef_internal::BindStateBase<R>> state = std::move(state_);
    if (!state) __builtin_trap();
    return state->RunOnce();
  }

 private:
  friend struct cef_internal::BindHelper;
  explicit OnceCallback(std::unique_ptr<cef_internal::BindStateBase<R>> state) : state_(std::move(state)) {}

  std::unique_ptr<cef_internal::BindStateBase<R>> state_;
};

}  // namespace base
