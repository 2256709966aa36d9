/*
 * Converts text between UTF-8 and UTF-16 and checks UTF-8. ASCII is handled inline by the callers,
 * and DecodeUtf8 judges the other UTF-8 bytes for both the converter and the validator, so the two
 * agree on what is valid. In the other direction Utf16ToUtf8 joins surrogate pairs itself and
 * passes the resulting code point to AppendUtf8.
 */
#include "src/utf.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace engine {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

int32_t DecodeUtf8(const unsigned char* in, size_t n, size_t i, size_t* len) {
  unsigned char b0 = in[i];
  int need;
  uint32_t cp;
  // Bounds for the next continuation byte. The lead byte may narrow them for the first one, after
  // which the loop restores the full range. E0 80 therefore fails at once, because 0x80 is below
  // 0xA0.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms, so they end in the last branch with length 1,
  // as stray continuation bytes do.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // overlong
    if (b0 == 0xED) hi = 0x9F;       // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // overlong
    if (b0 == 0xF4) hi = 0x8F;       // above U+10FFFF
  } else {
    *len = 1;
    return -1;
  }
  size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= n) {
      *len = j - i;
      return -1;
    }
    unsigned char b = in[j];
    // The offending byte is not counted in |len|, so it gets decoded again on its own: E2 82 41
    // reports 2, and 0x41 survives as a letter.
    if (b < lo || b > hi) {
      *len = j - i;
      return -1;
    }
    lo = 0x80;
    hi = 0xBF;
    // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  *len = j - i;
  return static_cast<int32_t>(cp);
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool Utf8ToUtf16(std::string_view in, std::u16string* out, InvalidText mode) {
  // UTF-16 never needs more units than the UTF-8 text has bytes: size once, write, cut.
  out->resize(in.size());
  char16_t* d = out->data();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size();
  bool valid = true;
  size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, p + i, 8);
      // The mask tests the top bit of each byte, so byte order does not matter. Nothing has been
      // consumed at this point; the code below takes over one character at a time.
      if (chunk & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) d[k] = p[i + k];
      d += 8;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      *d++ = p[i++];
      continue;
    }
    size_t len;
    int32_t cp = DecodeUtf8(p, n, i, &len);
    i += len;
    if (cp < 0) {
      valid = false;
      if (mode == InvalidText::kReject) {
        out->clear();
        return false;
      }
      *d++ = kReplacement;
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
      cp -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *d++ = static_cast<char16_t>(cp);
    }
  }
  out->resize(static_cast<size_t>(d - out->data()));
  return valid;
}

bool Utf16ToUtf8(std::u16string_view in, std::string* out, InvalidText mode) {
  out->clear();
  out->reserve(in.size());
  bool valid = true;
  size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t c = in[i];
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      continue;
    }
    uint32_t cp = c;
    // A high surrogate counts only with a low one right behind it. Alone it is invalid, and the
    // unit after it is then examined separately.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      valid = false;
      if (mode == InvalidText::kReject) {
        out->clear();
        return false;
      }
      cp = kReplacement;
    }
    AppendUtf8(cp, out);
  }
  return valid;
}

bool IsValidUtf8(std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    if (DecodeUtf8(p, n, i, &len) < 0) return false;
    i += len;
  }
  return true;
}

}  // namespace engine
