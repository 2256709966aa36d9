#pragma once

// Conversion between page values (script values of a context) and the values that travel in
// process messages. Renderer main thread, inside a context.
#include "include/cef_v8.h"
#include "include/cef_values.h"

namespace pavix {

// Deepest nesting of lists and dictionaries that either direction follows; a container nested
// deeper becomes null. Matches what the JSON writer accepts, so anything that crosses can also be
// written out.
inline constexpr int kValueBridgeMaxDepth = 200;
// Members of one page value converted at most; later members are left out, so a value that shares
// its parts many times over, or a sparse array of huge length, cannot make the conversion run
// without end.
inline constexpr int kValueBridgeMaxMembers = 1 << 20;

// Null when the value converts to nothing (an invalid value, a date); the caller decides what
// that becomes. A number crosses as an int only when it is a 32-bit signed integer; every other
// number (fractions, -0, NaN, values past 2^31 - 1) as a double.
CefRefPtr<CefValue> V8ToCefValue(CefRefPtr<CefV8Value> value);
// Always a script value: null without a current or entered context, and for null, binary and
// invalid values.
CefRefPtr<CefV8Value> CefValueToV8(CefRefPtr<CefValue> value);

}  // namespace pavix
