#pragma once

// Storage of one value inside CefValue, CefDictionaryValue and CefListValue. Engine-internal: the
// program uses the classes of cef_values.h.

#include <new>
#include <string>
#include <utility>

#include "include/internal/cef_types.h"

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

namespace engine::values {

// Scalars live inline (strings as UTF-8); dictionaries, lists and binaries are held by one counted
// reference each, so copying a slot shares them.
class Slot {
 public:
  Slot() noexcept { u_.i = 0; }
  ~Slot() { Reset(); }
  Slot(Slot&& o) noexcept { MoveFrom(o); }
  Slot& operator=(Slot&& o) noexcept {
    if (this != &o) {
      Reset();
      MoveFrom(o);
    }
    return *this;
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  cef_value_type_t type() const { return type_; }

  void Reset();
  void SetNull() { Reset(); }
  void SetBool(bool v) {
    Reset();
    type_ = VTYPE_BOOL;
    u_.b = v;
  }
  void SetInt(int v) {
    Reset();
    type_ = VTYPE_INT;
    u_.i = v;
  }
  void SetDouble(double v) {
    Reset();
    type_ = VTYPE_DOUBLE;
    u_.d = v;
  }
  void SetString(std::string&& v) {
    Reset();
    new (&u_.s) std::string(std::move(v));
    type_ = VTYPE_STRING;
  }
  // Take one more reference to the container (and count this slot as one of its holders).
  void SetDictionary(CefDictionaryValue* d);
  void SetList(CefListValue* l);
  void SetBinary(CefBinaryValue* b);
  // Take over a container reference the caller already holds (parser use).
  void AdoptDictionary(CefDictionaryValue* d);
  void AdoptList(CefListValue* l);

  // Shallow copy: scalars copied, containers shared.
  void ShareFrom(const Slot& o);

  bool b() const { return u_.b; }
  int i() const { return u_.i; }
  double d() const { return u_.d; }
  const std::string& s() const { return u_.s; }
  CefDictionaryValue* dict() const { return u_.dict; }
  CefListValue* list() const { return u_.list; }
  CefBinaryValue* bin() const { return u_.bin; }

 private:
  void MoveFrom(Slot& o) noexcept {
    type_ = o.type_;
    switch (type_) {
      case VTYPE_STRING:
        new (&u_.s) std::string(std::move(o.u_.s));
        o.u_.s.~basic_string();
        break;
      case VTYPE_BOOL:
        u_.b = o.u_.b;
        break;
      case VTYPE_INT:
        u_.i = o.u_.i;
        break;
      case VTYPE_DOUBLE:
        u_.d = o.u_.d;
        break;
      case VTYPE_DICTIONARY:
        u_.dict = o.u_.dict;
        break;
      case VTYPE_LIST:
        u_.list = o.u_.list;
        break;
      case VTYPE_BINARY:
        u_.bin = o.u_.bin;
        break;
      default:
        u_.i = 0;
        break;
    }
    o.type_ = VTYPE_NULL;
    o.u_.i = 0;
  }

  cef_value_type_t type_ = VTYPE_NULL;
  union U {
    U() {}
    ~U() {}
    bool b;
    int i;
    double d;
    std::string s;
    CefDictionaryValue* dict;
    CefListValue* list;
    CefBinaryValue* bin;
  } u_;
};

}  // namespace engine::values
