#pragma once

#include "include/views/cef_panel_delegate.h"
#include "include/views/cef_view.h"

class CefWindow;

// A view that holds child views.
class CefPanel : public CefView {
 public:
  virtual CefRefPtr<CefWindow> AsWindow() = 0;
  virtual void AddChildView(CefRefPtr<CefView> view) = 0;
};
