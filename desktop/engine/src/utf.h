#pragma once

// UTF-8 and UTF-16 conversions behind CefString, for the engine's own text handling.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

enum class InvalidText { kReplace, kReject };

// Return true when the whole input was valid. With kReplace the output holds the text with U+FFFD
// in place of every invalid sequence either way; with kReject it is cleared when the input is
// invalid.
bool Utf8ToUtf16(std::string_view in, std::u16string* out, InvalidText mode);
bool Utf16ToUtf8(std::u16string_view in, std::string* out, InvalidText mode);
bool IsValidUtf8(std::string_view in);

// Decodes one UTF-8 sequence starting at in[i] (a byte >= 0x80). Returns the code point and sets
// *len to the bytes used, or returns -1 and sets *len to the length of the maximal invalid
// subpart (at least 1), so a replacing decoder skips exactly that.
int32_t DecodeUtf8(const unsigned char* in, size_t n, size_t i, size_t* len);
// Appends |cp| (a Unicode scalar value) as UTF-8.
void AppendUtf8(uint32_t cp, std::string* out);

}  // namespace engine
