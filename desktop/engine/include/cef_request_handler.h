#pragma once

#include "include/cef_browser.h"
#include "include/cef_resource_request_handler.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  // On TID_IO for every request of the browser: navigations (|is_navigation|), the page's images,
  // scripts and styles (|request_initiator| the page's origin), DownloadImage and downloads
  // (|is_download|). about:blank makes no request. Null leaves the request to the default handling.
  virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool is_navigation,
      bool is_download, const CefString& request_initiator, bool& disable_default_handling) {
    return nullptr;
  }
  // The page's renderer ended; the browser stays and can be reloaded.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status,
                                         int error_code, const CefString& error_string) {}
};

#pragma GCC diagnostic pop
