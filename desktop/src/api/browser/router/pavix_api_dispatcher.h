#pragma once

// The browser-side entry of every page API call: the call message "pavix.api.call" from a renderer
// frame is checked against the page trust rule, routed, counted, and answered with
// "pavix.api.result" to the calling frame.
#include <string>

#include "api/browser/core/page_api_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace pavix {

namespace ipc {
inline constexpr char kCallMsg[] = "pavix.api.call";
inline constexpr char kResultMsg[] = "pavix.api.result";
}  // namespace ipc

class PavixApiDispatcher {
 public:
  // UI thread, for messages from a renderer process. sender is the frame the engine reports as the
  // message's sender. True when the message is named "pavix.api.call", whatever becomes of the
  // call; false (nothing done) for any other name. A call is answered only when the frame it names
  // is its sender ("unknown calling frame" otherwise) and its page is trusted, or it is one of the
  // four token-guarded dock methods.
  static bool HandleMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> sender,
                            CefRefPtr<CefProcessMessage> message);
};

// One "pavix.api.result": [0] request id, [1] the value (null on error or when none was given),
// [2] the error text ("" on success), [3] whether a value was given.
CefRefPtr<CefProcessMessage> BuildApiReply(int request_id, CefRefPtr<CefValue> value, const std::string& error);

// The histogram a call is counted in: "api." and the method for a method of the page API (the page
// schema's functions and "pavixDesktop"'s), kUnknownMethodHistogram for any other text.
inline constexpr char kUnknownMethodHistogram[] = "api.unknown";
std::string ApiHistogramName(const std::string& method);

// The error texts of a refused call.
inline constexpr char kUnknownCallingFrameError[] = "unknown calling frame";
inline constexpr char kUntrustedPageError[] = "page api is not available to this page";

}  // namespace pavix
