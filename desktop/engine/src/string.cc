/*
 * Converts CefString's UTF-16 text to and from UTF-8, wide and ASCII strings, and manages the C
 * string structs it can be attached to. Malformed input is replaced and not refused, and the wide
 * and ASCII setters return false to tell of it. WriteThrough copies the text into the attached
 * struct through the two C functions, which follow the struct's dtor to know who owns the buffer.
 */
#include <cstdint>
#include <cstring>
#include <new>

#include "include/internal/cef_string.h"
#include "src/utf.h"

// CefString's out-of-line members and the C functions it calls, over the conversions in utf.cc.
// (libcef.dll has neither: the framework's headers define CefString inline, over its C API.)

std::string CefString::ToString() const {
  std::string out;
  engine::Utf16ToUtf8(str_, &out, engine::InvalidText::kReplace);
  return out;
}

std::wstring CefString::ToWString() const {
  if constexpr (sizeof(wchar_t) == 2) {
    // With 16-bit wchar_t the units are copied unchecked, lone surrogates included.
    return std::wstring(str_.begin(), str_.end());
  } else {
    std::wstring out;
    out.reserve(str_.size());
    for (size_t i = 0; i < str_.size(); ++i) {
      uint32_t c = str_[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < str_.size() && str_[i + 1] >= 0xDC00 &&
          str_[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner
        // becomes U+FFFD below.
        c = 0x10000 + ((c - 0xD800) << 10) + (str_[i + 1] - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      out.push_back(static_cast<wchar_t>(c));
    }
    return out;
  }
}

namespace {

void FreeCopy(char16_t* str) { delete[] str; }

}  // namespace

// With |copy| 0 the output only borrows |src|, which must outlive it. A failed allocation returns
// 0 and leaves the output as it was.
extern "C" int cef_string_utf16_set(const char16_t* src, size_t src_len, cef_string_utf16_t* output, int copy) {
  if (!output) return 0;
  // The source may be the text |output| owns: copy it before freeing.
  char16_t* text = nullptr;
  if (copy) {
    text = new (std::nothrow) char16_t[src_len + 1];
    if (!text) return 0;
    if (src_len) std::memcpy(text, src, src_len * sizeof(char16_t));
    text[src_len] = 0;
  }
  cef_string_utf16_clear(output);
  if (copy) {
    output->str = text;
    output->dtor = FreeCopy;
  } else {
    output->str = const_cast<char16_t*>(src);
    output->dtor = nullptr;
  }
  output->length = src_len;
  return 1;
}

// Frees the buffer only when a dtor marks it as owned. The reset makes a second call harmless.
extern "C" void cef_string_utf16_clear(cef_string_utf16_t* str) {
  if (!str) return;
  if (str->dtor && str->str) str->dtor(str->str);
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

void CefString::WriteThrough() {
  if (!attached_) return;
  // Empty text leaves a null pointer in the struct, not an allocated empty string.
  if (str_.empty()) {
    cef_string_utf16_clear(attached_);
  } else {
    cef_string_utf16_set(str_.data(), str_.size(), attached_, 1);
  }
}

bool CefString::FromString(std::string_view utf8) {
  WriteBack write_back{this};
  return engine::Utf8ToUtf16(utf8, &str_, engine::InvalidText::kReplace);
}

bool CefString::FromWString(const std::wstring& wide) {
  WriteBack write_back{this};
  str_.clear();
  if constexpr (sizeof(wchar_t) == 2) {
    str_.assign(wide.begin(), wide.end());
    return true;
  } else {
    bool valid = true;
    for (wchar_t w : wide) {
      uint32_t c = static_cast<uint32_t>(w);
      // The unsigned cast turns a negative wchar_t into a huge value, so this one range test
      // catches it as well.
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        valid = false;
        c = 0xFFFD;
      }
      if (c >= 0x10000) {
        // 0x1F600 leaves 0xF600, which splits into D83D and DE00.
        c -= 0x10000;
        str_.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        str_.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        str_.push_back(static_cast<char16_t>(c));
      }
    }
    return valid;
  }
}

// Null gives an empty string and counts as valid. Each byte from 0x80 up becomes its own '?', so a
// two-byte UTF-8 character turns into two.
bool CefString::FromASCII(const char* ascii) {
  WriteBack write_back{this};
  str_.clear();
  if (!ascii) return true;
  bool valid = true;
  for (; *ascii; ++ascii) {
    auto c = static_cast<unsigned char>(*ascii);
    if (c >= 0x80) {
      valid = false;
      c = '?';
    }
    str_.push_back(c);
  }
  return valid;
}
