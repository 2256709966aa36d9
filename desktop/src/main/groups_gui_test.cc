// Tab groups through the real windows: the tab menu, the group operations behind it and the page API,
// the strip kept in step with the registry, and a window that refuses a redraw.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_shell_gui_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;
using pavix::TabGroupSnapshot;
using pavix::WindowRegistry;

using browser_testing::kPageA;
using browser_testing::kPageB;
using browser_testing::kPageC;

// TabMenu hands these ids to the menu driver, and the tests check the item texts that go with
// them. The toggle id serves both "Collapse group" and "Expand group"; which text shows depends on
// the group's state.
constexpr int kMenuNewGroup = 43005;
constexpr int kMenuRemoveGroup = 43006;
constexpr int kMenuToggleGroup = 43007;

// A real window whose strip refuses group redraws while `refuse_groups` is set.
class RefusingGroupsShellWin : public AppShellWin {
 public:
  // Starts false so that the window can be registered and filled with tabs first; the test then
  // turns it on around the calls that have to fail.
  bool refuse_groups = false;
  bool SetTabGroups(const std::vector<TabGroupVisual>& groups) override {
    // While refusing, the base class is not called, so the strip keeps the groups it last drew,
    // and the caller learns of the failure from the false result alone.
    return !refuse_groups && AppShellWin::SetTabGroups(groups);
  }
};

// What the registry and the strip of one window hold.
struct GroupState {
  // The first three fields come from the registry and the strip_ fields from the shell's own
  // members. One snapshot can therefore show the two out of step, and two snapshots show whether a
  // call changed anything.
  std::vector<int> order;
  std::vector<TabGroupSnapshot> groups;
  int active = 0;
  std::vector<int> strip_order;
  std::vector<TabGroupSnapshot> strip_groups;
  int strip_active = 0;
  // Compares member by member, so a field added here joins every before-and-after check without
  // further work.
  bool operator==(const GroupState&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// GroupState. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const GroupState& s, std::ostream* os) {
  auto ids = [os](const std::vector<int>& v) {
    for (int id : v) *os << id << ' ';
  };
  auto groups = [&](const std::vector<TabGroupSnapshot>& v) {
    for (const TabGroupSnapshot& g : v) {
      *os << "{" << g.id << " '" << g.title << "' " << g.color << (g.collapsed ? " collapsed " : " ");
      ids(g.members);
      *os << "} ";
    }
  };
  *os << "order ";
  ids(s.order);
  *os << "groups ";
  groups(s.groups);
  *os << "active " << s.active << " | strip ";
  ids(s.strip_order);
  *os << "groups ";
  groups(s.strip_groups);
  *os << "active " << s.strip_active;
}

// Each test starts with one window holding one tab. The tests are chains of steps that build on
// the state the previous step left, so moving a step changes what the later ones check.
class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_testing::SetModifiers(false, false, false);
    window_ = browser_testing::StartOnThreePages(run_);
    // A fatal failure in SetUp keeps the test body from running, so no test works with window id
    // 0.
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  // The cast is unchecked: the window's shell must really be an AppShellWin.
  // RefusingGroupsShellWin qualifies because it derives from it.
  static AppShellWin* Win(uint64_t window) {
    return static_cast<AppShellWin*>(WindowRegistry::Instance().ShellForWindow(window));
  }
  static std::vector<int> Tabs(uint64_t window) { return WindowRegistry::Instance().MainBrowsers(window); }
  static int Active(uint64_t window) { return WindowRegistry::Instance().ActiveMainBrowser(window); }
  static std::optional<TabGroupSnapshot> Group(uint64_t group) { return WindowRegistry::Instance().TabGroup(group); }

  // Reads the strip through the window's shell without a null check, so the window must still be
  // registered.
  static GroupState State(uint64_t window) {
    WindowRegistry& registry = WindowRegistry::Instance();
    GroupState state;
    state.order = registry.MainBrowsers(window);
    state.groups = registry.TabGroups(window);
    state.active = registry.ActiveMainBrowser(window);
    AppShellWin* win = Win(window);
    state.strip_order = win->tab_order_;
    // The strip's groups are rewritten as registry snapshots, with the window id taken from the
    // argument, so both lists compare with ==. Order counts in that comparison: the walk over the
    // visuals has to give the groups in the order TabGroups returns them.
    for (const auto& [id, spec] : win->group_visuals_) {
      state.strip_groups.push_back({spec.id, window, spec.title, spec.color, spec.collapsed, spec.tab_ids});
    }
    state.strip_active = win->active_tab_;
    return state;
  }
  // The strip shows exactly what the registry holds.
  static void ExpectStripInStep(uint64_t window) {
    // Both sides come from one snapshot, and the three checks are not fatal, so a single run
    // reports every part that has drifted.
    GroupState s = State(window);
    EXPECT_EQ(s.strip_order, s.order);
    EXPECT_EQ(s.strip_groups, s.groups);
    EXPECT_EQ(s.strip_active, s.active);
  }

  // New active tabs of the active window after the ones it has.
  std::vector<int> OpenTabs(uint64_t window, const std::vector<std::string>& urls) {
    // The existing tabs come first, so t[0] is the tab from SetUp and t[1] onwards follow the
    // order of `urls`. CreateMainTab is given no window, so the caller has to make `window` the
    // active one beforehand.
    std::vector<int> tabs = Tabs(window);
    for (const std::string& url : urls) {
      int id = PavixClient::CreateMainTab(url);
      // ASSERT_NE cannot be used in a function that returns a value. A failed tab is still
      // appended as 0, which keeps the later indexes in line with `urls`.
      EXPECT_NE(id, 0) << url;
      tabs.push_back(id);
    }
    return tabs;
  }

  // Chooses `command` in the tab's context menu; the menu's texts, empty when it did not show.
  static std::vector<std::string> TabMenu(uint64_t window, int tab, int command) {
    AppShellWin* win = Win(window);
    // at() throws for a tab without an entry, so the tab must be one the strip has a control for.
    const RECT r = win->tab_controls_.at(tab).tab_rect;
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The tab rectangle is in client coordinates, while WM_CONTEXTMENU carries screen coordinates,
    // hence the conversion.
    ClientToScreen(static_cast<HWND>(win->NativeContentView()), &centre);
    // The driver has to exist before the message is sent: SendMessageW returns only after the
    // window has handled it, and a popup menu shown meanwhile would wait for a choice.
    shell_testing::MenuDriver menu(command);
    SendMessageW(static_cast<HWND>(win->NativeContentView()), WM_CONTEXTMENU,
                 reinterpret_cast<WPARAM>(win->NativeContentView()), shell_testing::PointParam(centre.x, centre.y));
    // Lets the work the chosen command has posted finish, so callers can check the registry and
    // the strip straight away.
    engine::testing::RunUntilIdle();
    return menu.shown() ? menu.Texts() : std::vector<std::string>{};
  }
  static bool HasItem(const std::vector<std::string>& texts, const std::string& item) {
    return std::find(texts.begin(), texts.end(), item) != texts.end();
  }

  // TearDown stops the run before any member is destroyed. That matters for refusing_, which is
  // declared later and so would be destroyed ahead of run_.
  BrowserRun run_;
  uint64_t window_ = 0;
  // Outlives the run, whose exit closes the browsers it hosts.
  std::unique_ptr<RefusingGroupsShellWin> refusing_;
};

TEST_F(GroupsTest, TabMenuMakesCollapsesExpandsAndLeavesGroups) {
  const std::vector<int> t = OpenTabs(window_, {kPageB, kPageC});
  // Each new tab becomes the active one, so the last one opened is active here. The collapse step
  // further down needs a later member to be active.
  ASSERT_EQ(Active(window_), t[2]);
  WindowRegistry& registry = WindowRegistry::Instance();

  // "Add tab to new group": a one-tab group without title in grey.
  std::vector<std::string> texts = TabMenu(window_, t[1], kMenuNewGroup);
  ASSERT_TRUE(HasItem(texts, "Add tab to new group"));
  // The tab is in no group yet, so the menu has nothing to remove it from.
  EXPECT_FALSE(HasItem(texts, "Remove from group"));
  std::optional<uint64_t> group = registry.TabGroupForBrowser(t[1]);
  ASSERT_TRUE(group);
  EXPECT_EQ(Group(*group)->title, "");
  EXPECT_EQ(Group(*group)->color, "grey");
  EXPECT_EQ(Group(*group)->members, std::vector<int>{t[1]});
  ExpectStripInStep(window_);

  // A tab joins behind the last member; a tab already in a group or a pinned one does not.
  ASSERT_TRUE(PavixClient::AddTabToGroup(*group, t[2]));
  EXPECT_FALSE(PavixClient::AddTabToGroup(*group, t[2]));
  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[0], true));
  EXPECT_FALSE(PavixClient::AddTabToGroup(*group, t[0]));
  // Neither refused call left a trace: the members are still the founder and the one tab that
  // joined.
  EXPECT_EQ(Group(*group)->members, (std::vector<int>{t[1], t[2]}));

  // Collapsing while a later member is active activates the first member; the strip hides the rest.
  ASSERT_EQ(Active(window_), t[2]);
  // The menu is opened on the first member because that tab stays visible when the group
  // collapses, so the same tab can be used to expand it again.
  texts = TabMenu(window_, t[1], kMenuToggleGroup);
  EXPECT_TRUE(HasItem(texts, "Collapse group"));
  EXPECT_TRUE(Group(*group)->collapsed);
  EXPECT_EQ(Active(window_), t[1]);
  // t[0] is outside the group and t[1] is its first member; t[2] is the one tab hidden.
  EXPECT_EQ(Win(window_)->GetTabUiStateForTest().visible_tab_ids, (std::vector<int>{t[0], t[1]}));
  EXPECT_EQ(Win(window_)->GetTabUiStateForTest().collapsed_group_count, 1);
  ExpectStripInStep(window_);

  // Expanding leaves the active tab where it is.
  ASSERT_TRUE(PavixClient::ActivateMainTab(t[0]));
  // The menu is opened on t[1] while t[0] is active, so this also shows that opening a menu on a
  // tab does not activate it.
  texts = TabMenu(window_, t[1], kMenuToggleGroup);
  EXPECT_TRUE(HasItem(texts, "Expand group"));
  EXPECT_FALSE(Group(*group)->collapsed);
  EXPECT_EQ(Active(window_), t[0]);
  ExpectStripInStep(window_);

  // "Remove from group": the tab stands right behind the rest; the last member takes the group along.
  ASSERT_TRUE(PavixClient::MoveMainTab(t[2], 1));
  // The move swaps the two members, giving t[0], t[2], t[1]. Without it t[2] would already stand
  // last, and the removal below could not show that the tab is moved behind the remaining member.
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[0], t[2], t[1]}));
  TabMenu(window_, t[2], kMenuRemoveGroup);
  EXPECT_EQ(Group(*group)->members, std::vector<int>{t[1]});
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[0], t[1], t[2]}));
  ExpectStripInStep(window_);
  TabMenu(window_, t[1], kMenuRemoveGroup);
  EXPECT_FALSE(Group(*group));
  // The group went with its last member, so t[1] belongs to no group and a second removal is
  // refused.
  EXPECT_FALSE(PavixClient::RemoveTabFromGroup(t[1]));
  EXPECT_TRUE(PavixClient::GetTabGroups().empty());
  EXPECT_EQ(Win(window_)->GetTabUiStateForTest().group_count, 0);
  ExpectStripInStep(window_);

  // A pinned tab cannot found a group from the menu either.
  TabMenu(window_, t[0], kMenuNewGroup);
  // The menu's texts are ignored here: whatever the menu offered for the pinned tab, what counts
  // is that no group came of it.
  EXPECT_FALSE(registry.TabGroupForBrowser(t[0]));
}

// Covers what a group may be made of and which titles and colours it takes, with refused calls
// compared against a full snapshot of the window.
TEST_F(GroupsTest, CreateRenameAndRecolourFollowTheGroupRules) {
  const std::vector<int> t = OpenTabs(window_, {kPageB, kPageC, kPageA});
  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[0], true));
  const int sidecar = Windows()[0].sidecar_browser;
  ASSERT_TRUE(CreatePavixWindow(kPageB));
  // Five tabs: the four of the first window and the one the new window opens with.
  ASSERT_TRUE(browser_testing::WaitForTabs(5));
  const uint64_t second = Windows()[1].id;
  const int other = Tabs(second)[0];
  // GetTabGroups at the end lists the active window's groups, so the first window has to be the
  // active one again.
  ASSERT_TRUE(PavixClient::ActivateWindow(window_));

  // Taken once for the whole table, since a refused call must change nothing; a leftover from one
  // row would also fail the rows after it.
  const GroupState before = State(window_);
  // Rows that begin with a good tab check that nothing is applied before the whole list has been
  // accepted. The title with a NUL is built with an explicit length, because otherwise the string
  // would end at the NUL and become a plain "a".
  const struct {
    const char* what;
    std::vector<int> tabs;
    std::string title;
    std::string color;
  } refused[] = {
      {"no tabs", {}, "", "grey"},
      {"a pinned tab", {t[0]}, "", "grey"},
      {"a pinned tab after a good one", {t[1], t[0]}, "", "grey"},
      {"tabs of two windows", {t[1], other}, "", "grey"},
      {"the side panel", {sidecar}, "", "grey"},
      {"an unknown id", {987654}, "", "grey"},
      {"a tab twice", {t[1], t[1]}, "", "grey"},
      {"a 257-byte title", {t[1]}, std::string(257, 'x'), "grey"},
      {"a NUL in the title", {t[1]}, std::string("a\0b", 3), "grey"},
      {"a colour in other letter case", {t[1]}, "", "Grey"},
      {"an unknown colour", {t[1]}, "", "teal"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PavixClient::CreateTabGroup(c.tabs, c.title, c.color), 0u);
    EXPECT_EQ(State(window_), before);
  }
  // State(window_) covers the first window only, so the row with tabs of two windows needs this
  // look at the other one.
  EXPECT_TRUE(WindowRegistry::Instance().TabGroups(second).empty());

  // Members that stood apart become one block where the first of them stood.
  const uint64_t group = PavixClient::CreateTabGroup({t[3], t[1]}, std::string(256, 'w'), "blue");
  // The title has 256 bytes and is accepted, while 257 were refused above, which pins the limit
  // from both sides.
  ASSERT_NE(group, 0u);
  // The order was t[0], t[1], t[2], t[3]. The call names t[3] first, yet the block starts at t[1],
  // the member furthest forward in the strip; t[3] is drawn in behind it and t[2] slides to the
  // end.
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[0], t[1], t[3], t[2]}));
  EXPECT_EQ(Group(group)->members, (std::vector<int>{t[1], t[3]}));
  ExpectStripInStep(window_);

  struct Change {
    const char* what;
    bool title;  // else the colour
    std::string value;
    bool accepted;
  };
  // The rows run in order on the same group. "Work" and "purple" are the last accepted values, so
  // the refused rows after them must leave these in place for the GetTabGroups check below.
  const Change changes[] = {
      {"empty title", true, "", true},
      {"title", true, "Work", true},
      {"257-byte title", true, std::string(257, 'x'), false},
      {"NUL in title", true, std::string("W\0rk", 4), false},
      {"colour", false, "purple", true},
      {"colour in capitals", false, "PURPLE", false},
      {"unknown colour", false, "magenta", false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Taken anew for each row, unlike the table above, because accepted rows change the state.
    const GroupState was = State(window_);
    const bool result = c.title ? PavixClient::SetTabGroupTitle(group, c.value)
                                : PavixClient::SetTabGroupColor(group, c.value);
    EXPECT_EQ(result, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(c.title ? Group(group)->title : Group(group)->color, c.value);
    } else {
      EXPECT_EQ(State(window_), was);
    }
    ExpectStripInStep(window_);
  }
  // One group exists at this point, so group + 100 is an id that belongs to none.
  EXPECT_FALSE(PavixClient::SetTabGroupTitle(group + 100, "Nobody"));
  EXPECT_FALSE(PavixClient::SetTabGroupColor(group + 100, "red"));
  EXPECT_FALSE(PavixClient::SetTabGroupCollapsed(group + 100, true));

  // The page API's view: the active window's groups only.
  std::vector<PavixClient::TabGroupInfo> groups = PavixClient::GetTabGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id, group);
  EXPECT_EQ(groups[0].window_id, window_);
  EXPECT_EQ(groups[0].title, "Work");
  EXPECT_EQ(groups[0].color, "purple");
  EXPECT_FALSE(groups[0].collapsed);
  EXPECT_EQ(groups[0].browser_ids, (std::vector<int>{t[1], t[3]}));
}

TEST_F(GroupsTest, GroupsMoveAsABlockBehindThePinnedTabs) {
  const std::vector<int> t = OpenTabs(window_, {kPageB, kPageC, kPageA, kPageB});
  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[0], true));
  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[1], true));
  // The two tabs already stand next to each other at the end, so making the group does not change
  // the order that the table starts from.
  const uint64_t group = PavixClient::CreateTabGroup({t[3], t[4]}, "Later", "green");
  ASSERT_NE(group, 0u);

  // The index counts places among the tabs outside the group, here t[0], t[1] and t[2]. 0 and 1
  // would put the block before a pinned tab, 2 puts it before t[2], 3 behind t[2], and 4 is past
  // the end. Each row starts from the order the previous one left.
  const struct {
    int index;
    bool accepted;
    std::vector<int> order;  // after the call
  } moves[] = {
      {-1, false, {t[0], t[1], t[2], t[3], t[4]}},
      {0, false, {t[0], t[1], t[2], t[3], t[4]}},
      {1, false, {t[0], t[1], t[2], t[3], t[4]}},
      {4, false, {t[0], t[1], t[2], t[3], t[4]}},  // three other tabs
      {2, true, {t[0], t[1], t[3], t[4], t[2]}},
      {3, true, {t[0], t[1], t[2], t[3], t[4]}},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.index);
    EXPECT_EQ(PavixClient::MoveTabGroup(group, m.index), m.accepted);
    EXPECT_EQ(Tabs(window_), m.order);
    ExpectStripInStep(window_);
  }
  EXPECT_FALSE(PavixClient::MoveTabGroup(group + 100, 2));

  // A group never lands inside another group.
  ASSERT_TRUE(PavixClient::RemoveTabFromGroup(t[3]));
  // t[3] leaves the group of t[3] and t[4] and is placed behind t[4], the member that stays.
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[0], t[1], t[2], t[4], t[3]}));
  const uint64_t first = PavixClient::CreateTabGroup({t[2], t[3]}, "", "red");
  ASSERT_NE(first, 0u);
  // t[2] and t[3] are gathered at the place of t[2], which pushes t[4], now alone in its group, to
  // the end.
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[0], t[1], t[2], t[3], t[4]}));
  ASSERT_TRUE(PavixClient::MoveTabGroup(group, 2));
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[0], t[1], t[4], t[2], t[3]}));
  // Without its own tab t[4] the strip reads t[0], t[1], t[2], t[3], so index 3 falls between t[2]
  // and t[3], the two members of the other group.
  EXPECT_FALSE(PavixClient::MoveTabGroup(group, 3));
  ExpectStripInStep(window_);

  // Listed in ascending id, also when the strip order says otherwise.
  std::vector<PavixClient::TabGroupInfo> groups = PavixClient::GetTabGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_LT(groups[0].id, groups[1].id);
  EXPECT_EQ(groups[0].id, group);

  // A second window's groups appear only while that window is the active one.
  ASSERT_TRUE(CreatePavixWindow(kPageC));
  ASSERT_TRUE(browser_testing::WaitForTabs(6));
  const uint64_t second = Windows()[1].id;
  const uint64_t theirs = PavixClient::CreateTabGroup({Tabs(second)[0]}, "Theirs", "cyan");
  ASSERT_NE(theirs, 0u);
  ASSERT_TRUE(PavixClient::ActivateWindow(second));
  groups = PavixClient::GetTabGroups();
  // One entry means that the two groups of the first window are left out; they are back once that
  // window is active again.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id, theirs);
  EXPECT_EQ(groups[0].window_id, second);
  ASSERT_TRUE(PavixClient::ActivateWindow(window_));
  EXPECT_EQ(PavixClient::GetTabGroups().size(), 2u);
}

TEST_F(GroupsTest, ClosingAGroupClosesItsTabsAndAWholeWindowGroupItsWindow) {
  const std::vector<int> t = OpenTabs(window_, {kPageB, kPageC, kPageA});
  // The group leaves out t[0], so the window keeps a tab and outlives the close.
  const uint64_t group = PavixClient::CreateTabGroup({t[1], t[2], t[3]}, "Done", "orange");
  ASSERT_NE(group, 0u);
  ASSERT_TRUE(PavixClient::CloseTabGroup(group));
  // Runs the message loop until the tabs are gone instead of expecting them gone when
  // CloseTabGroup returns.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Tabs(window_) == std::vector<int>{t[0]}; }));
  EXPECT_FALSE(Group(group));
  EXPECT_EQ(Active(window_), t[0]);
  EXPECT_EQ(Win(window_)->GetTabUiStateForTest().group_count, 0);
  ExpectStripInStep(window_);
  EXPECT_FALSE(PavixClient::CloseTabGroup(group));

  // A group of every tab of a window closes the window, side panel included.
  ASSERT_TRUE(CreatePavixWindow(kPageB));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  const uint64_t second = Windows()[1].id;
  // OpenTabs adds to the active window, so the second window has to be active before the call.
  ASSERT_TRUE(PavixClient::ActivateWindow(second));
  const std::vector<int> s = OpenTabs(second, {kPageC});
  // Exactly two tabs, both put into the group below, so that no tab is left outside it to keep the
  // window open.
  ASSERT_EQ(s.size(), 2u);
  const uint64_t whole = PavixClient::CreateTabGroup(s, "All", "pink");
  ASSERT_NE(whole, 0u);
  ASSERT_TRUE(PavixClient::CloseTabGroup(whole));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !WindowRegistry::Instance().ContainsWindow(second); }));
  EXPECT_EQ(Windows().size(), 1u);
  EXPECT_EQ(Tabs(window_), std::vector<int>{t[0]});
}

TEST_F(GroupsTest, AWindowThatRefusesTheRedrawKeepsRegistryAndStripAsTheyWere) {
  // The application does not create this window, so the test goes through the steps itself: native
  // window, registration, wiring by ConfigureShell, then showing it.
  refusing_ = std::make_unique<RefusingGroupsShellWin>();
  RefusingGroupsShellWin* shell = refusing_.get();
  shell->CreateNativeWindow(1000, 700);
  WindowRegistry& registry = WindowRegistry::Instance();
  const uint64_t window = registry.RegisterWindow(shell, pavix::kDefaultProfileId, false, 0);
  ASSERT_NE(window, 0u);
  run_.app()->ConfigureShell(shell);
  shell->Show();
  // The new tabs share the request context of the first window's tab; both windows use the default
  // profile.
  CefRefPtr<CefRequestContext> context = PavixClient::RequestContextForMainTab(Tabs(window_)[0]);
  std::vector<int> t;
  for (const char* url : {kPageA, kPageB, kPageC}) {
    t.push_back(PavixClient::CreateMainTabForWindow(window, url, context, true));
    ASSERT_NE(t.back(), 0);
  }
  ASSERT_TRUE(PavixClient::ActivateMainTab(t[2]));

  // A refused new group is taken back, and the tabs it gathered stand where they stood.
  shell->refuse_groups = true;
  GroupState before = State(window);
  // t[0] and t[2] stand apart, so gathering them would give t[0], t[2], t[1]. A missing rollback
  // would therefore show in the tab order as well as in the groups.
  EXPECT_EQ(PavixClient::CreateTabGroup({t[0], t[2]}, "Work", "blue"), 0u);
  EXPECT_EQ(State(window), before);
  EXPECT_EQ(registry.TabGroupForBrowser(t[0]), std::nullopt);

  shell->refuse_groups = false;
  const uint64_t group = PavixClient::CreateTabGroup({t[1], t[2]}, "Work", "blue");
  ASSERT_NE(group, 0u);
  ExpectStripInStep(window);

  // Renaming, recolouring and collapsing (which first activated the first member) are undone.
  shell->refuse_groups = true;
  before = State(window);
  // The active tab must be a later member. If t[1] were active already, collapsing would have no
  // activation to undo and the check below would prove less.
  ASSERT_EQ(before.active, t[2]);
  EXPECT_FALSE(PavixClient::SetTabGroupTitle(group, "Play"));
  EXPECT_EQ(State(window), before);
  EXPECT_FALSE(PavixClient::SetTabGroupColor(group, "red"));
  EXPECT_EQ(State(window), before);
  EXPECT_FALSE(PavixClient::SetTabGroupCollapsed(group, true));
  EXPECT_EQ(State(window), before);
  shell->refuse_groups = false;

  // The menu's slots were wired into this window too.
  TabMenu(window, t[1], kMenuToggleGroup);
  // The collapse that was refused above succeeds now and activates t[1], so the redraw was what
  // stood in its way.
  EXPECT_TRUE(Group(group)->collapsed);
  EXPECT_EQ(Active(window), t[1]);
  ExpectStripInStep(window);

  // Closes this window's browsers while its shell is still alive and waits until the registry has
  // dropped the window, before TearDown stops the run.
  PavixClient::CloseWindowBrowsers(window);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !registry.ContainsWindow(window); }));
}

}  // namespace
