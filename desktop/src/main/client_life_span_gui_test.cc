// The life of a browser in PavixClient: binding, tracking, the neighbour activated when a tab closes,
// empty windows closing, and the lookups of the tab and sidecar that commands act on.
#include <gtest/gtest.h>

#include "main/browser_gui_testing.h"
#include "main/native_windows.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::Windows;

constexpr char kPage[] = "https://page.example/";

class ClientLifeSpanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_testing::ServePage(kPage, "Page");
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    run_.AddSwitch("url", kPage);
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    window_ = Windows()[0].id;
  }
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  // Four tabs in strip order, the first one made active again.
  std::vector<int> FourTabs() {
    for (int i = 0; i < 3; ++i) EXPECT_NE(PavixClient::CreateMainTab(kPage), 0);
    std::vector<int> tabs = Windows()[0].main_browsers;
    EXPECT_EQ(tabs.size(), 4u);
    return tabs;
  }

  void CloseTab(int id) {
    size_t before = PavixClient::browsers_.size();
    ASSERT_TRUE(PavixClient::CloseMainTab(id));
    ASSERT_TRUE(engine::testing::RunUntil([&] { return PavixClient::browsers_.size() == before - 1; }));
  }

  // A popup browser filling the popup window's browser area, opened by the first window's first tab.
  CefRefPtr<CefBrowser> OpenPopupBrowser(uint64_t popup) {
    AppShell* shell = pavix::WindowRegistry::Instance().ShellForWindow(popup);
    if (!shell) return nullptr;
    CefWindowInfo info;
    info.style = WS_CHILD | WS_VISIBLE;
    info.bounds = CefRect(0, 0, shell->MainWidth(), shell->MainHeight());
    info.parent_window = static_cast<HWND>(shell->NativeMainView());
    return CefBrowserHost::CreateBrowserSync(
        info, new PavixClient(PavixClient::kPopup, popup, Windows()[0].main_browsers[0], 1, kPage), kPage,
        CefBrowserSettings(), nullptr, nullptr);
  }

  BrowserRun run_;
  uint64_t window_ = 0;
};

TEST_F(ClientLifeSpanTest, ClosingATabActivatesItsRightNeighbourOrTheNewLastTab) {
  std::vector<int> tabs = FourTabs();
  ASSERT_TRUE(PavixClient::ActivateMainTab(tabs[1]));

  CloseTab(tabs[1]);  // active, in the middle: its right-hand neighbour
  EXPECT_EQ(Windows()[0].active_main_browser, tabs[2]);
  EXPECT_EQ(PavixClient::FindMainBrowser()->GetIdentifier(), tabs[2]);

  CloseTab(tabs[0]);  // in the background: nothing changes
  EXPECT_EQ(Windows()[0].active_main_browser, tabs[2]);

  ASSERT_TRUE(PavixClient::ActivateMainTab(tabs[3]));
  CloseTab(tabs[3]);  // active and last: the new last tab
  EXPECT_EQ(Windows()[0].active_main_browser, tabs[2]);
  EXPECT_EQ(PavixClient::main_titles_.count(tabs[3]), 0u);
  EXPECT_EQ(PavixClient::main_browsers_.size(), 1u);

  // The visible browser is the active one.
  EXPECT_TRUE(IsWindowVisible(browser_testing::BrowserWindow(tabs[2])));
}

// The same rule when the browser closes by itself (not through the tab close, which picks the
// neighbour first): the browser's own end activates the neighbour.
TEST_F(ClientLifeSpanTest, AnActiveTabClosedByItsBrowserHandsOverToItsNeighbour) {
  std::vector<int> tabs = FourTabs();
  struct Case {
    int closed;     // index into tabs, made active first
    int activated;  // index into tabs
  };
  for (const Case& c : {Case{1, 2}, Case{3, 2}}) {
    SCOPED_TRACE(c.closed);
    ASSERT_TRUE(PavixClient::ActivateMainTab(tabs[c.closed]));
    const size_t before = PavixClient::browsers_.size();
    PavixClient::FindBrowserById(tabs[c.closed])->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(engine::testing::RunUntil([&] { return PavixClient::browsers_.size() == before - 1; }));
    EXPECT_EQ(Windows()[0].active_main_browser, tabs[c.activated]);
    EXPECT_EQ(PavixClient::FindMainBrowser()->GetIdentifier(), tabs[c.activated]);
    EXPECT_TRUE(IsWindowVisible(browser_testing::BrowserWindow(tabs[c.activated])));
  }
}

TEST_F(ClientLifeSpanTest, BackgroundTabStaysHiddenUntilActivated) {
  int active = Windows()[0].main_browsers[0];
  int background =
      PavixClient::CreateMainTabForWindow(window_, kPage, PavixClient::RequestContextForMainTab(active), false);
  ASSERT_NE(background, 0);
  EXPECT_EQ(Windows()[0].active_main_browser, active);
  EXPECT_FALSE(IsWindowVisible(browser_testing::BrowserWindow(background)));
  ASSERT_TRUE(PavixClient::ActivateMainTab(background));
  EXPECT_TRUE(IsWindowVisible(browser_testing::BrowserWindow(background)));
  EXPECT_FALSE(IsWindowVisible(browser_testing::BrowserWindow(active)));
}

TEST_F(ClientLifeSpanTest, BrowserForAnUnknownWindowIsRefusedAndClosed) {
  engine::testing::LogCapture log(cef::logging::LOG_ERROR);
  // A top-level window of its own: refused, its DoClose leaves the window's close to the engine,
  // which closes the browser's root window (here its own, not the test's shell).
  CefWindowInfo info;
  info.style = WS_OVERLAPPEDWINDOW;
  info.bounds = CefRect(0, 0, 100, 100);
  size_t tracked = PavixClient::browsers_.size();
  int live = engine::testing::LiveBrowserObjects();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, new PavixClient(PavixClient::kMain, window_ + 50), kPage,
                                            CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return log.Count("pavix: rejected duplicate or unowned browser id=") == 1; }));
  EXPECT_EQ(PavixClient::browsers_.size(), tracked);
  // Force-closed: its engine objects go away again.
  EXPECT_TRUE(engine::testing::RunUntil([&] { return engine::testing::LiveBrowserObjects() == live; }));
}

TEST_F(ClientLifeSpanTest, LastBrowserOfAPopupWindowClosesItAndRaisesTheOpener) {
  // A window newer than the opener: without the opener rule the newest window would be made active.
  ASSERT_TRUE(CreatePavixWindow(kPage));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  const uint64_t newer = Windows()[1].id;
  uint64_t popup = CreatePavixPopupWindow(window_);
  ASSERT_NE(popup, 0u);
  CefRefPtr<CefBrowser> browser = OpenPopupBrowser(popup);
  ASSERT_TRUE(browser);
  EXPECT_EQ(Windows()[2].popup_browsers, std::vector<int>{browser->GetIdentifier()});
  EXPECT_EQ(pavix::WindowRegistry::Instance().ActiveWindowId(), popup);

  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !pavix::WindowRegistry::Instance().ContainsWindow(popup); }));
  EXPECT_EQ(pavix::WindowRegistry::Instance().ActiveWindowId(), window_);
  EXPECT_EQ(GetAppShell(), pavix::WindowRegistry::Instance().ShellForWindow(window_));
  EXPECT_TRUE(pavix::WindowRegistry::Instance().ContainsWindow(newer));
}

TEST_F(ClientLifeSpanTest, ClosingTheLastOrdinaryWindowTakesItsPopupsAlongAndTakesInNothingNew) {
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  const uint64_t popup = CreatePavixPopupWindow(window_);
  ASSERT_NE(popup, 0u);
  ASSERT_TRUE(OpenPopupBrowser(popup));

  PavixClient::CloseWindowBrowsers(window_);
  // From the final snapshot on, a later launch waits for the next instance and no tab is added.
  EXPECT_FALSE(ForwardSecondLaunch(kPage));
  EXPECT_EQ(PavixClient::CreateMainTab(kPage), 0);
  EXPECT_TRUE(engine::testing::RunUntil([] { return PavixClient::browsers_.empty(); }));
  EXPECT_TRUE(Windows().empty());
  EXPECT_EQ(log.Count("pavix: shutdown reference barrier complete"), 1u);
}

TEST_F(ClientLifeSpanTest, ClosingTheOnlyWindowEndsTheRunThroughTheBarrier) {
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  PavixClient::CloseWindowBrowsers(window_);
  CefRunMessageLoop();  // quit by the barrier after the last browser
  EXPECT_TRUE(PavixClient::browsers_.empty());
  EXPECT_EQ(log.Count("pavix: shutdown reference barrier complete"), 1u);
  EXPECT_TRUE(Windows().empty());
}

}  // namespace
