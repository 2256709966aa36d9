#pragma once

// JSON on UTF-8 text and on value slots, for the engine's own callers.

#include <string>
#include <string_view>

#include "include/cef_parser.h"
#include "src/values_impl.h"

namespace engine::json {
// Deepest nesting of lists and dictionaries that the parser accepts and the writer writes.
inline constexpr int kMaxDepth = 200;

// The same on UTF-8 text, without the UTF-16 step.
CefRefPtr<CefValue> Parse(std::string_view utf8, int options, std::string* error = nullptr);
bool Write(const engine::values::Slot& value, std::string* out);
}  // namespace engine::json
