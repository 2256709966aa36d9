#pragma once

#include "include/cef_browser.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  // The page's renderer ended; the browser stays and can be reloaded.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status,
                                         int error_code, const CefString& error_string) {}
};

#pragma GCC diagnostic pop
