// Native windows and their browsers: the first window, more windows, popup windows, and tabs moved
// between windows or torn out into a new one.
#include <gtest/gtest.h>

#include "main/browser_gui_testing.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::Windows;

constexpr char kPageA[] = "https://a.example/";
constexpr char kPageB[] = "https://b.example/";

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage(kPageA, "Page A");
    browser_testing::ServePage(kPageB, "Page B");
    browser_testing::ServePage("https://tarno.example/sidecar/", "Sidecar");
    run_.AddSwitch("url", kPageA);
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    first_ = Windows()[0].id;
  }
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  AppShell* Shell(uint64_t window) { return pavix::WindowRegistry::Instance().ShellForWindow(window); }

  BrowserRun run_;
  uint64_t first_ = 0;
};

TEST_F(WindowsTest, FirstWindowIs1280x800WithTabAndSidecarAsChildWindows) {
  pavix::WindowSnapshot window = Windows()[0];
  AppShell* shell = Shell(window.id);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(GetAppShell(), shell);
  EXPECT_EQ(run_.app()->initial_window_id(), window.id);
  EXPECT_EQ(window.profile_id, pavix::kDefaultProfileId);

  HWND top = GetAncestor(static_cast<HWND>(shell->NativeMainView()), GA_ROOT);
  RECT frame{};
  ASSERT_TRUE(GetWindowRect(top, &frame));
  EXPECT_EQ(frame.right - frame.left, 1280);
  EXPECT_EQ(frame.bottom - frame.top, 800);
  EXPECT_TRUE(IsWindowVisible(top));

  HWND tab = browser_testing::BrowserWindow(window.main_browsers[0]);
  HWND sidecar = browser_testing::BrowserWindow(window.sidecar_browser);
  ASSERT_NE(tab, nullptr);
  ASSERT_NE(sidecar, nullptr);
  EXPECT_EQ(GetParent(tab), static_cast<HWND>(shell->NativeMainView()));
  EXPECT_EQ(GetParent(sidecar), static_cast<HWND>(shell->NativePanelView()));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(tab, GWL_STYLE)) & 0x56010000u, 0x56010000u);
  RECT tab_rect{};
  GetClientRect(tab, &tab_rect);
  EXPECT_EQ(tab_rect.right, shell->MainWidth());
  EXPECT_EQ(tab_rect.bottom, shell->MainHeight());
  RECT sidecar_rect{};
  GetClientRect(sidecar, &sidecar_rect);
  EXPECT_EQ(sidecar_rect.right, shell->PanelWidth());

  EXPECT_EQ(PavixClient::FindMainBrowser()->GetIdentifier(), window.main_browsers[0]);
  ASSERT_TRUE(engine::testing::RunUntil([] { return PavixClient::FindSidecarBrowser() != nullptr; }));
  EXPECT_TRUE(engine::testing::RunUntil(
      [&] { return browser_testing::FrameUrl(window.sidecar_browser) == "https://tarno.example/sidecar/"; }));
  // The sidecar shows the panel files that come with the program, not a page from the network.
  EXPECT_TRUE(engine::testing::RunUntil([&] {
    return browser_testing::FrameText(window.sidecar_browser).find("Ask about this page") != std::string::npos;
  })) << browser_testing::FrameText(window.sidecar_browser);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return shell->GetTabUiStateForTest().tab_count == 1; }));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return shell->GetOmniboxUiStateForTest().text == kPageA; }));
}

TEST_F(WindowsTest, SecondWindowOpensAtTheGivenUrlAndBecomesCurrent) {
  ASSERT_TRUE(CreatePavixWindow(kPageB));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  std::vector<pavix::WindowSnapshot> windows = Windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(windows[1].active);
  EXPECT_EQ(GetAppShell(), Shell(windows[1].id));
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return browser_testing::FrameUrl(windows[1].main_browsers[0]) == kPageB; }));
  EXPECT_EQ(PavixClient::FindMainBrowser()->GetIdentifier(), windows[1].main_browsers[0]);

  // An empty URL opens the home page.
  ASSERT_TRUE(CreatePavixWindow(""));
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  ASSERT_TRUE(engine::testing::RunUntil(
      [] { return browser_testing::FrameUrl(Windows()[2].main_browsers[0]) == browser_testing::kHomeUrl; }));
}

TEST_F(WindowsTest, PopupWindowHasTheOpenersProfileAndNoSidecar) {
  EXPECT_EQ(CreatePavixPopupWindow(0), 0u);
  EXPECT_EQ(CreatePavixPopupWindow(first_ + 100), 0u);
  uint64_t popup = CreatePavixPopupWindow(first_);
  ASSERT_NE(popup, 0u);
  pavix::WindowSnapshot snapshot = Windows()[1];
  EXPECT_TRUE(snapshot.popup);
  EXPECT_EQ(snapshot.opener, first_);
  EXPECT_EQ(snapshot.profile_id, Windows()[0].profile_id);
  EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(Shell(popup)->NativePanelView())));
  // A popup window whose browser never came closes at once and raises its opener.
  PavixClient::CloseWindowBrowsers(popup);
  EXPECT_FALSE(pavix::WindowRegistry::Instance().ContainsWindow(popup));
  EXPECT_EQ(pavix::WindowRegistry::Instance().ActiveWindowId(), first_);
}

TEST_F(WindowsTest, TabMovesToAnotherWindowAndTearsOutIntoANewOne) {
  int second_tab = PavixClient::CreateMainTab(kPageB);
  ASSERT_NE(second_tab, 0);
  int first_tab = Windows()[0].main_browsers[0];
  ASSERT_TRUE(CreatePavixWindow(kPageB));
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  uint64_t second = Windows()[1].id;

  // Into the second window at its end: the browser's native window follows the tab.
  ASSERT_TRUE(PavixClient::ReparentMainTabToWindow(second_tab, second, 1));
  EXPECT_EQ(Windows()[0].main_browsers, std::vector<int>{first_tab});
  EXPECT_EQ(Windows()[1].main_browsers.back(), second_tab);
  EXPECT_EQ(Windows()[1].active_main_browser, second_tab);
  EXPECT_EQ(GetParent(browser_testing::BrowserWindow(second_tab)), static_cast<HWND>(Shell(second)->NativeMainView()));
  EXPECT_EQ(Shell(second)->GetTabUiStateForTest().tab_count, 2);
  EXPECT_EQ(Shell(first_)->GetTabUiStateForTest().tab_count, 1);

  // Torn out: a new window of the same profile with that tab and a new sidecar.
  ASSERT_TRUE(run_.app()->TearOutMainTab(second_tab));
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  std::vector<pavix::WindowSnapshot> windows = Windows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[2].main_browsers, std::vector<int>{second_tab});
  EXPECT_TRUE(windows[2].active);
  EXPECT_NE(windows[2].sidecar_browser, 0);
  EXPECT_EQ(windows[1].main_browsers.size(), 1u);
  EXPECT_EQ(GetParent(browser_testing::BrowserWindow(second_tab)),
            static_cast<HWND>(Shell(windows[2].id)->NativeMainView()));
  EXPECT_TRUE(pavix::WindowRegistry::Instance().ValidateInvariants());

  // The last tab of a window moved away closes that window with its sidecar.
  ASSERT_TRUE(PavixClient::ReparentMainTabToWindow(first_tab, windows[1].id, 0));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !pavix::WindowRegistry::Instance().ContainsWindow(first_); }));
  EXPECT_EQ(Windows().size(), 2u);
  EXPECT_EQ(PavixClient::FindBrowserById(windows[0].sidecar_browser), nullptr);
}

TEST_F(WindowsTest, TearOutOfAnUnknownTabChangesNothing) {
  EXPECT_FALSE(run_.app()->TearOutMainTab(9999));
  EXPECT_EQ(Windows().size(), 1u);
}

}  // namespace

namespace {

class TabDropTest : public WindowsTest {};

TEST_F(TabDropTest, DropOnOwnStripMovesWithTheShellsIndexAndElsewhereTearsOut) {
  int second_tab = PavixClient::CreateMainTab(kPageB);
  ASSERT_NE(second_tab, 0);
  int first_tab = Windows()[0].main_browsers[0];
  AppShell* shell = Shell(first_);
  HWND top = GetAncestor(static_cast<HWND>(shell->NativeMainView()), GA_ROOT);
  RECT frame{};
  GetWindowRect(top, &frame);
  int x = 0;
  int y = 0;
  int computed = 0;
  // Find a point over the strip as the shell itself reports it (a hit test: the window is raised
  // first, since other tests' windows may cover it), where the drop-target test computes another
  // index than the one passed (right of both tabs: 2), and drop there at once.
  auto drop_on_own_strip = [&]() -> bool {
    shell->BringToTop();
    engine::testing::RunUntilIdle();
    for (int dy = 0; dy < 85; dy += 4) {
      for (int dx = 40; dx < 900; dx += 20) {
        if (shell->GetTabDropTargetAtScreenPoint(frame.left + dx, frame.top + dy, &computed) &&
            computed == 2) {
          x = frame.left + dx;
          y = frame.top + dy;
          MoveTabRequested(shell, second_tab, 0, x, y);
          return true;
        }
      }
    }
    return false;
  };
  ASSERT_TRUE(engine::testing::RunUntil(drop_on_own_strip));
  // The index passed is the shell's, not the one the drop-target test computes.
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{second_tab, first_tab}));
  EXPECT_EQ(Windows().size(), 1u);

  // A shell that does not own the tab is ignored.
  MoveTabRequested(nullptr, second_tab, 1, x, y);
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{second_tab, first_tab}));

  // Dropped over no strip: torn out into a new window with its own sidecar.
  MoveTabRequested(shell, second_tab, 0, frame.left - 5000, frame.top - 5000);
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  ASSERT_EQ(Windows().size(), 2u);
  EXPECT_EQ(Windows()[1].main_browsers, std::vector<int>{second_tab});
  EXPECT_EQ(Windows()[0].main_browsers, std::vector<int>{first_tab});
}

}  // namespace
