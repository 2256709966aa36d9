#pragma once

// What downloads and image fetches share with page loads to reach the real HTTP client.

#include <functional>
#include <memory>
#include <string>

#include "include/cef_request_context.h"
#include "src/http_transport.h"

namespace engine_internal {

// http(s) URLs that no canned response covers; canned responses keep precedence.
bool UsesNetwork(const std::string& url);
// The cookies of the context (the global one when null); null when it has none.
std::shared_ptr<HttpCookieJar> CookiesOf(CefRefPtr<CefRequestContext> context);

// A GET whose whole answer is handed to `done` on TID_UI: error 0 or a negative ERR_* number.
using WholeResponseCallback = std::function<void(int error, const HttpResponseInfo& response, std::string body)>;
std::shared_ptr<HttpTransport> FetchWhole(const std::string& url, CefRefPtr<CefRequestContext> context,
                                          WholeResponseCallback done);

}  // namespace engine_internal
