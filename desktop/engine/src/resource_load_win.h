#pragma once

// A browser's request through the resource pipeline, on TID_IO: OnBeforeResourceLoad, the
// resource handler from GetResourceHandler or from a scheme handler factory (the browser's
// context's own, then for the global context the process-wide registrations), else the built-in
// loading; then OnResourceLoadComplete. A scheme that is neither built in nor registered fails
// with ERR_UNKNOWN_URL_SCHEME before any of that.

#include <functional>
#include <memory>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_scheme.h"
#include "src/page_model.h"

namespace engine::browser::resources {

class Load;

// IO thread. |done| runs on TID_IO once, unless the load is aborted first.
std::shared_ptr<Load> Start(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                            CefRefPtr<CefRequestContext> context, const std::string& url,
                            std::function<void(Resource)> done);
// What a request is for, as GetResourceRequestHandler hears it.
struct RequestKind {
  bool is_navigation = true;
  bool is_download = false;
  std::string initiator;  // the requesting document's origin; empty when the browser asks
};
// IO thread: a request of |kind| (Start makes navigations).
std::shared_ptr<Load> StartRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context,
                                   const std::string& url, const RequestKind& kind,
                                   std::function<void(Resource)> done);
// IO thread: stops a load that has not completed; its handler hears Cancel, and with |notify|
// OnResourceLoadComplete reports it canceled (not for a closing browser).
void Abort(const std::shared_ptr<Load>& load, bool notify);
// Engine shutdown: drops every load without client calls.
void AbortAll();
// Loads started and not yet completed or aborted (any thread).
size_t LiveLoadCount();

}  // namespace engine::browser::resources
