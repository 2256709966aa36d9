#pragma once

// Names of the callback types without their definitions: enough to declare a function that takes
// or returns one (include/base/cef_callback.h defines them).

namespace base {

template <typename Signature>
class OnceCallback;

using OnceClosure = OnceCallback<void()>;

}  // namespace base
