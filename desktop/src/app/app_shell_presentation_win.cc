// Presentation and placement of the browser shell: the floating (phone-shaped) presentation with its
// region and kept aspect, showing and raising, quick glance, minimizing, the boss-key and dock hides,
// the window frame, dock placement and the system move and size loops. The arithmetic lives in
// floating_geometry.h.

#include <algorithm>
#include <optional>

#include "app/app_shell_win.h"
#include "app/floating_geometry.h"
#include "app/floating_module_policy.h"

namespace geometry = pavix::floating_geometry;

namespace {

// A handle can stay non-null after its window has been destroyed, so the system is asked as well.
bool IsLive(HWND window) { return window != nullptr && IsWindow(window) != FALSE; }

geometry::Box ToBox(const RECT& r) { return geometry::Box{r.left, r.top, r.right, r.bottom}; }

// The window's DPI, or 0 when it cannot be read.
int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once and at run time because user32 exports this function only from Windows 10 on; a
  // direct import would keep the program from starting on an older system.
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi) {
    const UINT dpi = get_dpi(window);
    // Zero means the call failed; the device context below is then tried instead.
    if (dpi != 0) return static_cast<int>(dpi);
  }
  HDC dc = GetDC(window);
  if (!dc) return 0;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  return dpi;
}

// Takes the nearest monitor, so a rectangle that lies off every screen still gets a work area. The
// result is empty when the monitor cannot be queried.
std::optional<geometry::Box> WorkAreaNear(const RECT& rect) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return ToBox(info.rcWork);
}

// Reads the frame back after the move, because the window can alter it, for example through its
// minimum size. True means that the window stands exactly at the requested frame; after false it
// may still have moved.
bool MoveTo(HWND window, const geometry::Frame& frame) {
  if (!SetWindowPos(window, nullptr, frame.x, frame.y, frame.width, frame.height,
                    SWP_NOZORDER | SWP_NOACTIVATE)) {
    return false;
  }
  RECT now{};
  return GetWindowRect(window, &now) && now.left == frame.x && now.top == frame.y &&
         now.right - now.left == frame.width && now.bottom - now.top == frame.height;
}

// Shows a floating window only while this application is the active one; otherwise it waits for
// the application's next activation.
void ShowFloatingWindow(AppShellWin& shell) {
  // floating_shown_ records that the window is wanted on screen, floating_hidden_inactive_ that it
  // is wanted but waiting. OnActivateApp brings back a window that has both set.
  shell.floating_shown_ = true;
  shell.floating_hidden_inactive_ = false;
  HWND foreground = GetForegroundWindow();
  DWORD process = 0;
  if (foreground) GetWindowThreadProcessId(foreground, &process);
  if (foreground && process == GetCurrentProcessId()) {
    if (IsIconic(shell.hwnd_)) ShowWindow(shell.hwnd_, SW_RESTORE);
    // This call raises and shows the window without activating it, so the focus stays in the
    // window that has it.
    SetWindowPos(shell.hwnd_, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return;
  }
  shell.floating_hidden_inactive_ = true;
  ShowWindow(shell.hwnd_, SW_HIDE);
}

// Imitates a mouse press on the frame part given by the hit code. The system's modal loop runs
// inside SendMessageW, so this returns after the move or resize has ended, and other messages have
// been handled by then.
bool StartSystemLoop(HWND window, WPARAM hit) {
  // A control that still holds the mouse capture from the click would keep the mouse input from
  // the loop.
  ReleaseCapture();
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return false;
  // Screen coordinates are packed as signed 16-bit halves, since they are negative on a monitor
  // left of or above the primary one: x = -100 travels as 0xFF9C and reads back as -100.
  SendMessageW(window, WM_NCLBUTTONDOWN, hit,
               MAKELPARAM(static_cast<WORD>(static_cast<short>(cursor.x)),
                          static_cast<WORD>(static_cast<short>(cursor.y))));
  return true;
}

}  // namespace

void AppShellWin::Show() {
  if (!hwnd_) return;
  if (floating_presentation_) {
    ShowFloatingWindow(*this);
  } else {
    ShowWindow(hwnd_, SW_SHOW);
  }
  // A floating window may have been left hidden to wait for activation, so visibility is checked
  // before painting at once.
  if (IsWindowVisible(hwnd_)) UpdateWindow(hwnd_);
  CreateTooltip();
}

// A floating window is raised without taking the foreground; a normal one is restored, shown and
// made the foreground window.
void AppShellWin::BringToTop() {
  if (!hwnd_) return;
  if (floating_presentation_) {
    ShowFloatingWindow(*this);
    return;
  }
  // SW_SHOW alone would leave a minimized window minimized.
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  ShowWindow(hwnd_, SW_SHOW);
  BringWindowToTop(hwnd_);
  SetForegroundWindow(hwnd_);
  CreateTooltip();
}

// Asking for the mode that is already set succeeds without raising the window again. Turning it
// off leaves the window where it is.
bool AppShellWin::SetQuickGlanceMode(bool on) {
  if (!hwnd_) return false;
  if (quick_glance_ == on) return true;
  // HWND_NOTOPMOST is used in both directions: quick glance raises the window but does not pin it
  // above others. The flag changes only after this call has succeeded.
  if (!SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE)) {
    return false;
  }
  quick_glance_ = on;
  if (!on) return true;
  if (floating_presentation_) {
    ShowFloatingWindow(*this);
    return true;
  }
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  ShowWindow(hwnd_, SW_SHOW);
  BringWindowToTop(hwnd_);
  SetForegroundWindow(hwnd_);
  CreateTooltip();
  return true;
}

bool AppShellWin::IsQuickGlanceMode() const { return quick_glance_; }

bool AppShellWin::MinimizeWindow() {
  if (!hwnd_) return false;
  ShowWindow(hwnd_, SW_MINIMIZE);
  return IsIconic(hwnd_) != FALSE;
}

bool AppShellWin::IsWindowMinimized() const { return hwnd_ && IsIconic(hwnd_); }

// Clearing both floating flags keeps OnActivateApp from bringing the window back; a later Show or
// BringToTop sets them anew. A minimized window is refused and keeps its flags.
bool AppShellWin::HideWindowForBossKey() {
  if (!hwnd_ || IsIconic(hwnd_)) return false;
  floating_shown_ = false;
  floating_hidden_inactive_ = false;
  ShowWindow(hwnd_, SW_HIDE);
  return !IsWindowVisible(hwnd_);
}

// Derived from the window's state, not from a record of who hid it, so it is also true after
// HideWindowForDock and for a floating window waiting for activation.
bool AppShellWin::IsWindowHiddenForBossKey() const {
  return hwnd_ && !IsWindowVisible(hwnd_) && !IsIconic(hwnd_);
}

bool AppShellWin::HideWindowForDock() {
  if (!IsLive(hwnd_)) return false;
  floating_shown_ = false;
  floating_hidden_inactive_ = false;
  // Restoring comes before hiding, otherwise the next Show would bring the window back minimized.
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  ShowWindow(hwnd_, SW_HIDE);
  return !IsWindowVisible(hwnd_);
}

bool AppShellWin::IsWindowVisibleOnScreen() const {
  if (!IsLive(hwnd_) || !IsWindowVisible(hwnd_)) return false;
  RECT window{};
  if (!GetWindowRect(hwnd_, &window)) return false;
  // Unlike the placement code this does not fall back to the nearest monitor: a window off every
  // screen is simply not visible.
  HMONITOR monitor = MonitorFromRect(&window, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
  RECT inside{};
  if (!IntersectRect(&inside, &window, &info.rcWork)) return false;
  // At least 40 pixels must lie inside the work area in both directions. A window whose left edge
  // is 39 pixels before the right end of the work area fails, at 40 it passes.
  return inside.right - inside.left >= 40 && inside.bottom - inside.top >= 40;
}

bool AppShellWin::ResizeWindow(int width, int height) {
  RECT window{};
  if (!IsLive(hwnd_) || width < 1 || height < 1 || !GetWindowRect(hwnd_, &window)) return false;
  return SetWindowFrame(window.left, window.top, width, height);
}

// The monitor is chosen by the requested place, not by where the window is now. In the floating
// presentation the height decides the width: a portrait request of 1000 by 743 gives 352 by 743.
bool AppShellWin::SetWindowFrame(int x, int y, int width, int height) {
  if (!IsLive(hwnd_) || width < 1 || height < 1) return false;
  const geometry::Frame bounded = geometry::BoundFrameRequest(geometry::Frame{x, y, width, height});
  const RECT requested{bounded.x, bounded.y, bounded.x + bounded.width, bounded.y + bounded.height};
  const geometry::Frame frame = geometry::FitFrameToWorkArea(bounded, WorkAreaNear(requested),
                                                             floating_presentation_, floating_landscape_);
  return MoveTo(hwnd_, frame);
}

// Uses the work area of the anchor's monitor, which may differ from this window's. An anchor at
// (100, 50) puts the workspace at (132, 86). An anchor whose window is closed gives false.
bool AppShellWin::PlaceDockWorkspaceRelativeTo(AppShell* anchor) {
  if (!anchor || !IsLive(hwnd_)) return false;
  HWND anchor_window = static_cast<HWND>(anchor->NativeContentView());
  RECT anchor_rect{};
  if (!IsLive(anchor_window) || !GetWindowRect(anchor_window, &anchor_rect)) return false;
  std::optional<geometry::Box> work;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromWindow(anchor_window, MONITOR_DEFAULTTONEAREST);
  if (monitor && GetMonitorInfoW(monitor, &info)) work = ToBox(info.rcWork);
  return MoveTo(hwnd_, geometry::PlaceDockWorkspace(ToBox(anchor_rect), work));
}

bool AppShellWin::SetFloatingModulePresentation(bool floating) {
  if (!IsLive(hwnd_)) return false;
  // Set before anything else because Layout and UpdateFloatingRegion below depend on it.
  floating_presentation_ = floating;
  if (floating) {
    suggestions_.clear();
    selected_suggestion_ = -1;
    if (suggestion_list_) {
      ShowWindow(suggestion_list_, SW_HIDE);
      SendMessageW(suggestion_list_, LB_RESETCONTENT, 0, 0);
    }
    // The panel is closed, not just covered, so leaving the floating presentation does not reopen
    // it.
    panel_visible_ = false;
    if (panel_host_) ShowWindow(panel_host_, SW_HIDE);
    RECT client{};
    GetClientRect(hwnd_, &client);
    Layout(client.right - client.left, client.bottom - client.top);
    if (omnibox_) ShowWindow(omnibox_, SW_HIDE);
    if (profile_button_) ShowWindow(profile_button_, SW_HIDE);
  } else {
    floating_shown_ = false;
    floating_hidden_inactive_ = false;
    if (omnibox_) ShowWindow(omnibox_, SW_SHOWNOACTIVATE);
    if (profile_button_) ShowWindow(profile_button_, SW_SHOWNOACTIVATE);
  }
  // Showing, hiding and layout run window procedures synchronously, so the window is checked again
  // before it is used.
  if (!IsLive(hwnd_)) return false;
  RECT client{};
  GetClientRect(hwnd_, &client);
  Layout(client.right - client.left, client.bottom - client.top);
  UpdateFloatingRegion();
  InvalidateRect(hwnd_, nullptr, FALSE);
  if (floating_presentation_) return true;
  // The normal presentation counts as established only if layout gave the close button an area.
  const RECT& close = PartRect(pavix::shell::kPartClose);
  return close.right > close.left && close.bottom > close.top;
}

WindowPresentationState AppShellWin::GetWindowPresentationStateForTest() const {
  WindowPresentationState state;
  state.floating_presentation = floating_presentation_;
  state.tab_strip_visible = !floating_presentation_;
  state.toolbar_visible = !floating_presentation_;
  const bool live = IsLive(hwnd_);
  const RECT& close = PartRect(pavix::shell::kPartClose);
  state.close_control_available = live && (floating_presentation_ || close.right > close.left);
  state.draggable = live;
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

bool AppShellWin::BeginWindowDrag() {
  if (!IsLive(hwnd_)) return false;
  return StartSystemLoop(hwnd_, HTCAPTION);
}

bool AppShellWin::BeginWindowResize(const std::string& edge) {
  // Resizing by edge is limited to the floating presentation, and the policy checks the name
  // before the table below turns it into a hit code.
  if (!IsLive(hwnd_) || !floating_presentation_ || !pavix::floating_module::IsSupportedResizeEdge(edge)) {
    return false;
  }
  static const struct {
    const char* name;
    WPARAM hit;
  } kEdges[] = {{"left", HTLEFT},         {"right", HTRIGHT},           {"top", HTTOP},
                {"bottom", HTBOTTOM},     {"top-left", HTTOPLEFT},      {"top-right", HTTOPRIGHT},
                {"bottom-left", HTBOTTOMLEFT}, {"bottom-right", HTBOTTOMRIGHT}};
  for (const auto& e : kEdges) {
    if (edge == e.name) return StartSystemLoop(hwnd_, e.hit);
  }
  return false;
}

bool AppShellWin::IsFloatingModulePresentation() const { return floating_presentation_; }

// Changes the outline but not the window's size; the new aspect takes effect with the next
// SetWindowFrame or sizing. The choice is also kept while the window is normal.
bool AppShellWin::SetFloatingModuleLandscape(bool landscape) {
  if (!IsLive(hwnd_)) return false;
  floating_landscape_ = landscape;
  UpdateFloatingRegion();
  return true;
}

void AppShellWin::UpdateFloatingRegion() {
  if (!IsLive(hwnd_)) return;
  if (!floating_presentation_) {
    // Only when there is one: setting a region repositions the window, which would disturb a
    // maximize in progress (this runs on every size change).
    HRGN current = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into an existing region and answers ERROR when the window has none.
    const bool has_region = current && GetWindowRgn(hwnd_, current) != ERROR;
    if (current) DeleteObject(current);
    if (has_region) SetWindowRgn(hwnd_, nullptr, TRUE);
    return;
  }
  RECT client{};
  if (!GetClientRect(hwnd_, &client)) return;
  const auto shapes = geometry::ComputePhoneRegion(client.right - client.left, client.bottom - client.top,
                                                   WindowDpi(hwnd_), floating_landscape_);
  // Without shapes the window keeps the region it had.
  if (!shapes) return;
  auto rounded = [](const geometry::Box& b, int corner) {
    // The last two arguments are the width and height of the corner ellipse, so the corner's
    // radius is half of the given value.
    return CreateRoundRectRgn(b.left, b.top, b.right, b.bottom, corner, corner);
  };
  HRGN body = rounded(shapes->body, shapes->body_corner);
  HRGN left = rounded(shapes->left_pill, shapes->pill_corner);
  HRGN right = rounded(shapes->right_pill, shapes->pill_corner);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const bool made = body && left && right && region &&
                    CombineRgn(region, body, left, RGN_OR) != ERROR &&
                    CombineRgn(region, region, right, RGN_OR) != ERROR;
  // CombineRgn copies its sources, so the parts are released whether or not the union was made.
  for (HRGN part : {body, left, right}) {
    if (part) DeleteObject(part);
  }
  if (!made) {
    if (region) DeleteObject(region);
    return;
  }
  if (!SetWindowRgn(hwnd_, region, TRUE)) DeleteObject(region);  // the system owns it once set
}

// One call serves every shell, whichever window received the message. A repeated call finds the
// flags already changed and does nothing more.
void AppShellWin::OnActivateApp(bool active) {
  const std::set<AppShellWin*> shells = Instances();  // showing and hiding may re-enter
  for (AppShellWin* shell : shells) {
    // An earlier step of the loop may have removed this shell, so membership is checked before the
    // pointer is used.
    if (Instances().count(shell) == 0) continue;
    if (!shell->floating_presentation_ || !IsLive(shell->hwnd_)) continue;
    if (active) {
      if (shell->floating_hidden_inactive_ && shell->floating_shown_) {
        shell->floating_hidden_inactive_ = false;
        SetWindowPos(shell->hwnd_, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      }
    } else if (shell->floating_shown_ && IsWindowVisible(shell->hwnd_)) {
      // Set before hiding, so code that runs during the hide already sees the window as waiting.
      shell->floating_hidden_inactive_ = true;
      ShowWindow(shell->hwnd_, SW_HIDE);
    }
  }
}

// Rewrites the proposed rectangle in place. A 352 by 743 window at (100, 100) dragged to a right
// edge of 502 becomes 402 wide and 849 high, centred vertically from 47 to 896.
bool AppShellWin::OnSizing(WPARAM edge, RECT* rect) {
  RECT current{};
  if (!rect || !hwnd_ || !GetWindowRect(hwnd_, &current)) return false;
  const geometry::Box box = geometry::KeepAspectWhileSizing(static_cast<int>(edge), ToBox(*rect),
                                                            ToBox(current), floating_landscape_);
  *rect = RECT{box.left, box.top, box.right, box.bottom};
  return true;
}
