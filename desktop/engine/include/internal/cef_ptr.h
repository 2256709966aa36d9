/*
 * Shares one object among several owners by pairing each non-null pointer held with one AddRef and
 * one Release. Copies pass through the raw pointer constructor and so add a reference, while moves
 * carry the pointer across, null the source and leave the count alone. Assignment and reset swap
 * with a temporary whose destructor then releases the old object.
 */
#pragma once

// Counted references to objects that implement AddRef() and Release() (CefBaseRefCounted).

#include <compare>
#include <memory>
#include <type_traits>
#include <utility>

template <typename T>
class scoped_refptr {
 public:
  using element_type = T;

  constexpr scoped_refptr() noexcept = default;
  constexpr scoped_refptr(std::nullptr_t) noexcept {}
  // Adds a reference of its own and does not take over one the caller already holds; the caller
  // still has to release that one.
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {}
  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(std::exchange(r.ptr_, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  scoped_refptr(scoped_refptr<U>&& r) noexcept : ptr_(std::exchange(r.ptr_, nullptr)) {}

  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  scoped_refptr& operator=(T* p) { return *this = scoped_refptr(p); }
  // The by-value parameter holds its reference before the old one is given up, so assigning a
  // pointer to itself cannot drop the last reference. After the swap |r| carries the old pointer
  // and releases it on return.
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    swap(r);
    return *this;
  }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // The member is already null when the temporary releases the object, so code run by that Release
  // sees an empty pointer here.
  void reset() { scoped_refptr().swap(*this); }
  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

  template <typename U>
  friend bool operator==(const scoped_refptr<T>& lhs, const scoped_refptr<U>& rhs) {
    return lhs.ptr_ == rhs.get();
  }
  template <typename U>
  friend bool operator==(const scoped_refptr<T>& lhs, const U* rhs) {
    return lhs.ptr_ == rhs;
  }
  friend bool operator==(const scoped_refptr<T>& lhs, std::nullptr_t) { return !static_cast<bool>(lhs); }
  template <typename U>
  friend auto operator<=>(const scoped_refptr<T>& lhs, const scoped_refptr<U>& rhs) {
    return lhs.ptr_ <=> rhs.get();
  }
  // Null is cast to T* because the built-in comparison orders two pointers, not a pointer and
  // nullptr.
  friend auto operator<=>(const scoped_refptr<T>& lhs, std::nullptr_t) { return lhs.ptr_ <=> static_cast<T*>(nullptr); }

 private:
  // The converting move takes the other type's pointer without touching the count.
  template <typename U>
  friend class scoped_refptr;

  T* ptr_ = nullptr;
};

template <typename T>
using CefRefPtr = scoped_refptr<T>;

namespace base {

template <typename T, typename... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args) {
  return scoped_refptr<T>(new T(std::forward<Args>(args)...));
}

template <typename T>
scoped_refptr<T> WrapRefCounted(T* t) {
  return scoped_refptr<T>(t);
}

}  // namespace base
