#pragma once

// base::BindOnce(function, arguments...) -> base::OnceCallback<R()>: every parameter is bound.
// The function is a function (pointer), a method (its object, a CefRefPtr or a pointer to a
// reference-counted object, comes first and is kept alive until the callback has run or is
// dropped) or a captureless lambda. Capturing lambdas and other functors with state are refused at
// compile time: bind the values as arguments instead. The callback type itself is defined in
// include/base/cef_callback.h, which a caller includes as well.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "include/base/internal/cef_bind_internal.h"

namespace base {

template <typename Functor, typename... Args>
inline auto BindOnce(Functor&& functor, Args&&... args) {
  return cef_internal::BindHelper::BindOnce(std::forward<Functor>(functor), std::forward<Args>(args)...);
}

}  // namespace base
