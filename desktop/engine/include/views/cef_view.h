#pragma once

#include "include/cef_base.h"

class CefBrowserView;
class CefWindow;

// Something that can sit in a views window.
class CefView : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefBrowserView> AsBrowserView() = 0;
  virtual CefRefPtr<CefWindow> AsWindow() = 0;
  virtual CefRefPtr<CefWindow> GetWindow() = 0;
};
