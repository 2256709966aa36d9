#pragma once

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/views/cef_browser_view_delegate.h"
#include "include/views/cef_view.h"

// A browser hosted by a views window. The browser is created when the view is added to a window
// (OnAfterCreated before AddChildView returns); GetBrowser is null until then and after it closed.
class CefBrowserView : public CefView {
 public:
  static CefRefPtr<CefBrowserView> CreateBrowserView(CefRefPtr<CefClient> client, const CefString& url,
                                                     const CefBrowserSettings& settings,
                                                     CefRefPtr<CefDictionaryValue> extra_info,
                                                     CefRefPtr<CefRequestContext> request_context,
                                                     CefRefPtr<CefBrowserViewDelegate> delegate);
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
};
