/*
 * Drives real Win32 windows and compares what the system reports, such as rectangles, styles,
 * titles, pixels and destruction order, with what the shell claims. The fixture opens a 1000 x 700
 * window in the foreground for its tests; tests about creation or several windows make their own.
 * Handlers capture nothing and write through the global g_calls, which is set just while a fixture
 * runs. Sent messages take effect at once, but posted ones and activation need PumpMessages or
 * PumpUntil before the result can be checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_shell_gui_testing.h"
#include "app/app_shell_shutdown.h"
#include "app/app_shell_win.h"
#include "app/boss_key.h"
#include "app/window_registry.h"
#include "app/png_testing.h"
#include "include/engine_testing.h"
#include "testing/pavix_testing.h"

#include <commctrl.h>

namespace {

// Test processes run side by side on one display; each gets a desktop of its own so that another
// process's window never covers the one whose clickable parts a test checks.
class OwnDesktop : public ::testing::Environment {
 public:
  // The process id keeps the names of parallel test processes apart. SetThreadDesktop fails once
  // the thread owns windows or hooks, so this has to run before the first test; GoogleTest sets up
  // environments at that point.
  void SetUp() override {
    const std::wstring name = L"pavix-app-gui-" + std::to_wstring(GetCurrentProcessId());
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop, nullptr);
    ASSERT_TRUE(SetThreadDesktop(desktop));
  }
};
// Registration happens during static initialization, before the tests start. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
const auto* const g_own_desktop = ::testing::AddGlobalTestEnvironment(new OwnDesktop);

using shell_testing::PumpMessages;

// GetWindowRect answers in screen coordinates. MapWindowPoints converts the RECT as two points,
// its top-left and bottom-right corners, into the parent's client coordinates.
RECT RectInParent(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// RECT has neither an equality operator nor a printer, so the tests compare this text and a
// failure shows both sets of coordinates.
std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom) + ")";
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return text;
}

// What the handler slots saw.
struct Calls {
  std::vector<std::string> log;
  AppShell* last_shell = nullptr;
};
// Handlers without captures can reach the running test just through this pointer. While it is
// null, Log drops its entries.
Calls* g_calls = nullptr;

void Log(const std::string& entry) {
  if (g_calls) g_calls->log.push_back(entry);
}

class AppShellWinTest : public ::testing::Test {
 protected:
  // The pump at the end lets the messages caused by showing and activating the window run before
  // the test body, so they don't mix with what the test triggers.
  void SetUp() override {
    g_calls = &calls_;
    shell_.reset(AppShell::Create(1000, 700, false));
    // Valid because Create gives an AppShellWin on this platform; the tests need the concrete type
    // for its handles and layout members.
    win_ = static_cast<AppShellWin*>(shell_.get());
    shell_->Show();
    SetForegroundWindow(static_cast<HWND>(shell_->NativeContentView()));
    PumpMessages();
  }
  // The shell goes first, while g_calls still points at the log, because destroying a window can
  // still send messages. The shutdown handler is process-wide; left installed, it would spoil the
  // close test, which starts by expecting none.
  void TearDown() override {
    shell_.reset();
    pavix::SetAppShellShutdownHandler(nullptr);
    g_calls = nullptr;
  }

  HWND top() const { return static_cast<HWND>(shell_->NativeContentView()); }

  Calls calls_;
  std::unique_ptr<AppShell> shell_;
  AppShellWin* win_ = nullptr;
};

// Covers the layout in four states: panel hidden, panel shown, content narrower than the panel,
// and the window at its minimum size.
TEST_F(AppShellWinTest, OpensAtTheRequestedSizeWithHostsAtTheirRectangles) {
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(ClassOf(top()), L"PavixShell");
  EXPECT_EQ(TextOf(top()), L"Pavix");
  RECT window{};
  GetWindowRect(top(), &window);
  EXPECT_EQ(window.right - window.left, 1000);
  EXPECT_EQ(window.bottom - window.top, 700);
  RECT client{};
  GetClientRect(top(), &client);  // no system frame: the client area is the whole window
  EXPECT_EQ(client.right, 1000);
  EXPECT_EQ(client.bottom, 700);

  HWND main_host = static_cast<HWND>(shell_->NativeMainView());
  HWND panel_host = static_cast<HWND>(shell_->NativePanelView());
  ASSERT_NE(main_host, nullptr);
  ASSERT_NE(panel_host, nullptr);
  EXPECT_EQ(ClassOf(main_host), L"PavixBrowserHost");
  EXPECT_EQ(TextOf(main_host), L"main");
  EXPECT_EQ(TextOf(panel_host), L"panel");
  EXPECT_EQ(GetParent(main_host), top());

  struct Expect {
    HWND window;
    RECT rect;
    const char* what;
  };
  // The content is the client area less 12 pixels left, right and below and 85 above: 1000 - 24 =
  // 976 wide and 700 - 85 - 12 = 603 high. The hidden panel keeps its 380 pixels and runs from 988
  // to 1368, outside the window.
  const Expect hidden_panel[] = {
      {main_host, {12, 85, 988, 688}, "main host"},
      {panel_host, {988, 85, 1368, 688}, "panel host parked right of the content"},
      {win_->omnibox_, {190, 51, 679, 78}, "omnibox"},
      {win_->profile_button_, {950, 49, 980, 79}, "profile button"},
  };
  for (const Expect& e : hidden_panel) {
    EXPECT_EQ(Describe(RectInParent(e.window)), Describe(e.rect)) << e.what;
  }
  EXPECT_FALSE(IsWindowVisible(panel_host)) << "a hidden panel's host draws nothing";
  EXPECT_EQ(shell_->MainWidth(), 976);
  EXPECT_EQ(shell_->MainHeight(), 603);
  EXPECT_EQ(shell_->PanelWidth(), 380);
  EXPECT_EQ(ClassOf(win_->omnibox_), L"Edit");
  EXPECT_EQ(GetDlgCtrlID(win_->omnibox_), 1001);
  EXPECT_EQ(GetDlgCtrlID(win_->profile_button_), 1002);
  EXPECT_EQ(GetDlgCtrlID(win_->suggestion_list_), 1003);
  EXPECT_FALSE(IsWindowVisible(win_->suggestion_list_));
  EXPECT_NE(win_->tooltip_, nullptr);

  // The shown panel takes its width from the right of the content: 988 - 380 = 608, which leaves
  // the main host 608 - 12 = 596.
  shell_->SetPanelVisible(true, false);
  EXPECT_TRUE(IsWindowVisible(panel_host));
  EXPECT_EQ(Describe(RectInParent(main_host)), Describe(RECT{12, 85, 608, 688}));
  EXPECT_EQ(Describe(RectInParent(panel_host)), Describe(RECT{608, 85, 988, 688}));
  EXPECT_EQ(shell_->MainWidth(), 596);

  // Narrower than the panel (the window cannot be sized so small; lay out directly): the panel takes
  // the whole content and the main host nothing.
  win_->Layout(300, 480);
  // The content is 300 - 24 = 276 pixels wide, less than 380, so the panel is cut to 276 instead
  // of reaching past the left margin.
  EXPECT_EQ(Describe(RectInParent(panel_host)), Describe(RECT{12, 85, 288, 468}));
  EXPECT_EQ(shell_->MainWidth(), 1);  // reported as at least 1
  // The system keeps the window at least 720 x 480.
  shell_->ResizeWindow(300, 200);
  PumpMessages();
  RECT small{};
  GetWindowRect(top(), &small);
  EXPECT_EQ(small.right - small.left, 720);
  EXPECT_EQ(small.bottom - small.top, 480);

  shell_->SetPanelVisible(false, false);
  EXPECT_FALSE(IsWindowVisible(panel_host));
}

TEST_F(AppShellWinTest, BrowserWindowsFillTheMainHost) {
  // Starts as a 10 x 10 top-level popup, so the checks below prove that the call changes the
  // parent, the style and the size.
  HWND browser = CreateWindowExW(0, L"STATIC", L"browser", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(shell_->SetMainBrowserParent(browser));
  EXPECT_EQ(GetParent(browser), static_cast<HWND>(shell_->NativeMainView()));
  EXPECT_NE(GetWindowLongPtrW(browser, GWL_STYLE) & WS_CHILD, 0);
  // Relative to the host, hence the origin 0,0; the size is the host's own 976 x 603.
  EXPECT_EQ(Describe(RectInParent(browser)), Describe(RECT{0, 0, 976, 603}));

  shell_->SetMainBrowserVisible(browser, true);
  EXPECT_TRUE(IsWindowVisible(browser));
  // The host resizes its children with itself.
  shell_->SetPanelVisible(true, false);
  EXPECT_EQ(Describe(RectInParent(browser)), Describe(RECT{0, 0, 596, 603}));
  shell_->SetMainBrowserVisible(browser, false);
  EXPECT_FALSE(IsWindowVisible(browser));
  // A null browser has to be ignored here, as in DestroyMainBrowserView below.
  shell_->SetMainBrowserVisible(nullptr, true);

  // A handle that was valid once is a different case from null: it has to be recognized as no
  // longer naming a window.
  HWND dead = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(dead);
  EXPECT_FALSE(shell_->SetMainBrowserParent(dead));
  EXPECT_FALSE(shell_->SetMainBrowserParent(nullptr));

  shell_->DestroyMainBrowserView(browser);
  EXPECT_FALSE(IsWindow(browser));
  shell_->DestroyMainBrowserView(nullptr);
}

// The steps build on each other, so their order matters: each block of expectations describes the
// strip left by the calls before it. The strip starts at x = 18 with gaps of 4, which puts the
// second of four equal tabs at 18 + 195 + 4 = 217.
TEST_F(AppShellWinTest, TabOperationsGiveTheStateRecords) {
  for (int id : {11, 12, 13, 14}) shell_->UpsertTab(id, "Tab " + std::to_string(id), id == 11);
  TabUiState state = shell_->GetTabUiStateForTest();
  EXPECT_TRUE(state.strip_visible);
  EXPECT_TRUE(state.new_tab_visible);
  EXPECT_TRUE(state.new_tab_hit_testable);
  EXPECT_EQ(state.tab_count, 4);
  EXPECT_EQ(state.visible_tab_count, 4);
  EXPECT_EQ(state.visible_tab_ids, (std::vector<int>{11, 12, 13, 14}));
  EXPECT_EQ(state.hit_testable_tab_count, 4);
  EXPECT_EQ(state.hit_testable_close_count, 4);
  EXPECT_EQ(state.active_tab_id, 11);
  // 1000 wide: (794 - 16 + 4) / 4 = 195 pixels a tab.
  EXPECT_EQ(Describe(win_->tab_controls_.at(12).tab_rect), Describe(RECT{217, 7, 412, 37}));

  EXPECT_TRUE(shell_->SetTabOrder({14, 13, 12, 11}));
  // Tab 11 is missing from the list. The refusal leaves the order set just before, which the check
  // after pinning relies on.
  EXPECT_FALSE(shell_->SetTabOrder({14, 13, 12}));
  shell_->SetTabPinned(11, true);
  EXPECT_EQ(win_->tab_order_, (std::vector<int>{11, 14, 13, 12}));
  shell_->SetTabMuted(13, true);
  // No tab has id 99, so this must change nothing; the muted count further down stays 1.
  shell_->SetTabMuted(99, true);
  // Four bytes a pixel: 16 x 16 x 4 = 1024 bytes.
  shell_->SetTabFavicon(12, std::vector<uint8_t>(16 * 16 * 4, 200), 16, 16);
  // Tabs 13 and 12 are neighbours in the current order 11, 14, 13, 12, as a group requires. The
  // fourth value makes the group collapsed.
  ASSERT_TRUE(shell_->SetTabGroups({{7, "Work", "blue", true, {13, 12}}}));
  // Tab 13 stands between 14 and 12. Group 7 survives the refusal, so the counts below still show
  // one group with two tabs.
  EXPECT_FALSE(shell_->SetTabGroups({{8, "Bad", "red", false, {14, 12}}}));  // not adjacent
  shell_->SetActiveTab(14);

  state = shell_->GetTabUiStateForTest();
  EXPECT_EQ(state.tab_count, 4);
  EXPECT_EQ(state.visible_tab_ids, (std::vector<int>{11, 14, 13}));  // 12 hides in the collapsed group
  EXPECT_EQ(state.visible_tab_count, 3);
  EXPECT_EQ(state.overflowed_tab_count, 0);
  EXPECT_EQ(state.hit_testable_tab_count, 3);
  EXPECT_EQ(state.hit_testable_close_count, 2);  // the pinned tab has no close box
  EXPECT_EQ(state.pinned_tab_count, 1);
  EXPECT_EQ(state.muted_tab_count, 1);
  EXPECT_EQ(state.favicon_count, 1);
  EXPECT_EQ(state.group_count, 1);
  EXPECT_EQ(state.collapsed_group_count, 1);
  EXPECT_EQ(state.grouped_tab_count, 2);
  EXPECT_EQ(state.active_tab_id, 14);
  // Pinned 42 wide, the others (794 - 42 - 12 + 4) / 2 = 372 capped at 200.
  EXPECT_EQ(Describe(win_->tab_controls_.at(11).tab_rect), Describe(RECT{18, 7, 60, 37}));
  // The pinned tab ends at 18 + 42 = 60; after a gap of 4 this one starts at 64 and, at the cap of
  // 200, ends at 264.
  EXPECT_EQ(Describe(win_->tab_controls_.at(14).tab_rect), Describe(RECT{64, 7, 264, 37}));

  shell_->RemoveTab(14);
  state = shell_->GetTabUiStateForTest();
  EXPECT_EQ(state.tab_count, 3);
  EXPECT_EQ(state.active_tab_id, 0);
  // Without its group, tab 12 is no longer hidden and returns to the visible ids.
  ASSERT_TRUE(shell_->SetTabGroups({}));
  state = shell_->GetTabUiStateForTest();
  EXPECT_EQ(state.group_count, 0);
  EXPECT_EQ(state.grouped_tab_count, 0);
  EXPECT_EQ(state.visible_tab_ids, (std::vector<int>{11, 13, 12}));

  // Hidden or minimized, nothing can be clicked.
  shell_->MinimizeWindow();
  PumpMessages();
  state = shell_->GetTabUiStateForTest();
  EXPECT_FALSE(state.strip_visible);
  EXPECT_EQ(state.hit_testable_tab_count, 0);
  EXPECT_FALSE(state.new_tab_hit_testable);
}

TEST_F(AppShellWinTest, NavigationSecurityAndTitle) {
  NavigationUiState nav = shell_->GetNavigationUiStateForTest();
  EXPECT_FALSE(nav.back_enabled);
  // While a page loads, the one primary button stops the load; once loading ends, the same button
  // reloads.
  shell_->SetNavigationState(false, false, true);
  nav = shell_->GetNavigationUiStateForTest();
  EXPECT_TRUE(nav.loading);
  EXPECT_EQ(nav.primary_action, pavix::NavigationPrimaryAction::kStop);
  shell_->SetNavigationState(true, true, false);
  nav = shell_->GetNavigationUiStateForTest();
  EXPECT_TRUE(nav.back_enabled);
  EXPECT_TRUE(nav.forward_enabled);
  EXPECT_EQ(nav.primary_action, pavix::NavigationPrimaryAction::kReload);

  // The indicators are given as numbers and cast to the enum, and the omnibox state must return
  // the same number, so this table depends on the enum's numeric values.
  const struct {
    int indicator;
    const wchar_t* tip;
  } tips[] = {{1, L"Connection is secure"}, {2, L"Not secure"}, {6, L"Page load error"},
              {9, L"Connection status unavailable"}};
  for (const auto& tip : tips) {
    shell_->SetSecurityIndicator(static_cast<pavix::SecurityIndicator>(tip.indicator));
    wchar_t text[80] = {};
    TOOLINFOW tool{};
    // The V2 size leaves out the structure's last field, which older common controls versions
    // reject, so the request works with or without a version 6 manifest.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = top();
    // A tooltip control finds a tool by window and id together; both must match the values used
    // when the tool was added.
    tool.uId = AppShellWin::kSecurityToolId;
    tool.lpszText = text;
    SendMessageW(win_->tooltip_, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, tip.tip);
    EXPECT_EQ(static_cast<int>(shell_->GetOmniboxUiStateForTest().security), tip.indicator);
  }

  // The three escaped bytes are the UTF-8 form of U+2014, so this checks the conversion to UTF-16
  // on the way to the title.
  shell_->SetTabStatus("Docs \xe2\x80\x94 Pavix");
  EXPECT_EQ(TextOf(top()), L"Docs \u2014 Pavix");
  shell_->SetTabStatus("");
  EXPECT_EQ(TextOf(top()), L"Pavix");
  // The byte C3 opens a two-byte sequence that never continues. The whole title becomes empty; the
  // readable "bad " isn't kept.
  shell_->SetTabStatus("bad \xc3");
  EXPECT_EQ(TextOf(top()), L"");

  shell_->SetOmniboxText("https://example.test/");
  EXPECT_EQ(shell_->GetOmniboxUiStateForTest().text, "https://example.test/");
}

TEST_F(AppShellWinTest, ClickTabControlsFireTheirSlots) {
  shell_->SetTabHandlers([] { Log("new"); }, [](int id) { Log("activate " + std::to_string(id)); },
                         [](int id) { Log("close " + std::to_string(id)); });
  shell_->SetExtensionsActionHandler([] { Log("extensions"); });
  shell_->UpsertTab(3, "Three", true);
  shell_->UpsertTab(4, "Four", false);
  // Pinning takes away the close box of tab 4, which makes the close request for it fail further
  // down.
  shell_->SetTabPinned(4, true);

  EXPECT_TRUE(shell_->ClickTabControlForTest("new", 0));
  EXPECT_TRUE(shell_->ClickTabControlForTest("activate", 3));
  EXPECT_TRUE(shell_->ClickTabControlForTest("close", 3));
  EXPECT_TRUE(shell_->ClickTabControlForTest("extensions", 0));
  EXPECT_FALSE(shell_->ClickTabControlForTest("close", 4));  // pinned: no close box
  EXPECT_FALSE(shell_->ClickTabControlForTest("activate", 42));
  EXPECT_FALSE(shell_->ClickTabControlForTest("reload", 3));
  // The click is posted, not sent, and no message is pumped before the log is compared. The log
  // therefore holds the four direct calls and nothing for the account.
  EXPECT_TRUE(shell_->ClickTabControlForTest("account", 0));  // posts a click to the profile button
  ShowWindow(win_->profile_button_, SW_HIDE);
  EXPECT_FALSE(shell_->ClickTabControlForTest("account", 0));
  ShowWindow(win_->profile_button_, SW_SHOW);
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"new", "activate 3", "close 3", "extensions"}));

  // Empty slots do not change the answer.
  shell_->SetTabHandlers(nullptr, nullptr, nullptr);
  EXPECT_TRUE(shell_->ClickTabControlForTest("activate", 3));

  // A window covering the strip makes nothing clickable.
  RECT r{};
  GetWindowRect(top(), &r);
  // SS_NOTIFY matters: without it a static control reports itself as transparent to hit tests.
  // Topmost keeps it above the shell, and 100 pixels are enough to cover the tab row, which ends
  // at y = 37.
  HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE | SS_NOTIFY, r.left, r.top,
                               r.right - r.left, 100, nullptr, nullptr, nullptr, nullptr);
  PumpMessages();
  EXPECT_FALSE(shell_->ClickTabControlForTest("activate", 3));
  EXPECT_FALSE(shell_->ClickTabControlForTest("new", 0));
  DestroyWindow(cover);
}

// Follows a close request through three setups in turn: a window handler, neither a window handler
// nor a shutdown handler, and a shutdown handler alone.
TEST_F(AppShellWinTest, CloseRequestsGoToTheSlotOrEndTheApplication) {
  shell_->SetWindowHandlers(nullptr, [](AppShell* shell) {
    Log("close requested");
    if (g_calls) g_calls->last_shell = shell;
  }, nullptr);
  SendMessageW(top(), WM_CLOSE, 0, 0);
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"close requested"}));
  EXPECT_EQ(calls_.last_shell, shell_.get());
  EXPECT_TRUE(IsWindow(top()));  // a close request never destroys the window by itself

  // With the slot empty, the request falls through to the process-wide shutdown handler, which
  // isn't installed yet.
  shell_->SetWindowHandlers(nullptr, nullptr, nullptr);
  {
    // Nothing to end the application with yet: said so, and the window stays.
    engine::testing::LogCapture log(cef::logging::LOG_WARNING);
    SendMessageW(top(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING,
                             "pavix: shutdown requested but no shutdown handler is installed"));
    // Without clearing, the warning from WM_CLOSE would also satisfy the check for the Exit
    // command.
    log.Clear();
    EXPECT_TRUE(win_->OnAppMenuCommand(44004));  // Exit
    EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING,
                             "pavix: shutdown requested but no shutdown handler is installed"));
    EXPECT_TRUE(IsWindow(top()));
  }
  pavix::SetAppShellShutdownHandler([] { Log("shutdown"); });
  {
    engine::testing::LogCapture log(cef::logging::LOG_WARNING);
    SendMessageW(top(), WM_CLOSE, 0, 0);
    EXPECT_EQ(calls_.log.back(), "shutdown");
    EXPECT_FALSE(log.Contains(cef::logging::LOG_WARNING, "no shutdown handler"));
  }
  EXPECT_TRUE(IsWindow(top()));

  // Activation reports through its slot.
  shell_->SetWindowHandlers([](AppShell*) { Log("activated"); }, nullptr, nullptr);
  // Sent by hand, so the result doesn't depend on which window the system has in front at the
  // moment.
  SendMessageW(top(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(calls_.log.back(), "activated");
  EXPECT_TRUE(win_->window_active_);
  SendMessageW(top(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(win_->window_active_);
}

// Destruction order as a CBT hook sees it.
std::vector<HWND>* g_destroyed = nullptr;
// A hook procedure gets no user pointer, hence the global list. The call comes before the window
// is destroyed, with its handle in wparam; passing the call on lets the destruction proceed.
LRESULT CALLBACK RecordDestroy(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_DESTROYWND && g_destroyed) g_destroyed->push_back(reinterpret_cast<HWND>(wparam));
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(AppShellWinTest, CloseNativeWindowDestroysEverythingAndLeavesANoOpObject) {
  // The handles are copied first because the accessors return null once the window is closed, and
  // IsWindow needs the old values.
  HWND window = top();
  HWND main_host = static_cast<HWND>(shell_->NativeMainView());
  HWND panel_host = static_cast<HWND>(shell_->NativePanelView());
  HWND omnibox = win_->omnibox_;
  // This handler would leave an entry if closing went through WM_CLOSE; the empty log below shows
  // that it doesn't.
  shell_->SetWindowHandlers(nullptr, [](AppShell*) { Log("close requested"); }, nullptr);

  EXPECT_TRUE(shell_->CloseNativeWindow());
  // A close request arriving while the window is being destroyed is ignored.
  win_->HandleMessage(window, WM_CLOSE, 0, 0);
  for (HWND gone : {window, main_host, panel_host, omnibox}) EXPECT_FALSE(IsWindow(gone));
  EXPECT_TRUE(calls_.log.empty());  // destruction is not a close request
  EXPECT_FALSE(shell_->CloseNativeWindow());
  EXPECT_EQ(shell_->NativeContentView(), nullptr);
  EXPECT_EQ(shell_->NativeMainView(), nullptr);
  // With no window the size is still 1 x 1, not zero.
  EXPECT_EQ(shell_->MainWidth(), 1);
  EXPECT_EQ(shell_->MainHeight(), 1);
  EXPECT_EQ(shell_->PanelWidth(), 380);
  EXPECT_FALSE(shell_->MinimizeWindow());
  EXPECT_FALSE(shell_->IsWindowVisibleOnScreen());
  // Tab and title calls may still arrive from the application after the window has gone, and must
  // do no harm.
  shell_->UpsertTab(1, "still fine", true);
  shell_->SetTabStatus("nothing to title");
  EXPECT_FALSE(shell_->GetTabUiStateForTest().strip_visible);
  EXPECT_FALSE(shell_->ClickTabControlForTest("activate", 1));
}

TEST_F(AppShellWinTest, DestroyingTheObjectDestroysTooltipThenWindow) {
  HWND window = top();
  HWND tooltip = win_->tooltip_;
  ASSERT_NE(tooltip, nullptr);
  const size_t instances = AppShellWin::Instances().size();
  EXPECT_EQ(AppShellWin::Instances().count(win_), 1u);

  std::vector<HWND> destroyed;
  g_destroyed = &destroyed;
  // Limited to the current thread, on which the fixture created the window, so windows of other
  // threads don't enter the list.
  HHOOK hook = SetWindowsHookExW(WH_CBT, RecordDestroy, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  shell_.reset();
  UnhookWindowsHookEx(hook);
  g_destroyed = nullptr;

  EXPECT_EQ(AppShellWin::Instances().size(), instances - 1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(tooltip));
  const auto tooltip_at = std::find(destroyed.begin(), destroyed.end(), tooltip);
  const auto window_at = std::find(destroyed.begin(), destroyed.end(), window);
  // Both handles must be in the list before their positions are compared: a missing window would
  // give end(), and the comparison would say nothing about order.
  ASSERT_NE(tooltip_at, destroyed.end());
  ASSERT_NE(window_at, destroyed.end());
  EXPECT_LT(tooltip_at, window_at);
  // The last window gave up the boss-key hotkey.
  EXPECT_EQ(pavix::boss_key::CurrentStatus().state, "uninitialized");
}

// Real windows, with activation followed into the registry as the browser core does: hiding the
// active window makes the system activate another one.
void FollowActivation(AppShell* shell) { pavix::WindowRegistry::Instance().ActivateWindowForShell(shell); }

// Uses three windows and activates the second, so a restore that simply left the first or the last
// one in front would fail.
TEST(BossKeyWithRealWindows, TheWindowActiveAtHideComesBackInFront) {
  pavix::WindowRegistry& registry = pavix::WindowRegistry::Instance();
  std::vector<std::unique_ptr<AppShell>> shells;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    shells.emplace_back(AppShell::Create(600, 400, false));
    // Ties system activation to the registry, which otherwise would not learn which window is in
    // front.
    shells.back()->SetWindowHandlers(&FollowActivation, nullptr, nullptr);
    ids.push_back(registry.RegisterWindow(shells.back().get(), "profile_default", false, 0));
    shells.back()->Show();
  }
  HWND middle = static_cast<HWND>(shells[1]->NativeContentView());
  ASSERT_NE(middle, nullptr);
  shells[1]->BringToTop();
  // Activation arrives through messages, so both views have to agree before the key is triggered;
  // otherwise the hide could remember another window.
  ASSERT_TRUE(shell_testing::PumpUntil(
      [&] { return GetForegroundWindow() == middle && registry.ActiveWindowId() == ids[1]; }));

  // The trigger is a toggle: this call hides the three windows and the next one brings them back.
  ASSERT_TRUE(pavix::boss_key::TriggerActiveWindow());
  PumpMessages();
  for (const auto& shell : shells) EXPECT_TRUE(shell->IsWindowHiddenForBossKey());
  // Kept for the failure message alone. Hiding the active window can make the system activate
  // another, and this shows which one the registry followed.
  const uint64_t active_after_hide = registry.ActiveWindowId();

  EXPECT_TRUE(pavix::boss_key::TriggerActiveWindow());
  shell_testing::PumpUntil([&] { return GetForegroundWindow() == middle; });
  PumpMessages();
  EXPECT_EQ(GetForegroundWindow(), middle) << "active after the hide: window " << active_after_hide;
  EXPECT_EQ(registry.ActiveWindowId(), ids[1]);
  for (const auto& shell : shells) EXPECT_FALSE(shell->IsWindowHiddenForBossKey());

  // The registry was given raw pointers and outlives the test, so the entries must go before the
  // vector destroys the shells.
  for (uint64_t id : ids) registry.UnregisterWindow(id);
}

TEST_F(AppShellWinTest, TheMarginsAroundTheHostsShowTheBackground) {
  // With the panel hidden (its host parked right of the content) and shown.
  for (bool panel : {false, true}) {
    SCOPED_TRACE(panel ? "panel shown" : "panel hidden");
    shell_->SetPanelVisible(panel, false);
    PumpMessages();
    // Something else's pixels in the window first, as a window that was moved over it leaves them.
    HDC dc = GetDC(top());
    RECT all{0, 0, 1000, 700};
    HBRUSH stale = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, stale);
    DeleteObject(stale);
    // FALSE asks for no background erase, so the margins have to be covered by the paint itself.
    InvalidateRect(top(), nullptr, FALSE);
    UpdateWindow(top());
    // GDI may batch drawing calls; flushing makes sure they are carried out before the pixels are
    // read.
    GdiFlush();
    // The points lie inside the 12-pixel margins: 5 is left of 12, 994 is right of 988, and 694 is
    // below 688. The right-hand point also falls within the parked panel host's rectangle, so it
    // shows that the hidden host leaves the margin alone.
    const struct {
      int x, y;
      const char* what;
    } points[] = {{5, 300, "left margin"}, {994, 300, "right margin"}, {500, 694, "bottom margin"}};
    for (const auto& p : points) {
      EXPECT_EQ(GetPixel(dc, p.x, p.y), pavix::shell::colors::kBackground) << p.what;
    }
    ReleaseDC(top(), dc);
  }
}

TEST_F(AppShellWinTest, EveryWindowHoldsTheBossKeyHotkey) {
  EXPECT_TRUE(win_->hotkey_retained_);
  // The state is read once and compared again while a second window exists and after it is gone:
  // opening or closing another window must not disturb it.
  const std::string state = pavix::boss_key::CurrentStatus().state;
  // Another program (or a test running beside this one) may hold the same hotkey.
  EXPECT_TRUE(state == "registered" || state == "conflict") << state;
  {
    std::unique_ptr<AppShell> second(AppShell::Create(800, 600, false));
    EXPECT_EQ(pavix::boss_key::CurrentStatus().state, state);
  }
  EXPECT_EQ(pavix::boss_key::CurrentStatus().state, state);  // still held by the first window
}

// A picture of the window's chrome with a few tabs and a group, for people to look at: the band as
// painted, with the omnibox drawn over it by the control itself.
TEST_F(AppShellWinTest, WritesAPictureOfTheChrome) {
  shell_->UpsertTab(1, "Pavix \xe2\x80\x94 Start", true);
  shell_->UpsertTab(2, "Quarterly plan", false);
  shell_->UpsertTab(3, "Budget sheet", false);
  shell_->UpsertTab(4, "Release notes", false);
  shell_->UpsertTab(5, "Music", false);
  shell_->SetTabPinned(5, true);
  ASSERT_TRUE(shell_->SetTabGroups({{1, "Work", "purple", false, {2, 3}}}));
  std::vector<uint8_t> icon;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // A disc around the icon's centre at 7.5, 7.5. Pixel (1, 7) gives 42.25 + 0.25 = 42.5 and is
      // inside; corner (0, 0) gives 112.5 and stays transparent, with its colour bytes at 0 as
      // well.
      const bool inside = (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) < 56;
      const uint8_t a = inside ? 255 : 0;
      icon.insert(icon.end(), {static_cast<uint8_t>(inside ? 220 : 0), static_cast<uint8_t>(inside ? 120 : 0),
                               static_cast<uint8_t>(inside ? 40 : 0), a});
    }
  }
  shell_->SetTabFavicon(1, icon, 16, 16);
  shell_->SetTabLoading(4, true);
  shell_->SetTabMuted(5, true);
  shell_->SetNavigationState(true, false, false);
  shell_->SetSecurityIndicator(pavix::SecurityIndicator::kSecure);
  shell_->SetOmniboxText("https://example.test/plan");

  const int width = win_->client_width_;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // The negative height makes the bitmap top-down, so row 0 is the top and the pixel at x, y is
  // bits[y * width + x]. At 32 bits a pixel the rows have no padding.
  info.bmiHeader.biHeight = -100;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, width, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  win_->PaintBand(dc);
  // WM_PRINT makes the control draw from its own origin. Moving the viewport to 190, 51 puts it
  // where the layout has the omnibox.
  SetViewportOrgEx(dc, 190, 51, nullptr);
  SendMessageW(win_->omnibox_, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  // The pixels are read straight from memory below, so pending GDI drawing must be finished first.
  GdiFlush();
  // A spot check: the active tab's body.
  const RECT active = win_->tab_controls_.at(1).tab_rect;
  // Row 22 is the middle of a tab that spans 7 to 37. The mask drops the unused top byte, and the
  // remaining value reads as red, green, blue, the reverse of a COLORREF.
  EXPECT_EQ(bits[22 * width + active.left + 30] & 0xFFFFFF, 0xFCFBF9u);
  WritePngForTest(pavix::testing::ExecutableDir() / "app_shell_window.png", bits, width, 100);
  // A bitmap can't be deleted while it is selected into a device context, so the old object goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(AppShellWinTest, MaximizedClientAreaIsInsetByTheFrame) {
  ShowWindow(top(), SW_MAXIMIZE);
  PumpMessages();
  ASSERT_TRUE(IsZoomed(top()));
  RECT window{};
  RECT client{};
  GetWindowRect(top(), &window);
  GetClientRect(top(), &client);
  // A maximized window with a sizing frame reaches past the work area by the frame's thickness on
  // each side. The client area gives up that much at both edges, hence twice the inset below.
  const int inset = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  EXPECT_EQ(client.right, window.right - window.left - 2 * inset);
  EXPECT_EQ(client.bottom, window.bottom - window.top - 2 * inset);
  // Layout works in that client area.
  EXPECT_EQ(win_->client_width_, client.right);
  // 24 is the left and right margin of 12 each, the same as in the restored window.
  EXPECT_EQ(shell_->MainWidth(), client.right - 24);
  EXPECT_EQ(win_->PartRect(pavix::shell::kPartClose).right, client.right);
}

// What the display shows at a client point of the window (read back from the screen, not from the
// window's own idea of its size).
COLORREF OnScreen(HWND window, POINT client_point) {
  ClientToScreen(window, &client_point);
  // A null window gives a device context for the whole screen, so the pixel is what is displayed
  // there, including other windows on top.
  HDC screen = GetDC(nullptr);
  const COLORREF color = GetPixel(screen, client_point.x, client_point.y);
  ReleaseDC(nullptr, screen);
  return color;
}

// Maximized and restored, the window's chrome and margins are where the display shows the window:
// the caption buttons at its right edge, the strip and toolbar inside it, the margin at its corner.
TEST_F(AppShellWinTest, MaximizedAndRestoredTheChromeFitsTheWindowOnScreen) {
  shell_->UpsertTab(1, "One", true);
  shell_->UpsertTab(2, "Two", false);
  // The second round catches sizes or pixels left over from the first change of state.
  for (const int command : {SW_MAXIMIZE, SW_RESTORE, SW_MAXIMIZE, SW_RESTORE}) {
    SCOPED_TRACE(command == SW_MAXIMIZE ? "maximized" : "restored");
    ShowWindow(top(), command);
    // IsZoomed returns a BOOL whose nonzero value isn't fixed, so it is reduced to a bool before
    // the comparison.
    ASSERT_TRUE(shell_testing::PumpUntil([&] { return (IsZoomed(top()) != FALSE) == (command == SW_MAXIMIZE); }));
    // Paints the window and its children before returning, so the screen is current when it is
    // read.
    RedrawWindow(top(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpMessages();
    RECT client{};
    GetClientRect(top(), &client);
    EXPECT_EQ(win_->client_width_, client.right);
    EXPECT_EQ(win_->client_height_, client.bottom);
    const RECT& close = win_->PartRect(pavix::shell::kPartClose);
    EXPECT_EQ(close.right, client.right);
    EXPECT_LE(win_->toolbar_rect_.right, client.right);
    EXPECT_LE(win_->PartRect(pavix::shell::kPartNewTab).right, win_->PartRect(pavix::shell::kPartMinimize).left);
    // Read back from the display: the band's background beside the close glyph, the first tab's
    // body, and the margin at the bottom-right corner.
    const COLORREF background = pavix::shell::colors::kBackground;
    // At y = 3 the point lies above the tabs, which begin at 7, and 3 pixels from the right edge
    // keeps it off the close glyph.
    EXPECT_EQ(OnScreen(top(), POINT{close.right - 3, 3}), background) << "right end of the tab row";
    EXPECT_EQ(OnScreen(top(), POINT{client.right - 3, client.bottom - 3}), background) << "bottom-right margin";
    const RECT tab = win_->tab_controls_.at(1).tab_rect;
    EXPECT_EQ(OnScreen(top(), POINT{tab.left + 30, 22}), pavix::shell::colors::kSurface) << "active tab";
    EXPECT_EQ(OnScreen(top(), POINT{3, 3}), background) << "top-left corner";
  }
}

// Refuses the creation of every window of this thread while it lives.
LRESULT CALLBACK RefuseCreate(int code, WPARAM wparam, LPARAM lparam) {
  // A nonzero answer to HCBT_CREATEWND makes the system abandon the creation, and CreateWindowExW
  // returns null.
  if (code == HCBT_CREATEWND) return 1;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(AppShellWinCreate, AWindowTheSystemRefusesLeavesAWorkingObject) {
  // Capture has to begin before Create, because the warning is written during creation.
  engine::testing::LogCapture log(cef::logging::LOG_WARNING);
  HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseCreate, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  std::unique_ptr<AppShell> shell(AppShell::Create(1000, 700, false));
  // Removed before the first check on the shell, so a failed assertion can't leave the hook in
  // place for later tests.
  UnhookWindowsHookEx(hook);
  ASSERT_NE(shell, nullptr);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "the browser window could not be created"));

  auto* win = static_cast<AppShellWin*>(shell.get());
  EXPECT_EQ(win->omnibox_, nullptr);
  EXPECT_EQ(win->tooltip_, nullptr);
  EXPECT_FALSE(win->hotkey_retained_);
  EXPECT_EQ(shell->NativeContentView(), nullptr);
  EXPECT_EQ(shell->NativeMainView(), nullptr);
  EXPECT_EQ(shell->NativePanelView(), nullptr);
  EXPECT_EQ(shell->MainWidth(), 1);
  EXPECT_EQ(shell->MainHeight(), 1);
  EXPECT_EQ(shell->PanelWidth(), 380);
  // Has no result to check; the point is that it returns without a window, like the last two calls
  // of this test.
  shell->Show();
  EXPECT_FALSE(shell->CloseNativeWindow());
  EXPECT_FALSE(shell->MinimizeWindow());
  EXPECT_FALSE(shell->IsWindowMinimized());
  EXPECT_FALSE(shell->HideWindowForBossKey());
  EXPECT_FALSE(shell->IsWindowHiddenForBossKey());
  EXPECT_FALSE(shell->IsWindowVisibleOnScreen());
  EXPECT_FALSE(shell->SetWindowFrame(0, 0, 800, 600));
  EXPECT_FALSE(shell->SetQuickGlanceMode(true));
  shell->UpsertTab(1, "tab", true);
  // The tab is still recorded, since the tab list doesn't depend on a window; just its visibility
  // does.
  EXPECT_EQ(shell->GetTabUiStateForTest().tab_count, 1);
  EXPECT_FALSE(shell->GetTabUiStateForTest().strip_visible);
  EXPECT_FALSE(shell->GetWindowPresentationStateForTest().draggable);
  shell->SetPanelVisible(true, false);
  shell->SetTabStatus("x");
}

// Registering a window class name twice in one module fails, so the second window exists just
// because the registration made for the first is used again.
TEST(AppShellWinCreate, SecondWindowReusesTheClasses) {
  std::unique_ptr<AppShell> first(AppShell::Create(800, 600, true));
  std::unique_ptr<AppShell> second(AppShell::Create(720, 480, false));
  ASSERT_NE(first->NativeContentView(), nullptr);
  ASSERT_NE(second->NativeContentView(), nullptr);
  EXPECT_NE(first->NativeContentView(), second->NativeContentView());
  RECT r{};
  GetWindowRect(static_cast<HWND>(second->NativeContentView()), &r);
  EXPECT_EQ(r.right - r.left, 720);
  EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(second->NativeContentView())));  // not shown yet
}

}  // namespace
