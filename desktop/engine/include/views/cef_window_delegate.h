#pragma once

#include "include/views/cef_panel_delegate.h"

class CefWindow;

class CefWindowDelegate : public CefPanelDelegate {
 public:
  // Inside CefWindow::CreateTopLevelWindow, once the native window exists.
  virtual void OnWindowCreated(CefRefPtr<CefWindow> /*window*/) {}
  // After the native window is gone; the delegate is released afterwards.
  virtual void OnWindowDestroyed(CefRefPtr<CefWindow> /*window*/) {}
  // Asked on every close request (the close button or Close()); false keeps the window open.
  virtual bool CanClose(CefRefPtr<CefWindow> /*window*/) { return true; }
};
