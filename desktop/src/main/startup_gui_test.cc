// The start-up decision of the browser process: restore the saved session, its crash-safe form, or
// open the first window, by the switches, the saved session and the count of unclean runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session_store.h"
#include "app/session_samples_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::BrowserRun;
using engine::testing::LogCapture;
namespace samples = pavix::session::samples;

// One row of the start-up table: the state left on disk and the switches go in, and the windows,
// first page and log lines are what must come out.
struct StartupCase {
  const char* name;
  bool saved_session;
  int unclean_runs;  // consecutive unclean runs before this one
  // Name and value of each switch; a switch without a value has an empty string.
  std::vector<std::pair<std::string, std::string>> switches;
  const char* last_session_url;  // written to last_session_url.txt when not null
  // Expected: the tabs per window in registry order, or empty for a CEF Views window.
  std::vector<size_t> tabs_per_window;
  const char* first_tab_url;  // the first window's first tab; null for the crash-safe recovery page
  // Texts that must each be logged exactly once; those in `absent` must not be logged at all.
  std::vector<const char*> warnings;
  std::vector<const char*> absent;
};

constexpr char kLaunchUrl[] = "https://launch.example/";
constexpr char kLastUrl[] = "https://last.example/";
constexpr char kSafeMode[] = "session: repeated-crash safe mode selected";

// Runs each row through a browser start and stop: prepare the data folder, start, compare windows,
// first page, archive and log, then stop and check that the run counted as clean.
TEST(StartupTest, OnContextInitializedChoosesRestoreOrFirstWindow) {
  // The saved session has windows of 2 and 3 tabs, so a plain restore gives {2, 3}. A launch URL
  // adds one tab to the active window: {3, 3} for the full session, and {2} for the crash-safe
  // one, which has a single tab of its own.
  const std::vector<StartupCase> cases = {
      {"nothing saved, no switches", false, 0, {}, nullptr, {1}, browser_testing::kHomeUrl, {}, {"prior run"}},
      {"saved session is restored window by window", true, 0, {}, nullptr, {2, 3}, "https://example.com/0", {},
       {kSafeMode}},
      {"url switch restores the session, adds the URL and still counts the run", true, 1, {{"url", kLaunchUrl}},
       nullptr, {3, 3}, "https://example.com/0", {"session: prior run was unclean; consecutive=1"}, {kSafeMode}},
      {"url switch without a saved session opens one window", false, 0, {{"url", kLaunchUrl}}, nullptr, {1},
       kLaunchUrl, {}, {kSafeMode}},
      {"url switch after three unclean runs adds the URL to the crash-safe session", true, 3, {{"url", kLaunchUrl}},
       nullptr, {2}, nullptr, {"session: prior run was unclean; consecutive=3", kSafeMode}, {}},
      {"empty url switch does not prevent the restore", true, 0, {{"url", ""}}, nullptr, {2, 3},
       "https://example.com/0", {}, {}},
      {"no-restore switch opens the home page", true, 0, {{"pavix-no-session-restore", ""}}, nullptr, {1},
       browser_testing::kHomeUrl, {}, {}},
      {"restore switch without url starts at the last session URL", false, 0, {{"pavix-restore-session", ""}},
       "https://last.example/\r\n", {1}, kLastUrl, {}, {}},
      {"restore switch with an empty last URL file starts at home", false, 0, {{"pavix-restore-session", ""}},
       "\r\n", {1}, browser_testing::kHomeUrl, {}, {}},
      {"two unclean runs restore the full session", true, 2, {}, nullptr, {2, 3}, "https://example.com/0",
       {"session: prior run was unclean; consecutive=2"}, {kSafeMode}},
      {"three unclean runs restore the crash-safe session", true, 3, {}, nullptr, {1}, nullptr,
       {"session: prior run was unclean; consecutive=3", kSafeMode}, {}},
      {"restore switch never selects the crash-safe mode", true, 3, {{"pavix-restore-session", ""}}, nullptr,
       {2, 3}, "https://example.com/0", {"session: prior run was unclean; consecutive=3"}, {kSafeMode}},
      {"use-views opens a views window and no session", true, 0, {{"use-views", ""}}, nullptr, {}, nullptr, {},
       {kSafeMode}},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserRun run;
    pavix::session::SessionStore store(run.DataDir());
    if (c.saved_session) {
      pavix::session::SessionState state = samples::Session(4, 2, 3);
      // Makes the two windows differ in size, so a restore in the wrong order shows as {3, 2}.
      state.windows[0].tabs.resize(2);
      std::string error;
      ASSERT_TRUE(store.Save(state, &error)) << error;
    }
    // A run begun and not ended counts as unclean at the next start: three calls here make the
    // browser log consecutive=3.
    for (int i = 0; i < c.unclean_runs; ++i) store.BeginRun(0);
    if (c.last_session_url) {
      pavix::testing::WriteFileForTest(run.DataDir() / "last_session_url.txt", c.last_session_url);
    }
    for (const auto& [name, value] : c.switches) run.AddSwitch(name, value);
    // The pages must be served before the start, since the browser begins loading them during it.
    for (const char* url : {browser_testing::kHomeUrl, kLaunchUrl, kLastUrl, "https://example.com/0",
                            "https://example.com/1", "https://example.com/2"}) {
      browser_testing::ServePage(url, "Page");
    }

    // Captures from before the start, because the warnings under test are logged while the browser
    // starts.
    LogCapture log(cef::logging::LOG_WARNING);
    ASSERT_TRUE(run.Start());
    // A Views window never enters the window registry, so its browser is awaited through
    // PavixClient and the registry must stay empty.
    if (c.tabs_per_window.empty()) {
      ASSERT_TRUE(engine::testing::RunUntil([] { return !PavixClient::main_browsers_.empty(); }));
      EXPECT_TRUE(browser_testing::Windows().empty());
    } else {
      // Tabs appear over time, so the sum is awaited first, 5 for {2, 3}; the split per window is
      // compared after that.
      size_t total = 0;
      for (size_t n : c.tabs_per_window) total += n;
      ASSERT_TRUE(browser_testing::WaitForTabs(total));
      std::vector<pavix::WindowSnapshot> windows = browser_testing::Windows();
      // Must stop the test on a mismatch, as the code below indexes both lists by the same
      // position.
      ASSERT_EQ(windows.size(), c.tabs_per_window.size());
      for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_EQ(windows[i].main_browsers.size(), c.tabs_per_window[i]) << "window " << i;
      }
      if (c.first_tab_url) {
        ASSERT_TRUE(engine::testing::RunUntil(
            [&] { return browser_testing::FrameUrl(windows[0].main_browsers[0]) == c.first_tab_url; }))
            << browser_testing::FrameUrl(windows[0].main_browsers[0]);
      }
    }
    // The crash-safe mode keeps the full session in the recovery archive.
    pavix::session::SessionLoadResult archive = store.LoadRecovery();
    // A null first URL marks the crash-safe rows, except for the Views row, which has no tab
    // counts either; the second condition rules that one out.
    EXPECT_EQ(archive.loaded, c.first_tab_url == nullptr && !c.tabs_per_window.empty());
    if (archive.loaded) {
      EXPECT_EQ(archive.state.windows.size(), 2u);
    }
    for (const char* text : c.warnings) EXPECT_EQ(log.Count(text), 1u) << text;
    for (const char* text : c.absent) EXPECT_EQ(log.Count(text), 0u) << text;
    // The stop has to come before the next BeginRun, which reports how the run before it ended.
    EXPECT_TRUE(run.Stop());
    // Every run began (the running marker) and ended cleanly.
    pavix::session::LifecycleRunResult next = store.BeginRun(0);
    // This holds for the rows with earlier unclean runs too: one clean exit is enough for the next
    // start.
    EXPECT_FALSE(next.previous_run_unclean);
  }
}

// Checks the place of the launch tab in the live windows first, then the same in the file on disk,
// since the session is saved some time after the tab opens.
TEST(StartupTest, ALaunchUrlOpensAsTheActiveTabOfTheRestoredSessionAndIsSavedWithIt) {
  BrowserRun run;
  pavix::session::SessionStore store(run.DataDir());
  pavix::session::SessionState saved = samples::Session(4, 2, 3);
  // With the second window active, a launch tab that went to the first window by default would be
  // noticed.
  saved.active_window_index = 1;
  std::string error;
  ASSERT_TRUE(store.Save(saved, &error)) << error;
  for (const char* url : {browser_testing::kHomeUrl, kLaunchUrl, "https://example.com/0", "https://example.com/1",
                          "https://example.com/2"}) {
    browser_testing::ServePage(url, "Page");
  }
  run.AddSwitch("url", kLaunchUrl);
  ASSERT_TRUE(run.Start());
  // Two windows of three tabs and the launch tab: 2 * 3 + 1 = 7.
  ASSERT_TRUE(browser_testing::WaitForTabs(7));
  const std::vector<pavix::WindowSnapshot> windows = browser_testing::Windows();
  ASSERT_EQ(windows.size(), 2u);
  ASSERT_EQ(windows[1].main_browsers.size(), 4u);
  // The launch tab is added after the restored ones, so it is the last of the window's four.
  const int launched = windows[1].main_browsers.back();
  EXPECT_EQ(windows[1].active_main_browser, launched);
  EXPECT_EQ(pavix::WindowRegistry::Instance().ActiveWindowId(), windows[1].id);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return browser_testing::FrameUrl(launched) == kLaunchUrl; }));

  // The saved session is the whole restored one with the new tab, never the one tab alone.
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    // An earlier save may still hold three tabs in the second window, so the file is read again
    // until the fourth is there.
    pavix::session::SessionLoadResult loaded = store.Load();
    return loaded.loaded && loaded.state.windows.size() == 2 && loaded.state.windows[1].tabs.size() == 4;
  }));
  pavix::session::SessionLoadResult loaded = store.Load();
  // The first window keeps its three tabs: the launch URL neither replaced nor moved any of them.
  EXPECT_EQ(loaded.state.windows[0].tabs.size(), 3u);
  EXPECT_EQ(loaded.state.windows[1].tabs.back().url, kLaunchUrl);
  EXPECT_EQ(loaded.state.active_window_index, 1u);
  EXPECT_TRUE(run.Stop());
}

}  // namespace
