// URL parser fuzz target: a canonical spec parses to itself with the same parts, and decoding
// never produces invalid UTF-8 or unescapes a path separator or control character it must keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "include/cef_parser.h"
#include "src/url_internal.h"
#include "src/utf.h"

namespace {

bool SameParts(const CefURLParts& a, const CefURLParts& b) {
  for (auto field : {&cef_urlparts_t::spec, &cef_urlparts_t::scheme, &cef_urlparts_t::username,
                     &cef_urlparts_t::password, &cef_urlparts_t::host, &cef_urlparts_t::port, &cef_urlparts_t::origin,
                     &cef_urlparts_t::path, &cef_urlparts_t::query, &cef_urlparts_t::fragment}) {
    if (CefString(&(a.*field)) != CefString(&(b.*field))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CefURLParts parts;
  if (CefParseURL(CefString(text), parts)) {
    CefURLParts again;
    if (!CefParseURL(CefString(&parts.spec), again) || !SameParts(parts, again)) std::abort();
    std::string host = CefString(&parts.host).ToString();
    if (host.find_first_of("@/\\?#") != std::string::npos) std::abort();
  }
  std::string decoded =
      engine::url::Unescape(text, UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS);
  if (engine::IsValidUtf8(text) && !engine::IsValidUtf8(decoded)) std::abort();
  // Every '/', '\\' or control byte of the result was already in the input.
  auto count = [](const std::string& s, auto pred) {
    size_t n = 0;
    for (unsigned char c : s) n += pred(c) ? 1 : 0;
    return n;
  };
  auto kept = [](unsigned char c) { return c == '/' || c == '\\' || c < 0x20 || c == 0x7F; };
  if (count(decoded, kept) > count(text, kept)) std::abort();
  return 0;
}
