#pragma once

#include "include/cef_browser.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Load events, on the UI thread, per navigation in this order: OnLoadingStateChange(true), then
// either the display handler's address, title and favicon changes and OnLoadEnd, or OnLoadError
// (a failed load leaves the page and the back/forward list as they were), then
// OnLoadingStateChange(false). A navigation started while another is loading ends the old one
// with ERR_ABORTED and keeps the loading state.
class CefLoadHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                    bool canGoForward) {}
  virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {}
  // ERR_ABORTED (-3) for a load stopped or replaced before it finished.
  virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           cef_errorcode_t errorCode, const CefString& errorText,
                           const CefString& failedUrl) {}
};

#pragma GCC diagnostic pop
