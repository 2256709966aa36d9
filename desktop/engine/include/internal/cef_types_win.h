#pragma once

// Windows-specific C types of the engine API: native handles, the process arguments and where a
// browser's window goes.

#include <windows.h>

#include "include/internal/cef_string.h"
#include "include/internal/cef_types_geometry.h"
#include "include/internal/cef_types_runtime.h"

typedef HCURSOR cef_cursor_handle_t;
typedef MSG* cef_event_handle_t;
typedef HWND cef_window_handle_t;

typedef struct _cef_main_args_t {
  HINSTANCE instance;
} cef_main_args_t;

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
