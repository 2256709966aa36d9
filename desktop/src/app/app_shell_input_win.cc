// Input of the browser shell: hit testing, hover, clicks, tab dragging, menus and shortcuts. Every
// gesture becomes a handler slot; the tab model itself is never changed here.

#include <algorithm>
#include <cstdlib>

#include "app/app_shell_shutdown.h"
#include "app/app_shell_win.h"
#include "app/profile_menu_model.h"

namespace pavix {

namespace {
// Turns mouse, key and menu messages of the shell window into calls of its handler slots, skipping
// slots that are empty. A press on a tab arms a drag and takes the mouse capture, a move past the
// system drag distance makes it a real drag, and the release either reports a move or counts as a
// click where it happened. Press, move, release, Escape and lost capture share drag_tab_,
// drop_index_ and dragging_; code that ends a drag clears them before it releases the capture,
// because releasing calls back into the window. Menus run a nested message loop, so tab data
// needed afterwards is copied first. This pointer is null while no closing query is installed.
bool (*g_closing_query)() = nullptr;
}  // namespace

// Replaces the earlier query; null removes it. ShowAppMenu asks it at each opening, so a change
// takes effect with the next click.
void SetAppShellClosingQuery(bool (*query)()) { g_closing_query = query; }

}  // namespace pavix

namespace {

using pavix::shell::ChromePart;

// TrackMenu returns these ids and uses 0 for "nothing chosen", so no entry may have the id 0.
constexpr int kTabMenuPin = 43001;
constexpr int kTabMenuMute = 43002;
constexpr int kTabMenuDuplicate = 43003;
constexpr int kTabMenuClose = 43004;
constexpr int kTabMenuNewGroup = 43005;
constexpr int kTabMenuRemoveGroup = 43006;
constexpr int kTabMenuToggleGroup = 43007;

// The ids of the application menu are kept apart from those of the tab menu. OnAppMenuCommand is
// the one place that maps them to slots.
constexpr int kAppMenuNewTab = 44001;
constexpr int kAppMenuNewWindow = 44002;
constexpr int kAppMenuExtensions = 44003;
constexpr int kAppMenuExit = 44004;

// The halves are read as signed numbers, because points left of or above the origin are negative:
// 0xFFF6 is -10, not 65526. It splits the value and converts nothing, so the result is in whatever
// coordinates the message uses.
POINT ClientPoint(LPARAM lparam) {
  return POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

// The high bit means the key is down. GetKeyState reflects the messages this thread has taken so
// far, so it matches the key message being handled and not the hardware at this instant.
bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Bit 30 of a key message holds the previous state: set when the key was already down.
bool IsAutoRepeat(LPARAM key_data) { return (key_data & (LPARAM{1} << 30)) != 0; }

// True for a zero width or height too, which is how a tab without a place in the strip is
// recognised.
bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// A drag_tab_ of 0 is what the other handlers test for "no drag". The mouse capture is left alone,
// so a caller that still holds it has to release it.
void ClearDrag(AppShellWin& shell) {
  shell.drag_tab_ = 0;
  shell.drop_index_ = -1;
  shell.dragging_ = false;
}

// Tracks a popup menu on behalf of the shell window and returns the chosen command (0 for none).
int TrackMenu(HWND owner, HMENU menu, POINT screen, UINT align) {
  // Without the owner in the foreground, a click outside the menu might not close it.
  SetForegroundWindow(owner);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND, and 0 when
  // the menu is cancelled. The call blocks in the menu's own loop.
  const int command = static_cast<int>(TrackPopupMenu(menu, align | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                      screen.x, screen.y, 0, owner, nullptr));
  // The menu was made for this one showing, so it is destroyed here and callers must not use the
  // handle again.
  DestroyMenu(menu);
  // An empty message after the menu gets the owner's queue moving, the usual companion of the
  // SetForegroundWindow call above.
  PostMessageW(owner, WM_NULL, 0, 0);
  return command;
}

void ShowAppMenu(AppShellWin& shell) {
  // Checked before the menu is created, so nothing has to be released on this path.
  if (!shell.hwnd_ || (pavix::g_closing_query && pavix::g_closing_query())) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kAppMenuNewTab, L"New tab\tCtrl+T");
  AppendMenuW(menu, MF_STRING, kAppMenuNewWindow, L"New window\tCtrl+N");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kAppMenuExtensions, L"Extensions");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kAppMenuExit, L"Exit");
  const RECT& part = shell.PartRect(pavix::shell::kPartAppMenu);
  // The menu's top-right corner is put at the button's bottom-right corner, so it hangs below the
  // button and extends to the left.
  POINT corner{part.right, part.bottom};
  ClientToScreen(shell.hwnd_, &corner);
  const int command = TrackMenu(shell.hwnd_, menu, corner, TPM_RIGHTALIGN | TPM_TOPALIGN);
  if (command != 0) shell.OnAppMenuCommand(command);
}

// A click on a fixed part of the chrome.
void ClickPart(AppShellWin& shell, ChromePart part) {
  HWND window = shell.hwnd_;
  switch (part) {
    case pavix::shell::kPartBack:
      // The part is hit and highlighted even when disabled, so the enabled flag has to be checked
      // here.
      if (shell.navigation_state_.back_enabled && shell.go_back_requested) shell.go_back_requested();
      break;
    case pavix::shell::kPartForward:
      if (shell.navigation_state_.forward_enabled && shell.go_forward_requested) {
        shell.go_forward_requested();
      }
      break;
    case pavix::shell::kPartReload:
      if (shell.reload_requested) shell.reload_requested();
      break;
    case pavix::shell::kPartExtensions:
      if (shell.extensions_requested) shell.extensions_requested();
      break;
    case pavix::shell::kPartAppMenu:
      ShowAppMenu(shell);
      break;
    case pavix::shell::kPartVoice:
      if (shell.voice_requested) shell.voice_requested();
      break;
    case pavix::shell::kPartPanelToggle:
      // With a slot installed, the shell passes on the wanted state and leaves the change to the
      // receiver. Without one it changes the panel itself.
      if (shell.panel_visibility_requested) {
        shell.panel_visibility_requested(!shell.panel_visible_);
      } else {
        shell.SetPanelVisible(!shell.panel_visible_, true);
      }
      break;
    case pavix::shell::kPartProfile:
      // The account slot is a fallback for when ShowProfileMenu answers false.
      if (!shell.ShowProfileMenu() && shell.account_requested) shell.account_requested();
      break;
    case pavix::shell::kPartNewTab:
      if (shell.new_tab_requested) shell.new_tab_requested();
      break;
    case pavix::shell::kPartMinimize:
      if (window) ShowWindow(window, SW_MINIMIZE);
      break;
    case pavix::shell::kPartMaximize:
      if (window) ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case pavix::shell::kPartClose:
      // Posted, not sent, so closing starts after the mouse message in progress has been finished.
      if (window) PostMessageW(window, WM_CLOSE, 0, 0);
      break;
    default:  // microphone, link and chevron have no action
      break;
  }
}

// Fixed parts are looked up before tabs, so they win if the two overlap. On a tab, the close box
// decides between closing and activating.
void Click(AppShellWin& shell, POINT point) {
  const ChromePart part = shell.FixedPartAt(point);
  if (part != pavix::shell::kPartNone) {
    ClickPart(shell, part);
    return;
  }
  bool on_close = false;
  const int tab = shell.TabAt(point, &on_close);
  if (tab == 0) return;
  if (on_close) {
    if (shell.close_tab_requested) shell.close_tab_requested(tab);
  } else if (shell.activate_tab_requested) {
    shell.activate_tab_requested(tab);
  }
}

// Position of the tab in tab_order_, or -1 when it is not there. Callers have to handle -1 before
// using it as an index.
int StripIndexOf(const AppShellWin& shell, int tab) {
  for (size_t i = 0; i < shell.tab_order_.size(); ++i) {
    if (shell.tab_order_[i] == tab) return static_cast<int>(i);
  }
  return -1;
}

// Takes any index and rejects those outside the strip, so the shortcuts can pass on what they
// computed. True means that the slot ran and the key is used up.
bool ActivateStripIndex(AppShellWin& shell, int index) {
  if (index < 0 || index >= static_cast<int>(shell.tab_order_.size()) || !shell.activate_tab_requested) {
    return false;
  }
  shell.activate_tab_requested(shell.tab_order_[static_cast<size_t>(index)]);
  return true;
}

}  // namespace

// Returns true when a slot ran, and OnKeyDown then stops there. Held keys are ignored, so one long
// Ctrl+W closes one tab; Alt is excluded as well, which also covers AltGr, reported by Windows as
// Ctrl with Alt.
bool AppShellWin::HandleTabShortcut(WPARAM virtual_key, LPARAM key_data) {
  if (IsAutoRepeat(key_data) || !KeyDown(VK_CONTROL) || KeyDown(VK_MENU)) return false;
  const bool shift = KeyDown(VK_SHIFT);
  const int count = static_cast<int>(tab_order_.size());
  if (virtual_key == VK_TAB) {
    if (floating_presentation_ || count == 0 || !activate_tab_requested) return false;
    // An active tab missing from the strip counts as index 0, so Ctrl+Tab still has a starting
    // point.
    const int current = std::max(0, StripIndexOf(*this, active_tab_));
    // Going back adds count - 1 instead of subtracting 1, so the remainder is not negative: with
    // three tabs, index 0 goes to (0 + 2) % 3 = 2.
    const int next = (current + (shift ? count - 1 : 1)) % count;
    return ActivateStripIndex(*this, next);
  }
  if (shift) return false;
  // Stands before the floating check on purpose of order: a floating window still closes its tab
  // with Ctrl+W, while the shortcuts below are off there.
  if (virtual_key == 'W') {
    if (active_tab_ > 0 && close_tab_requested) {
      close_tab_requested(active_tab_);
      return true;
    }
    return false;
  }
  if (floating_presentation_) return false;
  if (virtual_key == 'T') {
    if (!new_tab_requested) return false;
    new_tab_requested();
    return true;
  }
  // '1' to '8' give the indexes 0 to 7. One beyond the last tab is refused by ActivateStripIndex,
  // and the key stays unhandled.
  if (virtual_key >= '1' && virtual_key <= '8') {
    return ActivateStripIndex(*this, static_cast<int>(virtual_key - '1'));
  }
  // 9 means the last tab, whatever the count. With no tabs the index is -1 and is refused.
  if (virtual_key == '9') return ActivateStripIndex(*this, count - 1);
  return false;
}

LRESULT AppShellWin::OnNcHitTest(HWND window, WPARAM /*wparam*/, LPARAM lparam) {
  POINT point = ClientPoint(lparam);  // screen coordinates here
  ScreenToClient(window, &point);
  RECT client{};
  GetClientRect(window, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  const int x = point.x;
  const int y = point.y;
  // A maximized window has no resize borders, so its outermost pixels go to the parts, such as the
  // close part in the corner.
  if (!IsZoomed(window)) {
    // Each band is 8 pixels wide: 0 to 7 on the left and, for a width of 1000, 992 to 999 on the
    // right. Corners are tested before edges because a corner point lies in two bands.
    const bool left = x <= 7;
    const bool right = x >= w - 8;
    const bool top = y <= 7;
    const bool bottom = y >= h - 8;
    if (left && top) return HTTOPLEFT;
    if (right && top) return HTTOPRIGHT;
    if (left && bottom) return HTBOTTOMLEFT;
    if (right && bottom) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  // These areas must be client area for the window to get ordinary mouse messages there. What is
  // left of the top band becomes caption, by which Windows moves the window.
  if (FixedPartAt(point) != pavix::shell::kPartNone || TabAt(point, nullptr) != 0 ||
      PtInRect(&omnibox_rect_, point)) {
    return HTCLIENT;
  }
  const int caption_height =
      floating_presentation_ ? pavix::shell::kFloatingBandHeight : pavix::shell::kTabRowHeight;
  return y < caption_height ? HTCAPTION : HTCLIENT;
}

LRESULT AppShellWin::OnMouseMove(HWND window, WPARAM wparam, LPARAM lparam) {
  const POINT point = ClientPoint(lparam);
  if (!tracking_mouse_) {
    // Windows sends one leave message per request, so the flag records that a request is pending
    // and a new one is made after the pointer has left.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
    if (TrackMouseEvent(&track)) tracking_mouse_ = true;
  }
  bool on_close = false;
  const int tab = TabAt(point, &on_close);
  const ChromePart part = FixedPartAt(point);
  // Moves arrive often, so the chrome is redrawn only when one of the three hover values changes.
  if (tab != hover_tab_ || on_close != hover_close_ || part != hover_part_) {
    hover_tab_ = tab;
    hover_close_ = on_close;
    hover_part_ = part;
    InvalidateChrome();
  }

  if (drag_tab_ == 0) return 0;
  if (!dragging_) {
    // A move the system reports without the button held (one it makes when windows change under the
    // pointer) starts no drag: only the pointer carried with the button down does.
    if ((wparam & MK_LBUTTON) == 0) return 0;
    // The drag starts as soon as either axis reaches its distance. After that dragging_ stays set,
    // so moving back to the start does not turn it into a click again.
    if (std::abs(point.x - drag_start_x_) < GetSystemMetrics(SM_CXDRAG) &&
        std::abs(point.y - drag_start_y_) < GetSystemMetrics(SM_CYDRAG)) {
      return 0;
    }
    dragging_ = true;
  }
  // Picks the tab whose centre is nearest in x. The height is ignored, so the index keeps
  // following the pointer below the strip as well.
  int best = -1;
  long best_distance = 0;
  for (size_t i = 0; i < tab_order_.size(); ++i) {
    auto it = tab_controls_.find(tab_order_[i]);
    if (it == tab_controls_.end() || RectEmpty(it->second.tab_rect)) continue;
    const long centre = (it->second.tab_rect.left + it->second.tab_rect.right) / 2;
    const long distance = std::labs(point.x - centre);
    // Strictly smaller, so at equal distance the earlier tab stays: centres 150 and 250 with the
    // pointer at 200 give the first.
    if (best < 0 || distance < best_distance) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
  }
  // When no tab has a usable rectangle, the earlier index is kept.
  if (best >= 0) drop_index_ = best;
  return 0;
}

LRESULT AppShellWin::OnLButtonDown(HWND window, WPARAM wparam, LPARAM lparam) {
  // Runs before the hit test, so it reports presses on parts and empty areas too.
  if (window_pointer_pressed) window_pointer_pressed(this);
  const POINT point = ClientPoint(lparam);
  bool on_close = false;
  const int tab = TabAt(point, &on_close);
  // Arms no drag here, so drag_tab_ stays 0 and the release is treated as a click at its own
  // point.
  if (tab == 0 || on_close) return DefWindowProcW(window, WM_LBUTTONDOWN, wparam, lparam);
  const int index = StripIndexOf(*this, tab);
  if (index >= 0) {
    drag_tab_ = tab;
    drop_index_ = index;
    drag_start_x_ = point.x;
    drag_start_y_ = point.y;
    dragging_ = false;
  }
  // With the capture, moves and the release still arrive here when the pointer has left the
  // window.
  SetCapture(window);
  return 0;
}

LRESULT AppShellWin::OnLButtonUp(HWND /*window*/, WPARAM /*wparam*/, LPARAM lparam) {
  const POINT point = ClientPoint(lparam);
  if (drag_tab_ == 0) {
    Click(*this, point);
    return 0;
  }
  // Copied because ClearDrag resets the fields before they are used below.
  const int tab = drag_tab_;
  const int drop_index = drop_index_;
  const bool dragged = dragging_;
  POINT screen = point;
  const bool converted = hwnd_ && ClientToScreen(hwnd_, &screen);
  // Must come before ReleaseCapture and the slots: releasing sends WM_CAPTURECHANGED to this
  // window, and a slot may enter the shell again. Both then find no drag.
  ClearDrag(*this);
  if (!dragged) {
    ReleaseCapture();
    Click(*this, point);
    return 0;
  }
  if (drop_index >= 0 && converted && move_tab_requested) {
    move_tab_requested(this, tab, drop_index, screen.x, screen.y);
  }
  ReleaseCapture();
  return 0;
}

LRESULT AppShellWin::OnLButtonDoubleClick(HWND window, WPARAM /*wparam*/, LPARAM lparam) {
  const POINT point = ClientPoint(lparam);
  // 42 is the last pixel row of the tab strip, the same limit as in GetTabDropTargetAtScreenPoint.
  if (point.y > 42 || FixedPartAt(point) != pavix::shell::kPartNone || TabAt(point, nullptr) != 0) {
    return 0;
  }
  ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
  return 0;
}

LRESULT AppShellWin::OnCaptureChanged(HWND /*window*/, WPARAM /*wparam*/, LPARAM /*lparam*/) {
  // Also reached through the shell's own ReleaseCapture calls. The drag is already cleared by
  // then, so this acts when the capture is lost in some other way.
  if (drag_tab_ != 0) ClearDrag(*this);
  return 0;
}

// The message gives a screen point, while the tabs are found by client point, so both forms are
// kept: one for the hit test, one to place the menu.
LRESULT AppShellWin::OnContextMenu(HWND window, WPARAM /*wparam*/, LPARAM lparam) {
  POINT screen = ClientPoint(lparam);
  POINT point = screen;
  // Windows sends (-1, -1) when the menu is asked for from the keyboard. The centre of the active
  // tab is used instead.
  if (screen.x == -1 && screen.y == -1) {
    auto active = tab_controls_.find(active_tab_);
    if (active == tab_controls_.end()) return 0;
    const RECT& r = active->second.tab_rect;
    point = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    screen = point;
    ClientToScreen(window, &screen);
  } else {
    ScreenToClient(window, &point);
  }
  const int tab = TabAt(point, nullptr);
  auto it = tab_controls_.find(tab);
  if (tab == 0 || it == tab_controls_.end()) return 0;
  const TabControls record = it->second;  // the menu's loop may change the strip

  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  AppendMenuW(menu, MF_STRING, kTabMenuPin, record.pinned ? L"Unpin tab" : L"Pin tab");
  AppendMenuW(menu, MF_STRING, kTabMenuMute, record.muted ? L"Unmute site" : L"Mute site");
  AppendMenuW(menu, MF_STRING, kTabMenuDuplicate, L"Duplicate tab");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTabMenuNewGroup, L"Add tab to new group");
  // A group id of 0 means the tab is in no group, so the two entries for an existing group are
  // left out.
  if (record.group_id != 0) {
    AppendMenuW(menu, MF_STRING, kTabMenuToggleGroup,
                record.group_collapsed ? L"Expand group" : L"Collapse group");
    AppendMenuW(menu, MF_STRING, kTabMenuRemoveGroup, L"Remove from group");
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTabMenuClose, L"Close tab");

  // The choice acts on the tab and the states the menu showed: pin and mute ask for the opposite
  // of the copied values, even if the tab changed meanwhile.
  switch (TrackMenu(window, menu, screen, TPM_LEFTALIGN | TPM_TOPALIGN)) {
    case kTabMenuPin:
      if (pin_tab_requested) pin_tab_requested(tab, !record.pinned);
      break;
    case kTabMenuMute:
      if (mute_tab_requested) mute_tab_requested(tab, !record.muted);
      break;
    case kTabMenuDuplicate:
      if (duplicate_tab_requested) duplicate_tab_requested(tab);
      break;
    case kTabMenuClose:
      if (close_tab_requested) close_tab_requested(tab);
      break;
    case kTabMenuNewGroup:
      if (create_tab_group_requested) create_tab_group_requested(tab);
      break;
    case kTabMenuRemoveGroup:
      if (remove_tab_group_requested) remove_tab_group_requested(tab);
      break;
    case kTabMenuToggleGroup:
      if (toggle_tab_group_requested) toggle_tab_group_requested(tab);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT AppShellWin::OnKeyDown(HWND window, WPARAM wparam, LPARAM lparam) {
  // Comes first so that Escape ends an armed drag. The release that follows finds no drag and
  // counts as a plain click.
  if (wparam == VK_ESCAPE && drag_tab_ != 0) {
    ClearDrag(*this);
    ReleaseCapture();
    return 0;
  }
  if (HandleTabShortcut(wparam, lparam)) return 0;
  // A held key must not open the profile menu again and again, so repeats go straight to default
  // processing.
  if (IsAutoRepeat(lparam)) return DefWindowProcW(window, WM_KEYDOWN, wparam, lparam);
  // The menu call runs only if the key matches, and when it answers false the key still gets
  // default processing.
  if (pavix::profile_menu::IsWindowsShortcut(static_cast<int>(wparam), true, KeyDown(VK_CONTROL),
                                             KeyDown(VK_SHIFT), KeyDown(VK_MENU), false) &&
      ShowProfileMenuFromShortcut(window)) {
    return 0;
  }
  return DefWindowProcW(window, WM_KEYDOWN, wparam, lparam);
}

// Serves both the popup menu and WM_COMMAND. False means an empty slot or an unknown id, so the
// command was not used.
bool AppShellWin::OnAppMenuCommand(int command) {
  switch (command) {
    case kAppMenuNewTab:
      if (!new_tab_requested) return false;
      new_tab_requested();
      return true;
    case kAppMenuNewWindow:
      if (!new_window_requested) return false;
      new_window_requested(this);
      return true;
    case kAppMenuExtensions:
      if (!extensions_requested) return false;
      extensions_requested();
      return true;
    // Needs no slot of this window, so it reports the command as handled in all cases.
    case kAppMenuExit:
      pavix::shell::RunShutdownFallback();
      return true;
    default:
      return false;
  }
}

// Answers whether a tab dropped at this screen point would land in this strip, and before which
// tab. On false, *index is left untouched.
bool AppShellWin::GetTabDropTargetAtScreenPoint(int screen_x, int screen_y, int* index) const {
  if (!index || floating_presentation_ || !hwnd_ || !IsWindow(hwnd_) || !IsWindowVisible(hwnd_) ||
      IsIconic(hwnd_)) {
    return false;
  }
  const POINT screen{screen_x, screen_y};
  HWND found = WindowFromPoint(screen);
  // The topmost window at the point must be the shell or one of its children. If another window
  // covers the strip, the drop is not meant for this one.
  if (!found || GetAncestor(found, GA_ROOT) != hwnd_) return false;
  POINT point = screen;
  if (!ScreenToClient(hwnd_, &point) || point.y < 0 || point.y > 42) return false;
  if (tab_order_.empty()) {
    *index = 0;
    return true;
  }
  // Stays -1 if no tab has a usable rectangle, and last + 1 below then gives 0, the same answer as
  // for an empty strip.
  int last = -1;
  for (size_t i = 0; i < tab_order_.size(); ++i) {
    auto it = tab_controls_.find(tab_order_[i]);
    if (it == tab_controls_.end() || RectEmpty(it->second.tab_rect)) continue;
    last = static_cast<int>(i);
    // Gives an insertion place, not the nearest tab as during a drag. With centres 150 and 250, x
    // = 140 gives 0, x = 160 gives 1 and x = 260 gives 2.
    if (point.x < (it->second.tab_rect.left + it->second.tab_rect.right) / 2) {
      *index = last;
      return true;
    }
  }
  *index = last + 1;
  return true;
}
