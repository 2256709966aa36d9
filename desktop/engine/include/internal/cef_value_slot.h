#pragma once

// Storage of one value inside CefValue, CefDictionaryValue and CefListValue. Engine-internal: the
// program uses the classes of cef_values.h.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "include/internal/cef_types.h"

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

namespace engine::values {

// Sixteen bytes, so lists and dictionaries stay compact. Scalars live inline; strings (UTF-8) up
// to 14 bytes live inline too, longer ones in one heap block of their own. Dictionaries, lists
// and binaries are held by one counted reference each, so copying a slot shares them.
//
// Layout: byte 0 the type; for a string, byte 1 the inline length (or kHeapString) and bytes
// 2..15 the inline text; other payloads (and the heap block pointer) in bytes 8..15.
class Slot {
 public:
  static constexpr size_t kInlineString = 14;

  Slot() noexcept { Clear(); }
  ~Slot() { Reset(); }
  Slot(Slot&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof(raw_));
    o.Clear();
  }
  Slot& operator=(Slot&& o) noexcept {
    if (this != &o) {
      Reset();
      std::memcpy(raw_, o.raw_, sizeof(raw_));
      o.Clear();
    }
    return *this;
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  cef_value_type_t type() const { return static_cast<cef_value_type_t>(raw_[0]); }

  void Reset() {
    if (raw_[0] >= VTYPE_STRING) ReleasePayload();
    Clear();
  }
  void SetNull() { Reset(); }
  void SetBool(bool v) { SetScalar(VTYPE_BOOL, v); }
  void SetInt(int v) { SetScalar(VTYPE_INT, v); }
  void SetDouble(double v) { SetScalar(VTYPE_DOUBLE, v); }
  void SetString(std::string_view v);
  // Take one more reference to the container (and count this slot as one of its holders).
  void SetDictionary(CefDictionaryValue* d);
  void SetList(CefListValue* l);
  void SetBinary(CefBinaryValue* b);
  // Take over a container reference the caller already holds (parser use).
  void AdoptDictionary(CefDictionaryValue* d);
  void AdoptList(CefListValue* l);

  // Shallow copy: scalars copied, containers shared.
  void ShareFrom(const Slot& o);

  bool b() const { return Load<bool>(); }
  int i() const { return Load<int>(); }
  double d() const { return Load<double>(); }
  std::string_view s() const {
    if (raw_[1] != kHeapString) return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
    const HeapString* h = Load<const HeapString*>();
    return {h->data, h->size};
  }
  CefDictionaryValue* dict() const { return Load<CefDictionaryValue*>(); }
  CefListValue* list() const { return Load<CefListValue*>(); }
  CefBinaryValue* bin() const { return Load<CefBinaryValue*>(); }

 private:
  static constexpr unsigned char kHeapString = 0xFF;
  struct HeapString {
    size_t size;
    char data[8];  // really |size| bytes
  };

  void Clear() {
    std::memset(raw_, 0, sizeof(raw_));
    raw_[0] = VTYPE_NULL;
  }
  template <typename T>
  T Load() const {
    T v;
    std::memcpy(&v, raw_ + 8, sizeof(T));
    return v;
  }
  template <typename T>
  void Store(T v) {
    std::memcpy(raw_ + 8, &v, sizeof(T));
  }
  template <typename T>
  void SetScalar(cef_value_type_t type, T v) {
    Reset();
    raw_[0] = static_cast<unsigned char>(type);
    Store(v);
  }
  void ReleasePayload();

  alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Slot) == 16);

}  // namespace engine::values
