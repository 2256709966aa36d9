#pragma once

// base::BindOnce(function, bound arguments...) -> base::OnceClosure. Every argument is bound;
// member functions take the object (a pointer or CefRefPtr) as the first bound argument, which
// the closure keeps (a CefRefPtr keeps the object alive until the closure has run or is dropped).

#include <functional>
#include <utility>

#include "include/base/cef_callback.h"

namespace base {

template <typename F, typename... Args>
OnceClosure BindOnce(F&& f, Args&&... args) {
  return OnceClosure([fn = std::forward<F>(f), ... bound = std::forward<Args>(args)]() mutable {
    std::invoke(std::move(fn), std::move(bound)...);
  });
}

}  // namespace base
