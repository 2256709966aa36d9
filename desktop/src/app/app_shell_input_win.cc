// Input of the browser shell: hit testing, hover, clicks, tab dragging, menus and shortcuts.
// Only the parts the window needs to run are here so far: presses are reported, everything else
// takes the system's default handling.

#include "app/app_shell_win.h"

bool AppShellWin::HandleTabShortcut(WPARAM /*virtual_key*/, LPARAM /*key_data*/) { return false; }

LRESULT AppShellWin::OnNcHitTest(HWND window, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, WM_NCHITTEST, wparam, lparam);
}

LRESULT AppShellWin::OnMouseMove(HWND /*window*/, WPARAM /*wparam*/, LPARAM /*lparam*/) { return 0; }

LRESULT AppShellWin::OnLButtonDown(HWND window, WPARAM wparam, LPARAM lparam) {
  if (window_pointer_pressed) window_pointer_pressed(this);
  return DefWindowProcW(window, WM_LBUTTONDOWN, wparam, lparam);
}

LRESULT AppShellWin::OnLButtonUp(HWND /*window*/, WPARAM /*wparam*/, LPARAM /*lparam*/) { return 0; }

LRESULT AppShellWin::OnLButtonDoubleClick(HWND window, WPARAM /*wparam*/, LPARAM lparam) {
  const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  if (point.y > 42 || FixedPartAt(point) != pavix::shell::kPartNone || TabAt(point, nullptr) != 0) {
    return 0;
  }
  ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
  return 0;
}

LRESULT AppShellWin::OnCaptureChanged(HWND /*window*/, WPARAM /*wparam*/, LPARAM /*lparam*/) {
  drag_tab_ = 0;
  drop_index_ = -1;
  dragging_ = false;
  return 0;
}

LRESULT AppShellWin::OnContextMenu(HWND /*window*/, WPARAM /*wparam*/, LPARAM /*lparam*/) { return 0; }

LRESULT AppShellWin::OnKeyDown(HWND window, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, WM_KEYDOWN, wparam, lparam);
}

bool AppShellWin::OnAppMenuCommand(int /*command*/) { return false; }

bool AppShellWin::GetTabDropTargetAtScreenPoint(int /*screen_x*/, int /*screen_y*/,
                                                int* /*index*/) const {
  return false;
}
