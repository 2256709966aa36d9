#pragma once

// base::OnceClosure: a move-only callable run at most once (by std::move(closure).Run()).

#include <memory>
#include <type_traits>
#include <utility>

namespace base {

class OnceClosure {
 public:
  OnceClosure() = default;
  OnceClosure(std::nullptr_t) {}
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, OnceClosure> &&
                                        std::is_invocable_r_v<void, std::decay_t<F>&>>>
  OnceClosure(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}
  OnceClosure(OnceClosure&&) noexcept = default;
  OnceClosure& operator=(OnceClosure&&) noexcept = default;

  bool is_null() const { return !impl_; }
  explicit operator bool() const { return impl_ != nullptr; }

  // Runs and empties the closure; a null closure does nothing.
  void Run() && {
    std::unique_ptr<ImplBase> impl = std::move(impl_);
    if (impl) impl->Run();
  }

 private:
  struct ImplBase {
    virtual ~ImplBase() = default;
    virtual void Run() = 0;
  };
  template <typename F>
  struct Impl final : ImplBase {
    explicit Impl(F&& f) : f(std::move(f)) {}
    explicit Impl(const F& f) : f(f) {}
    void Run() override { f(); }
    F f;
  };
  std::unique_ptr<ImplBase> impl_;
};

}  // namespace base
