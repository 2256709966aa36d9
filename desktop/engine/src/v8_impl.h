#pragma once

// Engine-internal side of the script value model: making and releasing contexts, and counts for
// leak checks.

#include "include/cef_v8.h"

namespace engine::v8 {

// A new valid context with an empty global object, for a document of |frame| (null: standalone).
CefRefPtr<CefV8Context> CreateContext(CefRefPtr<CefFrame> frame);
// Invalidates the context and empties every object made in it (members, handlers, accessors,
// interceptors), which breaks reference cycles through handlers. Entered frames of it stay on the
// stack until exited. Safe to call twice.
void ReleaseContext(CefRefPtr<CefV8Context> context);

struct Counts {
  int contexts = 0;  // context objects alive (valid or not)
  int values = 0;    // CefV8Value references alive
  int objects = 0;   // objects, arrays and functions alive
};
Counts LiveCounts();

}  // namespace engine::v8
