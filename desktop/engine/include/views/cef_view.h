#pragma once

#include "include/cef_base.h"

class CefBrowserView;
class CefPanel;
class CefWindow;

// Something that can sit in a views window.
class CefView : public CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefBrowserView> AsBrowserView() = 0;
  virtual CefRefPtr<CefPanel> AsPanel() = 0;
  virtual CefRefPtr<CefWindow> GetWindow() = 0;
};
