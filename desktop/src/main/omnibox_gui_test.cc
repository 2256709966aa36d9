// Omnibox rows from the open tabs, their histories and the imported bookmarks, typed into the real
// window and carried out from it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_shell_gui_testing.h"
#include "app/fake_app_shell_testing.h"
#include "main/browser_gui_testing.h"
#include "main/client_private.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;
using pavix::OmniboxSuggestion;
using pavix::OmniboxSuggestionAction;
using pavix::OmniboxSuggestionKind;
using pavix::WindowRegistry;

using browser_testing::kPageA;
using browser_testing::kPageB;
using browser_testing::kPageC;
constexpr char kTitleA[] = "Alpha Garden";
constexpr char kTitleB[] = "Zebra Notes";
constexpr char kTitleC[] = "Cobalt Tools";

// Kept at file level because FakeBookmarks is a plain function with no object to hold them; SetUp
// clears both so that nothing carries over between tests.
std::vector<browser_detect::BookmarkEntry> g_bookmarks;
std::vector<size_t> g_bookmark_limits;
// Notes the limit it was asked for but returns the whole list regardless, so any cut in the rows
// comes from the suggestion code.
std::vector<browser_detect::BookmarkEntry> FakeBookmarks(size_t limit) {
  g_bookmark_limits.push_back(limit);
  return g_bookmarks;
}

// "kind url score" of each row, for readable comparisons.
std::vector<std::string> Describe(const std::vector<OmniboxSuggestion>& rows) {
  std::vector<std::string> out;
  for (const OmniboxSuggestion& row : rows) {
    out.push_back(std::string(pavix::OmniboxSuggestionKindName(row.kind)) + " " + row.url + " " +
                  std::to_string(row.score));
  }
  return out;
}

class OmniboxSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_testing::SetModifiers(false, false, false);
    g_bookmarks.clear();
    g_bookmark_limits.clear();
    // Installed before the browser starts, so that a lookup during start-up already meets the
    // fake.
    pavix::client::SetImportedBookmarksReaderForTest(&FakeBookmarks);
    window_ = browser_testing::StartOnThreePages(run_, kTitleA, kTitleB, kTitleC);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    EXPECT_TRUE(run_.Stop());
    // Taken out only after the run has stopped, so a lookup during shutdown still meets the fake.
    pavix::client::SetImportedBookmarksReaderForTest(nullptr);
  }

  static AppShellWin* Win(uint64_t window) {
    return static_cast<AppShellWin*>(WindowRegistry::Instance().ShellForWindow(window));
  }
  static std::vector<int> Tabs(uint64_t window) { return WindowRegistry::Instance().MainBrowsers(window); }
  static int Active(uint64_t window) { return WindowRegistry::Instance().ActiveMainBrowser(window); }

  // Loads url in the tab and waits until its title is recorded and the load has ended.
  static bool Visit(int tab, const std::string& url, const std::string& title) {
    // The result of FindBrowserById is used unchecked, so the tab has to be open.
    PavixClient::FindBrowserById(tab)->GetMainFrame()->LoadURL(url);
    return WaitForPage(tab, url, title);
  }
  static bool WaitForPage(int tab, const std::string& url, const std::string& title) {
    return engine::testing::RunUntil([&] {
      // Looks the title up with find, since operator[] would insert an empty title, and a recorded
      // empty title behaves differently from a missing one. URL, title and end of loading are all
      // awaited because they need not arrive together.
      auto recorded = PavixClient::main_titles_.find(tab);
      return FrameUrl(tab) == url && recorded != PavixClient::main_titles_.end() && recorded->second == title &&
             !PavixClient::FindBrowserById(tab)->IsLoading();
    });
  }

  // Types text into the window's omnibox as keystrokes.
  static void Type(AppShellWin* win, const std::string& text) {
    SetFocus(win->omnibox_);
    SetWindowTextW(win->omnibox_, L"");
    // Each byte becomes one WM_CHAR, so the text has to be ASCII; the cast through unsigned char
    // keeps a high byte from being sign-extended. The messages are posted, so the idle run below
    // must handle them before the rows are read.
    for (char c : text) PostMessageW(win->omnibox_, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
    engine::testing::RunUntilIdle();
  }
  static void Key(AppShellWin* win, WPARAM key) {
    PostMessageW(win->omnibox_, WM_KEYDOWN, key, 1);
    engine::testing::RunUntilIdle();
  }

  BrowserRun run_;
  uint64_t window_ = 0;
};

TEST_F(OmniboxSourcesTest, PartOfAnOpenTabsTitleOffersTheTabAndEnterSwitchesToIt) {
  const int a = Tabs(window_)[0];
  ASSERT_TRUE(WaitForPage(a, kPageA, kTitleA));
  ASSERT_TRUE(CreatePavixWindow(kPageB));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  const uint64_t second = Windows()[1].id;
  const int b = Tabs(second)[0];
  ASSERT_TRUE(WaitForPage(b, kPageB, kTitleB));
  g_bookmarks = {{"Zebra care", "https://zoo.example/zebras"}};
  // The typing happens in the first window while the matching tab lives in the second, so
  // accepting the row has to switch windows as well as tabs.
  ASSERT_TRUE(PavixClient::ActivateWindow(window_));

  AppShellWin* win = Win(window_);
  // Starts inside a word and uses a small n, so the match with "Zebra Notes" has to work within
  // the title and ignore letter case.
  Type(win, "ebra no");
  // A copy, so the checks do not depend on what later keys do to the window's own list.
  const std::vector<OmniboxSuggestion> rows = win->suggestions_;
  ASSERT_GE(rows.size(), 3u) << ::testing::PrintToString(Describe(rows));
  // The typed text's own row stays on top; the tab comes before its history and the bookmarks.
  EXPECT_EQ(rows[0].kind, OmniboxSuggestionKind::kSearch);
  EXPECT_EQ(rows[1].kind, OmniboxSuggestionKind::kOpenTab);
  EXPECT_EQ(rows[1].action, OmniboxSuggestionAction::kActivateTab);
  EXPECT_EQ(rows[1].tab_id, b);
  EXPECT_EQ(rows[1].text, kTitleB);
  // The two escaped bytes are the UTF-8 form of the middle dot.
  EXPECT_EQ(rows[1].label, "Switch to this tab \xC2\xB7 https://b.example/");
  EXPECT_EQ(rows[2].kind, OmniboxSuggestionKind::kHistory);
  EXPECT_EQ(rows[2].url, kPageB);
  EXPECT_TRUE(win->GetOmniboxUiStateForTest().suggestions_visible);

  // Down to the tab's row and Enter: the other window and its tab come forward, nothing loads.
  Key(win, VK_DOWN);
  Key(win, VK_RETURN);
  EXPECT_EQ(WindowRegistry::Instance().ActiveWindowId(), second);
  EXPECT_EQ(Active(second), b);
  EXPECT_EQ(PavixClient::FindMainBrowser()->GetIdentifier(), b);
  // That nothing loads cannot be waited for, so a stray navigation gets 200 ms to show itself
  // before the URLs are compared.
  engine::testing::RunFor(200);
  EXPECT_EQ(FrameUrl(a), kPageA);
  EXPECT_EQ(FrameUrl(b), kPageB);

  // A bookmark row chosen in the second window loads in its active tab.
  AppShellWin* other = Win(second);
  Type(other, "zebra c");
  std::vector<OmniboxSuggestion> now = other->suggestions_;
  auto bookmark = std::find_if(now.begin(), now.end(),
                               [](const OmniboxSuggestion& r) { return r.kind == OmniboxSuggestionKind::kBookmark; });
  ASSERT_NE(bookmark, now.end()) << ::testing::PrintToString(Describe(now));
  // The page has to be in place before Enter asks for it.
  browser_testing::ServePage("https://zoo.example/zebras", "Zebra care");
  // One Down for each row ahead of the bookmark, as the selection starts on the first row: a
  // bookmark at index 2 takes two.
  for (auto it = now.begin(); it != bookmark; ++it) Key(other, VK_DOWN);
  Key(other, VK_RETURN);
  EXPECT_TRUE(engine::testing::RunUntil([&] { return FrameUrl(b) == "https://zoo.example/zebras"; }));
  EXPECT_EQ(FrameUrl(a), kPageA);
}

TEST_F(OmniboxSourcesTest, TabsHistoriesAndBookmarksRankByPositionUpToTheLimit) {
  const int a = Tabs(window_)[0];
  ASSERT_TRUE(WaitForPage(a, kPageA, kTitleA));
  ASSERT_TRUE(Visit(a, kPageB, kTitleB));
  ASSERT_TRUE(Visit(a, kPageC, kTitleC));
  // The three visits give the three history rows below, which list the newest page first.
  ASSERT_EQ(PavixClient::main_navigation_history_[a].size(), 3u);

  // Outside URLs that are not http(s) never become rows, however high they stand.
  g_bookmarks = {
      {"Secrets", "file:///C:/Users/me/secrets.txt"},
      {"Script", "javascript:alert(1)"},
      {"Settings", "pavix://settings/profiles"},
      {"Source", "view-source:https://a.example/"},
      {"Data", "data:text/html,<b>hi</b>"},
      {"Bookmark 0", "https://bm0.example/"},
      {"Bookmark 1", "http://bm1.example/"},
      {"Bookmark 2", "https://bm2.example/"},
      {"Bookmark 3", "https://bm3.example/"},
      {"Bookmark 4", "https://bm4.example/"},
  };
  // Empty input matches every source with the same score (200), so the rows show the boosts:
  // the tab 100 (+45 for its kind), its history 80, 79, 78 (+15), the bookmarks from 60 down (+30).
  std::vector<OmniboxSuggestion> rows = PavixClient::GetOmniboxSuggestions("");
  // The tab scores 200 + 100 + 45 = 345 and the newest history entry 200 + 80 + 15 = 295. Bookmark
  // 0 stands at index 5, so its boost is 55 and it scores 200 + 55 + 30 = 285: the five dropped
  // URLs still use up positions. Bookmark 4 would score 281 but is the ninth row, and the list
  // ends at eight.
  EXPECT_EQ(Describe(rows), (std::vector<std::string>{
                                "open-tab https://c.example/ 345",
                                "history https://c.example/ 295",
                                "history https://b.example/ 294",
                                "history https://a.example/ 293",
                                "bookmark https://bm0.example/ 285",
                                "bookmark http://bm1.example/ 284",
                                "bookmark https://bm2.example/ 283",
                                "bookmark https://bm3.example/ 282",
                            }));
  // A single entry shows that one query reads the bookmarks once.
  EXPECT_EQ(g_bookmark_limits, std::vector<size_t>{512});

  // Nothing outside http(s) is offered, not even when its own title is typed.
  for (const char* text : {"secrets", "script", "settings", "source", "data"}) {
    SCOPED_TRACE(text);
    for (const OmniboxSuggestion& row : PavixClient::GetOmniboxSuggestions(text)) {
      // Checks the kind and not the number of rows, since the typed text may still bring rows of
      // other kinds.
      EXPECT_NE(row.kind, OmniboxSuggestionKind::kBookmark) << row.url;
    }
  }

  // The boost of open tabs runs across windows: the second window's tab gets 99.
  ASSERT_TRUE(CreatePavixWindow(kPageB));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  const uint64_t second = Windows()[1].id;
  const int b = Tabs(second)[0];
  ASSERT_TRUE(WaitForPage(b, kPageB, kTitleB));
  g_bookmarks.clear();
  ASSERT_TRUE(PavixClient::ActivateWindow(window_));
  rows = PavixClient::GetOmniboxSuggestions("");
  ASSERT_GE(rows.size(), 2u);
  // 200 + 99 + 45 = 344, one below the tab of the active window.
  EXPECT_EQ(Describe(rows)[1], "open-tab https://b.example/ 344");
  EXPECT_EQ(rows[1].tab_id, b);

  // A recorded empty title stays empty (the row shows the URL); no recorded title reads "New Tab".
  PavixClient::main_titles_[b] = "";
  rows = PavixClient::GetOmniboxSuggestions("b.example");
  // Captures `rows` by reference, so it reads the list as last assigned, also after the next
  // query. A missing tab gives a default row, which then fails the text check.
  auto tab_row = [&rows](int tab) {
    for (const OmniboxSuggestion& row : rows) {
      if (row.kind == OmniboxSuggestionKind::kOpenTab && row.tab_id == tab) return row;
    }
    return OmniboxSuggestion{};
  };
  EXPECT_EQ(tab_row(b).text, kPageB);
  // Erasing the entry differs from storing an empty title: the first gives "New Tab", the second
  // the URL.
  PavixClient::main_titles_.erase(b);
  rows = PavixClient::GetOmniboxSuggestions("new tab");
  EXPECT_EQ(tab_row(b).text, "New Tab");
}

TEST_F(OmniboxSourcesTest, OnlyTheActiveWindowsProfileAndNoPopupWindowAreOffered) {
  const int a = Tabs(window_)[0];
  ASSERT_TRUE(WaitForPage(a, kPageA, kTitleA));
  // An empty URL opens the home page, as the wait below confirms.
  const int home = PavixClient::CreateMainTab("");
  ASSERT_NE(home, 0);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return FrameUrl(home) == browser_testing::kHomeUrl; }));
  ASSERT_TRUE(CreatePavixWindow(kPageB));
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  const uint64_t second = Windows()[1].id;
  const int b = Tabs(second)[0];
  ASSERT_TRUE(WaitForPage(b, kPageB, kTitleB));
  g_bookmarks = {{"Zebra care", "https://zoo.example/zebras"}};
  WindowRegistry& registry = WindowRegistry::Instance();

  // Empty text matches every source, so the result is the list of tabs that may be offered, in row
  // order.
  auto open_tabs = [] {
    std::vector<int> tabs;
    for (const OmniboxSuggestion& row : PavixClient::GetOmniboxSuggestions("")) {
      if (row.kind == OmniboxSuggestionKind::kOpenTab) tabs.push_back(row.tab_id);
    }
    return tabs;
  };
  auto has_bookmark = [] {
    for (const OmniboxSuggestion& row : PavixClient::GetOmniboxSuggestions("zebra")) {
      if (row.kind == OmniboxSuggestionKind::kBookmark) return true;
    }
    return false;
  };
  ASSERT_TRUE(PavixClient::ActivateWindow(window_));
  // The active window's tabs come first in strip order, then those of the other window.
  EXPECT_EQ(open_tabs(), (std::vector<int>{a, home, b}));
  EXPECT_TRUE(has_bookmark());

  // The home page tab is offered under the new-tab name.
  for (const OmniboxSuggestion& row : PavixClient::GetOmniboxSuggestions("")) {
    // The check of open_tabs() above has shown that a row for this tab exists; without one the
    // loop would pass without checking anything.
    if (row.tab_id == home) {
      EXPECT_EQ(row.label, "Switch to this tab \xC2\xB7 chrome://newtab/");
    }
  }

  // A window of another profile: its tabs stay out of this window's rows; from there, only its own
  // tabs show and the active profile's bookmarks do not.
  ASSERT_TRUE(registry.SetWindowProfile(second, "profile_7"));
  EXPECT_EQ(open_tabs(), (std::vector<int>{a, home}));
  ASSERT_TRUE(registry.ActivateWindow(second));
  EXPECT_EQ(open_tabs(), std::vector<int>{b});
  EXPECT_FALSE(has_bookmark());
  // The profile is put back before the popup part, which expects the second window's tab among the
  // rows again.
  ASSERT_TRUE(registry.SetWindowProfile(second, pavix::kDefaultProfileId));
  ASSERT_TRUE(registry.ActivateWindow(window_));

  // A popup window's tab is never offered.
  FakeAppShellForTest popup_shell;
  const uint64_t popup = registry.RegisterWindow(&popup_shell, pavix::kDefaultProfileId, true, window_);
  ASSERT_NE(popup, 0u);
  // The home tab is taken out of its window before it is bound to the popup. It was offered
  // before, and the popup has the default profile too, so the popup flag is what keeps it out.
  ASSERT_TRUE(registry.UnbindBrowser(home));
  ASSERT_TRUE(registry.BindBrowser(popup, home, pavix::WindowBrowserRole::kMain));
  EXPECT_EQ(open_tabs(), (std::vector<int>{a, b}));
  ASSERT_TRUE(registry.UnbindBrowser(home));
  ASSERT_TRUE(registry.BindBrowser(window_, home, pavix::WindowBrowserRole::kMain));
  // popup_shell is a local object, so the popup has to leave the registry before the test returns;
  // its tab was moved back first.
  registry.UnregisterWindow(popup);
  ASSERT_TRUE(registry.ActivateWindow(window_));
}

TEST_F(OmniboxSourcesTest, AcceptingARowActivatesOrLoadsAndRefusesEmptyRows) {
  const int a = Tabs(window_)[0];
  ASSERT_TRUE(WaitForPage(a, kPageA, kTitleA));
  const int c = PavixClient::CreateMainTab(kPageC);
  ASSERT_TRUE(WaitForPage(c, kPageC, kTitleC));
  ASSERT_EQ(Active(window_), c);

  OmniboxSuggestion row;
  row.action = OmniboxSuggestionAction::kActivateTab;
  // The URL is set although the action is to activate, so a row that loaded its URL instead would
  // show up in the FrameUrl checks below.
  row.url = kPageB;
  // Neither 0 nor 987654 is the id of an open tab, so there is nothing to activate.
  row.tab_id = 0;
  EXPECT_FALSE(PavixClient::AcceptOmniboxSuggestion(row));
  row.tab_id = 987654;
  EXPECT_FALSE(PavixClient::AcceptOmniboxSuggestion(row));
  row.tab_id = a;
  EXPECT_TRUE(PavixClient::AcceptOmniboxSuggestion(row));
  EXPECT_EQ(Active(window_), a);

  row.action = OmniboxSuggestionAction::kNavigate;
  row.url.clear();
  // The row still carries the id of an open tab, but for loading and searching the URL decides,
  // and an empty one is refused.
  EXPECT_FALSE(PavixClient::AcceptOmniboxSuggestion(row));
  row.action = OmniboxSuggestionAction::kSearch;
  EXPECT_FALSE(PavixClient::AcceptOmniboxSuggestion(row));
  engine::testing::RunFor(200);
  EXPECT_EQ(FrameUrl(a), kPageA);
  EXPECT_EQ(FrameUrl(c), kPageC);

  row.action = OmniboxSuggestionAction::kNavigate;
  row.url = kPageB;
  EXPECT_TRUE(PavixClient::AcceptOmniboxSuggestion(row));
  // The load goes to a, which the accepted row above made the active tab; c keeps its page.
  EXPECT_TRUE(engine::testing::RunUntil([&] { return FrameUrl(a) == kPageB; }));
  EXPECT_EQ(FrameUrl(c), kPageC);
}

}  // namespace
