/*
 * Splits the window's operations into pure ones, which an implementation must supply, and ones
 * with a do-nothing default, so a caller cannot take for granted that each call has an effect.
 * Control runs both ways: the core calls the methods to change the window, and the window calls
 * the stored handlers when the user acts. Only WindowHandler and TabMoveHandler pass the shell;
 * behind the other slots the receiver must learn elsewhere which window it was. State goes out as
 * plain structs, copied at the time of the call.
 */
#pragma once

// The abstract native browser window. The browser core creates one per window, wires its user
// actions through the handler slots and drives it back through the operations below. No engine
// type appears here: browser windows pass as opaque window handles, user text as UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include "app/navigation_control_state.h"
#include "app/omnibox_suggestions.h"
#include "app/profile_menu_model.h"
#include "app/security_indicator.h"

// The window's presentation as the page API and the dock workspace code read it.
struct WindowPresentationState {
  // The flags start false and the sizes zero, so a state that nobody filled claims no visible part
  // and no control.
  bool floating_presentation = false;
  bool tab_strip_visible = false;
  bool toolbar_visible = false;
  bool close_control_available = false;
  bool draggable = false;
  int chrome_height = 0;
  // Position and size are kept, not the edges: a left of 100 and a width of 800 put the right edge
  // at 900.
  int window_left = 0;
  int window_top = 0;
  int window_width = 0;
  int window_height = 0;
};

// The omnibox as the page API reports it.
struct OmniboxUiState {
  std::string text;
  bool focused = false;
  bool editing = false;
  bool suggestions_visible = false;
  int suggestion_count = 0;
  // Starts at -1, outside the range of a zero-based index, so an unfilled state does not point at
  // a first suggestion.
  int selected_suggestion = -1;
  pavix::SecurityIndicator security = pavix::SecurityIndicator::kNeutral;
};

// The tab strip as the page API reports it.
struct TabUiState {
  bool strip_visible = false;
  bool new_tab_visible = false;
  bool new_tab_hit_testable = false;
  int tab_count = 0;
  int visible_tab_count = 0;
  int overflowed_tab_count = 0;
  // The ids themselves, so a reader can tell which tabs are shown and not just how many.
  std::vector<int> visible_tab_ids;
  int hit_testable_tab_count = 0;
  int hit_testable_close_count = 0;
  int pinned_tab_count = 0;
  int muted_tab_count = 0;
  int grouped_tab_count = 0;
  int group_count = 0;
  int collapsed_group_count = 0;
  int favicon_count = 0;
  // 0 is the id that stands for no tab, so an unfilled state has no active one.
  int active_tab_id = 0;
};

// The navigation buttons as drawn: the last navigation state the window was given.
using NavigationUiState = pavix::NavigationControlState;

class AppShell {
 public:
  // One tab group as the strip draws it.
  struct TabGroupVisual {
    // Wider than the int of a tab id, so a group id must not be passed where a TabHandler expects
    // a tab: the conversion can cut it short.
    uint64_t id = 0;
    std::string title;
    std::string color;
    bool collapsed = false;
    // Membership is listed by tab id, so one SetTabGroups call can hand over the groups together
    // with their tabs.
    std::vector<int> tab_ids;
  };

  // Handler slots: plain function pointers without user data; null empties a slot. A tab id is the
  // browser id of the tab's browser (0 means none).
  using WindowHandler = void (*)(AppShell* shell);
  using OmniboxSubmitHandler = void (*)(const char* utf8_text);
  using SuggestionProvider = std::vector<pavix::OmniboxSuggestion> (*)(const char* utf8_input);
  using SuggestionAcceptedHandler = void (*)(const pavix::OmniboxSuggestion& suggestion);
  using Handler = void (*)();
  using TabHandler = void (*)(int tab_id);
  using TabFlagHandler = void (*)(int tab_id, bool flag);
  using TabMoveHandler = void (*)(AppShell* source, int tab_id, int drop_index, int screen_x, int screen_y);
  using ProfileMenuProfilesProvider = std::vector<pavix::profile_menu::Profile> (*)();
  using ProfileMenuActionHandler = void (*)(pavix::profile_menu::Action action, const char* profile_id);
  using PanelVisibilityHandler = void (*)(bool visible);

  // A new native window of the given outer size at the system's default position, not yet shown.
  // Never null; when the system refuses the window, the object exists and its operations do nothing.
  // The third argument is not read by the Win32 window.
  static AppShell* Create(int width, int height, bool flag);

  // Virtual, so that deleting a window through an AppShell pointer runs the implementation's
  // destructor.
  virtual ~AppShell() = default;

  // The three views come as void*, so the caller has to cast them to the platform's window handle
  // type.
  virtual void* NativeContentView() = 0;
  virtual void* NativeMainView() = 0;
  virtual void* NativePanelView() = 0;
  virtual int MainWidth() const = 0;
  virtual int MainHeight() const = 0;
  virtual int PanelWidth() const = 0;
  virtual void SetPanelVisible(bool visible, bool unused) = 0;
  // The default drops the handler, so under an implementation without an override it is never
  // called. The cast to void only marks the parameter as used.
  virtual void SetPanelVisibilityHandler(PanelVisibilityHandler panel_visibility_requested) {
    (void)panel_visibility_requested;
  }
  virtual void Show() = 0;
  // The three handlers are passed together: to change one, pass the other two again, since a null
  // empties its slot.
  virtual void SetWindowHandlers(WindowHandler window_activated, WindowHandler window_close_requested,
                                 WindowHandler new_window_requested) = 0;
  // Without an override the handler is ignored and geometry changes go unreported.
  virtual void SetWindowGeometryChangedHandler(WindowHandler window_geometry_changed) {
    (void)window_geometry_changed;
  }
  virtual void SetWindowPointerPressHandler(WindowHandler window_pointer_pressed) = 0;
  virtual bool CloseNativeWindow() = 0;
  virtual void BringToTop() = 0;
  virtual bool SetQuickGlanceMode(bool on) = 0;
  virtual bool IsQuickGlanceMode() const = 0;
  virtual bool MinimizeWindow() = 0;
  virtual bool IsWindowMinimized() const = 0;
  virtual bool HideWindowForBossKey() = 0;
  virtual bool IsWindowHiddenForBossKey() const = 0;
  // The default refuses, so false can simply mean that the implementation has no such operation
  // and nothing happened.
  virtual bool HideWindowForDock() { return false; }
  // Defaults to true: a shell that does not override this counts as visible.
  virtual bool IsWindowVisibleOnScreen() const { return true; }
  virtual bool ResizeWindow(int width, int height) {
    (void)width;
    (void)height;
    return false;
  }
  // Unlike ResizeWindow, this takes position and size in one call.
  virtual bool SetWindowFrame(int x, int y, int width, int height) {
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    return false;
  }
  virtual bool PlaceDockWorkspaceRelativeTo(AppShell* anchor) {
    (void)anchor;
    return false;
  }
  virtual bool SetFloatingModulePresentation(bool floating) = 0;
  // Returned by value, a snapshot that does not follow later changes of the window.
  virtual WindowPresentationState GetWindowPresentationStateForTest() const = 0;
  virtual bool BeginWindowDrag() = 0;
  virtual bool BeginWindowResize(const std::string& edge) = 0;
  // SetFloatingModulePresentation is pure but this query is not: an implementation that supports
  // the floating presentation must override both, or callers keep reading false.
  virtual bool IsFloatingModulePresentation() const { return false; }
  virtual bool SetFloatingModuleLandscape(bool landscape) {
    (void)landscape;
    return false;
  }
  virtual void SetOmniboxText(const std::string& utf8) = 0;
  virtual void SetOmniboxHandler(OmniboxSubmitHandler omnibox_submitted) = 0;
  // The provider returns its list as the result of the call, so the window waits for it; a slow
  // provider holds up the calling thread.
  virtual void SetOmniboxSuggestionHandlers(SuggestionProvider suggestion_provider,
                                            SuggestionAcceptedHandler suggestion_accepted) {
    (void)suggestion_provider;
    (void)suggestion_accepted;
  }
  // Ignored by default, so an implementation without a security display needs no code for it.
  virtual void SetSecurityIndicator(pavix::SecurityIndicator indicator) { (void)indicator; }
  virtual OmniboxUiState GetOmniboxUiStateForTest() const = 0;
  virtual void SetTabHandlers(Handler new_tab_requested, TabHandler activate_tab_requested,
                              TabHandler close_tab_requested) = 0;
  // Pin and mute carry a flag beside the tab id, so one handler serves both turning on and turning
  // off; duplicating needs the id alone.
  virtual void SetTabContextHandlers(TabFlagHandler pin_tab_requested, TabFlagHandler mute_tab_requested,
                                     TabHandler duplicate_tab_requested) = 0;
  // The handler also gets the source shell and the screen point, enough for the receiver to look
  // for a drop target in another window with GetTabDropTargetAtScreenPoint.
  virtual void SetTabMoveHandler(TabMoveHandler move_tab_requested) = 0;
  // All three take a tab id rather than a group id, so the receiver has to find the group from the
  // tab.
  virtual void SetTabGroupHandlers(TabHandler create_tab_group_requested,
                                   TabHandler remove_tab_group_requested,
                                   TabHandler toggle_tab_group_requested) = 0;
  virtual void UpsertTab(int tab_id, const std::string& title, bool activate) = 0;
  virtual void SetTabPinned(int tab_id, bool pinned) = 0;
  // Takes the order as a list of ids, not as a single move.
  virtual bool SetTabOrder(const std::vector<int>& tab_ids) = 0;
  virtual void SetTabMuted(int tab_id, bool muted) = 0;
  virtual bool SetTabGroups(const std::vector<TabGroupVisual>& groups) = 0;
  virtual void SetTabLoading(int tab_id, bool loading) = 0;
  // The byte buffer says nothing of its row length, so width and height must describe the same
  // picture as the pixels.
  virtual void SetTabFavicon(int tab_id, const std::vector<uint8_t>& pixels, int width, int height) = 0;
  virtual void RemoveTab(int tab_id) = 0;
  virtual void SetActiveTab(int tab_id) = 0;
  virtual void SetNavigationHandlers(Handler go_back_requested, Handler go_forward_requested,
                                     Handler reload_requested) {
    (void)go_back_requested;
    (void)go_forward_requested;
    (void)reload_requested;
  }
  // The three flags form one state, so a caller that changes one must repeat the other two.
  virtual void SetNavigationState(bool can_go_back, bool can_go_forward, bool loading) {
    (void)can_go_back;
    (void)can_go_forward;
    (void)loading;
  }
  virtual NavigationUiState GetNavigationUiStateForTest() const = 0;
  virtual void SetToolbarActionHandlers(Handler summarize_requested, Handler voice_requested) {
    (void)summarize_requested;
    (void)voice_requested;
  }
  virtual void SetAccountActionHandler(Handler account_requested) { (void)account_requested; }
  // The profiles are fetched through a provider rather than pushed into the window, and the action
  // handler gets the chosen profile's id as text.
  virtual void SetProfileMenuHandlers(ProfileMenuProfilesProvider profile_menu_profiles,
                                      ProfileMenuActionHandler profile_menu_action_requested) {
    (void)profile_menu_profiles;
    (void)profile_menu_action_requested;
  }
  // False by default: no menu was opened, and the caller has to allow for that.
  virtual bool ShowProfileMenu() { return false; }
  virtual void SetExtensionsActionHandler(Handler extensions_requested) { (void)extensions_requested; }
  virtual TabUiState GetTabUiStateForTest() const = 0;
  virtual bool ClickTabControlForTest(const std::string& control, int tab_id) = 0;
  // Screen coordinates are common to all windows, so the same point can be tried against several
  // shells. The position goes out through index, apart from the bool result.
  virtual bool GetTabDropTargetAtScreenPoint(int screen_x, int screen_y, int* index) const = 0;
  virtual bool TriggerCommandShortcutForTest(const std::string& command) {
    (void)command;
    return false;
  }
  virtual void SetMainBrowserVisible(void* browser_window, bool visible) = 0;
  virtual bool SetMainBrowserParent(void* browser_window) = 0;
  virtual void DestroyMainBrowserView(void* browser_window) = 0;
  virtual void SetTabStatus(const std::string& utf8) = 0;
};

// The 28 handler slots, for implementations to keep: each setter stores all the slots of its group
// at once. Empty at creation.
struct AppShellHandlerSlots {
  // Calling a null function pointer is undefined, so a slot has to be tested before the call, as
  // AppShellWin::AccessibilityActivateTab does.
  AppShell::WindowHandler window_activated = nullptr;
  AppShell::WindowHandler window_close_requested = nullptr;
  AppShell::WindowHandler new_window_requested = nullptr;
  AppShell::WindowHandler window_geometry_changed = nullptr;
  AppShell::WindowHandler window_pointer_pressed = nullptr;
  AppShell::OmniboxSubmitHandler omnibox_submitted = nullptr;
  AppShell::SuggestionProvider suggestion_provider = nullptr;
  AppShell::SuggestionAcceptedHandler suggestion_accepted = nullptr;
  AppShell::Handler new_tab_requested = nullptr;
  AppShell::TabHandler activate_tab_requested = nullptr;
  AppShell::TabHandler close_tab_requested = nullptr;
  AppShell::TabFlagHandler pin_tab_requested = nullptr;
  AppShell::TabFlagHandler mute_tab_requested = nullptr;
  AppShell::TabHandler duplicate_tab_requested = nullptr;
  AppShell::TabMoveHandler move_tab_requested = nullptr;
  AppShell::TabHandler create_tab_group_requested = nullptr;
  AppShell::TabHandler remove_tab_group_requested = nullptr;
  AppShell::TabHandler toggle_tab_group_requested = nullptr;
  AppShell::Handler go_back_requested = nullptr;
  AppShell::Handler go_forward_requested = nullptr;
  AppShell::Handler reload_requested = nullptr;
  AppShell::Handler summarize_requested = nullptr;
  AppShell::Handler voice_requested = nullptr;
  AppShell::Handler account_requested = nullptr;
  // SetProfileMenuHandlers sets these two as a pair, but either may be null on its own, so each
  // needs its own test.
  AppShell::ProfileMenuProfilesProvider profile_menu_profiles = nullptr;
  AppShell::ProfileMenuActionHandler profile_menu_action_requested = nullptr;
  AppShell::Handler extensions_requested = nullptr;
  AppShell::PanelVisibilityHandler panel_visibility_requested = nullptr;
};
