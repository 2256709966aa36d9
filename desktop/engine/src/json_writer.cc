#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "include/cef_parser.h"
#include "src/json_internal.h"
#include "src/utf.h"
#include "src/values_impl.h"

namespace engine::json {
namespace {

using engine::values::Slot;

// 0: copied as is; 1: escaped; 2: lead byte of a possible U+2028/U+2029.
struct EscapeTable {
  unsigned char kind[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) kind[c] = 1;
    kind[static_cast<unsigned char>('"')] = 1;
    kind[static_cast<unsigned char>('\\')] = 1;
    kind[static_cast<unsigned char>('<')] = 1;
    kind[0xE2] = 2;
  }
};
constexpr EscapeTable kEscape;

// The escape of an ASCII byte the table marks; |buf| has room for six characters.
std::string_view AsciiEscape(unsigned char c, char* buf) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default: {
      static const char kHex[] = "0123456789ABCDEF";
      const char text[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      std::memcpy(buf, text, 6);
      return std::string_view(buf, 6);
    }
  }
}

// A double as JSON text, with ".0" on integral values so that they read back as doubles;
// |buf| has room for 64 characters.
std::string_view DoubleText(double d, char* buf) {
  if (!std::isfinite(d)) return "null";
  auto res = std::to_chars(buf, buf + 62, d);
  size_t n = static_cast<size_t>(res.ptr - buf);
  if (std::string_view(buf, n).find_first_of(".eE") == std::string_view::npos) {
    buf[n++] = '.';
    buf[n++] = '0';
  }
  return std::string_view(buf, n);
}

void AppendEscaped(std::string_view s, std::string* out) {
  out->push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    unsigned char kind = kEscape.kind[c];
    if (kind == 0) continue;
    if (kind == 2) {
      if (!(i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9))) continue;
    }
    out->append(s, run, i - run);
    if (c == 0xE2) {
      out->append(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      char buf[6];
      out->append(AsciiEscape(c, buf));
    }
    run = i + 1;
  }
  out->append(s, run, n - run);
  out->push_back('"');
}

bool WriteSlot(const Slot& v, int depth, std::string* out) {
  switch (v.type()) {
    case VTYPE_NULL:
      out->append("null");
      return true;
    case VTYPE_BOOL:
      out->append(v.b() ? "true" : "false");
      return true;
    case VTYPE_INT: {
      char buf[16];
      auto res = std::to_chars(buf, buf + sizeof(buf), v.i());
      out->append(buf, static_cast<size_t>(res.ptr - buf));
      return true;
    }
    case VTYPE_DOUBLE: {
      char buf[64];
      out->append(DoubleText(v.d(), buf));
      return true;
    }
    case VTYPE_STRING:
      AppendEscaped(v.s(), out);
      return true;
    case VTYPE_DICTIONARY: {
      if (depth >= engine::json::kMaxDepth) return false;
      out->push_back('{');
      bool first = true;
      for (const auto& e : v.dict()->entries()) {
        if (!first) out->push_back(',');
        first = false;
        AppendEscaped(e.first.view(), out);
        out->push_back(':');
        if (!WriteSlot(e.second, depth + 1, out)) return false;
      }
      out->push_back('}');
      return true;
    }
    case VTYPE_LIST: {
      if (depth >= engine::json::kMaxDepth) return false;
      out->push_back('[');
      bool first = true;
      for (const Slot& item : v.list()->items()) {
        if (!first) out->push_back(',');
        first = false;
        if (!WriteSlot(item, depth + 1, out)) return false;
      }
      out->push_back(']');
      return true;
    }
    default:
      // Binary (and invalid) values have no JSON form.
      return false;
  }
}

}  // namespace

bool Write(const Slot& value, std::string* out) {
  out->clear();
  if (!WriteSlot(value, 0, out)) {
    out->clear();
    return false;
  }
  return true;
}

namespace {

// Writes the JSON text of a slot as UTF-16 (straight into |out_| when kWrite, else only counting
// its units), so that the text is sized once and written once. The text is the UTF-8 text of
// engine::json::Write taken to UTF-16 with U+FFFD for each invalid sequence, unit for unit.
template <bool kWrite>
class Utf16Writer {
 public:
  explicit Utf16Writer(char16_t* out) : out_(out) {}

  size_t units() const { return units_; }

  // False for what has no JSON form (binary values, nesting too deep); nothing is then usable.
  bool Value(const Slot& v, int depth) {
    switch (v.type()) {
      case VTYPE_NULL:
        Ascii("null", 4);
        return true;
      case VTYPE_BOOL:
        if (v.b()) {
          Ascii("true", 4);
        } else {
          Ascii("false", 5);
        }
        return true;
      case VTYPE_INT: {
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof(buf), v.i());
        Ascii(buf, static_cast<size_t>(res.ptr - buf));
        return true;
      }
      case VTYPE_DOUBLE:
        Double(v.d());
        return true;
      case VTYPE_STRING:
        String(v.s());
        return true;
      case VTYPE_DICTIONARY: {
        if (depth >= engine::json::kMaxDepth) return false;
        Put('{');
        bool first = true;
        for (const auto& e : v.dict()->entries()) {
          if (!first) Put(',');
          first = false;
          String(e.first.view());
          Put(':');
          if (!Value(e.second, depth + 1)) return false;
        }
        Put('}');
        return true;
      }
      case VTYPE_LIST: {
        if (depth >= engine::json::kMaxDepth) return false;
        Put('[');
        bool first = true;
        for (const Slot& item : v.list()->items()) {
          if (!first) Put(',');
          first = false;
          if (!Value(item, depth + 1)) return false;
        }
        Put(']');
        return true;
      }
      default:
        return false;
    }
  }

 private:
  void Put(char16_t c) {
    if constexpr (kWrite) {
      out_[units_] = c;
    }
    ++units_;
  }

  void Ascii(const char* s, size_t n) {
    if constexpr (kWrite) {
      char16_t* d = out_ + units_;
      for (size_t k = 0; k < n; ++k) d[k] = static_cast<unsigned char>(s[k]);
    }
    units_ += n;
  }

  void Double(double d) {
    char buf[64];
    std::string_view text = DoubleText(d, buf);
    Ascii(text.data(), text.size());
  }

  // True when any of the eight bytes is non-ASCII, a control character, '"', '\\' or '<'; the
  // rest are copied as they are. May say true for a clean word, never false for one that is not.
  static bool NeedsCare(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    return ((w & kHigh) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\')) |
            has_zero(w ^ (kOnes * '<'))) != 0;
  }

  void String(std::string_view s) {
    Put('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
      // Sixteen bytes at a time: the bytes before the first one that needs care are copied.
      while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed: bytes from 0x80 compare below the space too.
        __m128i care = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(care));
        unsigned clean = mask ? static_cast<unsigned>(__builtin_ctz(mask)) : 16;
        if constexpr (kWrite) {
          char16_t* d = out_ + units_;
          __m128i zero = _mm_setzero_si128();
          // Only whole clean halves are stored: the text may end before a dirty half would.
          if (clean >= 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
          if (clean == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
          } else {
            for (unsigned k = clean & 8; k < clean; ++k) d[k] = p[i + k];
          }
        }
        units_ += clean;
        i += clean;
        if (clean < 16) break;
      }
      if (i >= n) break;
#endif
      while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (NeedsCare(w)) break;
        if constexpr (kWrite) {
          char16_t* d = out_ + units_;
          for (int k = 0; k < 8; ++k) d[k] = p[i + k];
        }
        units_ += 8;
        i += 8;
      }
      if (i >= n) break;
      unsigned char c = p[i];
      if (c < 0x80) {
        ++i;
        if (kEscape.kind[c] == 0) {
          Put(c);
        } else {
          Escape(c);
        }
        continue;
      }
      size_t len;
      int32_t cp = engine::DecodeUtf8(p, n, i, &len);
      i += len;
      if (cp < 0) {
        Put(0xFFFD);
      } else if (cp == 0x2028) {
        Ascii("\\u2028", 6);
      } else if (cp == 0x2029) {
        Ascii("\\u2029", 6);
      } else if (cp >= 0x10000) {
        cp -= 0x10000;
        Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
        Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        Put(static_cast<char16_t>(cp));
      }
    }
    Put('"');
  }

  void Escape(unsigned char c) {
    char buf[6];
    std::string_view text = AsciiEscape(c, buf);
    Ascii(text.data(), text.size());
  }

  char16_t* out_;
  size_t units_ = 0;
};

void FreeText(char16_t* text) { delete[] text; }

}  // namespace

}  // namespace engine::json

CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t /*options*/) {
  // One named result on every path, so that it is returned in place: CefString copies its text
  // when copied. No buffer is kept between calls: on mingw-w64 a thread's TLS storage is freed
  // before its thread_local destructors run.
  CefString text;
  if (!node) return text;
  const engine::values::Slot& slot = engine::values::Impl(node.get())->slot();
  // The first walk counts the units (and finds what cannot be written), the second writes them
  // into memory sized once, which the result then owns.
  engine::json::Utf16Writer<false> count(nullptr);
  if (!count.Value(slot, 0)) return text;
  size_t units = count.units();
  auto* chars = new char16_t[units + 1];
  engine::json::Utf16Writer<true> write(chars);
  write.Value(slot, 0);
  chars[units] = 0;
  cef_string_utf16_t* s = text.GetWritableStruct();
  s->str = chars;
  s->length = units;
  s->dtor = &engine::json::FreeText;
  return text;
}
