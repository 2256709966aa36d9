#pragma once

// Per-request hooks of a browser's requests, on TID_IO.

#include <cstdint>

#include "include/cef_browser.h"
#include "include/cef_callback.h"
#include "include/cef_request.h"
#include "include/cef_resource_handler.h"
#include "include/cef_response.h"

typedef enum {
  RV_CANCEL = 0,
  RV_CONTINUE,
  RV_CONTINUE_ASYNC,
} cef_return_value_t;

class CefResourceRequestHandler : public virtual CefBaseRefCounted {
 public:
  // RV_CANCEL ends the request (ERR_ABORTED); RV_CONTINUE_ASYNC waits for |callback|.
  virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                                  CefRefPtr<CefRequest> /*request*/,
                                                  CefRefPtr<CefCallback> /*callback*/) {
    return RV_CONTINUE;
  }
  // A non-null handler serves the request, before any scheme handler factory.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> /*browser*/,
                                                           CefRefPtr<CefFrame> /*frame*/,
                                                           CefRefPtr<CefRequest> /*request*/) {
    return nullptr;
  }
  virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                      CefRefPtr<CefRequest> /*request*/, CefRefPtr<CefResponse> /*response*/,
                                      cef_urlrequest_status_t /*status*/, int64_t /*received_content_length*/) {}
};
