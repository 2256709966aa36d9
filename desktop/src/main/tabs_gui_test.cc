// The tab model as a person drives it: the omnibox, the tab strip, keys typed into a tab, dragging a
// tab onto another window, and the tab operations behind them, through the real windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/app_shell_gui_testing.h"
#include "app/fake_app_shell_testing.h"
#include "app/omnibox_routing.h"
#include "include/cef_resource_handler.h"
#include "include/cef_scheme.h"
#include "main/app_private.h"
#include "main/browser_gui_testing.h"
#include "main/client_private.h"
#include "platform/win_text.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;
using pavix::WindowRegistry;

using browser_testing::kPageA;
using browser_testing::kPageB;
using browser_testing::kPageC;

// Serves every "pavix://settings/" page as a small document, in place of the settings pages.
class SettingsPage final : public CefResourceHandler {
 public:
  bool Open(CefRefPtr<CefRequest>, bool& handle_request, CefRefPtr<CefCallback>) override {
    handle_request = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length, CefString&) override {
    response->SetStatus(200);
    response->SetMimeType("text/html");
    length = static_cast<int64_t>(body_.size());
  }
  bool Read(void* out, int n, int& read, CefRefPtr<CefResourceReadCallback>) override {
    read = static_cast<int>(std::min(body_.size() - offset_, static_cast<size_t>(n)));
    memcpy(out, body_.data() + offset_, static_cast<size_t>(read));
    offset_ += static_cast<size_t>(read);
    return read > 0;
  }
  void Cancel() override {}

 private:
  std::string body_ = "<title>Settings</title>";
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(SettingsPage);
};

class SettingsPages final : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest>) override {
    return new SettingsPage;
  }
  IMPLEMENT_REFCOUNTING(SettingsPages);
};

class TabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_testing::SetModifiers(false, false, false);
    window_ = browser_testing::StartOnThreePages(run_);
    ASSERT_NE(window_, 0u);
    CefRegisterSchemeHandlerFactory("pavix", "settings", new SettingsPages);
  }
  void TearDown() override {
    shell_testing::SetModifiers(false, false, false);
    EXPECT_TRUE(run_.Stop());
  }

  static AppShellWin* Win(uint64_t window) {
    return static_cast<AppShellWin*>(WindowRegistry::Instance().ShellForWindow(window));
  }
  static std::vector<int> Tabs(uint64_t window) { return WindowRegistry::Instance().MainBrowsers(window); }
  static int Active(uint64_t window) { return WindowRegistry::Instance().ActiveMainBrowser(window); }
  static HWND Top(uint64_t window) { return GetAncestor(static_cast<HWND>(Win(window)->NativeMainView()), GA_ROOT); }
  static bool Loaded(int tab, const std::string& url) {
    return engine::testing::RunUntil([&] { return FrameUrl(tab) == url; });
  }

  // Tabs opened after the first one, each loaded and active when made.
  std::vector<int> OpenTabs(const std::vector<std::string>& urls) {
    std::vector<int> tabs = Tabs(window_);
    for (const std::string& url : urls) {
      int id = PavixClient::CreateMainTab(url);
      EXPECT_NE(id, 0) << url;
      tabs.push_back(id);
    }
    return tabs;
  }

  // A key typed into the browser's own window with the given modifiers held.
  static void TypeInto(int tab, WPARAM key, bool ctrl, bool shift, bool alt = false, bool repeat = false) {
    shell_testing::SetModifiers(ctrl, shift, alt);
    PostMessageW(browser_testing::BrowserWindow(tab), WM_KEYDOWN, key, repeat ? 0x40000001 : 1);
    engine::testing::RunUntilIdle();
    shell_testing::SetModifiers(false, false, false);
  }

  BrowserRun run_;
  uint64_t window_ = 0;
};

TEST_F(TabsTest, OmniboxOpensTypedUrlsAndSearchesInTheActiveTab) {
  const std::string search = pavix::BuildOmniboxSearchUrl("pavix tabs", "https://gravlo.example");
  browser_testing::ServePage(search, "Results");
  std::vector<int> tabs = OpenTabs({kPageB});
  ASSERT_TRUE(Loaded(tabs[1], kPageB));
  AppShellWin* win = Win(window_);
  auto submit = [&](const std::string& text) {
    SetFocus(win->omnibox_);
    SetWindowTextW(win->omnibox_, L"");
    for (char c : text) PostMessageW(win->omnibox_, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
    PostMessageW(win->omnibox_, WM_KEYDOWN, VK_RETURN, 1);
    engine::testing::RunUntilIdle();
  };

  submit("c.example");
  ASSERT_TRUE(Loaded(tabs[1], kPageC));
  // The page has the keyboard again, so the tab shortcuts reach it at once.
  EXPECT_EQ(GetFocus(), browser_testing::BrowserWindow(tabs[1]));
  EXPECT_EQ(FrameUrl(tabs[0]), kPageA);  // only the active tab navigates

  submit("pavix tabs");
  ASSERT_TRUE(Loaded(tabs[1], search));

  // Whitespace only and refused input load nothing.
  submit("   ");
  pavix::app::OmniboxNavigate("a.example\x01");
  engine::testing::RunFor(200);
  EXPECT_EQ(FrameUrl(tabs[1]), search);
}

TEST_F(TabsTest, KeysTypedIntoATabDriveTheTabs) {
  std::vector<int> tabs = OpenTabs({kPageB, kPageC});
  ASSERT_EQ(Active(window_), tabs[2]);

  struct Step {
    const char* what;
    WPARAM key;
    bool ctrl, shift, alt;
    int expected_active;  // index into tabs
  };
  const Step steps[] = {
      {"Ctrl+1", '1', true, false, false, 0},
      {"Ctrl+Shift+Tab from the first wraps to the last", VK_TAB, true, true, false, 2},
      {"Ctrl+Tab from the last wraps to the first", VK_TAB, true, false, false, 0},
      {"Ctrl+Tab", VK_TAB, true, false, false, 1},
      {"Ctrl+9 is the last tab", '9', true, false, false, 2},
      {"Ctrl+2", '2', true, false, false, 1},
      {"Ctrl+5 with three tabs reaches the page", '5', true, false, false, 1},
      {"Ctrl+Alt+1 is no shortcut", '1', true, false, true, 1},
      {"number pad 1 is no shortcut", VK_NUMPAD1, true, false, false, 1},
      {"1 without Ctrl", '1', false, false, false, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    TypeInto(Active(window_), step.key, step.ctrl, step.shift, step.alt);
    EXPECT_EQ(Active(window_), tabs[static_cast<size_t>(step.expected_active)]);
  }

  // Ctrl+T opens the home page as a new active tab; Ctrl+Shift+T and Ctrl+Alt+T do nothing.
  TypeInto(tabs[1], 'T', true, true);
  TypeInto(tabs[1], 'T', true, false, true);
  EXPECT_EQ(Tabs(window_).size(), 3u);
  TypeInto(tabs[1], 'T', true, false);
  ASSERT_EQ(Tabs(window_).size(), 4u);
  const int home = Tabs(window_).back();
  EXPECT_EQ(Active(window_), home);
  EXPECT_TRUE(Loaded(home, browser_testing::kHomeUrl));

  // Ctrl+W closes the window's active tab, whichever tab has the focus; held down it closes one.
  TypeInto(tabs[0], 'W', true, false);
  TypeInto(tabs[0], 'W', true, false, false, true);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Tabs(window_).size() == 3u; }));
  engine::testing::RunFor(200);
  EXPECT_EQ(Tabs(window_), (std::vector<int>{tabs[0], tabs[1], tabs[2]}));
  EXPECT_EQ(Active(window_), tabs[2]);  // the closed last tab's left neighbour

  // Ctrl+T in the sidecar reaches the page: the sidecar is no tab.
  const int sidecar = Windows()[0].sidecar_browser;
  TypeInto(sidecar, 'T', true, false);
  EXPECT_EQ(Tabs(window_).size(), 3u);

  // Ctrl+N: a new window with a home tab.
  TypeInto(tabs[0], 'N', true, false);
  ASSERT_TRUE(browser_testing::WaitForTabs(4));
  ASSERT_EQ(Windows().size(), 2u);
  EXPECT_TRUE(Windows()[1].active);
}

TEST_F(TabsTest, PreKeyResultsAndTheShortcutFlag) {
  std::vector<int> tabs = OpenTabs({kPageB});
  const int sidecar = Windows()[0].sidecar_browser;
  auto press = [](int browser_id, int key, uint32_t modifiers, bool* flag) {
    CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(browser_id);
    CefRefPtr<PavixClient> client = static_cast<PavixClient*>(browser->GetHost()->GetClient().get());
    CefKeyEvent event;
    event.type = KEYEVENT_RAWKEYDOWN;
    event.windows_key_code = key;
    event.modifiers = modifiers;
    *flag = false;
    return client->OnPreKeyEvent(browser, event, nullptr, flag);
  };
  const uint32_t ctrl = EVENTFLAG_CONTROL_DOWN;
  bool flag = false;
  EXPECT_TRUE(press(tabs[0], VK_TAB, ctrl, &flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(press(tabs[0], '5', ctrl, &flag));
  EXPECT_FALSE(flag);
  EXPECT_FALSE(press(tabs[0], VK_TAB, ctrl | EVENTFLAG_IS_REPEAT, &flag));
  EXPECT_FALSE(press(tabs[0], VK_TAB, ctrl | EVENTFLAG_COMMAND_DOWN, &flag));
  EXPECT_FALSE(press(sidecar, 'T', ctrl, &flag));
  // Ctrl+N is used without counting as a keyboard shortcut.
  EXPECT_TRUE(press(tabs[0], 'N', ctrl, &flag));
  EXPECT_FALSE(flag);
  ASSERT_TRUE(browser_testing::WaitForTabs(3));

  // Ctrl+Shift+M opens the profile menu in a tab and in the sidecar, and is no tab shortcut.
  for (int browser_id : {tabs[0], sidecar}) {
    shell_testing::MenuDriver menu(0);
    EXPECT_TRUE(press(browser_id, 'M', ctrl | EVENTFLAG_SHIFT_DOWN, &flag));
    EXPECT_TRUE(menu.shown());
    EXPECT_FALSE(flag);
  }
  EXPECT_FALSE(press(tabs[0], 'M', ctrl | EVENTFLAG_SHIFT_DOWN | EVENTFLAG_ALT_DOWN, &flag));
}

TEST_F(TabsTest, ProfileMenuListsTheProfilesAndOpensTheProfilesPage) {
  AppShellWin* win = Win(window_);
  const int tab = Tabs(window_)[0];
  std::vector<shell_testing::MenuEntry> entries;
  {
    shell_testing::MenuDriver menu(0);
    TypeInto(tab, 'M', true, true);
    ASSERT_TRUE(menu.shown());
    entries = menu.entries();
  }
  std::map<std::string, int> ids;
  for (const shell_testing::MenuEntry& entry : entries) ids[entry.text] = entry.id;
  EXPECT_TRUE(ids.count("Default Profile")) << ::testing::PrintToString(ids);

  const struct {
    const char* item;
    const char* page;  // loaded in the active tab; empty: nothing loads
  } choices[] = {
      {"Default Profile", ""},  // the active profile: nothing happens
      {"Customize Profile", "pavix://settings/profiles"},
      {"Manage Pavix Profiles", "pavix://settings/profiles"},
  };
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.item);
    ASSERT_TRUE(ids.count(choice.item));
    PavixClient::FindMainBrowser()->GetMainFrame()->LoadURL(kPageB);
    ASSERT_TRUE(Loaded(tab, kPageB));
    {
      shell_testing::MenuDriver menu(ids[choice.item]);
      win->ShowProfileMenu();
      ASSERT_TRUE(menu.shown());
    }
    if (*choice.page) {
      EXPECT_TRUE(Loaded(tab, choice.page));
    } else {
      engine::testing::RunFor(200);
      EXPECT_EQ(FrameUrl(tab), kPageB);
    }
  }
}

TEST_F(TabsTest, TabStripNewCloseAndContextMenuCommands) {
  AppShellWin* win = Win(window_);
  const int first = Tabs(window_)[0];
  win->BringToTop();
  engine::testing::RunUntilIdle();

  ASSERT_TRUE(win->ClickTabControlForTest("new", 0));
  ASSERT_EQ(Tabs(window_).size(), 2u);
  const int second = Tabs(window_)[1];
  EXPECT_EQ(Active(window_), second);
  EXPECT_TRUE(Loaded(second, browser_testing::kHomeUrl));
  EXPECT_EQ(win->GetTabUiStateForTest().tab_count, 2);

  auto context_command = [&](int tab, int command) {
    POINT centre{(win->tab_controls_.at(tab).tab_rect.left + win->tab_controls_.at(tab).tab_rect.right) / 2,
                 (win->tab_controls_.at(tab).tab_rect.top + win->tab_controls_.at(tab).tab_rect.bottom) / 2};
    ClientToScreen(static_cast<HWND>(win->NativeContentView()), &centre);
    shell_testing::MenuDriver menu(command);
    SendMessageW(static_cast<HWND>(win->NativeContentView()), WM_CONTEXTMENU,
                 reinterpret_cast<WPARAM>(win->NativeContentView()), shell_testing::PointParam(centre.x, centre.y));
    engine::testing::RunUntilIdle();
    return menu.shown();
  };
  // Pin the second tab: it moves in front of the first, in the registry and on the strip.
  ASSERT_TRUE(context_command(second, 43001));
  EXPECT_EQ(Tabs(window_), (std::vector<int>{second, first}));
  EXPECT_TRUE(PavixClient::main_pinned_[second]);
  EXPECT_EQ(win->GetTabUiStateForTest().pinned_tab_count, 1);
  EXPECT_EQ(win->GetTabUiStateForTest().visible_tab_ids, (std::vector<int>{second, first}));
  // Mute the first, then duplicate it: the copy is muted and stands right after it.
  ASSERT_TRUE(context_command(first, 43002));
  EXPECT_TRUE(PavixClient::main_muted_[first]);
  EXPECT_TRUE(PavixClient::FindBrowserById(first)->GetHost()->IsAudioMuted());
  EXPECT_EQ(win->GetTabUiStateForTest().muted_tab_count, 1);
  ASSERT_TRUE(context_command(first, 43003));
  ASSERT_EQ(Tabs(window_).size(), 3u);
  const int copy = Tabs(window_)[2];
  EXPECT_TRUE(PavixClient::main_muted_[copy]);
  EXPECT_TRUE(Loaded(copy, kPageA));

  // The strip's close control closes that tab only.
  ASSERT_TRUE(win->ClickTabControlForTest("close", copy));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Tabs(window_).size() == 2u; }));
  EXPECT_EQ(win->GetTabUiStateForTest().tab_count, 2);
  EXPECT_EQ(PavixClient::FindBrowserById(copy), nullptr);
  EXPECT_EQ(PavixClient::main_titles_.count(copy), 0u);
}

TEST_F(TabsTest, DraggingATabOntoAnotherWindowsStripMovesIt) {
  std::vector<int> tabs = OpenTabs({kPageB});
  ASSERT_TRUE(CreatePavixWindow(kPageC));
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  const uint64_t other = Windows()[1].id;
  const int other_tab = Tabs(other)[0];
  // The source on the left, the target overlapping it on the right and in front.
  SetWindowPos(Top(window_), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetWindowPos(Top(other), HWND_TOP, 600, 300, 0, 0, SWP_NOSIZE);
  engine::testing::RunUntilIdle();

  AppShellWin* source = Win(window_);
  AppShellWin* target = Win(other);
  const RECT tab_rect = source->tab_controls_.at(tabs[1]).tab_rect;
  const POINT start{(tab_rect.left + tab_rect.right) / 2, (tab_rect.top + tab_rect.bottom) / 2};
  // Right of the target's only tab, on its tab row: an insertion point at its end.
  const RECT target_rect = target->tab_controls_.at(other_tab).tab_rect;
  POINT drop{target_rect.right + 10, (target_rect.top + target_rect.bottom) / 2};
  ClientToScreen(Top(other), &drop);
  int index = -1;
  ASSERT_TRUE(target->GetTabDropTargetAtScreenPoint(drop.x, drop.y, &index));
  EXPECT_EQ(index, 1);
  POINT in_source = drop;
  ScreenToClient(Top(window_), &in_source);

  HWND top = Top(window_);
  auto post = [&](UINT message, WPARAM wparam, POINT p) {
    PostMessageW(top, message, wparam, shell_testing::PointParam(p.x, p.y));
    engine::testing::RunUntilIdle();
  };
  post(WM_LBUTTONDOWN, MK_LBUTTON, start);
  post(WM_MOUSEMOVE, MK_LBUTTON, POINT{start.x + 20, start.y + 60});
  post(WM_MOUSEMOVE, MK_LBUTTON, in_source);
  post(WM_LBUTTONUP, 0, in_source);

  EXPECT_EQ(Tabs(other), (std::vector<int>{other_tab, tabs[1]}));
  EXPECT_EQ(Tabs(window_), (std::vector<int>{tabs[0]}));
  EXPECT_EQ(Active(other), tabs[1]);
  EXPECT_EQ(WindowRegistry::Instance().ActiveWindowId(), other);
  EXPECT_EQ(GetParent(browser_testing::BrowserWindow(tabs[1])), static_cast<HWND>(target->NativeMainView()));
  EXPECT_EQ(target->GetTabUiStateForTest().tab_count, 2);
  EXPECT_EQ(target->GetTabUiStateForTest().active_tab_id, tabs[1]);
  EXPECT_EQ(source->GetTabUiStateForTest().tab_count, 1);
  EXPECT_EQ(source->GetTabUiStateForTest().active_tab_id, tabs[0]);
  EXPECT_EQ(FrameUrl(tabs[1]), kPageB);  // the live page moved, not a reload elsewhere
}

TEST_F(TabsTest, AMoveWithoutTheButtonHeldDragsNoTab) {
  std::vector<int> tabs = OpenTabs({kPageB});
  ASSERT_TRUE(PavixClient::ActivateMainTab(tabs[0]));
  engine::testing::RunUntilIdle();
  AppShellWin* win = Win(window_);
  const RECT first = win->tab_controls_.at(tabs[0]).tab_rect;
  const RECT second = win->tab_controls_.at(tabs[1]).tab_rect;
  const POINT start{(second.left + second.right) / 2, (second.top + second.bottom) / 2};
  const POINT far_left{(first.left + first.right) / 2, start.y};
  HWND top = Top(window_);
  auto post = [&](UINT message, WPARAM wparam, POINT p) {
    PostMessageW(top, message, wparam, shell_testing::PointParam(p.x, p.y));
    engine::testing::RunUntilIdle();
  };
  // The press lands on the second tab; a move made by the system while the button is not held
  // (the window under the pointer changed) must not turn the click into a drag onto the first slot.
  post(WM_LBUTTONDOWN, MK_LBUTTON, start);
  post(WM_MOUSEMOVE, 0, far_left);
  post(WM_LBUTTONUP, 0, start);

  EXPECT_EQ(Tabs(window_), tabs);
  EXPECT_EQ(Active(window_), tabs[1]) << "it stays a click on the second tab";
}

TEST_F(TabsTest, PinningKeepsOneLeadingBlockAndMovesRespectIt) {
  std::vector<int> t = OpenTabs({kPageB, kPageC, kPageA, kPageB});  // five tabs
  AppShell* shell = Win(window_);
  auto strip = [&] {
    engine::testing::RunUntilIdle();
    return Win(window_)->GetTabUiStateForTest().visible_tab_ids;
  };

  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[2], true));
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[2], t[0], t[1], t[3], t[4]}));
  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[4], true));
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[2], t[4], t[0], t[1], t[3]}));
  EXPECT_EQ(strip(), Tabs(window_));
  EXPECT_TRUE(PavixClient::SetMainTabPinned(t[4], true));  // already pinned: nothing changes
  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[2], false));
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[4], t[2], t[0], t[1], t[3]}));
  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[2], true));
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[4], t[2], t[0], t[1], t[3]}));
  EXPECT_EQ(shell->GetTabUiStateForTest().pinned_tab_count, 2);

  const struct {
    int tab;
    int index;
    bool moved;
  } moves[] = {
      {t[4], 2, false},  // a pinned tab behind the unpinned ones
      {t[0], 1, false},  // an unpinned tab into the pinned block
      {t[0], 5, false},  // the tab count itself
      {t[0], -1, false},
      {t[0], 2, true},  // its own place: nothing to do
      {t[4], 1, true},
      {t[0], 4, true},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(::testing::Message() << move.tab << " to " << move.index);
    EXPECT_EQ(PavixClient::MoveMainTab(move.tab, move.index), move.moved);
  }
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[2], t[4], t[1], t[3], t[0]}));
  EXPECT_EQ(strip(), Tabs(window_));

  // Pinning a grouped tab takes it out of its group; the group keeps the others.
  WindowRegistry& registry = WindowRegistry::Instance();
  uint64_t group = registry.CreateTabGroup(window_, {t[1], t[3]}, "Work", "blue");
  ASSERT_NE(group, 0u);
  EXPECT_FALSE(PavixClient::MoveMainTab(t[0], 3));  // into the middle of a group it is not in
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[2], t[4], t[1], t[3], t[0]}));
  ASSERT_TRUE(PavixClient::SetMainTabPinned(t[3], true));
  EXPECT_FALSE(registry.TabGroupForBrowser(t[3]));
  EXPECT_EQ(registry.TabGroup(group)->members, std::vector<int>{t[1]});
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[2], t[4], t[3], t[1], t[0]}));

  // A copy of a pinned tab is pinned right after it; a copy of a grouped tab joins its group.
  const int pinned_copy = PavixClient::DuplicateMainTab(t[4]);
  ASSERT_NE(pinned_copy, 0);
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[2], t[4], pinned_copy, t[3], t[1], t[0]}));
  EXPECT_TRUE(PavixClient::main_pinned_[pinned_copy]);
  const int grouped_copy = PavixClient::DuplicateMainTab(t[1]);
  ASSERT_NE(grouped_copy, 0);
  EXPECT_EQ(registry.TabGroup(group)->members, (std::vector<int>{t[1], grouped_copy}));
  EXPECT_EQ(Tabs(window_), (std::vector<int>{t[2], t[4], pinned_copy, t[3], t[1], grouped_copy, t[0]}));
  EXPECT_TRUE(registry.ValidateInvariants());
}

TEST_F(TabsTest, NavigationCommandsAndInternalPages) {
  const int tab = Tabs(window_)[0];
  ASSERT_TRUE(Loaded(tab, kPageA));
  EXPECT_FALSE(PavixClient::GoBackMainTab());
  EXPECT_FALSE(PavixClient::GoForwardMainTab());
  PavixClient::FindMainBrowser()->GetMainFrame()->LoadURL(kPageB);
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return FrameUrl(tab) == kPageB && !PavixClient::FindMainBrowser()->IsLoading(); }));
  EXPECT_TRUE(PavixClient::GoBackMainTab());
  ASSERT_TRUE(Loaded(tab, kPageA));
  ASSERT_TRUE(engine::testing::RunUntil([] { return !PavixClient::FindMainBrowser()->IsLoading(); }));
  EXPECT_TRUE(PavixClient::GoForwardMainTab());
  ASSERT_TRUE(Loaded(tab, kPageB));
  ASSERT_TRUE(engine::testing::RunUntil([] { return !PavixClient::FindMainBrowser()->IsLoading(); }));
  EXPECT_TRUE(PavixClient::ReloadMainTab());

  EXPECT_FALSE(PavixClient::OpenInternalPage("pavix://settings"));
  EXPECT_FALSE(PavixClient::OpenInternalPage("https://a.example/settings/"));
  ASSERT_TRUE(PavixClient::OpenInternalPage("pavix://settings/profiles"));
  EXPECT_TRUE(Loaded(tab, "pavix://settings/profiles"));
  EXPECT_TRUE(PavixClient::OpenInternalPage("pavix://settings/"));
  EXPECT_TRUE(Loaded(tab, "pavix://settings/"));
}

// A window whose shell takes the browser window but refuses the group decoration: the last step of a
// move into it fails, so the move is undone.
class RefusingGroupsShell : public FakeAppShellForTest {
 public:
  bool SetMainBrowserParent(void*) override { return true; }
  bool SetTabGroups(const std::vector<TabGroupVisual>&) override { return false; }
};

TEST_F(TabsTest, MovesIntoAnotherWindowAreRefusedOrRolledBack) {
  std::vector<int> tabs = OpenTabs({kPageB, kPageC});
  ASSERT_TRUE(PavixClient::ActivateMainTab(tabs[1]));
  WindowRegistry& registry = WindowRegistry::Instance();
  AppShellWin* source = Win(window_);
  HWND moving = browser_testing::BrowserWindow(tabs[1]);
  auto unchanged = [&] {
    EXPECT_EQ(Tabs(window_), tabs);
    EXPECT_EQ(Active(window_), tabs[1]);
    EXPECT_EQ(registry.ActiveWindowId(), window_);
    EXPECT_EQ(GetParent(moving), static_cast<HWND>(source->NativeMainView()));
    EXPECT_EQ(source->GetTabUiStateForTest().tab_count, 3);
    EXPECT_TRUE(registry.ValidateInvariants());
  };

  // The target shell refuses the browser window: nothing changes.
  FakeAppShellForTest refusing;
  const uint64_t refusing_window = registry.RegisterWindow(&refusing, pavix::kDefaultProfileId, false, 0);
  ASSERT_NE(refusing_window, 0u);
  registry.ActivateWindow(window_);
  EXPECT_FALSE(PavixClient::ReparentMainTabToWindow(tabs[1], refusing_window, 0));
  unchanged();
  EXPECT_TRUE(refusing.tabs.empty());

  // Another profile, the own window, a popup window and an index past the end are refused.
  FakeAppShellForTest other_profile;
  const uint64_t other_profile_window = registry.RegisterWindow(&other_profile, "profile_7", false, 0);
  FakeAppShellForTest popup;
  const uint64_t popup_window = registry.RegisterWindow(&popup, pavix::kDefaultProfileId, true, window_);
  registry.ActivateWindow(window_);
  EXPECT_FALSE(PavixClient::ReparentMainTabToWindow(tabs[1], other_profile_window, 0));
  EXPECT_FALSE(PavixClient::ReparentMainTabToWindow(tabs[1], window_, 0));
  EXPECT_FALSE(PavixClient::ReparentMainTabToWindow(tabs[1], popup_window, 0));
  EXPECT_FALSE(PavixClient::ReparentMainTabToWindow(tabs[1], refusing_window, 1));
  unchanged();

  // The target takes the window but refuses its groups: the tab goes back where it stood.
  RefusingGroupsShell rolling_back;
  const uint64_t rolling_back_window = registry.RegisterWindow(&rolling_back, pavix::kDefaultProfileId, false, 0);
  registry.ActivateWindow(window_);
  EXPECT_FALSE(PavixClient::ReparentMainTabToWindow(tabs[1], rolling_back_window, 0));
  unchanged();
  EXPECT_TRUE(rolling_back.tabs.empty());
  EXPECT_TRUE(registry.MainBrowsers(rolling_back_window).empty());

  for (uint64_t w : {refusing_window, other_profile_window, popup_window, rolling_back_window}) {
    registry.UnregisterWindow(w);
  }
  registry.ActivateWindow(window_);

  // Pinned tabs stay in front of the target's unpinned tabs and unpinned ones behind its pinned.
  ASSERT_TRUE(CreatePavixWindow(kPageA));
  ASSERT_TRUE(browser_testing::WaitForTabs(4));
  const uint64_t target = Windows()[1].id;
  const int target_tab = Tabs(target)[0];
  ASSERT_TRUE(PavixClient::SetMainTabPinned(target_tab, true));
  EXPECT_FALSE(PavixClient::ReparentMainTabToWindow(tabs[1], target, 0));
  ASSERT_TRUE(PavixClient::SetMainTabPinned(tabs[1], true));
  EXPECT_FALSE(PavixClient::ReparentMainTabToWindow(tabs[1], target, 2));
  ASSERT_TRUE(PavixClient::ReparentMainTabToWindow(tabs[1], target, 1));
  EXPECT_EQ(Tabs(target), (std::vector<int>{target_tab, tabs[1]}));
  EXPECT_EQ(Win(target)->GetTabUiStateForTest().pinned_tab_count, 2);
}

TEST_F(TabsTest, SecondLaunchesOpenTabsInLaunchOrderAndWaitWhileClosing) {
  std::string error;
  ASSERT_EQ(pavix::single_instance::ClaimOrForward(PavixClient::UserDataDir("Pavix"), "", &error), 0) << error;
  auto launch = [](const std::string& url) {
    std::wstring exe = (pavix::testing::ExecutableDir() / "single_instance_testhelper_win.exe").wstring();
    std::wstring command = L"\"" + exe + L"\" \"--url=" + platform::Utf8ToWide(url) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return -1;
    }
    // The loop keeps running meanwhile: the browser polls while later starts queue.
    engine::testing::RunUntil([&] { return WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0; }, 20000);
    DWORD code = 99;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return static_cast<int>(code);
  };
  ASSERT_EQ(launch(kPageB), 0);
  ASSERT_EQ(launch("chrome://newtab"), 0);
  ASSERT_EQ(launch(kPageC), 0);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Tabs(window_).size() == 4u; }));
  std::vector<int> tabs = Tabs(window_);
  EXPECT_TRUE(Loaded(tabs[1], kPageB));
  EXPECT_TRUE(Loaded(tabs[2], browser_testing::kHomeUrl));
  EXPECT_TRUE(Loaded(tabs[3], kPageC));
  EXPECT_EQ(Active(window_), tabs[3]);

  // A start without URL only brings the window forward.
  EXPECT_TRUE(ForwardSecondLaunch(""));
  EXPECT_EQ(Tabs(window_).size(), 4u);

  // While the application closes, a URL is not taken (it stays queued) and opens no tab.
  PavixClient::is_closing_ = true;
  EXPECT_FALSE(ForwardSecondLaunch(kPageA));
  PavixClient::is_closing_ = false;
  EXPECT_EQ(Tabs(window_).size(), 4u);
  pavix::single_instance::ShutdownForwardSecondLaunch();
}

TEST_F(TabsTest, WindowSlotsActivateCloseAndOpenWindows) {
  // Slots wired for every window; the empty ones belong to features the program does not have yet.
  AppShellWin* first = Win(window_);
  const struct {
    const char* slot;
    bool set;
  } slots[] = {
      {"window_activated", first->window_activated != nullptr},
      {"window_close_requested", first->window_close_requested != nullptr},
      {"new_window_requested", first->new_window_requested != nullptr},
      {"omnibox_submitted", first->omnibox_submitted != nullptr},
      {"new_tab_requested", first->new_tab_requested != nullptr},
      {"activate_tab_requested", first->activate_tab_requested != nullptr},
      {"close_tab_requested", first->close_tab_requested != nullptr},
      {"pin_tab_requested", first->pin_tab_requested != nullptr},
      {"mute_tab_requested", first->mute_tab_requested != nullptr},
      {"duplicate_tab_requested", first->duplicate_tab_requested != nullptr},
      {"move_tab_requested", first->move_tab_requested != nullptr},
      {"go_back_requested", first->go_back_requested != nullptr},
      {"go_forward_requested", first->go_forward_requested != nullptr},
      {"reload_requested", first->reload_requested != nullptr},
      {"profile_menu_profiles", first->profile_menu_profiles != nullptr},
      {"profile_menu_action_requested", first->profile_menu_action_requested != nullptr},
      {"extensions_requested", first->extensions_requested != nullptr},
      {"window_pointer_pressed", first->window_pointer_pressed == nullptr},
  };
  for (const auto& slot : slots) EXPECT_TRUE(slot.set) << slot.slot;

  ASSERT_TRUE(CreatePavixWindow(kPageB));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  const uint64_t second = Windows()[1].id;
  WindowRegistry& registry = WindowRegistry::Instance();
  ASSERT_EQ(registry.ActiveWindowId(), second);

  // While a restore runs, the window's activation is ignored.
  PavixClient::SetSessionRestoreInProgress(true);
  first->window_activated(first);
  EXPECT_EQ(registry.ActiveWindowId(), second);
  EXPECT_EQ(GetAppShell(), Win(second));
  PavixClient::SetSessionRestoreInProgress(false);
  first->window_activated(first);
  EXPECT_EQ(registry.ActiveWindowId(), window_);
  EXPECT_EQ(GetAppShell(), first);
  EXPECT_EQ(PavixClient::FindMainBrowser()->GetIdentifier(), Tabs(window_)[0]);

  // A close request of a shell the registry does not know does nothing.
  FakeAppShellForTest unknown;
  first->window_close_requested(&unknown);
  EXPECT_EQ(Windows().size(), 2u);

  // "New window" activates the asking window first, then opens a home window (which may already
  // have taken the activation when the call returns, depending on when its shell was registered).
  ASSERT_EQ(registry.ActiveWindowId(), window_);
  Win(second)->new_window_requested(Win(second));
  EXPECT_NE(registry.ActiveWindowId(), window_);
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  ASSERT_EQ(Windows().size(), 3u);
  EXPECT_TRUE(registry.ActiveWindowId() == second || registry.ActiveWindowId() == Windows()[2].id);
  EXPECT_TRUE(Loaded(Tabs(Windows()[2].id)[0], browser_testing::kHomeUrl));

  // Closing a window closes its browsers and the window.
  Win(second)->window_close_requested(Win(second));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !registry.ContainsWindow(second); }));
  EXPECT_EQ(Windows().size(), 2u);
}

}  // namespace
