/*
 * Reports what a browser's page wants shown around it: address, title, icon URLs and console
 * output. A client supplies it through CefClient::GetDisplayHandler and overrides what it needs.
 */
#pragma once

#include <vector>

#include "include/cef_browser.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  // Subframes report here too, so check |frame| before showing |url| as the page's address.
  virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const CefString& url) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {}
  virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& icon_urls) {}
  // True stops the message from being logged.
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                                const CefString& message, const CefString& source, int line) {
    return false;
  }
};

#pragma GCC diagnostic pop
