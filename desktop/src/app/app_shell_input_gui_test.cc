// Input of the shell window driven by posted mouse and key messages; menus are ended from a timer.

#include <string>
#include <vector>

#include "app/app_shell_gui_testing.h"
#include "app/app_shell_shutdown.h"

namespace {

using shell_testing::Log;
using shell_testing::MenuDriver;
using shell_testing::PumpMessages;
using shell_testing::SetModifiers;

// Drives the shell window through posted and sent Windows messages and checks two things: the text
// its handler slots log, and the drag and hover fields it keeps. The fixture fills a strip with
// three tabs and installs slots that append one line to the log, so a test acts, then compares the
// whole log in order. Because those slots change nothing in the shell, tab 1 stays active until a
// test calls SetActiveTab. Menus block inside their own message loop, so a MenuDriver has to exist
// before the message that opens one. Expected points are derived from the live layout or given as
// client pixels, and are turned into screen points where the message carries those.
std::string Id(int id) { return std::to_string(id); }

// Starts each test with tabs 1, 2 and 3 in strip order, so a tab's strip index is its id minus
// one: tab 3 sits at index 2.
class ShellInputTest : public shell_testing::ShellWindowTest {
 protected:
  // The base SetUp must run first, since it creates the shell, shows it and points the global log
  // at this test's vector.
  void SetUp() override {
    ShellWindowTest::SetUp();
    for (int id : {1, 2, 3}) shell_->UpsertTab(id, "Tab " + Id(id), id == 1);
    // The slots capture nothing and reach the running test through Log, which drops entries when
    // no log is set.
    shell_->SetTabHandlers([] { Log("new"); }, [](int id) { Log("activate " + Id(id)); },
                           [](int id) { Log("close " + Id(id)); });
    // Logs the tab, the drop index and the screen point of a finished drag. MoveAt builds the same
    // text, so a change of wording here has to be made there too.
    shell_->SetTabMoveHandler([](AppShell* source, int tab, int index, int x, int y) {
      shell_testing::g_last_shell = source;
      Log("move " + Id(tab) + " to " + Id(index) + " at " + Id(x) + "," + Id(y));
    });
  }

  // Returns a copy, so a test can keep the rectangle after the strip is laid out again. An id
  // without a record makes at() throw, which fails the test.
  RECT TabRect(int id) const { return win_->tab_controls_.at(id).tab_rect; }
  RECT CloseRect(int id) const { return win_->tab_controls_.at(id).close_rect; }
  // Takes a client point, as the mouse helpers do, and converts it because the move slot reports
  // screen coordinates.
  std::string MoveAt(int tab, int index, POINT client) const {
    const POINT s = ToScreen(client);
    return "move " + Id(tab) + " to " + Id(index) + " at " + Id(s.x) + "," + Id(s.y);
  }
};

// The points sit on both sides of each limit: x = 7 is still the left border and x = 8 is client
// area, while y = 42 is still caption and y = 43 is not.
TEST_F(ShellInputTest, HitTestingGivesBordersCaptionAndClient) {
  const int w = win_->client_width_;
  const int h = win_->client_height_;
  const POINT tab = Centre(TabRect(2));
  // Client points with the expected hit code. The corner rows lie in two border bands at once and
  // must give the corner code, not that of one edge.
  const struct {
    POINT client;
    LRESULT code;
  } cases[] = {
      {{0, 0}, HTTOPLEFT},          {{7, 7}, HTTOPLEFT},         {{w - 8, 7}, HTTOPRIGHT},
      {{3, h - 8}, HTBOTTOMLEFT},   {{w - 1, h - 1}, HTBOTTOMRIGHT}, {{7, 300}, HTLEFT},
      {{w - 8, 300}, HTRIGHT},      {{500, 7}, HTTOP},           {{500, h - 8}, HTBOTTOM},
      {{8, 300}, HTCLIENT},         {{w - 20, 20}, HTCLIENT},    {tab, HTCLIENT},
      {{300, 60}, HTCLIENT},        {{800, 20}, HTCAPTION},      {{800, 42}, HTCAPTION},
      {{800, 43}, HTCLIENT},        {{160, 60}, HTCLIENT},
  };
  for (const auto& c : cases) {
    // WM_NCHITTEST carries screen coordinates, unlike the button messages, so each client point is
    // converted before it is sent.
    const POINT s = ToScreen(c.client);
    EXPECT_EQ(SendMessageW(top(), WM_NCHITTEST, 0, shell_testing::PointParam(s.x, s.y)), c.code)
        << c.client.x << "," << c.client.y;
  }

  // Floating: no parts or tabs, a 36-pixel caption band.
  win_->floating_presentation_ = true;
  // The flag is set directly on the object, so the layout is run by hand to bring the rectangles
  // in line with it.
  win_->Layout(w, h);
  for (const auto& c : {std::pair<POINT, LRESULT>{{500, 35}, HTCAPTION}, {{500, 36}, HTCLIENT}}) {
    const POINT s = ToScreen(c.first);
    EXPECT_EQ(SendMessageW(top(), WM_NCHITTEST, 0, shell_testing::PointParam(s.x, s.y)), c.second);
  }
  // Back to the normal presentation with the same size, because the maximized checks below need
  // the fixed parts in place again.
  win_->floating_presentation_ = false;
  win_->Layout(w, h);

  // Maximized there are no borders: the top-right corner of the screen is the close part.
  shell_->SetWindowHandlers(nullptr, [](AppShell*) { Log("close requested"); }, nullptr);
  ShowWindow(top(), SW_MAXIMIZE);
  // Later lines read the maximized client size, so the test stops here if the state has not
  // changed in time.
  ASSERT_TRUE(shell_testing::PumpUntil([this] { return IsZoomed(top()) != FALSE; }));
  RECT client{};
  GetClientRect(top(), &client);
  const POINT corner = ToScreen(POINT{client.right - 1, 0});
  EXPECT_EQ(SendMessageW(top(), WM_NCHITTEST, 0, shell_testing::PointParam(corner.x, corner.y)), HTCLIENT);
  EXPECT_EQ(win_->FixedPartAt(POINT{client.right - 1, 0}), pavix::shell::kPartClose);
  // The release posts WM_CLOSE rather than closing at once. The pump inside Click also takes that
  // message, so the log is complete when the call returns.
  Click(POINT{client.right - 1, 0});
  EXPECT_EQ(log_, (std::vector<std::string>{"close requested"}));
}

// Moves are made without the button, so the hover fields change while no drag is armed.
TEST_F(ShellInputTest, HoverFollowsTheMouseUntilItLeaves) {
  const POINT body = Centre(TabRect(2));
  Move(body, false);
  EXPECT_TRUE(win_->tracking_mouse_);
  EXPECT_EQ(win_->hover_tab_, 2);
  EXPECT_FALSE(win_->hover_close_);
  // The close box belongs to its tab: the tab stays hovered and the close flag is set in addition.
  Move(Centre(CloseRect(2)), false);
  EXPECT_EQ(win_->hover_tab_, 2);
  EXPECT_TRUE(win_->hover_close_);
  // A fixed part lies outside the tabs, so the hovered tab falls back to 0 while the part is
  // recorded.
  Move(Centre(win_->PartRect(pavix::shell::kPartBack)), false);
  EXPECT_EQ(win_->hover_tab_, 0);
  EXPECT_EQ(win_->hover_part_, pavix::shell::kPartBack);
  // Sent directly, so the result does not depend on where the real pointer is. Leaving must also
  // clear the tracking flag, otherwise the next move would not ask Windows for another leave
  // message.
  SendMessageW(top(), WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(win_->tracking_mouse_);
  EXPECT_EQ(win_->hover_part_, pavix::shell::kPartNone);
  Move(body, false);
  EXPECT_TRUE(win_->tracking_mouse_);
  EXPECT_EQ(win_->hover_tab_, 2);
}

// The press slot logs "pressed" for each button press, before any action, so the expected lists
// also show which clicks led to nothing.
TEST_F(ShellInputTest, ClicksActOnTheReleasePoint) {
  shell_->SetNavigationHandlers([] { Log("back"); }, [] { Log("forward"); }, [] { Log("reload"); });
  shell_->SetWindowPointerPressHandler([](AppShell*) { Log("pressed"); });

  Click(Centre(TabRect(2)));
  EXPECT_EQ(log_, (std::vector<std::string>{"pressed", "activate 2"}));
  // A press on a tab takes the mouse capture for a possible drag; a plain click has to give it
  // back.
  EXPECT_EQ(GetCapture(), nullptr);
  log_.clear();

  // A press on a close box starts no drag; it closes only when released over the close box.
  Press(Centre(CloseRect(3)));
  EXPECT_EQ(win_->drag_tab_, 0);
  // Released over the empty tab row, so neither a tab nor a part is found and the log gains
  // nothing beyond the "pressed" of the press.
  Release(POINT{800, 20});
  Click(Centre(CloseRect(3)));
  EXPECT_EQ(log_, (std::vector<std::string>{"pressed", "pressed", "close 3"}));
  log_.clear();

  // Back is hit and highlighted while disabled but does nothing.
  Click(Centre(win_->PartRect(pavix::shell::kPartBack)));
  // Enables back and leaves forward disabled. The forward click below therefore logs "pressed"
  // alone.
  shell_->SetNavigationState(true, false, false);
  Click(Centre(win_->PartRect(pavix::shell::kPartBack)));
  Click(Centre(win_->PartRect(pavix::shell::kPartForward)));
  Click(Centre(win_->PartRect(pavix::shell::kPartReload)));
  Click(Centre(win_->PartRect(pavix::shell::kPartNewTab)));
  Click(Centre(win_->PartRect(pavix::shell::kPartMicrophone)));
  EXPECT_EQ(log_, (std::vector<std::string>{"pressed", "pressed", "back", "pressed", "pressed", "reload",
                                            "pressed", "new", "pressed"}));

  // The panel toggle shows the panel itself without a slot.
  Click(Centre(win_->PartRect(pavix::shell::kPartPanelToggle)));
  EXPECT_TRUE(win_->panel_visible_);
  // With a slot installed the shell asks for the opposite of the current state. The panel was just
  // shown, so the slot receives false.
  shell_->SetPanelVisibilityHandler([](bool visible) { Log(visible ? "panel on" : "panel off"); });
  Click(Centre(win_->PartRect(pavix::shell::kPartPanelToggle)));
  EXPECT_EQ(log_.back(), "panel off");

  // Without profile menu slots the profile part falls back to the account action.
  shell_->SetAccountActionHandler([] { Log("account"); });
  // Calls the release handler without a press. No drag is armed, so it acts as a click at that
  // point, and no "pressed" entry is logged.
  win_->OnLButtonUp(top(), 0, shell_testing::PointParam(win_->client_width_ - 35, 60));
  EXPECT_EQ(log_.back(), "account");

  // Maximize and restore, then minimize.
  Click(Centre(win_->PartRect(pavix::shell::kPartMaximize)));
  // The same part toggles, so the window must really be maximized before the second click;
  // otherwise that click would maximize again instead of restoring.
  EXPECT_TRUE(shell_testing::PumpUntil([this] { return IsZoomed(top()) != FALSE; }));
  Click(Centre(win_->PartRect(pavix::shell::kPartMaximize)));
  EXPECT_TRUE(shell_testing::PumpUntil([this] { return IsZoomed(top()) == FALSE; }));
  Click(Centre(win_->PartRect(pavix::shell::kPartMinimize)));
  EXPECT_TRUE(IsIconic(top()));
}

TEST_F(ShellInputTest, DoubleClickOnTheEmptyTabRowMaximizesAndRestores) {
  Post(WM_LBUTTONDBLCLK, MK_LBUTTON, POINT{800, 20});
  EXPECT_TRUE(shell_testing::PumpUntil([this] { return IsZoomed(top()) != FALSE; }));
  Post(WM_LBUTTONDBLCLK, MK_LBUTTON, POINT{800, 20});
  EXPECT_TRUE(shell_testing::PumpUntil([this] { return IsZoomed(top()) == FALSE; }));
  // Neither of these two may maximize: the first point is on a tab, the second is one pixel below
  // the tab row, which ends at y = 42.
  Post(WM_LBUTTONDBLCLK, MK_LBUTTON, Centre(TabRect(1)));
  Post(WM_LBUTTONDBLCLK, MK_LBUTTON, POINT{800, 43});
  EXPECT_FALSE(IsZoomed(top()));
}

// Checks the threshold from both sides: a move of cx - 1 pixels leaves the press a click, a move
// of cx pixels starts the drag.
TEST_F(ShellInputTest, DragReordersOnlyPastTheDragDistance) {
  const POINT start = Centre(TabRect(1));
  Press(start);
  EXPECT_EQ(win_->drag_tab_, 1);
  // Before any move the drop index is the tab's own place, so a drag without a better candidate
  // would put the tab back where it was.
  EXPECT_EQ(win_->drop_index_, 0);
  EXPECT_EQ(GetCapture(), top());
  const int cx = GetSystemMetrics(SM_CXDRAG);
  // The vertical distance is 0 here, so the horizontal one alone decides.
  Move(POINT{start.x + cx - 1, start.y});
  EXPECT_FALSE(win_->dragging_);
  // Released before the drag distance: a click.
  Release(POINT{start.x + cx - 1, start.y});
  EXPECT_EQ(log_, (std::vector<std::string>{"activate 1"}));
  EXPECT_EQ(GetCapture(), nullptr);
  log_.clear();

  Press(start);
  Move(POINT{start.x + cx, start.y});
  EXPECT_TRUE(win_->dragging_);
  const POINT over_third = Centre(TabRect(3));
  Move(over_third);
  EXPECT_EQ(win_->drop_index_, 2);
  Release(over_third);
  // A finished drag logs the move and no activation, as the release does not count as a click as
  // well.
  EXPECT_EQ(log_, (std::vector<std::string>{MoveAt(1, 2, over_third)}));
  EXPECT_EQ(shell_testing::g_last_shell, shell_.get());
  EXPECT_EQ(win_->drag_tab_, 0);
  // All three drag fields return to their resting values: 0 for no tab, -1 for no drop place, and
  // false.
  EXPECT_EQ(win_->drop_index_, -1);
  EXPECT_FALSE(win_->dragging_);
  EXPECT_EQ(GetCapture(), nullptr);
  // Left of the third tab's centre is a drop target of this window at that index.
  int index = -1;
  const POINT screen = ToScreen(POINT{over_third.x - 1, over_third.y});
  // The drop target query counts insertion places: one pixel left of the third centre is still
  // before that tab, hence index 2.
  EXPECT_TRUE(shell_->GetTabDropTargetAtScreenPoint(screen.x, screen.y, &index));
  EXPECT_EQ(index, 2);
}

// A drag that leaves the strip is still reported through the move slot. The release point tells
// the receiver that it ended elsewhere.
TEST_F(ShellInputTest, DragOutOfTheStripReportsTearOut) {
  const POINT start = Centre(TabRect(2));
  Press(start);
  const POINT outside{start.x + 40, 400};
  // Straight down, so the vertical distance starts the drag.
  Move(POINT{start.x, 200});
  Move(outside);
  Release(outside);
  ASSERT_EQ(log_.size(), 1u);
  // The drop index depends on x alone: 40 pixels to the right, the second tab's centre is still
  // the nearest, which gives index 1.
  EXPECT_EQ(log_[0], MoveAt(2, 1, outside));
  // Over the content area this window is no drop target: the browser core tears the tab out.
  const POINT screen = ToScreen(outside);
  int index = -1;
  EXPECT_FALSE(shell_->GetTabDropTargetAtScreenPoint(screen.x, screen.y, &index));
  // Nor beside the window.
  RECT window{};
  GetWindowRect(top(), &window);
  // The height is within the tab row but the point is 50 pixels to the right of the window, so x
  // alone rules it out.
  EXPECT_FALSE(shell_->GetTabDropTargetAtScreenPoint(window.right + 50, window.top + 20, &index));
}

TEST_F(ShellInputTest, EscapeOrLostCaptureCancelsTheDrag) {
  const POINT start = Centre(TabRect(1));
  Press(start);
  Move(Centre(TabRect(3)));
  ASSERT_TRUE(win_->dragging_);
  // Escape is handled before the shortcuts while a drag is armed, and it also gives back the
  // capture.
  Key(top(), VK_ESCAPE);
  EXPECT_EQ(win_->drag_tab_, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  Release(Centre(TabRect(3)));  // now a plain click
  EXPECT_EQ(log_, (std::vector<std::string>{"activate 3"}));
  log_.clear();

  Press(start);
  Move(Centre(TabRect(3)));
  // Windows reports the lost capture with WM_CAPTURECHANGED. The shell must then drop the drag
  // without calling the move slot.
  ReleaseCapture();
  PumpMessages();
  EXPECT_EQ(win_->drag_tab_, 0);
  EXPECT_FALSE(win_->dragging_);
  EXPECT_EQ(win_->drop_index_, -1);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ShellInputTest, EqualDistancesKeepTheEarlierDropIndex) {
  // Two tabs whose centres lie 100 pixels apart, the cursor half-way between them.
  win_->tab_controls_.at(1).tab_rect = RECT{100, 7, 200, 37};
  win_->tab_controls_.at(2).tab_rect = RECT{200, 7, 300, 37};
  // An empty rectangle stands for a tab that has no place in the strip.
  win_->tab_controls_.at(3).tab_rect = RECT{};
  Press(POINT{150, 20});
  Move(POINT{200, 20});
  ASSERT_TRUE(win_->dragging_);
  // At x = 200 both centres are 50 pixels away. A later tab must be strictly nearer to win, so
  // index 0 stays.
  EXPECT_EQ(win_->drop_index_, 0);
  Move(POINT{201, 20});
  // At x = 201 the distances are 51 and 49, so the second tab takes over.
  EXPECT_EQ(win_->drop_index_, 1);
  Move(POINT{900, 20});  // the tab without a rectangle is never a drop place
  EXPECT_EQ(win_->drop_index_, 1);
  Key(top(), VK_ESCAPE);
}

TEST_F(ShellInputTest, DropTargetIndexFollowsTheTabCentres) {
  int index = -1;
  // Sets index back to -1 before each query, so a value left by an earlier query cannot pass for a
  // new answer.
  auto at = [&](POINT client) {
    const POINT s = ToScreen(client);
    index = -1;
    return shell_->GetTabDropTargetAtScreenPoint(s.x, s.y, &index);
  };
  const RECT first = TabRect(1);
  const RECT second = TabRect(2);
  EXPECT_TRUE(at(POINT{first.left + 2, 20}));
  EXPECT_EQ(index, 0);
  // Right of the first centre but left of the second, so the tab would be inserted between them.
  EXPECT_TRUE(at(POINT{first.right - 2, 20}));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(at(POINT{second.right - 2, 0}));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(at(POINT{850, 42}));  // right of every tab
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(at(POINT{850, 43}));
  const POINT s = ToScreen(POINT{850, 20});
  // Same kind of point as one that succeeds, but without a place for the result the query must
  // answer false instead of writing.
  EXPECT_FALSE(shell_->GetTabDropTargetAtScreenPoint(s.x, s.y, nullptr));

  // Another window over the strip.
  HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE | SS_NOTIFY, s.x - 50, s.y - 20,
                               100, 40, nullptr, nullptr, nullptr, nullptr);
  // SS_NOTIFY above matters: a plain STATIC window reports itself transparent to hit tests, and
  // the point would then not belong to the cover.
  PumpMessages();
  EXPECT_FALSE(at(POINT{850, 20}));
  DestroyWindow(cover);
  PumpMessages();

  // Without tabs the target is index 0.
  for (int id : {1, 2, 3}) shell_->RemoveTab(id);
  EXPECT_TRUE(at(POINT{400, 20}));
  EXPECT_EQ(index, 0);

  // Floating, minimized or hidden: never a target.
  win_->floating_presentation_ = true;
  EXPECT_FALSE(at(POINT{400, 20}));
  win_->floating_presentation_ = false;
  ShowWindow(top(), SW_MINIMIZE);
  // Reuses the screen point taken while the window was in its normal place, since converting a
  // client point of a minimized window would give a different one.
  EXPECT_FALSE(shell_->GetTabDropTargetAtScreenPoint(s.x, s.y, &index));
  ShowWindow(top(), SW_HIDE);
  EXPECT_FALSE(shell_->GetTabDropTargetAtScreenPoint(s.x, s.y, &index));
}

// Each row calls the shortcut handler directly, so both its return value and the slot it ran can
// be compared.
TEST_F(ShellInputTest, TabShortcuts) {
  // All rows start from active tab 1 at index 0. Ctrl+Shift+Tab gives (0 + 3 - 1) % 3 = 2, which
  // is tab 3; Ctrl+5 asks for index 4 of three tabs and is not handled.
  const struct {
    const char* what;
    WPARAM key;
    bool control, shift, alt, repeat, floating;
    bool handled;
    const char* logged;  // "" when no slot ran
  } cases[] = {
      {"Ctrl+Tab", VK_TAB, true, false, false, false, false, true, "activate 2"},
      {"Ctrl+Shift+Tab from the first", VK_TAB, true, true, false, false, false, true, "activate 3"},
      {"Ctrl+9 with three tabs", '9', true, false, false, false, false, true, "activate 3"},
      {"Ctrl+2", '2', true, false, false, false, false, true, "activate 2"},
      {"Ctrl+5 with three tabs", '5', true, false, false, false, false, false, ""},
      {"Ctrl+T", 'T', true, false, false, false, false, true, "new"},
      {"Ctrl+Shift+T", 'T', true, true, false, false, false, false, ""},
      {"Ctrl+W", 'W', true, false, false, false, false, true, "close 1"},
      {"Ctrl+Shift+W", 'W', true, true, false, false, false, false, ""},
      {"T without Ctrl", 'T', false, false, false, false, false, false, ""},
      {"Ctrl+Alt+T", 'T', true, false, true, false, false, false, ""},
      {"auto-repeated Ctrl+T", 'T', true, false, false, true, false, false, ""},
      {"floating Ctrl+W", 'W', true, false, false, false, true, true, "close 1"},
      {"floating Ctrl+T", 'T', true, false, false, false, true, false, ""},
      {"floating Ctrl+Tab", VK_TAB, true, false, false, false, true, false, ""},
      {"floating Ctrl+1", '1', true, false, false, false, true, false, ""},
  };
  for (const auto& c : cases) {
    log_.clear();
    win_->floating_presentation_ = c.floating;
    // The handler reads the modifiers with GetKeyState and not from the message, so they are set
    // in this thread's keyboard state.
    SetModifiers(c.control, c.shift, c.alt);
    // 0x40000001 is a repeat count of 1 with bit 30 set, which marks a key that was already down.
    EXPECT_EQ(win_->HandleTabShortcut(c.key, c.repeat ? 0x40000001 : 1), c.handled) << c.what;
    EXPECT_EQ(log_, c.logged[0] ? std::vector<std::string>{c.logged} : std::vector<std::string>{})
        << c.what;
  }
  win_->floating_presentation_ = false;

  // Ctrl+Tab from the last tab wraps to the first; the message reaches the window as a key press.
  shell_->SetActiveTab(3);
  SetModifiers(true, false, false);
  log_.clear();
  Key(top(), VK_TAB);
  EXPECT_EQ(log_, (std::vector<std::string>{"activate 1"}));
  // Empty slots: nothing handled.
  shell_->SetTabHandlers(nullptr, nullptr, nullptr);
  EXPECT_FALSE(win_->HandleTabShortcut('T', 1));
  EXPECT_FALSE(win_->HandleTabShortcut('1', 1));
  EXPECT_FALSE(win_->HandleTabShortcut(VK_TAB, 1));
}

// The ids are written as numbers and have to match the menu constants of the shell's input code.
TEST_F(ShellInputTest, TabContextMenuReportsTheChosenCommands) {
  shell_->SetTabContextHandlers([](int id, bool f) { Log("pin " + Id(id) + (f ? " on" : " off")); },
                                [](int id, bool f) { Log("mute " + Id(id) + (f ? " on" : " off")); },
                                [](int id) { Log("duplicate " + Id(id)); });
  shell_->SetTabGroupHandlers([](int id) { Log("group " + Id(id)); },
                              [](int id) { Log("ungroup " + Id(id)); },
                              [](int id) { Log("toggle " + Id(id)); });
  shell_->SetTabMuted(2, true);
  const POINT on_second = ToScreen(Centre(TabRect(2)));
  const LPARAM at_second = shell_testing::PointParam(on_second.x, on_second.y);

  {
    // Created before the message is sent: the call returns after the menu has ended, and the
    // driver's timer is what ends it.
    MenuDriver menu(43002);
    SendMessageW(top(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(top()), at_second);
    ASSERT_TRUE(menu.shown());
    EXPECT_EQ(menu.Texts(), (std::vector<std::string>{"Pin tab", "Unmute site", "Duplicate tab", "-",
                                                      "Add tab to new group", "-", "Close tab"}));
    // The menu is left-aligned at the pointer, so its left edge is the x of the message.
    EXPECT_EQ(menu.position().x, on_second.x);
  }
  EXPECT_EQ(log_, (std::vector<std::string>{"mute 2 off"}));

  // Puts tabs 1 and 2 in an open group, which adds the two group entries to the menu of tab 2.
  ASSERT_TRUE(shell_->SetTabGroups({{9, "Work", "blue", false, {1, 2}}}));
  const struct {
    int command;
    const char* logged;
  } choices[] = {{43001, "pin 2 on"},  {43003, "duplicate 2"}, {43004, "close 2"},
                 {43005, "group 2"},   {43006, "ungroup 2"},   {43007, "toggle 2"}};
  for (const auto& choice : choices) {
    log_.clear();
    // A driver answers one menu and then stays idle, so each round needs its own.
    MenuDriver menu(choice.command);
    SendMessageW(top(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(top()), at_second);
    ASSERT_TRUE(menu.shown());
    EXPECT_EQ(menu.Texts(), (std::vector<std::string>{"Pin tab", "Unmute site", "Duplicate tab", "-",
                                                      "Add tab to new group", "Collapse group",
                                                      "Remove from group", "-", "Close tab"}));
    EXPECT_EQ(log_, (std::vector<std::string>{choice.logged})) << choice.command;
  }

  // From the keyboard the menu opens on the active tab; a cancelled menu does nothing.
  log_.clear();
  {
    MenuDriver menu(0);
    // Both halves are -1 once read as signed numbers, the position Windows sends when the menu is
    // asked for from the keyboard.
    SendMessageW(top(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(top()), MAKELPARAM(0xFFFF, 0xFFFF));
    ASSERT_TRUE(menu.shown());
    EXPECT_EQ(menu.position().x, ToScreen(Centre(TabRect(1))).x);
  }
  EXPECT_TRUE(log_.empty());
  // Away from the tabs there is no menu.
  {
    MenuDriver menu(0);
    const POINT away = ToScreen(POINT{800, 20});
    SendMessageW(top(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(top()),
                 shell_testing::PointParam(away.x, away.y));
    // The point hits no tab, so the handler returns before it creates a menu and the timer has
    // nothing to find.
    EXPECT_FALSE(menu.shown());
  }
}

// At file scope because the closing query is a plain function pointer, and a lambda that captures
// cannot become one.
bool g_closing = false;

TEST_F(ShellInputTest, AppMenuReportsItsCommandsUntilTheApplicationCloses) {
  shell_->SetWindowHandlers(nullptr, nullptr, [](AppShell*) { Log("new window"); });
  shell_->SetExtensionsActionHandler([] { Log("extensions"); });
  pavix::SetAppShellShutdownHandler([] { Log("exit"); });
  const POINT part = Centre(win_->PartRect(pavix::shell::kPartAppMenu));
  const struct {
    int command;
    const char* logged;
  } choices[] = {{44001, "new"}, {44002, "new window"}, {44003, "extensions"}, {44004, "exit"}};
  for (const auto& choice : choices) {
    log_.clear();
    MenuDriver menu(choice.command);
    // The menu opens while the posted release is being dispatched, so Click returns after the
    // choice was made and its slot ran.
    Click(part);
    ASSERT_TRUE(menu.shown());
    EXPECT_EQ(menu.Texts(), (std::vector<std::string>{"New tab\tCtrl+T", "New window\tCtrl+N", "-",
                                                      "Extensions", "-", "Exit"}));
    EXPECT_EQ(log_, (std::vector<std::string>{choice.logged}));
  }

  // The same ids as commands; an empty slot goes on to default processing.
  log_.clear();
  SendMessageW(top(), WM_COMMAND, 44003, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"extensions"}));
  shell_->SetExtensionsActionHandler(nullptr);
  // False tells the caller that no slot took the command.
  EXPECT_FALSE(win_->OnAppMenuCommand(44003));

  g_closing = false;
  pavix::SetAppShellClosingQuery([] { return g_closing; });
  // The query is asked anew at each opening, so changing the variable is enough to keep the menu
  // shut.
  g_closing = true;
  {
    MenuDriver menu(44001);
    Click(part);
    EXPECT_FALSE(menu.shown());
  }
  // Both hooks are set outside the shell object, so destroying the shell does not clear them for
  // the tests that follow.
  pavix::SetAppShellClosingQuery(nullptr);
  pavix::SetAppShellShutdownHandler(nullptr);
}

}  // namespace
