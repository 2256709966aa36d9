// Window and layout of the browser shell.

#include <algorithm>

#include "app/app_shell_shutdown.h"
#include "app/app_shell_win.h"
#include "app/boss_key.h"

#include <commctrl.h>  // after windows.h

#include "include/base/cef_logging.h"
#include "platform/win_text.h"

namespace pavix::shell {

namespace {

// Right and bottom edges are exclusive, so neighbouring parts that share an edge never both match:
// x = 52 belongs to Forward (52 to 84), not Back (20 to 52). An empty rectangle contains no point,
// which makes a cleared part impossible to hit.
bool InRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

// Sets the client-pixel geometry that hit testing and Layout read afterwards. Controls on the left
// have fixed positions and those on the right are measured back from the width, so this must run
// again after each size change. Negative sizes are clamped to zero first.
void ShellChrome::LayoutChromeParts(int width, int height) {
  client_width_ = std::max(width, 0);
  client_height_ = std::max(height, 0);
  const int w = client_width_;
  // This function does not compute the new-tab rectangle, so it is saved here and put back after
  // the loop that clears every part in floating presentation.
  const RECT new_tab = part_rects_[kPartNewTab - 1];
  if (floating_presentation_) {
    for (RECT& r : part_rects_) r = RECT{};
    part_rects_[kPartNewTab - 1] = new_tab;
    toolbar_rect_ = RECT{};
    omnibox_rect_ = RECT{};
    security_icon_rect_ = RECT{};
    return;
  }
  // Part values are offset by one from the array index. Code that reads or writes part_rects_
  // directly has to apply the same offset.
  auto set = [this](ChromePart part, int l, int t, int r, int b) {
    part_rects_[part - 1] = RECT{l, t, r, b};
  };
  set(kPartBack, 20, 48, 52, 80);
  set(kPartForward, 52, 48, 84, 80);
  set(kPartReload, 84, 48, 116, 80);
  set(kPartMicrophone, 116, 48, 148, 80);
  set(kPartLink, w - 317, 48, w - 285, 80);
  set(kPartExtensions, w - 270, 48, w - 238, 80);
  set(kPartAppMenu, w - 228, 48, w - 196, 80);
  set(kPartVoice, w - 193, 48, w - 161, 80);
  set(kPartPanelToggle, w - 158, 48, w - 96, 80);
  set(kPartChevron, w - 92, 47, w - 58, 81);
  set(kPartProfile, w - 50, 49, w - 20, 79);
  set(kPartMinimize, w - 138, 0, w - 92, kTabRowHeight);
  set(kPartMaximize, w - 92, 0, w - 46, kTabRowHeight);
  set(kPartClose, w - 46, 0, w, kTabRowHeight);
  toolbar_rect_ = RECT{kContentMargin, kTabRowHeight, w - kContentMargin, kChromeBandHeight};
  // The right edge stops 4 pixels before the link part: at w = 1000 the omnibox ends at 679 and
  // the link starts at 683. Below w = 551 the lower bound of 230 takes over, which keeps the box
  // at least 40 pixels wide although it then runs under the controls to its right.
  omnibox_rect_ = RECT{190, 51, std::max(230, w - 321), 78};
  security_icon_rect_ = RECT{166, 53, 183, 76};
}

// Returns the first part in kOrder that contains the point, so the order settles overlaps. In a
// narrow window the right-anchored parts slide over the left ones: at w = 400 the link covers 83
// to 115 and Reload 84 to 116, so x = 90, y = 60 matches both and Reload wins. Tabs are not
// covered here.
ChromePart ShellChrome::FixedPartAt(POINT point) const {
  static constexpr ChromePart kOrder[] = {
      kPartClose, kPartMaximize, kPartMinimize, kPartNewTab, kPartBack,       kPartForward,
      kPartReload, kPartMicrophone, kPartLink, kPartExtensions, kPartAppMenu, kPartVoice,
      kPartPanelToggle, kPartChevron, kPartProfile,
  };
  for (ChromePart part : kOrder) {
    if (InRect(PartRect(part), point)) return part;
  }
  return kPartNone;
}

}  // namespace pavix::shell

namespace pavix {

namespace {
// One handler for the whole process, shared by all windows. It stays null until
// SetAppShellShutdownHandler is called.
void (*g_shutdown_handler)() = nullptr;
}  // namespace

void SetAppShellShutdownHandler(void (*handler)()) { g_shutdown_handler = handler; }

namespace shell {
// WM_CLOSE ends up here when the window has no close handler of its own. It does not destroy a
// window itself; without a process handler the request is only logged and the window stays open.
void RunShutdownFallback() {
  if (g_shutdown_handler) {
    g_shutdown_handler();
    return;
  }
  // Until the browser core installs its shutdown, the close button and Exit cannot end anything.
  LOG(WARNING) << "pavix: shutdown requested but no shutdown handler is installed";
}
}  // namespace shell

}  // namespace pavix

using pavix::shell::kChromeBandHeight;
using pavix::shell::kContentMargin;
using pavix::shell::kPanelWidth;
namespace colors = pavix::shell::colors;

namespace {

WNDCLASSW MakeClass(const wchar_t* name, UINT style, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // Win32 takes a system colour index plus one in place of a brush, so that index zero is not
  // confused with a null brush. The shell window answers WM_ERASEBKGND itself, so this background
  // shows only in the host windows.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = name;
  return wc;
}

// For a child window the menu argument of CreateWindowExW carries the control id. The same id
// comes back in WM_COMMAND and WM_DRAWITEM, where HandleMessage matches it.
HMENU ControlId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// A non-null handle is not enough, because child windows are destroyed along with their parent
// while a stored handle keeps its value.
bool IsLiveWindow(HWND window) { return window != nullptr && IsWindow(window); }

}  // namespace

// CS_DBLCLKS is required for WM_LBUTTONDBLCLK to arrive at all. The two redraw styles invalidate
// the whole client area when its width or height changes.
WNDCLASSW AppShellWin::kWndClass =
    MakeClass(AppShellWin::kClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, &AppShellWin::ShellWndProc);
WNDCLASSW AppShellWin::kHostWndClass =
    MakeClass(AppShellWin::kHostClassName, 0, &AppShellWin::BrowserHostWndProc);

// The shell is returned even when its window could not be created. In that state hwnd_ is null,
// the native views are null and the main size reads as 1 by 1.
AppShell* AppShell::Create(int width, int height, bool /*flag*/) {
  auto* shell = new AppShellWin();
  shell->CreateNativeWindow(width, height);
  return shell;
}

// Holds pointers without owning them: the constructor adds an entry and the destructor removes it.
// The set is built on first use, so it does not depend on the order of static initialisation.
std::set<AppShellWin*>& AppShellWin::Instances() {
  static std::set<AppShellWin*> instances;
  return instances;
}

AppShellWin::AppShellWin() { Instances().insert(this); }

// Works whether or not CloseNativeWindow ran before. The order matters: the control procedures are
// restored while the controls still exist, then the windows go, and the drawing objects go last.
AppShellWin::~AppShellWin() {
  Instances().erase(this);
  // The flag is set only at the end of a successful CreateNativeWindow, so a shell whose window
  // failed to open does not release a shortcut it never retained.
  if (hotkey_retained_) {
    ReleaseHotkey();
    hotkey_retained_ = false;
  }
  DestroyAccessibility();
  // The replaced procedure finds this object through the control's user data. Putting the original
  // back first keeps the messages sent during destruction away from an object that is being torn
  // down.
  if (IsLiveWindow(omnibox_) && omnibox_default_proc_) {
    SetWindowLongPtrW(omnibox_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(omnibox_default_proc_));
  }
  if (IsLiveWindow(profile_button_) && profile_button_default_proc_) {
    SetWindowLongPtrW(profile_button_, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(profile_button_default_proc_));
  }
  if (IsLiveWindow(tooltip_)) DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  if (IsLiveWindow(hwnd_)) {
    closing_ = true;
    HWND window = hwnd_;
    // DestroyWindow sends messages to HandleMessage before it returns. With hwnd_ already null,
    // helpers such as InvalidateChrome return early instead of working on a dying window.
    hwnd_ = nullptr;
    DestroyWindow(window);
  }
  // Controls do not own the font they were given, and the brush is handed out in the WM_CTLCOLOR
  // replies, so these are deleted only after the windows that use them are gone.
  if (font_) DeleteObject(font_);
  if (font_medium_) DeleteObject(font_medium_);
  if (background_brush_) DeleteObject(background_brush_);
}

// Builds the top-level window, then its children, fonts, control hooks and accessibility, and lays
// everything out before retaining the shortcut. If the top-level window fails, nothing after it is
// created and hwnd_ stays null. Width and height are those of the whole window.
void AppShellWin::CreateNativeWindow(int width, int height) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClassW(&kWndClass);      // a second registration fails harmlessly
  RegisterClassW(&kHostWndClass);

  // The last argument hands this object to WM_NCCREATE, so HandleMessage already runs during this
  // call, while hwnd_ and the child handles are still null.
  HWND window = CreateWindowExW(0, kClassName, L"Pavix", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr,
                                instance, this);
  if (!window) {
    LOG(WARNING) << "pavix: the browser window could not be created (win32=" << GetLastError() << ")";
    return;
  }
  hwnd_ = window;

  const DWORD host_style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  // The children start at 1 by 1 pixel because Layout gives them their real place at the end of
  // this method.
  main_host_ = CreateWindowExW(0, kHostClassName, L"main", host_style, 0, 0, 1, 1, hwnd_, nullptr,
                               instance, nullptr);
  // The panel host stays hidden until the panel is shown, so nothing of it covers the margin.
  panel_host_ = CreateWindowExW(0, kHostClassName, L"panel", host_style & ~WS_VISIBLE, 0, 0, 1, 1, hwnd_, nullptr,
                                instance, nullptr);
  omnibox_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0,
                             0, 1, 1, hwnd_, ControlId(kOmniboxId), instance, nullptr);
  // The list is drawn by its parent through WM_DRAWITEM but still keeps its strings. LBS_NOTIFY
  // makes it report selections as WM_COMMAND, and LBS_NOINTEGRALHEIGHT stops it from rounding its
  // height down to whole rows.
  suggestion_list_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"LISTBOX", L"",
      WS_CHILD | WS_CLIPSIBLINGS | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
          LBS_OWNERDRAWFIXED,
      0, 0, 1, 1, hwnd_, ControlId(kSuggestionListId), instance, nullptr);
  profile_button_ =
      CreateWindowExW(0, L"BUTTON", L"Profile", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_FLAT | BS_OWNERDRAW,
                      0, 0, 1, 1, hwnd_, ControlId(kProfileButtonId), instance, nullptr);

  font_ = pavix::shell::CreateChromeFont(FW_NORMAL);
  font_medium_ = pavix::shell::CreateChromeFont(FW_MEDIUM);
  background_brush_ = CreateSolidBrush(colors::kSurface);
  if (omnibox_) SendMessageW(omnibox_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (suggestion_list_) SendMessageW(suggestion_list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  if (omnibox_) {
    SendMessageW(omnibox_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(2, 2));
    // TRUE keeps the hint visible while the empty box has the focus.
    SendMessageW(omnibox_, EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(L"Search or enter address"));
    // The object pointer is stored before the procedure is swapped, so it is in place for the
    // first message the new procedure receives. The old procedure is kept for the destructor to
    // restore.
    SetWindowLongPtrW(omnibox_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    omnibox_default_proc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(omnibox_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OmniboxWndProc)));
  }
  if (profile_button_) {
    SetWindowLongPtrW(profile_button_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    profile_button_default_proc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        profile_button_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProfileButtonWndProc)));
  }
  if (suggestion_list_) ShowWindow(suggestion_list_, SW_HIDE);

  CreateAccessibility();

  // Size messages sent while the window was being created came before the children existed, so
  // they have to be placed explicitly once.
  RECT client{};
  GetClientRect(hwnd_, &client);
  Layout(client.right - client.left, client.bottom - client.top);

  RetainHotkey();
  hotkey_retained_ = true;
}

// The common controls load with the first tooltip, after the window shows: their start-up registers
// every control class, which the first frame does not need.
void AppShellWin::CreateTooltip() {
  // Repeated calls keep the existing tooltip, and a call before the window exists or after it is
  // closed does nothing.
  if (tooltip_ || !hwnd_) return;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
  if (tooltip_) {
    SetWindowPos(tooltip_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    TOOLINFOW tool{};
    // The common controls reject a structure size they do not know. This size leaves out the last
    // field, which older versions of the control lack. Layout passes the same size.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // The tooltip hooks the window to see mouse messages itself, so HandleMessage need not relay
    // them. The window and uId together identify the tool, and Layout uses the same pair to move
    // it.
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = kSecurityToolId;
    tool.rect = security_icon_rect_;
    tool.lpszText = const_cast<wchar_t*>(pavix::shell::SecurityTooltipText(security_indicator_));
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Setting a maximum width also turns on line wrapping; without it the text would stay on one
    // line.
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 320);
  }
}

void* AppShellWin::NativeContentView() { return hwnd_; }
void* AppShellWin::NativeMainView() { return hwnd_ ? main_host_ : nullptr; }
void* AppShellWin::NativePanelView() { return hwnd_ ? panel_host_ : nullptr; }

// Never returns less than 1, even with no window or with the host squeezed to nothing, so the
// result can be used directly as a browser size. MainHeight follows the same rule.
int AppShellWin::MainWidth() const {
  RECT r{};
  if (!hwnd_ || !main_host_ || !GetClientRect(main_host_, &r)) return 1;
  return std::max<int>(1, r.right - r.left);
}

int AppShellWin::MainHeight() const {
  RECT r{};
  if (!hwnd_ || !main_host_ || !GetClientRect(main_host_, &r)) return 1;
  return std::max<int>(1, r.bottom - r.top);
}

// This is the nominal width, reported whether or not the panel is shown. Layout gives the panel
// less when the content area is narrower.
int AppShellWin::PanelWidth() const { return kPanelWidth; }

// The state is recorded even without a window. Layout then splits the content area between the two
// hosts again. Showing the panel does not activate it, so the keyboard focus stays where it was.
void AppShellWin::SetPanelVisible(bool visible, bool /*animate*/) {
  panel_visible_ = visible;
  if (!hwnd_) return;
  if (panel_host_) ShowWindow(panel_host_, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
  RECT client{};
  GetClientRect(hwnd_, &client);
  Layout(client.right - client.left, client.bottom - client.top);
  InvalidateChrome();
}

void AppShellWin::SetPanelVisibilityHandler(PanelVisibilityHandler handler) {
  panel_visibility_requested = handler;
}

// Each call replaces all three handlers. Null is allowed for the first two: activation is then not
// reported, and a close request goes to RunShutdownFallback.
void AppShellWin::SetWindowHandlers(WindowHandler activated, WindowHandler close_requested,
                                    WindowHandler new_window) {
  window_activated = activated;
  window_close_requested = close_requested;
  new_window_requested = new_window;
}

// The handler is called when the user finishes moving or sizing the window, and only in floating
// presentation.
void AppShellWin::SetWindowGeometryChangedHandler(WindowHandler handler) {
  window_geometry_changed = handler;
}

void AppShellWin::SetWindowPointerPressHandler(WindowHandler handler) {
  window_pointer_pressed = handler;
}

void AppShellWin::SetOmniboxHandler(OmniboxSubmitHandler handler) { omnibox_submitted = handler; }

void AppShellWin::SetOmniboxSuggestionHandlers(SuggestionProvider provider,
                                               SuggestionAcceptedHandler accepted) {
  suggestion_provider = provider;
  suggestion_accepted = accepted;
}

void AppShellWin::SetTabHandlers(Handler new_tab, TabHandler activate, TabHandler close) {
  new_tab_requested = new_tab;
  activate_tab_requested = activate;
  close_tab_requested = close;
}

void AppShellWin::SetTabContextHandlers(TabFlagHandler pin, TabFlagHandler mute,
                                        TabHandler duplicate) {
  pin_tab_requested = pin;
  mute_tab_requested = mute;
  duplicate_tab_requested = duplicate;
}

void AppShellWin::SetTabMoveHandler(TabMoveHandler handler) { move_tab_requested = handler; }

void AppShellWin::SetTabGroupHandlers(TabHandler create, TabHandler remove, TabHandler toggle) {
  create_tab_group_requested = create;
  remove_tab_group_requested = remove;
  toggle_tab_group_requested = toggle;
}

void AppShellWin::SetNavigationHandlers(Handler back, Handler forward, Handler reload) {
  go_back_requested = back;
  go_forward_requested = forward;
  reload_requested = reload;
}

void AppShellWin::SetToolbarActionHandlers(Handler summarize, Handler voice) {
  summarize_requested = summarize;
  voice_requested = voice;
}

void AppShellWin::SetAccountActionHandler(Handler handler) { account_requested = handler; }

void AppShellWin::SetProfileMenuHandlers(ProfileMenuProfilesProvider profiles, ProfileMenuActionHandler action) {
  profile_menu_profiles = profiles;
  profile_menu_action_requested = action;
}

void AppShellWin::SetExtensionsActionHandler(Handler handler) { extensions_requested = handler; }

// Closes the window but leaves the object alive. A second call returns false. Setting closing_
// makes any further WM_CLOSE do nothing, and the child handles are cleared when WM_NCDESTROY
// arrives during DestroyWindow.
bool AppShellWin::CloseNativeWindow() {
  if (!hwnd_) return false;
  closing_ = true;
  HWND window = hwnd_;
  hwnd_ = nullptr;
  // Its handles would name nothing (or, later, another window) once the window is gone.
  DestroyAccessibility();
  return DestroyWindow(window) != FALSE;
}

void AppShellWin::SetMainBrowserVisible(void* browser_window, bool visible) {
  if (!browser_window) return;
  ShowWindow(static_cast<HWND>(browser_window), visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// Moves an existing browser window into the main host and fills the host with it. Returns false if
// either window is gone or the move did not take effect.
bool AppShellWin::SetMainBrowserParent(void* browser_window) {
  HWND browser = static_cast<HWND>(browser_window);
  if (!IsLiveWindow(browser) || !IsLiveWindow(main_host_)) return false;
  // SetParent returns the previous parent, which can be null on success. Clearing the error first
  // keeps an older error code from being read as a failure.
  SetLastError(ERROR_SUCCESS);
  // A null result means failure only when the system also reports an error.
  if (!SetParent(browser, main_host_) && GetLastError() != ERROR_SUCCESS) return false;
  // A child cannot also be a popup; a popup style would keep the window owned rather than parented.
  const LONG_PTR style = GetWindowLongPtrW(browser, GWL_STYLE);
  SetWindowLongPtrW(browser, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD);
  // The host resizes its children only on its own WM_SIZE, so a newly added browser must be fitted
  // here or it would keep its old size until the next resize.
  RECT r{};
  GetClientRect(main_host_, &r);
  MoveWindow(browser, 0, 0, std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top),
             TRUE);
  return GetAncestor(browser, GA_PARENT) == main_host_;
}

void AppShellWin::DestroyMainBrowserView(void* browser_window) {
  if (browser_window) DestroyWindow(static_cast<HWND>(browser_window));
}

// Places everything for a given client size. The chrome rectangles come first because the omnibox,
// the profile button and the tooltip area are read from them.
void AppShellWin::Layout(int width, int height) {
  LayoutChromeParts(width, height);
  if (!floating_presentation_ && omnibox_) {
    // Position and height repeat omnibox_rect_, which spans 190, 51 to a bottom of 78, hence 27. A
    // change to one needs the same change in the other.
    MoveWindow(omnibox_, 190, 51, omnibox_rect_.right - 190, 27, TRUE);
  }
  LayoutTabs();

  const int w = client_width_;
  const int h = client_height_;
  RECT content = floating_presentation_
                     ? RECT{0, 0, w, h}
                     : RECT{kContentMargin, kChromeBandHeight,
                            kContentMargin + std::max(0, w - 2 * kContentMargin),
                            kChromeBandHeight + std::max(0, h - kChromeBandHeight - kContentMargin)};
  const int content_width = content.right - content.left;
  const int content_height = content.bottom - content.top;
  // The panel never gets more than the content width. When the content is narrower than
  // kPanelWidth, a visible panel takes all of it and the main host shrinks to zero.
  const int panel = std::min(content_width, kPanelWidth);
  const int main_width = std::max(0, panel_visible_ ? content_width - panel : content_width);
  if (main_host_) {
    MoveWindow(main_host_, content.left, content.top, main_width, content_height, TRUE);
  }
  if (panel_host_) {
    if (panel_visible_) {
      MoveWindow(panel_host_, content.left + main_width, content.top, panel, content_height, TRUE);
    } else {
      // A hidden panel is parked just right of the content area at its full nominal width, so its
      // page is not squeezed while out of sight.
      ShowWindow(panel_host_, SW_HIDE);
      MoveWindow(panel_host_, content.left + content_width, content.top, kPanelWidth, content_height,
                 TRUE);
    }
  }
  if (profile_button_) {
    // In floating presentation this rectangle is empty, which shrinks the button to nothing
    // without hiding it.
    const RECT& r = PartRect(pavix::shell::kPartProfile);
    MoveWindow(profile_button_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  if (!suggestions_.empty()) PlaceSuggestionList();
  if (tooltip_ && hwnd_) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = hwnd_;
    tool.uId = kSecurityToolId;
    // The tooltip keeps its own copy of the area, so it must be told about each change. In
    // floating presentation the area is empty and the tip cannot appear.
    tool.rect = security_icon_rect_;
    SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// Repaints only the band above the content, without erasing it first. Floating presentation gives
// the whole client area to the content, so there is no band to repaint.
void AppShellWin::InvalidateChrome() {
  if (!hwnd_ || floating_presentation_) return;
  const RECT band{0, 0, client_width_, kChromeBandHeight};
  InvalidateRect(hwnd_, &band, FALSE);
}

// Takes a rectangle in client coordinates and tests only its centre: for 20, 48, 52, 80 that is
// the point 36, 64. The answer is false if another window, including a child of this one, is on
// top at that point.
bool AppShellWin::IsRectHitTestable(const RECT& rect) const {
  if (!hwnd_ || !IsWindowVisible(hwnd_) || IsIconic(hwnd_)) return false;
  if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
  POINT center{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  if (!ClientToScreen(hwnd_, &center)) return false;
  return WindowFromPoint(center) == hwnd_;
}

// Sets only the smallest size the user can drag to; the maximum values stay as the system filled
// them in. Landscape and portrait floating windows have different limits.
void AppShellWin::OnGetMinMaxInfo(MINMAXINFO* info) const {
  if (!floating_presentation_) {
    info->ptMinTrackSize = POINT{720, 480};
  } else if (floating_landscape_) {
    info->ptMinTrackSize = POINT{600, 326};
  } else {
    info->ptMinTrackSize = POINT{312, 650};
  }
}

// WM_NCCREATE stores the object pointer in the window. Messages that come before it, or after
// WM_NCDESTROY has cleared the pointer, get default handling.
LRESULT CALLBACK AppShellWin::ShellWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<AppShellWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  return self->HandleMessage(window, message, wparam, lparam);
}

LRESULT CALLBACK AppShellWin::BrowserHostWndProc(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == WM_SIZE) {
    const int width = LOWORD(lparam);
    const int height = HIWORD(lparam);
    // Hidden children are resized too, so a browser that is shown later already has the right
    // size.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      MoveWindow(child, 0, 0, width, height, TRUE);
    }
    return 0;
  }
  if (message == WM_SETFOCUS) {
    // The keyboard belongs to the page shown here, so its shortcuts work without a click into it.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (IsWindowVisible(child)) {
        SetFocus(child);
        return 0;
      }
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A case that returns has fully handled its message; one that breaks passes it on to
// DefWindowProcW at the end.
LRESULT AppShellWin::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // Minimising reports a size of 0 by 0, which Layout accepts because it clamps its widths and
      // heights. The region and the repaint follow because they come after the new geometry.
      Layout(LOWORD(lparam), HIWORD(lparam));
      UpdateFloatingRegion();
      InvalidateChrome();
      return 0;
    case WM_ACTIVATE:
      window_active_ = LOWORD(wparam) != WA_INACTIVE;
      if (window_active_ && window_activated) window_activated(this);
      InvalidateChrome();
      break;
    case WM_PAINT:
      Paint(window);
      return 0;
    // This never reaches the default handling, which would destroy the window at once. The handler
    // decides whether and when the window closes.
    case WM_CLOSE:
      if (!closing_) {
        if (window_close_requested) {
          window_close_requested(this);
        } else {
          pavix::shell::RunShutdownFallback();
        }
      }
      return 0;
    case WM_DESTROY:
      return 0;
    case WM_NCDESTROY:
      // Destroyed from outside (not through this object): forget the handles so nothing uses them.
      if (window == hwnd_) hwnd_ = nullptr;
      // The child windows are already destroyed by the time this message arrives, so their handles
      // are dropped together.
      main_host_ = panel_host_ = omnibox_ = suggestion_list_ = profile_button_ = nullptr;
      tooltip_ = nullptr;
      DestroyAccessibility();
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_ERASEBKGND:
      // Reports the background as erased so that the class brush is not painted before WM_PAINT,
      // which would flicker.
      return 1;
    case WM_ACTIVATEAPP:
      OnActivateApp(wparam != FALSE);
      return 0;
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_DRAWITEM:
      if (wparam == kProfileButtonId) {
        DrawProfileButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
      }
      if (wparam == kSuggestionListId) {
        DrawSuggestionRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
      }
      break;
    case WM_CONTEXTMENU:
      OnContextMenu(window, wparam, lparam);
      return 0;
    // Leaving the proposed rectangle unchanged makes the whole window client area, so the system
    // reserves no caption or border. A maximised window extends past the screen by its frame, so
    // it is inset: with a frame of 4 and padding of 4, a rectangle from -8, -8 to 1928, 1088
    // becomes 0, 0 to 1920, 1080.
    case WM_NCCALCSIZE:
      if (wparam == TRUE && IsZoomed(window)) {
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const int inset = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
        InflateRect(&params->rgrc[0], -inset, -inset);
      }
      return 0;
    case WM_NCHITTEST:
      return OnNcHitTest(window, wparam, lparam);
    case WM_NCLBUTTONDOWN:
      // Must be called before the default handling, which can stay in its own move or size loop
      // until the button is released.
      if (window_pointer_pressed) window_pointer_pressed(this);
      break;
    case WM_KEYDOWN:
      return OnKeyDown(window, wparam, lparam);
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      // A command the helper does not consume goes on to the checks below and then to the default
      // handling.
      if ((id == kOmniboxId || id == kSuggestionListId) && OnOmniboxCommand(id, code)) return 0;
      if (id >= 44001 && id <= 44004 && OnAppMenuCommand(id)) return 0;
      if (id == kProfileButtonId && code == BN_CLICKED) {
        ShowProfileMenu();
        return 0;
      }
      break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, colors::kSurface);
      SetTextColor(dc, colors::kText);
      // The control fills its background with this brush and draws text with the colour set above,
      // so the two must match. The brush stays owned by this object.
      return reinterpret_cast<LRESULT>(background_brush_);
    }
    case WM_MOUSEMOVE:
      OnMouseMove(window, wparam, lparam);
      return 0;
    case WM_LBUTTONDOWN:
      return OnLButtonDown(window, wparam, lparam);
    case WM_LBUTTONUP:
      OnLButtonUp(window, wparam, lparam);
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDoubleClick(window, wparam, lparam);
      return 0;
    case WM_SIZING:
      if (floating_presentation_) {
        OnSizing(wparam, reinterpret_cast<RECT*>(lparam));
        // TRUE tells the system that the drag rectangle has been handled here, so changes made to
        // it take effect.
        return TRUE;
      }
      break;
    case WM_CAPTURECHANGED:
      OnCaptureChanged(window, wparam, lparam);
      break;
    case WM_EXITSIZEMOVE:
      if (floating_presentation_ && window_geometry_changed) window_geometry_changed(this);
      return 0;
    case WM_MOUSELEAVE:
      // Mouse-leave tracking ends once this message is sent, so the flag is cleared to show that
      // it has to be requested again.
      tracking_mouse_ = false;
      hover_tab_ = 0;
      hover_close_ = false;
      hover_part_ = pavix::shell::kPartNone;
      InvalidateChrome();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Called once per created window; the destructor makes the matching release.
void AppShellWin::RetainHotkey() { pavix::boss_key::RetainGlobalShortcut(); }

void AppShellWin::ReleaseHotkey() { pavix::boss_key::ReleaseGlobalShortcut(); }
