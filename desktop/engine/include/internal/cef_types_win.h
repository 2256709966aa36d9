#pragma once

// Windows-specific engine types: the process arguments and the native window of a browser.

#include <windows.h>

#include "include/internal/cef_string.h"
#include "include/internal/cef_types_wrappers.h"

typedef HWND CefWindowHandle;
typedef MSG* CefEventHandle;
typedef HCURSOR CefCursorHandle;

class CefMainArgs {
 public:
  CefMainArgs() = default;
  explicit CefMainArgs(HINSTANCE instance) : instance(instance) {}
  HINSTANCE instance = nullptr;
};

// Where and how a browser's window is made. With no parent the browser gets a top-level window
// (CW_USEDEFAULT places it); with a parent, a child window with |style| at |bounds|.
class CefWindowInfo {
 public:
  DWORD ex_style = 0;
  CefString window_name;
  DWORD style = 0;
  CefRect bounds{static_cast<int>(CW_USEDEFAULT), static_cast<int>(CW_USEDEFAULT),
                 static_cast<int>(CW_USEDEFAULT), static_cast<int>(CW_USEDEFAULT)};
  HWND parent_window = nullptr;
  HMENU menu = nullptr;
  int windowless_rendering_enabled = 0;
  int shared_texture_enabled = 0;
  int external_begin_frame_enabled = 0;
  HWND window = nullptr;  // set by the engine: the browser's own window
  cef_runtime_style_t runtime_style = CEF_RUNTIME_STYLE_DEFAULT;

  void SetAsChild(CefWindowHandle parent, const CefRect& window_bounds) {
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    parent_window = parent;
    bounds = window_bounds;
  }
  void SetAsPopup(CefWindowHandle parent, const CefString& name) {
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    bounds = CefRect(static_cast<int>(CW_USEDEFAULT), static_cast<int>(CW_USEDEFAULT),
                     static_cast<int>(CW_USEDEFAULT), static_cast<int>(CW_USEDEFAULT));
    window_name = name;
  }
};
