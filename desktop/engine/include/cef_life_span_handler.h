#pragma once

#include "include/cef_browser.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefClient;

// Browser life span, on the UI thread. No method is called after OnBeforeClose.
class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  // A page asked for a new browsing context. Return true to cancel it; otherwise the popup is
  // created later with |windowInfo|, |client| (a null client has no handlers) and |settings| as
  // left here. |popup_id| is unique per opener; OnBeforePopupAborted reports an allowed popup
  // that could not be created.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int popup_id,
                             const CefString& target_url, const CefString& target_frame_name,
                             cef_window_open_disposition_t target_disposition, bool user_gesture,
                             const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                             CefRefPtr<CefDictionaryValue>& extra_info, bool* no_javascript_access) {
    return false;
  }
  virtual void OnBeforePopupAborted(CefRefPtr<CefBrowser> browser, int popup_id) {}
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
  // True: the client destroys the browser's window (or its parent) itself; false: the engine sends
  // WM_CLOSE to the browser's top-level window. OnBeforeClose follows the window's destruction.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};

#pragma GCC diagnostic pop
