#pragma once

#include "include/internal/cef_win.h"
#include "include/views/cef_panel.h"
#include "include/views/cef_window_delegate.h"

// A plain top-level window whose child views fill its client area.
class CefWindow : public CefPanel {
 public:
  // On the UI thread; OnWindowCreated runs before it returns. The window starts hidden.
  static CefRefPtr<CefWindow> CreateTopLevelWindow(CefRefPtr<CefWindowDelegate> delegate);
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() = 0;
  // A close request: CanClose decides; the window and its views go when it answers true.
  virtual void Close() = 0;
  virtual bool IsClosed() = 0;
  virtual void SetTitle(const CefString& title) = 0;
  virtual CefWindowHandle GetWindowHandle() = 0;
};
