#pragma once

// CefString: engine text, UTF-16 inside. Narrow std::string text is UTF-8 everywhere.
//
// Conversions from UTF-8 (constructors, FromString, assignment) replace each invalid sequence with
// U+FFFD; conversions to UTF-8 (ToString, operator std::string) replace unpaired surrogates the
// same way. Code that must refuse bad input uses the strict forms (FromUtf8Strict, ToUtf8Strict).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "include/internal/cef_string_types.h"

// The framework's strings inside its C structs are UTF-16.
typedef cef_string_utf16_t cef_string_t;
#define cef_string_set cef_string_utf16_set
#define cef_string_clear cef_string_utf16_clear

class CefString {
 public:
  using char_type = char16_t;

  CefString() = default;
  // A copy owns its text, even of a string that refers to a struct's field.
  CefString(const CefString& other) : str_(other.str_) {}
  CefString(CefString&& other) noexcept : str_(std::move(other.str_)) {}
  CefString& operator=(const CefString& other) {
    if (this != &other) {
      str_ = other.str_;
      WriteThrough();
    }
    return *this;
  }
  CefString& operator=(CefString&& other) noexcept {
    if (this != &other) {
      str_ = std::move(other.str_);
      WriteThrough();
    }
    return *this;
  }

  CefString(const std::string& utf8) { FromString(utf8); }
  CefString(std::string_view utf8) { FromString(utf8); }
  CefString(const char* utf8) {
    if (utf8) FromString(std::string_view(utf8));
  }
  CefString(const std::wstring& wide) { FromWString(wide); }
  CefString(const wchar_t* wide) {
    if (wide) FromWString(std::wstring(wide));
  }
  CefString(const std::u16string& utf16) : str_(utf16) {}
  CefString(std::u16string&& utf16) noexcept : str_(std::move(utf16)) {}
  CefString(const char16_t* utf16) {
    if (utf16) str_ = utf16;
  }
  CefString(const char16_t* utf16, size_t length) : str_(utf16, length) {}
  // Refers to a string field of a framework struct without owning it: reads see the field's text,
  // and every change is written back into the field ("CefString(&settings.cache_path) = dir;").
  // The field must outlive this object. Null gives an empty string of its own.
  CefString(const cef_string_t* src) : attached_(const_cast<cef_string_t*>(src)) {
    if (src && src->str) str_.assign(reinterpret_cast<const char16_t*>(src->str), src->length);
  }

  // Conversions, as the framework offers them.
  std::string ToString() const;
  std::wstring ToWString() const;
  std::u16string ToString16() const { return str_; }
  bool FromString(std::string_view utf8);
  bool FromString(const std::string& utf8) { return FromString(std::string_view(utf8)); }
  bool FromString(const char* utf8) { return FromString(std::string_view(utf8 ? utf8 : "")); }
  bool FromWString(const std::wstring& wide);
  bool FromString16(const std::u16string& utf16) {
    str_ = utf16;
    WriteThrough();
    return true;
  }
  bool FromASCII(const char* ascii);

  // Strict forms: false, and nothing changed or produced, for invalid input.
  bool FromUtf8Strict(std::string_view utf8);
  bool ToUtf8Strict(std::string* out) const;

  operator std::string() const { return ToString(); }
  operator std::wstring() const { return ToWString(); }
  operator std::u16string() const { return str_; }

  const char16_t* c_str() const { return str_.c_str(); }
  size_t length() const { return str_.length(); }
  size_t size() const { return str_.size(); }
  bool empty() const { return str_.empty(); }
  void clear() {
    str_.clear();
    WriteThrough();
  }
  int compare(const CefString& other) const { return str_.compare(other.str_); }
  const std::u16string& str16() const { return str_; }

  friend bool operator==(const CefString& a, const CefString& b) { return a.str_ == b.str_; }
  friend std::strong_ordering operator<=>(const CefString& a, const CefString& b) {
    return a.str_ <=> b.str_;
  }

 private:
  // Copies the text into the field this string refers to, if any.
  void WriteThrough();
  // Does so when a change is done, whichever way the change returns.
  struct WriteBack {
    CefString* string;
    ~WriteBack() { string->WriteThrough(); }
  };

  std::u16string str_;
  cef_string_t* attached_ = nullptr;
};

typedef std::vector<CefString> CefStringList;

template <>
struct std::hash<CefString> {
  size_t operator()(const CefString& s) const noexcept { return std::hash<std::u16string>()(s.str16()); }
};
