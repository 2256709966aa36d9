#pragma once

// Testing API of the engine: acting as page script with JSON in and out, waiting for page
// callbacks, and draining every engine thread.

#include <cstdint>
#include <string>

#include "include/engine_testing.h"

namespace engine::testing {

// ---- portable (call on the thread of the value's context, TID_RENDERER in the browser) ----

// A script value made in |context| from JSON text: objects (keys in ascending order), arrays,
// strings, numbers (int when the text is an int that fits, else double), booleans and null. Null
// when the text does not parse or the context cannot be entered.
CefRefPtr<CefV8Value> V8FromJson(const CefRefPtr<CefV8Context>& context, const std::string& json);
// The value as compact JSON for assertions: object keys in the object's own order; integral
// numbers without a fraction. What JSON cannot hold is marked: {"$undefined":true},
// {"$function":"name"}, {"$date":microseconds}. Empty for a null or invalid value.
std::string V8ToJson(const CefRefPtr<CefV8Value>& value);

// ---- browsers (Windows; call on the UI thread) ----

// Pumps the UI loop until |handler| has recorded at least |count| calls or |timeout_ms| passed.
bool WaitForCalls(const CefRefPtr<RecordingHandler>& handler, size_t count, int64_t timeout_ms = 10000);

struct PageCallResult {
  bool found = false;         // the path names a function in the frame's current context
  bool threw = false;         // the call threw back into the page
  std::string exception;      // "Uncaught Error: ..."
  std::string returned;       // V8ToJson of the return value
  bool called_back = false;   // the callback ran before the timeout
  std::string callback_arguments;  // V8ToJson of the callback's arguments, as an array
};
// Acts as page script of the frame's current document: calls the function at |path| (for example
// "chrome.pavix.tabs.getTabs") with the elements of the JSON array |arguments_json| followed by a
// callback, then waits up to |timeout_ms| for that callback (not when the call threw or nothing
// was found).
PageCallResult CallPageApi(const scoped_refptr<CefFrame>& frame, const std::string& path,
                           const std::string& arguments_json, int64_t timeout_ms = 10000);

// Runs the UI loop, the IO and renderer threads and waits for in-flight page loads until a whole
// round finds nothing to do (delayed tasks not yet due do not count), or |timeout_ms| passed.
bool RunUntilQuiescent(int64_t timeout_ms = 10000);

}  // namespace engine::testing
