// Presentation and placement of the browser shell: showing, raising, minimizing, the boss-key and
// dock hides, the window frame and the floating presentation. The floating presentation and dock
// placement are not built yet and answer false.

#include <algorithm>

#include "app/app_shell_win.h"

void AppShellWin::Show() {
  if (!hwnd_) return;
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

void AppShellWin::BringToTop() {
  if (!hwnd_) return;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  ShowWindow(hwnd_, SW_SHOW);
  BringWindowToTop(hwnd_);
  SetForegroundWindow(hwnd_);
}

bool AppShellWin::SetQuickGlanceMode(bool on) {
  if (!hwnd_) return false;
  quick_glance_ = on;
  return true;
}

bool AppShellWin::IsQuickGlanceMode() const { return quick_glance_; }

bool AppShellWin::MinimizeWindow() {
  if (!hwnd_) return false;
  ShowWindow(hwnd_, SW_MINIMIZE);
  return IsIconic(hwnd_) != FALSE;
}

bool AppShellWin::IsWindowMinimized() const { return hwnd_ && IsIconic(hwnd_); }

bool AppShellWin::HideWindowForBossKey() {
  if (!hwnd_ || IsIconic(hwnd_)) return false;
  ShowWindow(hwnd_, SW_HIDE);
  return !IsWindowVisible(hwnd_);
}

bool AppShellWin::IsWindowHiddenForBossKey() const {
  return hwnd_ && !IsWindowVisible(hwnd_) && !IsIconic(hwnd_);
}

bool AppShellWin::HideWindowForDock() {
  if (!hwnd_) return false;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  ShowWindow(hwnd_, SW_HIDE);
  return !IsWindowVisible(hwnd_);
}

bool AppShellWin::IsWindowVisibleOnScreen() const {
  if (!hwnd_ || !IsWindowVisible(hwnd_) || IsIconic(hwnd_)) return false;
  RECT window{};
  if (!GetWindowRect(hwnd_, &window)) return false;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
  RECT inside{};
  if (!IntersectRect(&inside, &window, &monitor.rcWork)) return false;
  return inside.right - inside.left >= 40 && inside.bottom - inside.top >= 40;
}

bool AppShellWin::ResizeWindow(int width, int height) {
  RECT window{};
  if (!hwnd_ || !GetWindowRect(hwnd_, &window)) return false;
  return SetWindowFrame(window.left, window.top, width, height);
}

bool AppShellWin::SetWindowFrame(int x, int y, int width, int height) {
  if (!hwnd_ || width <= 0 || height <= 0) return false;
  return SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool AppShellWin::PlaceDockWorkspaceRelativeTo(AppShell* /*anchor*/) { return false; }

bool AppShellWin::SetFloatingModulePresentation(bool /*floating*/) { return false; }

WindowPresentationState AppShellWin::GetWindowPresentationStateForTest() const {
  WindowPresentationState state;
  state.floating_presentation = floating_presentation_;
  state.tab_strip_visible = !floating_presentation_;
  state.toolbar_visible = !floating_presentation_;
  const RECT& close = PartRect(pavix::shell::kPartClose);
  state.close_control_available =
      hwnd_ != nullptr && (floating_presentation_ || close.right > close.left);
  state.draggable = hwnd_ != nullptr;
  state.chrome_height = floating_presentation_ ? 0 : pavix::shell::kChromeBandHeight;
  RECT window{};
  if (hwnd_ && GetWindowRect(hwnd_, &window)) {
    state.window_left = window.left;
    state.window_top = window.top;
    state.window_width = window.right - window.left;
    state.window_height = window.bottom - window.top;
  }
  return state;
}

bool AppShellWin::BeginWindowDrag() { return false; }

bool AppShellWin::BeginWindowResize(const std::string& /*edge*/) { return false; }

bool AppShellWin::IsFloatingModulePresentation() const { return floating_presentation_; }

bool AppShellWin::SetFloatingModuleLandscape(bool /*landscape*/) { return false; }

void AppShellWin::UpdateFloatingRegion() {}

void AppShellWin::OnActivateApp(bool /*active*/) {}

bool AppShellWin::OnSizing(WPARAM /*edge*/, RECT* /*rect*/) { return false; }
