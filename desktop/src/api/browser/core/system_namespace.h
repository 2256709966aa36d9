#pragma once

// "pavix.system" outside the long tail: getProductVersion, getMachineId, isBrowserCrashedLastTime.
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

void HandleSystem(const std::string& function, CefRefPtr<CefListValue> args, ApiResultCallback callback);

}  // namespace pavix
