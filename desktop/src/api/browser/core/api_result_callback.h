#pragma once

#include <functional>
#include <string>

#include "include/cef_values.h"

namespace pavix {

// The answer to one page API call: (value, "") on success, (null, error text) on failure. Called on
// the UI thread, at once or from a later task, at most once; a copy may live across tasks until then.
using ApiResultCallback = std::function<void(CefRefPtr<CefValue> result, const std::string& error)>;

}  // namespace pavix
