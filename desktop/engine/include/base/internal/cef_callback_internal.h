#pragma once

// The state behind a base::OnceCallback, shared by include/base/cef_callback.h and
// include/base/cef_bind.h. Not for use outside them.

#include "include/base/cef_callback_forward.h"

namespace base {
namespace cef_internal {

// A function with every argument bound, run at most once.
template <typename R>
class BindStateBase {
 public:
  BindStateBase() = default;
  BindStateBase(const BindStateBase&) = delete;
  BindStateBase& operator=(const BindStateBase&) = delete;
  virtual ~BindStateBase() = default;

  virtual R RunOnce() = 0;
};

// Makes callbacks from bound state; the only way to a non-null base::OnceCallback.
struct BindHelper;

}  // namespace cef_internal
}  // namespace base
