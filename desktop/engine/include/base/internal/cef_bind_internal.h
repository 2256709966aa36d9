#pragma once

// What base::BindOnce builds, and the rules it holds bindings to at compile time. Not for use
// outside include/base/.

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "include/base/internal/cef_callback_internal.h"

namespace base {
namespace cef_internal {

template <typename T>
concept RefCountedType = requires(const T& t) {
  t.AddRef();
  t.Release();
};

// A method's receiver given as a raw pointer to a counted object: the callback holds a reference
// until it has run or is dropped, as the framework's does.
template <typename T>
class RetainedReceiver {
 public:
  explicit RetainedReceiver(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  RetainedReceiver(RetainedReceiver&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RetainedReceiver(const RetainedReceiver&) = delete;
  RetainedReceiver& operator=(const RetainedReceiver&) = delete;
  ~RetainedReceiver() {
    if (object_) object_->Release();
  }
  T& operator*() const { return *object_; }

 private:
  T* object_;
};

template <typename A>
using Decayed = std::decay_t<A>;

template <typename A>
inline constexpr bool kIsRawCountedPointer =
    std::is_pointer_v<Decayed<A>> && RefCountedType<std::remove_pointer_t<Decayed<A>>>;

// How a bound argument is kept: by value; a method's raw counted receiver with a reference.
template <typename A, bool receiver>
struct Stored {
  using Type = Decayed<A>;
};
template <typename A>
  requires kIsRawCountedPointer<A>
struct Stored<A, true> {
  using Type = RetainedReceiver<std::remove_pointer_t<Decayed<A>>>;
};

// Functions and function pointers hold no state; a class type (a lambda, a functor) only when empty.
template <typename F>
inline constexpr bool kIsStateless = !std::is_class_v<F> || std::is_empty_v<F>;

// A method's first bound argument is its object.
template <bool is_method, typename... Args>
struct ReceiverCheck {
  static constexpr bool kRawReceiver = false;
};
template <typename First, typename... Rest>
struct ReceiverCheck<true, First, Rest...> {
  static constexpr bool kRawReceiver = std::is_pointer_v<Decayed<First>> && !kIsRawCountedPointer<First>;
};

template <typename R, typename F, typename... Bound>
class BindState final : public BindStateBase<R> {
 public:
  template <typename Fn, typename... Args>
  explicit BindState(Fn&& functor, Args&&... args)
      : functor_(std::forward<Fn>(functor)), bound_(std::forward<Args>(args)...) {}

  // Bound arguments go in as rvalues: the callback runs once, so they are handed over.
  R RunOnce() override {
    return std::apply(
        [this](Bound&... bound) -> R { return std::invoke(std::move(functor_), std::move(bound)...); },
        bound_);
  }

 private:
  F functor_;
  std::tuple<Bound...> bound_;
};

// The type BindOnce answers after a refused binding, so only its static_assert is reported.
struct BindRefused {};

struct BindHelper {
  template <typename Functor, typename... Args>
  static auto BindOnce(Functor&& functor, Args&&... args) {
    using F = Decayed<Functor>;
    constexpr bool is_method = std::is_member_function_pointer_v<F>;

    constexpr bool stateless = kIsStateless<F>;
    static_assert(stateless,
                  "Capturing lambdas and stateful functors are not supported by base::BindOnce: pass a "
                  "captureless lambda or a function and bind the values it needs as arguments, "
                  "base::BindOnce([](int id) { ... }, id).");

    constexpr bool raw_receiver = ReceiverCheck<is_method, Args...>::kRawReceiver;
    static_assert(!raw_receiver,
                  "A method's receiver may not be a raw pointer to an object without a reference "
                  "count: the callback could outlive it.");

    constexpr bool raw_counted_argument = [] {
      if constexpr (is_method && sizeof...(Args) > 0) {
        return RawCountedAfterFirst<Args...>();
      } else {
        return (false || ... || kIsRawCountedPointer<Args>);
      }
    }();
    static_assert(!raw_counted_argument,
                  "A bound argument is a raw pointer to a reference-counted object: bind a CefRefPtr.");

    constexpr bool storable = (true && ... && std::is_constructible_v<Decayed<Args>, Args&&>);
    static_assert(storable,
                  "A bound argument can be neither copied nor moved into the callback: a move-only "
                  "value is bound with std::move().");

    if constexpr (stateless && !raw_receiver && !raw_counted_argument && storable) {
      return Make<F, is_method>(std::forward<Functor>(functor), std::make_index_sequence<sizeof...(Args)>(),
                                std::forward<Args>(args)...);
    } else {
      return BindRefused();
    }
  }

 private:
  template <typename First, typename... Rest>
  static constexpr bool RawCountedAfterFirst() {
    return (false || ... || kIsRawCountedPointer<Rest>);
  }

  template <typename F, bool is_method, std::size_t... I, typename Functor, typename... Args>
  static auto Make(Functor&& functor, std::index_sequence<I...>, Args&&... args) {
    constexpr bool callable = std::is_invocable_v<F, typename Stored<Args, is_method && I == 0>::Type&&...>;
    static_assert(callable,
                  "The function cannot be called with the bound arguments: base::BindOnce binds every "
                  "parameter (a method's object first) and hands each over as an rvalue, so a non-const "
                  "reference parameter needs std::ref().");
    if constexpr (callable) {
      using R = std::invoke_result_t<F, typename Stored<Args, is_method && I == 0>::Type&&...>;
      using Bound = BindState<R, F, typename Stored<Args, is_method && I == 0>::Type...>;
      return OnceCallback<R()>(std::unique_ptr<BindStateBase<R>>(
          new Bound(std::forward<Functor>(functor), std::forward<Args>(args)...)));
    } else {
      return BindRefused();
    }
  }
};

}  // namespace cef_internal
}  // namespace base
