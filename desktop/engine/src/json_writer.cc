#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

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
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      case 0xE2:
        out->append(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
        i += 2;
        break;
      default: {
        static const char kHex[] = "0123456789ABCDEF";
        char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out->append(buf, 6);
        break;
      }
    }
    run = i + 1;
  }
  out->append(s, run, n - run);
  out->push_back('"');
}

void AppendDouble(double d, std::string* out) {
  if (!std::isfinite(d)) {
    out->append("null");
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), d);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  out->append(text);
  if (text.find_first_of(".eE") == std::string_view::npos) out->append(".0");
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
    case VTYPE_DOUBLE:
      AppendDouble(v.d(), out);
      return true;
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

}  // namespace engine::json

CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t /*options*/) {
  if (!node) return CefString();
  // The UTF-8 text is only a step on the way. Not kept per thread: on mingw-w64 a thread's TLS
  // storage is freed before its thread_local destructors run, so a thread_local string would be
  // destroyed in freed memory when a thread that wrote JSON ends.
  std::string buffer;
  bool ok = engine::json::Write(engine::values::Impl(node.get())->slot(), &buffer);
  std::u16string wide;
  if (ok) engine::Utf8ToUtf16(buffer, &wide, engine::InvalidText::kReplace);
  return ok ? CefString(std::move(wide)) : CefString();
}
