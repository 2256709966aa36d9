#pragma once

// Tab capture: a screenshot of the page one browser shows, taken over the browser's DevTools
// protocol and answered as base64 image data with its MIME type ({"data", "mimeType"}).
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"

namespace pavix {

// UI thread. Answers the callback exactly once: at once for a failure before the screenshot is
// asked for, else when DevTools answers; with an error when the browser closes first or no answer
// comes within 15 s. format goes to DevTools unchanged ("png", "webp", anything else is answered
// as "image/jpeg"); quality (0 or more) is sent for "jpeg" only. resize_width and resize_height
// are accepted and not used.
void CaptureTabWithOptions(CefRefPtr<CefBrowser> browser, const std::string& format, int quality, int resize_width,
                           int resize_height, ApiResultCallback callback);
// JPEG at the DevTools default quality.
void CaptureTab(CefRefPtr<CefBrowser> browser, ApiResultCallback callback);

inline constexpr char kCaptureClosedError[] = "Page.captureScreenshot: the tab closed before the answer";
inline constexpr char kCaptureTimeoutError[] = "Page.captureScreenshot: no answer within 15 s";

}  // namespace pavix
