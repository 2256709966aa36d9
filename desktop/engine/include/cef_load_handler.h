#pragma once

#include "include/cef_browser.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Load events, on the UI thread, per navigation of the main frame in this order:
// OnLoadingStateChange(true), then the display handler's address, title and favicon changes and
// OnLoadEnd, then OnLoadingStateChange(false). A failed load reports OnLoadError first and then
// commits an error page: a back/forward entry for the failed URL, the address and title (the URL)
// changes and OnLoadEnd with status 0. Two failures commit nothing and leave the page and the list
// as they were (OnLoadError alone): ERR_ABORTED and ERR_UNKNOWN_URL_SCHEME. A navigation started
// while another is loading ends the old one with ERR_ABORTED and keeps the loading state.
// Subframes (engine::testing::AddSubframe) report OnLoadEnd or OnLoadError, and the address
// change, with their own frame, without loading-state changes.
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
