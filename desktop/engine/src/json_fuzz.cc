// JSON parser fuzz target: whatever parses must write, and the written text must parse back to an
// equal value that writes to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "include/cef_parser.h"
#include "src/json_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (auto options : {JSON_PARSER_RFC, JSON_PARSER_ALLOW_TRAILING_COMMAS}) {
    CefRefPtr<CefValue> v = CefParseJSON(data, size, options);
    if (!v) continue;
    std::string text;
    if (!engine::json::Write(engine::values::Impl(v.get())->slot(), &text)) std::abort();
    CefRefPtr<CefValue> back = CefParseJSON(text.data(), text.size(), JSON_PARSER_RFC);
    if (!back || !back->IsEqual(v)) std::abort();
    std::string again;
    if (!engine::json::Write(engine::values::Impl(back.get())->slot(), &again) || again != text) std::abort();
    // The UTF-16 entry point agrees with the byte one.
    CefString wide = CefWriteJSON(v, JSON_WRITER_DEFAULT);
    CefRefPtr<CefValue> from_wide = CefParseJSON(wide, JSON_PARSER_RFC);
    if (!from_wide || !from_wide->IsEqual(v)) std::abort();
  }
  return 0;
}
