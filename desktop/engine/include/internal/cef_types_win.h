#pragma once

// Windows-specific engine types: the process arguments and the native window of a browser.

#include <windows.h>

#include "include/internal/cef_string.h"
#include "include/internal/cef_types_wrappers.h"

typedef HWND cef_window_handle_t;
typedef cef_window_handle_t CefWindowHandle;
typedef MSG* CefEventHandle;
typedef HCURSOR CefCursorHandle;

class CefMainArgs {
 public:
  CefMainArgs() = default;
  explicit CefMainArgs(HINSTANCE instance) : instance(instance) {}
  HINSTANCE instance = nullptr;
};

// Where and how a browser's window is made. With no parent the browser gets a top-level window
// (placed by the system when its bounds are empty); with a parent, a child window with |style| at
// |bounds|.
typedef struct _cef_window_info_t {
  size_t size;
  DWORD ex_style;
  cef_string_t window_name;
  DWORD style;
  cef_rect_t bounds;
  cef_window_handle_t parent_window;
  HMENU menu;
  int windowless_rendering_enabled;
  int shared_texture_enabled;
  int external_begin_frame_enabled;
  // Set by the engine: the browser's own window.
  cef_window_handle_t window;
  cef_runtime_style_t runtime_style;
} cef_window_info_t;

struct CefWindowInfoTraits {
  using struct_type = cef_window_info_t;

  static inline void init(struct_type* s) { s->size = sizeof(struct_type); }

  static inline void clear(struct_type* s) { cef_string_clear(&s->window_name); }

  static inline void set(const struct_type* src, struct_type* target, bool copy) {
    target->ex_style = src->ex_style;
    cef_string_set(src->window_name.str, src->window_name.length, &target->window_name, copy);
    target->style = src->style;
    target->bounds = src->bounds;
    target->parent_window = src->parent_window;
    target->menu = src->menu;
    target->windowless_rendering_enabled = src->windowless_rendering_enabled;
    target->shared_texture_enabled = src->shared_texture_enabled;
    target->external_begin_frame_enabled = src->external_begin_frame_enabled;
    target->window = src->window;
    target->runtime_style = src->runtime_style;
  }
};

class CefWindowInfo : public CefStructBase<CefWindowInfoTraits> {
 public:
  using base_type = CefStructBase<CefWindowInfoTraits>;
  using base_type::CefStructBase;
  using base_type::operator=;

  void SetAsChild(CefWindowHandle parent, const CefRect& windowBounds) {
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    parent_window = parent;
    bounds = windowBounds;
  }
  void SetAsPopup(CefWindowHandle parent, const CefString& windowName) {
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    bounds.x = CW_USEDEFAULT;
    bounds.y = CW_USEDEFAULT;
    bounds.width = CW_USEDEFAULT;
    bounds.height = CW_USEDEFAULT;
    cef_string_set(windowName.c_str(), windowName.length(), &window_name, true);
  }
};
