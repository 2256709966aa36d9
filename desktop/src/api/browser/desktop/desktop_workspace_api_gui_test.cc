// The session recovery page and the profiles page of the running browser calling their
// "pavixDesktop" functions: a crashed session is restored or set aside through the real session
// store, and the Google account entry opens its tab.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session_store.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"
#include "main/client_private.h"

namespace {

using browser_testing::FrameUrl;
using browser_testing::Windows;
namespace s = pavix::session;

const std::string kA = "https://a.example/";
const std::string kB = "https://b.example/";
const std::string kC = "https://c.example/";

s::TabState Tab(const std::string& url) {
  s::TabState tab;
  tab.history.push_back({url, url.substr(8, 1)});
  tab.current_history_index = 0;
  tab.url = url;
  tab.title = tab.history[0].title;
  return tab;
}

// Two windows: [a, b] and [c].
s::SessionState CrashedSession() {
  s::SessionState state;
  // StartAfterACrashLoop passes the same 12 to BeginRun, so change both together.
  state.revision = 12;
  s::WindowState first;
  first.profile_id = "profile_default";
  first.tabs = {Tab(kA), Tab(kB)};
  first.active_tab_index = 1;
  s::WindowState second;
  second.profile_id = "profile_default";
  second.tabs = {Tab(kC)};
  state.windows = {first, second};
  return state;
}

class SessionRecoveryPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& url : {kA, kB, kC}) browser_testing::ServePage(url, url.substr(8, 1));
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
  }
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  // Opens a new store on each call, so a polling condition loads the saved session again instead
  // of looking at an earlier result.
  s::SessionLoadResult Saved() { return s::SessionStore(run_.DataDir()).Load(); }

  // A saved session and three runs that never ended: the start offers the recovery page alone.
  void StartAfterACrashLoop() {
    std::string error;
    s::SessionStore store(run_.DataDir());
    // The session and the unfinished runs have to be in the data directory before Start, because
    // the browser decides at startup whether to offer the recovery page.
    ASSERT_TRUE(store.Save(CrashedSession(), &error)) << error;
    for (int i = 0; i < 3; ++i) store.BeginRun(12);
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(engine::testing::RunUntil([&] { return s::IsCrashSafeState(Saved().state); }, 15000));
    const std::vector<pavix::WindowSnapshot> windows = Windows();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_EQ(windows[0].main_browsers.size(), 1u);
    recovery_ = windows[0].main_browsers[0];
    // The URL alone is not enough: the page must also have finished loading before Call runs one
    // of its functions.
    ASSERT_TRUE(engine::testing::RunUntil(
        [&] { return FrameUrl(recovery_) == s::kRecoveryPageUrl && !PavixClient::main_loading_[recovery_]; }));
  }

  // Calls the function with no arguments and returns what its callback received as a JSON array,
  // an error included: [{"message":...}]. A call that gets no answer gives a text in parentheses
  // instead, which equals no expected array and names the step that failed in the test output.
  std::string Call(int tab, const std::string& function) {
    CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab);
    if (!browser) return "(no caller)";
    auto r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavixDesktop." + function, "[]");
    if (!r.found) return "(not found)";
    if (r.threw) return "(threw " + r.exception + ")";
    return r.called_back ? r.callback_arguments : "(no callback)";
  }

  // Keeps the order of the window's tabs, so comparing the result checks their order as well as
  // their URLs.
  static std::vector<std::string> TabUrls(const pavix::WindowSnapshot& window) {
    std::vector<std::string> urls;
    for (int tab : window.main_browsers) urls.push_back(FrameUrl(tab));
    return urls;
  }

  browser_testing::BrowserRun run_;
  int recovery_ = 0;
};

TEST_F(SessionRecoveryPageTest, RestoreBringsTheCrashedSessionBack) {
  StartAfterACrashLoop();
  EXPECT_EQ(Call(recovery_, "restoreCrashedSession"), R"([{"started":true}])");
  // The answer only says that the restore started. Both windows can exist before it is finished,
  // so the wait also needs the end of the restore and a saved state that is no longer the
  // crash-safe one.
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] {
        return Windows().size() == 2 && !PavixClient::IsSessionRestoreInProgress() &&
               !s::IsCrashSafeState(Saved().state);
      },
      15000));
  std::vector<pavix::WindowSnapshot> windows = Windows();
  // Restored tabs may still be on their way to their URLs, so the snapshot is taken anew on each
  // poll. The size is checked before windows[0] and windows[1] are read.
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    windows = Windows();
    return windows.size() == 2 && TabUrls(windows[0]) == std::vector<std::string>{kA, kB} &&
           TabUrls(windows[1]) == std::vector<std::string>{kC};
  }));
  EXPECT_EQ(Saved().state.windows.size(), 2u);
}

TEST_F(SessionRecoveryPageTest, DiscardLeavesTheArchiveAndGivesThePageToTheNewTabPage) {
  StartAfterACrashLoop();
  EXPECT_EQ(Call(recovery_, "discardCrashedSession"), R"([{"started":true}])");
  // DiscardCrashedSession answers first and loads the new-tab page from a delayed task, so the
  // same tab is polled until its URL changes.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return FrameUrl(recovery_) == PavixClient::DefaultNewTabUrl(); }));
  EXPECT_EQ(Windows().size(), 1u);
  // Nothing was restored, and the archive is still there to be restored later.
  ASSERT_TRUE(RestoreArchivedPavixSession());
  // The archive holds two windows; "at least" leaves open whether the window with the new-tab page
  // stays beside them.
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return Windows().size() >= 2 && !PavixClient::IsSessionRestoreInProgress(); }, 15000));
}

TEST_F(SessionRecoveryPageTest, WithoutAnArchiveRestoreStartsNothing) {
  // No session is saved here, so the recovery page has to be opened by its URL. Finding nothing to
  // restore is a normal answer with started false, not an error.
  run_.AddSwitch("url", s::kRecoveryPageUrl);
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  recovery_ = Windows()[0].main_browsers[0];
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return FrameUrl(recovery_) == s::kRecoveryPageUrl && !PavixClient::main_loading_[recovery_]; }));
  EXPECT_EQ(Call(recovery_, "restoreCrashedSession"), R"([{"started":false}])");
  EXPECT_EQ(Windows().size(), 1u);
}

TEST_F(SessionRecoveryPageTest, TheProfilesPageOpensTheGoogleAccountTab) {
  const std::string sign_in = pavix::client::GoogleAccountSignInUrl();
  browser_testing::ServePage(sign_in, "Sign in");
  run_.AddSwitch("url", "pavix://settings/profiles");
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  // Keeps the caller's id, because the sign-in tab joins the same window and the last call must
  // still come from the profiles page.
  const int profiles = Windows()[0].main_browsers[0];
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return FrameUrl(profiles) == "pavix://settings/profiles" && !PavixClient::main_loading_[profiles]; }));
  EXPECT_EQ(Call(profiles, "openGoogleAccount"), R"([{"opened":true}])");
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  // WaitForTabs only counts tabs; this waits for the last tab of the window to reach the sign-in
  // URL.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return TabUrls(Windows()[0]).back() == sign_in; }));
  // The recovery functions are not the profiles page's.
  EXPECT_EQ(Call(profiles, "restoreCrashedSession"), R"([{"message":"session recovery is restricted to its trusted page"}])");
}

}  // namespace
