#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// The building blocks of the line-based state documents (the session document and the lifecycle
// marker): text classes, hex fields, lines, fields, numbers and flags.
namespace pavix::session::format {

// Well-formed UTF-8 as RFC 3629 defines it (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

// At most max_bytes, well-formed UTF-8, no NUL byte.
bool IsSafeString(std::string_view text, uint64_t max_bytes);

// The restorable-URL rule.
bool IsSafeUrl(std::string_view url);

// The same rule for a text already known to be safe and free of bytes below 0x20 and DEL: only its
// size and form are left to check.
bool IsSafeUrlForm(std::string_view url);

// One of the nine tab-group colour names.
bool IsAllowedColor(std::string_view color);

// Upper-case hex, two digits per byte; the empty string is "-".
std::string HexEncode(std::string_view text);
// The encoding of `text` into `out`, which has room for it (HexSize bytes); returns the end.
char* WriteHex(std::string_view text, char* out);
inline size_t HexSize(std::string_view text) { return text.empty() ? 1 : text.size() * 2; }

// The reverse of HexEncode; the result must be a safe string of at most max_bytes. `*out` is empty
// after every failure. With `plain`, also tells whether a decoded text has no byte below 0x20 and no
// DEL, found in the same pass.
bool HexDecode(std::string_view hex, uint64_t max_bytes, std::string* out, bool* plain = nullptr);

// The bytes from *position up to the next line feed. False at the end, when no line feed follows, or
// when the line holds a carriage return; *position moves past the line feed only on success.
bool NextLine(std::string_view text, uint64_t* position, std::string_view* line);

// NextLine and SplitInto in one pass over the line: false when NextLine is; otherwise `*count` is
// what SplitInto would return for the line and the pieces it would store. The separator is neither
// a line feed nor a carriage return.
bool NextLineSplit(std::string_view text, uint64_t* position, char separator, std::string_view* pieces,
                   size_t capacity, size_t* count);

// Cuts at every separator; empty pieces count, and an empty line is one empty piece.
std::vector<std::string_view> Split(std::string_view line, char separator);

// Split without allocating: stores at most `capacity` pieces and returns how many the line has, so
// a result above `capacity` means too many.
size_t SplitInto(std::string_view line, char separator, std::string_view* pieces, size_t capacity);

// One or more decimal digits and nothing else; leading zeros are fine, a value above T's range is not.
template <typename T>
bool ParseUnsigned(std::string_view text, T* out) {
  static_assert(std::numeric_limits<T>::is_integer && !std::numeric_limits<T>::is_signed);
  if (text.empty() || text[0] == '+' || text[0] == '-') return false;
  T value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const T digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return false;
    value = static_cast<T>(value * 10 + digit);
  }
  *out = value;
  return true;
}

// "1" or "0".
bool ParseBool(std::string_view text, bool* out);

}  // namespace pavix::session::format
