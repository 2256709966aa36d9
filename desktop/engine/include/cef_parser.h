#pragma once

// JSON reading and writing (URL helpers follow in this header too).

#include <cstddef>
#include <string>

#include "include/cef_base.h"
#include "include/cef_values.h"

// Deepest nesting of lists and dictionaries that the parser accepts and the writer writes.
inline constexpr int kCefJSONMaxDepth = 200;

// Parses JSON text. Any value may stand at the top. Returns null for malformed input, for text or
// bytes that are not valid UTF-8 (unpaired surrogates in |json_string|, lone surrogate escapes
// such as "\ud800"), numbers outside the double range, and nesting deeper than kCefJSONMaxDepth.
// A number written without fraction or exponent that fits 32 bits is VTYPE_INT; every other
// number is VTYPE_DOUBLE. Of duplicate keys the last one wins. A UTF-8 byte order mark at the
// start is skipped. JSON_PARSER_ALLOW_TRAILING_COMMAS accepts one comma after the last element of
// a list or dictionary.
CefRefPtr<CefValue> CefParseJSON(const CefString& json_string, cef_json_parser_options_t options);
CefRefPtr<CefValue> CefParseJSON(const void* json, size_t json_size,
                                 cef_json_parser_options_t options);
// As CefParseJSON; on failure |error_msg_out| says what and where (line and column).
CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& json_string,
                                               cef_json_parser_options_t options,
                                               CefString& error_msg_out);

// Writes compact JSON: no white space, dictionary keys in ascending byte order, doubles that read
// back as doubles (2.0 as "2.0"; NaN and infinities as null, JSON has no form for them). Strings
// are escaped so the text is safe inside a script: '"', '\\' and control characters, and also '<'
// (\u003C) and U+2028/U+2029. Returns the empty string when the value holds a binary or is nested
// deeper than kCefJSONMaxDepth.
CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t options);

namespace engine::json {
// The same on UTF-8 text, without the UTF-16 step.
CefRefPtr<CefValue> Parse(std::string_view utf8, int options, std::string* error = nullptr);
bool Write(const engine::values::Slot& value, std::string* out);
}  // namespace engine::json
