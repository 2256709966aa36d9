#pragma once

// How page API handlers read the call's arguments. The lenient readers give a fallback (false, 0,
// the empty text) for a missing argument or one of another type; the exact readers say whether an
// argument of the required type was there. No reader takes a double as an int.
#include <cstddef>
#include <string>
#include <vector>

#include "include/cef_values.h"

namespace pavix {

// A bool; false with *present false otherwise (present may be null).
bool ArgBool(CefRefPtr<CefListValue> args, size_t index, bool* present);
// An int into *out; false (out untouched) otherwise.
bool ArgExactInt(CefRefPtr<CefListValue> args, size_t index, int* out);
// An int, or a string read as a decimal integer the way atoi does (leading white space, a sign,
// digits up to the first other character), saturated to the int range; 0 otherwise.
int ArgInt(CefRefPtr<CefListValue> args, size_t index);
// A string as UTF-8; the empty text otherwise.
std::string ArgString(CefRefPtr<CefListValue> args, size_t index);
// A string (the empty one included) into *out; false (out untouched) otherwise.
bool ArgExactString(CefRefPtr<CefListValue> args, size_t index, std::string* out);
// A non-empty list of ints into *out, replaced only on success.
bool ArgExactIntList(CefRefPtr<CefListValue> args, size_t index, std::vector<int>* out);
// A new value holding dict (shared, not copied).
CefRefPtr<CefValue> AsValue(CefRefPtr<CefDictionaryValue> dict);

// The atoi-style parse of ArgInt, saturated to the int range.
int ParseLeadingInt(const std::string& text);

}  // namespace pavix
