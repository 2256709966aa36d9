/*
 * Stands in for a native window by keeping its state in plain public fields. A test sets the
 * fields or failure switches, runs the code under test through the AppShell interface and reads
 * the fields back. Handlers are only stored in slots, and no operation here calls them, so a test
 * has to fire an event itself. Once exists is false, the hide, minimize and close operations
 * answer false.
 */
#pragma once

// A window without a native window, for tests of code that drives AppShell. It implements only the
// operations the interface leaves to implementations, so everything with a default keeps it.

#include <string>
#include <vector>

#include "app/app_shell.h"

class FakeAppShellForTest : public AppShell {
 public:
  // Window state as the boss key and the presentation code see it.
  bool exists = true;
  bool visible = true;
  // Independent of visible: minimizing leaves visible as it is, and the hidden query checks both.
  bool minimized = false;
  bool quick_glance = false;
  bool floating = false;
  // Failure injection: HideWindowForBossKey answers false and leaves the window as it is.
  bool refuse_hide = false;
  // Failure injection: BringToTop leaves the window hidden.
  bool refuse_show = false;
  // Counts attempts, including those that refuse_show or a closed window leaves without effect.
  int bring_to_top_calls = 0;
  std::vector<int> tabs;
  // 0 until a tab is activated; it is not checked against tabs.
  int active_tab = 0;
  std::string omnibox_text;
  // Has no getter in this class, so tests read the last SetTabStatus text here.
  std::string status;
  AppShellHandlerSlots slots;

  void* NativeContentView() override { return nullptr; }
  void* NativeMainView() override { return nullptr; }
  void* NativePanelView() override { return nullptr; }
  int MainWidth() const override { return 1; }
  int MainHeight() const override { return 1; }
  int PanelWidth() const override { return 380; }
  void SetPanelVisible(bool, bool) override {}
  void Show() override {
    // Does not look at refuse_show and leaves minimized alone, unlike BringToTop.
    if (exists) visible = true;
  }
  void SetWindowHandlers(WindowHandler activated, WindowHandler close_requested,
                         WindowHandler new_window) override {
    // All three slots are replaced on each call, so an empty handler clears an earlier one.
    slots.window_activated = activated;
    slots.window_close_requested = close_requested;
    slots.new_window_requested = new_window;
  }
  void SetWindowPointerPressHandler(WindowHandler pressed) override { slots.window_pointer_pressed = pressed; }
  // Answers true only for the first close. The close_requested handler is not called, and the
  // other fields keep their values.
  bool CloseNativeWindow() override {
    if (!exists) return false;
    exists = false;
    visible = false;
    return true;
  }
  void BringToTop() override {
    ++bring_to_top_calls;
    // The call is counted before this test, so a test can tell a refused raise from one that was
    // never tried.
    if (!exists || refuse_show) return;
    // Both are set because a minimized window does not count as shown just by being visible.
    minimized = false;
    visible = true;
  }
  bool SetQuickGlanceMode(bool on) override {
    // The flag is stored even for a closed window; only the answer tells that the window is gone.
    quick_glance = on;
    return exists;
  }
  bool IsQuickGlanceMode() const override { return quick_glance; }
  bool MinimizeWindow() override {
    if (!exists) return false;
    minimized = true;
    return true;
  }
  bool IsWindowMinimized() const override { return exists && minimized; }
  bool HideWindowForBossKey() override {
    // A minimized window is refused, so visible stays as it was and a later restore has nothing to
    // undo.
    if (!exists || minimized || refuse_hide) return false;
    visible = false;
    return true;
  }
  // A window hidden first and minimized afterwards no longer counts as hidden for the boss key.
  bool IsWindowHiddenForBossKey() const override { return exists && !visible && !minimized; }
  bool SetFloatingModulePresentation(bool on) override {
    floating = on;
    return exists;
  }
  // A default state: it does not reflect visible, minimized or floating.
  WindowPresentationState GetWindowPresentationStateForTest() const override { return {}; }
  bool BeginWindowDrag() override { return false; }
  bool BeginWindowResize(const std::string&) override { return false; }
  // Sets the text without calling the submit handler; the text comes back through
  // GetOmniboxUiStateForTest.
  void SetOmniboxText(const std::string& utf8) override { omnibox_text = utf8; }
  void SetOmniboxHandler(OmniboxSubmitHandler submitted) override { slots.omnibox_submitted = submitted; }
  OmniboxUiState GetOmniboxUiStateForTest() const override {
    OmniboxUiState state;
    state.text = omnibox_text;
    return state;
  }
  void SetTabHandlers(Handler new_tab, TabHandler activate, TabHandler close) override {
    slots.new_tab_requested = new_tab;
    slots.activate_tab_requested = activate;
    slots.close_tab_requested = close;
  }
  void SetTabContextHandlers(TabFlagHandler pin, TabFlagHandler mute, TabHandler duplicate) override {
    slots.pin_tab_requested = pin;
    slots.mute_tab_requested = mute;
    slots.duplicate_tab_requested = duplicate;
  }
  void SetTabMoveHandler(TabMoveHandler move) override { slots.move_tab_requested = move; }
  void SetTabGroupHandlers(TabHandler create, TabHandler remove, TabHandler toggle) override {
    slots.create_tab_group_requested = create;
    slots.remove_tab_group_requested = remove;
    slots.toggle_tab_group_requested = toggle;
  }
  // Adds an unknown id at the end and leaves a known one in its place, so repeated calls create no
  // duplicates. The title is not kept.
  void UpsertTab(int tab_id, const std::string&, bool activate) override {
    bool known = false;
    for (int id : tabs) known = known || id == tab_id;
    if (!known) tabs.push_back(tab_id);
    if (activate) active_tab = tab_id;
  }
  void SetTabPinned(int, bool) override {}
  bool SetTabOrder(const std::vector<int>& tab_ids) override {
    // Only the number of ids is compared; with an equal count the new list replaces the old one as
    // given.
    if (tab_ids.size() != tabs.size()) return false;
    tabs = tab_ids;
    return true;
  }
  void SetTabMuted(int, bool) override {}
  // Accepts any groups without recording them.
  bool SetTabGroups(const std::vector<TabGroupVisual>&) override { return true; }
  void SetTabLoading(int, bool) override {}
  void SetTabFavicon(int, const std::vector<uint8_t>&, int, int) override {}
  void RemoveTab(int tab_id) override {
    for (auto it = tabs.begin(); it != tabs.end(); ++it) {
      if (*it == tab_id) {
        tabs.erase(it);
        // erase invalidates the iterator, so the loop has to end here. active_tab keeps its value
        // even when its own tab is removed.
        break;
      }
    }
  }
  void SetActiveTab(int tab_id) override { active_tab = tab_id; }
  NavigationUiState GetNavigationUiStateForTest() const override { return {}; }
  TabUiState GetTabUiStateForTest() const override {
    TabUiState state;
    // Only the count and the active id are filled in; the rest of the state keeps its defaults.
    state.tab_count = static_cast<int>(tabs.size());
    state.active_tab_id = active_tab;
    return state;
  }
  bool ClickTabControlForTest(const std::string&, int) override { return false; }
  bool GetTabDropTargetAtScreenPoint(int, int, int*) const override { return false; }
  void SetMainBrowserVisible(void*, bool) override {}
  bool SetMainBrowserParent(void*) override { return false; }
  void DestroyMainBrowserView(void*) override {}
  void SetTabStatus(const std::string& utf8) override { status = utf8; }
};
