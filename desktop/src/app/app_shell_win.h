/*
 * Declares one object with three roles: the AppShell that the application drives, the delegate
 * that answers UI Automation about tabs, and the chrome whose parts are laid out, painted and
 * hit-tested. Window messages come in through the static window procedures and HandleMessage,
 * while user actions go out through the handler slots near the end of the class. Both directions
 * share the same window handles and tab state. An object can be without a window, because creation
 * was refused or the window was closed, and its methods must still answer then.
 */
#pragma once

// The Win32 browser window behind AppShell. Private to the shell's *_win.cc files and their tests;
// each concern has its own source file: window and layout (app_shell_window_win.cc), tab strip
// (app_shell_tabs_win.cc), painting (app_shell_paint_win.cc), input (app_shell_input_win.cc), omnibox
// and menus (app_shell_omnibox_win.cc), presentation (app_shell_presentation_win.cc) and UI
// Automation (app_shell_accessibility_win.cc).

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/navigation_control_state.h"
#include "app/security_indicator.h"
#include "app/shell_chrome_win.h"
#include "app/tab_accessibility_win.h"

// Everything is public because the GUI tests read the handles and call message methods directly.
// Members those tests use but which aren't declared here, such as tab_controls_, tab_order_ and
// client_width_, come from the base classes. The object's address is its identity: Instances()
// holds it and window handlers receive it.
class AppShellWin : public AppShell,
                    public WinTabAccessibilityDelegate,
                    public pavix::shell::ShellChrome {
 public:
  using ChromePart = pavix::shell::ChromePart;
  using TabControls = pavix::shell::TabControls;

  static constexpr wchar_t kClassName[] = L"PavixShell";
  static constexpr wchar_t kHostClassName[] = L"PavixBrowserHost";
  // These ids tell the controls apart in WM_COMMAND and in tooltip requests, so they must stay
  // distinct; the GUI tests check the first three with GetDlgCtrlID.
  static constexpr int kOmniboxId = 1001;
  static constexpr int kProfileButtonId = 1002;
  static constexpr int kSuggestionListId = 1003;
  static constexpr int kSecurityToolId = 1004;

  // Static because a window class is registered once per module and name, and later windows are
  // created from the same registration.
  static WNDCLASSW kWndClass;
  static WNDCLASSW kHostWndClass;

  // Every live window object; lets one window's application activation reach all floating windows.
  static std::set<AppShellWin*>& Instances();

  AppShellWin();
  // The GUI test expects the tooltip to be destroyed before the main window, the object to leave
  // Instances(), and the hotkey to be given up with the last window.
  ~AppShellWin() override;
  // A copy would share the window handles and the brush with the original, and two destructors
  // would then release the same resources.
  AppShellWin(const AppShellWin&) = delete;
  AppShellWin& operator=(const AppShellWin&) = delete;

  // Creation steps 2 to 11; leaves the object without a window when the system refuses one.
  void CreateNativeWindow(int width, int height);

  // AppShell: window and layout.
  void* NativeContentView() override;
  void* NativeMainView() override;
  void* NativePanelView() override;
  // At least 1, even when the panel covers the whole content or there is no window, so callers
  // never get an empty size.
  int MainWidth() const override;
  int MainHeight() const override;
  // Stays 380 while the panel is hidden and after the window is gone, so it doesn't tell whether
  // the panel is shown.
  int PanelWidth() const override;
  void SetPanelVisible(bool visible, bool animate) override;
  void SetPanelVisibilityHandler(PanelVisibilityHandler handler) override;
  void SetWindowHandlers(WindowHandler activated, WindowHandler close_requested,
                         WindowHandler new_window) override;
  void SetWindowGeometryChangedHandler(WindowHandler handler) override;
  void SetWindowPointerPressHandler(WindowHandler handler) override;
  // Destroys the window without asking the close handler. A second call returns false, and the
  // object stays usable without a window.
  bool CloseNativeWindow() override;
  void SetOmniboxHandler(OmniboxSubmitHandler handler) override;
  void SetOmniboxSuggestionHandlers(SuggestionProvider provider,
                                    SuggestionAcceptedHandler accepted) override;
  void SetTabHandlers(Handler new_tab, TabHandler activate, TabHandler close) override;
  void SetTabContextHandlers(TabFlagHandler pin, TabFlagHandler mute, TabHandler duplicate) override;
  void SetTabMoveHandler(TabMoveHandler handler) override;
  void SetTabGroupHandlers(TabHandler create, TabHandler remove, TabHandler toggle) override;
  void SetNavigationHandlers(Handler back, Handler forward, Handler reload) override;
  void SetToolbarActionHandlers(Handler summarize, Handler voice) override;
  void SetAccountActionHandler(Handler handler) override;
  void SetProfileMenuHandlers(ProfileMenuProfilesProvider profiles, ProfileMenuActionHandler action) override;
  void SetExtensionsActionHandler(Handler handler) override;
  void SetMainBrowserVisible(void* browser_window, bool visible) override;
  // False for null and for a handle whose window is already destroyed. On success the window
  // becomes a WS_CHILD of the main host, fills it and is resized along with it.
  bool SetMainBrowserParent(void* browser_window) override;
  void DestroyMainBrowserView(void* browser_window) override;

  // AppShell: tab strip.
  void UpsertTab(int tab_id, const std::string& title, bool activate) override;
  // Pinning also reorders: with the order 14, 13, 12, 11, pinning 11 gives 11, 14, 13, 12.
  void SetTabPinned(int tab_id, bool pinned) override;
  // The list has to cover the open tabs; three ids for four tabs are refused.
  bool SetTabOrder(const std::vector<int>& tab_ids) override;
  void SetTabMuted(int tab_id, bool muted) override;
  // Replaces the whole set of groups, so an empty list removes them. Members of a group must be
  // neighbours in the strip, and a refused call keeps the earlier groups.
  bool SetTabGroups(const std::vector<TabGroupVisual>& groups) override;
  void SetTabLoading(int tab_id, bool loading) override;
  void SetTabFavicon(int tab_id, const std::vector<uint8_t>& pixels, int width, int height) override;
  // Removing the active tab leaves the active id at 0; no neighbour is chosen here, so the caller
  // has to activate one.
  void RemoveTab(int tab_id) override;
  void SetActiveTab(int tab_id) override;
  void SetNavigationState(bool can_go_back, bool can_go_forward, bool loading) override;
  void SetSecurityIndicator(pavix::SecurityIndicator indicator) override;
  NavigationUiState GetNavigationUiStateForTest() const override;
  TabUiState GetTabUiStateForTest() const override;
  // The result says whether the control is there and can be clicked, not whether a handler ran: an
  // empty slot still gives true, a covered strip or a pinned tab's close box gives false.
  bool ClickTabControlForTest(const std::string& control, int tab_id) override;
  // Becomes the window title. Empty text falls back to "Pavix", and malformed UTF-8 gives an empty
  // title rather than a partial one.
  void SetTabStatus(const std::string& utf8) override;

  // AppShell: presentation and placement.
  void Show() override;
  void BringToTop() override;
  bool SetQuickGlanceMode(bool on) override;
  bool IsQuickGlanceMode() const override;
  bool MinimizeWindow() override;
  bool IsWindowMinimized() const override;
  bool HideWindowForBossKey() override;
  bool IsWindowHiddenForBossKey() const override;
  bool HideWindowForDock() override;
  bool IsWindowVisibleOnScreen() const override;
  // The size asked for isn't always the size obtained: the window's minimum applies, so 300 x 200
  // ends as 720 x 480.
  bool ResizeWindow(int width, int height) override;
  bool SetWindowFrame(int x, int y, int width, int height) override;
  bool PlaceDockWorkspaceRelativeTo(AppShell* anchor) override;
  bool SetFloatingModulePresentation(bool floating) override;
  WindowPresentationState GetWindowPresentationStateForTest() const override;
  bool BeginWindowDrag() override;
  bool BeginWindowResize(const std::string& edge) override;
  bool IsFloatingModulePresentation() const override;
  bool SetFloatingModuleLandscape(bool landscape) override;

  // AppShell: omnibox, menus and input.
  void SetOmniboxText(const std::string& utf8) override;
  OmniboxUiState GetOmniboxUiStateForTest() const override;
  bool ShowProfileMenu() override;
  // Ctrl+Shift+M on `key_window`: its own character (Ctrl+M is a carriage return) is still queued for
  // that window and is dropped before the menu opens.
  bool ShowProfileMenuFromShortcut(HWND key_window);
  static void DropShortcutCharacter(HWND key_window);
  bool GetTabDropTargetAtScreenPoint(int screen_x, int screen_y, int* index) const override;

  // Window and layout internals.
  void Layout(int width, int height);
  void InvalidateChrome();
  bool IsRectHitTestable(const RECT& rect) const;
  void LayoutTabs();
  void Paint(HWND window);

  // Input internals (app_shell_input_win.cc).
  bool HandleTabShortcut(WPARAM virtual_key, LPARAM key_data);
  LRESULT OnNcHitTest(HWND window, WPARAM wparam, LPARAM lparam);
  LRESULT OnMouseMove(HWND window, WPARAM wparam, LPARAM lparam);
  LRESULT OnLButtonDown(HWND window, WPARAM wparam, LPARAM lparam);
  LRESULT OnLButtonUp(HWND window, WPARAM wparam, LPARAM lparam);
  LRESULT OnLButtonDoubleClick(HWND window, WPARAM wparam, LPARAM lparam);
  LRESULT OnCaptureChanged(HWND window, WPARAM wparam, LPARAM lparam);
  LRESULT OnContextMenu(HWND window, WPARAM wparam, LPARAM lparam);
  LRESULT OnKeyDown(HWND window, WPARAM wparam, LPARAM lparam);
  // App menu commands 44001-44004; false when the command goes on to default processing.
  bool OnAppMenuCommand(int command);

  // Omnibox internals (app_shell_omnibox_win.cc).
  static LRESULT CALLBACK OmniboxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Static because Windows calls a window procedure as a plain function, without an object.
  static LRESULT CALLBACK ProfileButtonWndProc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam);
  // WM_COMMAND from the omnibox (1001) and the suggestion list (1003); true when handled.
  bool OnOmniboxCommand(int control_id, int notification);
  void DrawProfileButton(const DRAWITEMSTRUCT& item);
  void DrawSuggestionRow(const DRAWITEMSTRUCT& item);
  void PlaceSuggestionList();

  // Presentation internals (app_shell_presentation_win.cc).
  void UpdateFloatingRegion();
  void OnActivateApp(bool active);
  // Windows passes the proposed window rectangle by pointer with WM_SIZING, so a change made
  // through `rect` is what the drag then uses.
  bool OnSizing(WPARAM edge, RECT* rect);
  void OnGetMinMaxInfo(MINMAXINFO* info) const;

  // The security icon's tooltip, made when the window is first shown.
  void CreateTooltip();

  // Boss-key hotkey reference taken by every window and dropped by its destructor.
  void RetainHotkey();
  // Must be balanced with RetainHotkey: a surplus release would take the hotkey from windows that
  // still count on it.
  void ReleaseHotkey();

  // UI Automation internals (app_shell_accessibility_win.cc).
  void CreateAccessibility();
  void DestroyAccessibility();
  void AccessibilitySetBounds(const RECT& bounds);
  void AccessibilityNotifyStateChanged();
  // WinTabAccessibilityDelegate.
  HWND AccessibilityParentWindow() const override;
  std::vector<WinAccessibleTab> AccessibilityTabs() const override;
  bool AccessibilityActivateTab(int tab_id) override;

  static LRESULT CALLBACK ShellWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK BrowserHostWndProc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);

  // The GUI test calls this directly with the handle of a window already destroyed; a WM_CLOSE
  // arriving that way must be ignored.
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Null while there is no window. The accessors that hand out native views then return null too,
  // so code using the handles has to allow for it.
  HWND hwnd_ = nullptr;
  std::unique_ptr<WinTabAccessibility> accessibility_;
  HWND omnibox_ = nullptr;
  HWND suggestion_list_ = nullptr;
  HWND tooltip_ = nullptr;
  HWND profile_button_ = nullptr;
  HWND main_host_ = nullptr;
  HWND panel_host_ = nullptr;
  bool panel_visible_ = false;
  bool quick_glance_ = false;
  bool floating_landscape_ = false;
  bool floating_shown_ = false;
  bool floating_hidden_inactive_ = false;
  bool closing_ = false;
  // Remembers whether this object took its hotkey reference. It stays false when the window could
  // not be created, so there is nothing to give back.
  bool hotkey_retained_ = false;
  bool tracking_mouse_ = false;
  HBRUSH background_brush_ = nullptr;
  // A subclassed control needs its former procedure for the messages the new one doesn't handle;
  // without it the edit control would lose its ordinary behaviour.
  WNDPROC omnibox_default_proc_ = nullptr;
  WNDPROC profile_button_default_proc_ = nullptr;

  // Slots start null and may be set back to null at run time, so each call through one needs a
  // check first.
  OmniboxSubmitHandler omnibox_submitted = nullptr;
  SuggestionProvider suggestion_provider = nullptr;
  SuggestionAcceptedHandler suggestion_accepted = nullptr;
  std::vector<pavix::OmniboxSuggestion> suggestions_;
  std::string omnibox_committed_text_;
  // Rows of suggestions_ count from 0, so -1 means that no row is selected.
  int selected_suggestion_ = -1;
  bool omnibox_editing_ = false;
  bool ime_composing_ = false;
  bool suppress_omnibox_change_ = false;

  Handler new_tab_requested = nullptr;
  TabHandler activate_tab_requested = nullptr;
  TabHandler close_tab_requested = nullptr;
  TabFlagHandler pin_tab_requested = nullptr;
  TabFlagHandler mute_tab_requested = nullptr;
  TabHandler duplicate_tab_requested = nullptr;
  TabMoveHandler move_tab_requested = nullptr;
  TabHandler create_tab_group_requested = nullptr;
  TabHandler remove_tab_group_requested = nullptr;
  TabHandler toggle_tab_group_requested = nullptr;

  int drag_tab_ = 0;
  // Starts at -1 because 0 is a real position, the front of the strip.
  int drop_index_ = -1;
  int drag_start_x_ = 0;
  int drag_start_y_ = 0;
  bool dragging_ = false;

  Handler go_back_requested = nullptr;
  Handler go_forward_requested = nullptr;
  Handler reload_requested = nullptr;
  PanelVisibilityHandler panel_visibility_requested = nullptr;
  Handler summarize_requested = nullptr;
  Handler voice_requested = nullptr;
  Handler account_requested = nullptr;
  Handler extensions_requested = nullptr;
  ProfileMenuProfilesProvider profile_menu_profiles = nullptr;
  ProfileMenuActionHandler profile_menu_action_requested = nullptr;
  WindowHandler window_activated = nullptr;
  WindowHandler window_geometry_changed = nullptr;
  WindowHandler window_pointer_pressed = nullptr;
  // When this slot is null, a close request goes to RunShutdownFallback instead of destroying the
  // window.
  WindowHandler window_close_requested = nullptr;
  WindowHandler new_window_requested = nullptr;
};

namespace pavix::shell {

// What a close request does when the window has no close handler (app_shell_shutdown.h).
void RunShutdownFallback();

}  // namespace pavix::shell
