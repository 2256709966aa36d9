// Saving and restoring the session inside the browser process: what a save holds, the restore gate,
// the history replay forward then back (and its timeout), groups, pinned and muted tabs, the final
// snapshot of shut-down and the restore of the archived session after a crash loop.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/browser/assistant/assistant_services.h"
#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/desktop/desktop_api.h"
#include "app/app_shell.h"
#include "app/session_store.h"
#include "app/window_registry.h"
#include "include/engine_network_testing.h"
#include "main/browser_gui_testing.h"
#include "main/client_private.h"
#include "testing/network_peers_testing_win.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::Windows;
using engine::testing::LogCapture;
namespace s = pavix::session;

const std::string kA = "https://a.example/";
const std::string kB = "https://b.example/";
const std::string kC = "https://c.example/";
const std::string kP = "https://pinned.example/";
const std::string kM = "https://muted.example/";

// Moves the virtual clock 5 ms at a time, letting the UI thread run after each step, until |done|
// holds or |max_ms| have passed; returns done(). |elapsed|, when given, grows by the time moved.
bool AdvanceUntil(engine::testing::VirtualClock& clock, const std::function<bool()>& done, int64_t max_ms,
                  int64_t* elapsed = nullptr) {
  for (int64_t ms = 0; ms < max_ms && !done(); ms += 5) {
    clock.Advance(5);
    if (elapsed) *elapsed += 5;
    engine::testing::RunFor(1);
  }
  return done();
}

// As AdvanceUntil, 1 ms at a time with everything due run after each: stops at the first step
// after which |done| holds.
bool StepUntil(engine::testing::VirtualClock& clock, const std::function<bool()>& done, int64_t max_ms) {
  for (int64_t ms = 0; ms < max_ms && !done(); ++ms) {
    clock.Advance(1);
    engine::testing::RunUntilIdle();
  }
  return done();
}

// |url| answers with a page titled |title| whose load never ends.
void ServeNeverEndingLoad(const std::string& url, const std::string& title) {
  engine::testing::CannedResponse stuck;
  stuck.body = "<html><head><title>" + title + "</title></head></html>";
  stuck.delay_ms = 3600 * 1000;
  engine::testing::ServeResponse(url, stuck);
}
const std::string kG1 = "https://g1.example/";
const std::string kG2 = "https://g2.example/";
const std::string kD = "https://d.example/";

s::TabState Tab(const std::vector<std::string>& urls, uint64_t selected) {
  s::TabState tab;
  for (const std::string& url : urls) tab.history.push_back({url, url.substr(8, 2)});
  tab.current_history_index = selected;
  tab.url = urls[selected];
  tab.title = tab.history[selected].title;
  return tab;
}

// Window 0: pinned, a tab in the middle of [a, b, c], a muted tab, a collapsed group of two (active
// tab: the history tab). Window 1: one tab at the end of [d, a]. The second window is active.
s::SessionState SavedSession() {
  s::SessionState state;
  state.revision = 40;
  state.active_window_index = 1;
  s::WindowState first;
  first.profile_id = "profile_default";
  first.tabs = {Tab({kP}, 0), Tab({kA, kB, kC}, 1), Tab({kM}, 0), Tab({kG1}, 0), Tab({kG2}, 0)};
  first.tabs[0].pinned = true;
  first.tabs[2].muted = true;
  first.groups.push_back({"Work", "green", true, {3, 4}});
  first.active_tab_index = 1;
  s::WindowState second;
  second.profile_id = "profile_default";
  second.tabs = {Tab({kD, kA}, 1)};
  state.windows = {first, second};
  return state;
}

s::SessionState WithoutRevision(s::SessionState state) {
  state.revision = 0;
  return state;
}

void ServeAll() {
  for (const std::string& url : {kA, kB, kC, kP, kM, kG1, kG2, kD}) {
    browser_testing::ServePage(url, url.substr(8, 2));
  }
  browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
}

class SessionTest : public ::testing::Test {
 protected:
  void SaveSession(const s::SessionState& state) {
    std::string error;
    ASSERT_TRUE(s::SessionStore(run_.DataDir()).Save(state, &error)) << error;
  }
  s::SessionLoadResult Saved() { return s::SessionStore(run_.DataDir()).Load(); }

  BrowserRun run_;
};

TEST_F(SessionTest, RestoreRebuildsWindowsTabsGroupsAndHistoryThenSavesOnce) {
  SaveSession(SavedSession());
  ServeAll();
  LogCapture log(cef::logging::LOG_INFO);
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Saved().state.revision == 41; }, 15000));
  EXPECT_FALSE(PavixClient::IsSessionRestoreInProgress());
  // The gate opened once: exactly one save, of the whole restored session.
  EXPECT_EQ(log.Count("session: persisted generation="), 1u);
  EXPECT_EQ(WithoutRevision(Saved().state), WithoutRevision(SavedSession()));

  std::vector<pavix::WindowSnapshot> windows = Windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(windows[1].active);
  const std::vector<int>& tabs = windows[0].main_browsers;
  ASSERT_EQ(tabs.size(), 5u);
  EXPECT_EQ(windows[0].active_main_browser, tabs[1]);
  EXPECT_TRUE(PavixClient::main_pinned_[tabs[0]]);
  EXPECT_TRUE(PavixClient::main_muted_[tabs[2]]);
  EXPECT_TRUE(PavixClient::FindBrowserById(tabs[2])->GetHost()->IsAudioMuted());
  std::vector<pavix::TabGroupSnapshot> groups = pavix::WindowRegistry::Instance().TabGroups(windows[0].id);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members, (std::vector<int>{tabs[3], tabs[4]}));
  EXPECT_EQ(groups[0].title, "Work");
  EXPECT_TRUE(groups[0].collapsed);

  // [a, b, c] at b: the browser's own list goes both ways from b.
  CefRefPtr<CefBrowser> history_tab = PavixClient::FindBrowserById(tabs[1]);
  EXPECT_EQ(browser_testing::FrameUrl(tabs[1]), kB);
  EXPECT_TRUE(history_tab->CanGoBack());
  EXPECT_TRUE(history_tab->CanGoForward());
  EXPECT_EQ(PavixClient::main_navigation_history_indices_[tabs[1]], 1u);
  // [d, a] at its end: no back step, nothing forward.
  const int last = windows[1].main_browsers[0];
  EXPECT_EQ(browser_testing::FrameUrl(last), kA);
  EXPECT_FALSE(PavixClient::FindBrowserById(last)->CanGoForward());
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "session: restored windows=2 generation=40"));

  // Each change saves; after the final snapshot nothing does.
  ASSERT_TRUE(PavixClient::SetMainTabMuted(tabs[1], true));
  EXPECT_EQ(Saved().state.revision, 42u);
  EXPECT_TRUE(Saved().state.windows[0].tabs[1].muted);
  PavixClient::PreserveSessionForShutdown();
  EXPECT_EQ(Saved().state.revision, 43u);
  ASSERT_TRUE(PavixClient::SetMainTabMuted(tabs[1], false));
  EXPECT_FALSE(PavixClient::PersistSessionState());
  EXPECT_EQ(Saved().state.revision, 43u);
  EXPECT_TRUE(run_.Stop());
  EXPECT_TRUE(Saved().state.windows[0].tabs[1].muted);
  EXPECT_EQ(pavix::testing::ReadFileForTest(run_.DataDir() / "session_lifecycle.v1"),
            "PAVIX_LIFECYCLE_V1\nS\t0\t0\t43\n");
}

// Every change the session holds saves it at once: each step is followed by a save that shows it.
TEST_F(SessionTest, EachChangeOfTabsAndGroupsIsSavedAtOnce) {
  SaveSession(SavedSession());
  ServeAll();
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Saved().state.revision == 41; }, 15000));
  const std::vector<int> tabs = Windows()[0].main_browsers;  // P, [a b c], M, G1, G2
  ASSERT_EQ(tabs.size(), 5u);
  auto first = [&] { return Saved().state.windows.at(0); };
  auto index_of = [&](const std::string& url) {
    const s::WindowState window = first();
    for (size_t i = 0; i < window.tabs.size(); ++i) {
      if (window.tabs[i].url == url) return static_cast<int>(i);
    }
    return -1;
  };
  uint64_t new_group = 0;
  struct Step {
    const char* what;
    std::function<bool()> change;
    std::function<bool()> saved;
  };
  const Step steps[] = {
      {"pin", [&] { return PavixClient::SetMainTabPinned(tabs[1], true); },
       [&] { return first().tabs.at(1).pinned; }},
      {"unpin", [&] { return PavixClient::SetMainTabPinned(tabs[1], false); },
       [&] { return !first().tabs.at(1).pinned; }},
      {"move", [&] { return PavixClient::MoveMainTab(tabs[2], 1); }, [&] { return index_of(kM) == 1; }},
      {"activate", [&] { return PavixClient::ActivateMainTab(tabs[2]); },
       [&] { return first().active_tab_index == 1; }},
      {"title",
       [&] {
         CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tabs[2]);
         browser->GetHost()->GetClient()->GetDisplayHandler()->OnTitleChange(browser, "Renamed page");
         return true;
       },
       [&] { return first().tabs.at(1).title == "Renamed page"; }},
      {"group made",
       [&] {
         new_group = PavixClient::CreateTabGroup({tabs[1]}, "Read", "blue");
         return new_group != 0;
       },
       [&] { return first().groups.size() == 2 && first().groups.at(1).title == "Read"; }},
      {"group title", [&] { return PavixClient::SetTabGroupTitle(new_group, "Later"); },
       [&] { return first().groups.at(1).title == "Later"; }},
      {"group colour", [&] { return PavixClient::SetTabGroupColor(new_group, "pink"); },
       [&] { return first().groups.at(1).color == "pink"; }},
      {"group collapsed", [&] { return PavixClient::SetTabGroupCollapsed(new_group, true); },
       [&] { return first().groups.at(1).collapsed; }},
      {"tab leaves the group", [&] { return PavixClient::RemoveTabFromGroup(tabs[1]); },
       [&] { return first().groups.size() == 1; }},
      {"close", [&] { return PavixClient::CloseMainTab(tabs[1]); }, [&] { return index_of(kB) == -1; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t before = Saved().state.revision;
    ASSERT_TRUE(step.change());
    EXPECT_TRUE(engine::testing::RunUntil([&] { return Saved().state.revision > before && step.saved(); }));
  }
}

TEST_F(SessionTest, AReplayWhoseLoadNeverEndsOpensTheGateAfterTheTimeout) {
  s::SessionState state = SavedSession();
  state.windows.resize(1);
  state.active_window_index = 0;
  SaveSession(state);
  ServeAll();
  ServeNeverEndingLoad(kB, "bb");
  engine::testing::VirtualClock clock;
  LogCapture log(cef::logging::LOG_INFO);
  ASSERT_TRUE(run_.Start());
  const auto pump_until = [&](const std::function<bool()>& done, int64_t max_ms) {
    return AdvanceUntil(clock, done, max_ms);
  };
  ASSERT_TRUE(pump_until([] { return PavixClient::session_restore_topology_finished_; }, 5000));
  ASSERT_EQ(PavixClient::pending_history_restores_.size(), 1u);
  EXPECT_TRUE(PavixClient::IsSessionRestoreInProgress());
  EXPECT_EQ(Saved().state.revision, 40u);
  // Not yet: the stuck load has had less than the timeout.
  clock.Advance(pavix::client::kHistoryReplayTimeoutMs / 2);
  engine::testing::RunUntilIdle();
  EXPECT_TRUE(PavixClient::IsSessionRestoreInProgress());
  ASSERT_TRUE(pump_until([] { return !PavixClient::IsSessionRestoreInProgress(); },
                         pavix::client::kHistoryReplayTimeoutMs));
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "session: history replay timed out"));
  // The saved history stays whole; the session is saved once the gate opens.
  EXPECT_EQ(Saved().state.revision, 41u);
  EXPECT_EQ(WithoutRevision(Saved().state), WithoutRevision(state));
}

// Loads that each end, but slowly: the timeout counts from the start of the tab's replay, not
// from its last step.
TEST_F(SessionTest, ASlowReplayEndsTheTimeoutAfterItBegan) {
  s::SessionState state = SavedSession();
  state.windows.resize(1);
  state.active_window_index = 0;
  SaveSession(state);
  ServeAll();
  for (const std::string& url : {kA, kB, kC}) {
    engine::testing::CannedResponse slow;
    slow.body = "<html><head><title>" + url.substr(8, 2) + "</title></head></html>";
    slow.delay_ms = 4000;
    engine::testing::ServeResponse(url, slow);
  }
  engine::testing::VirtualClock clock;
  LogCapture log(cef::logging::LOG_INFO);
  ASSERT_TRUE(run_.Start());
  int64_t elapsed = 0;
  const auto pump_until = [&](const std::function<bool()>& done, int64_t max_ms) {
    return AdvanceUntil(clock, done, max_ms, &elapsed);
  };
  ASSERT_TRUE(pump_until([] { return PavixClient::session_restore_topology_finished_; }, 5000));
  const int64_t began = elapsed;
  // Three loads of 4 s each and a back step need more than the timeout; every one of them ends.
  ASSERT_TRUE(pump_until([] { return !PavixClient::IsSessionRestoreInProgress(); },
                         pavix::client::kHistoryReplayTimeoutMs + 1000));
  EXPECT_LE(elapsed - began, pavix::client::kHistoryReplayTimeoutMs + 100);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "session: history replay timed out"));
  EXPECT_EQ(WithoutRevision(Saved().state), WithoutRevision(state));
}

// A tab the user picks while its window is still being restored stays picked: the end of the
// restore does not switch back to the saved active tab, nor to that tab's open panel.
TEST_F(SessionTest, ATabPickedWhileTheWindowIsRestoredStaysActive) {
  s::SessionState state;
  state.revision = 40;
  s::WindowState window;
  window.profile_id = "profile_default";
  window.tabs = {Tab({kA}, 0), Tab({kB}, 0), Tab({kC}, 0)};
  window.tabs[0].sidecar_visible = true;
  window.active_tab_index = 0;
  state.windows = {window};
  SaveSession(state);
  ServeAll();
  engine::testing::VirtualClock clock;
  ASSERT_TRUE(run_.Start());
  const auto tabs_now = [] { return Windows().empty() ? std::vector<int>() : Windows()[0].main_browsers; };
  // One tab per step of the clock: stop as soon as the last one is there, before the window is done.
  StepUntil(clock, [&] { return tabs_now().size() >= 3; }, 5000);
  const std::vector<int> tabs = tabs_now();
  ASSERT_EQ(tabs.size(), 3u);
  ASSERT_FALSE(PavixClient::session_restore_topology_finished_);
  ASSERT_TRUE(PavixClient::IsSessionRestoreInProgress());
  ASSERT_TRUE(PavixClient::ActivateMainTab(tabs[1]));

  ASSERT_TRUE(AdvanceUntil(clock, [] { return !PavixClient::IsSessionRestoreInProgress(); }, 15000));
  EXPECT_EQ(Windows()[0].active_main_browser, tabs[1]);
  AppShell* shell = pavix::WindowRegistry::Instance().ShellForWindow(Windows()[0].id);
  ASSERT_NE(shell, nullptr);
  EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(shell->NativePanelView()))) << "the picked tab's panel is closed";
  EXPECT_TRUE(pavix::SidecarVisibilityForTab(tabs[0]));
  EXPECT_FALSE(pavix::SidecarVisibilityForTab(tabs[1]));
}

// A person may close the window at any point of its restore: the run still ends, every browser of
// the window closed (the panel's too, when it is only on its way), and the saved session stays whole.
TEST_F(SessionTest, ClosingTheWindowWhileItIsRestoredEndsTheRun) {
  struct Case {
    const char* when;
    std::function<bool(size_t tabs)> reached;
    // Closed by a task that runs right after the restore's next step rather than at once.
    bool after_the_next_step;
  };
  const std::vector<Case> cases = {
      {"a tab still to come", [](size_t tabs) { return tabs == 2; }, false},
      {"every tab there, the window not finished", [](size_t tabs) { return tabs == 3; }, false},
      {"the window just finished, its panel's browser on its way", [](size_t tabs) { return tabs == 3; }, true},
      {"the window finished, a history replay running",
       [](size_t) { return PavixClient::session_restore_topology_finished_; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    BrowserRun run;
    s::SessionState state;
    state.revision = 40;
    s::WindowState window;
    window.profile_id = "profile_default";
    window.tabs = {Tab({kA}, 0), Tab({kB, kC}, 1), Tab({kD}, 0)};
    window.tabs[0].sidecar_visible = true;
    state.windows = {window};
    std::string error;
    ASSERT_TRUE(s::SessionStore(run.DataDir()).Save(state, &error)) << error;
    ServeAll();
    // The replay's second load never ends, so the restore is not over before the close.
    ServeNeverEndingLoad(kC, "cc");
    engine::testing::VirtualClock clock;
    LogCapture log(cef::logging::LOG_INFO);
    ASSERT_TRUE(run.Start());
    const auto tabs_now = [] { return Windows().empty() ? size_t{0} : Windows()[0].main_browsers.size(); };
    ASSERT_TRUE(StepUntil(clock, [&] { return c.reached(tabs_now()); }, 5000));
    ASSERT_TRUE(PavixClient::IsSessionRestoreInProgress());
    AppShell* shell = pavix::WindowRegistry::Instance().ShellForWindow(Windows()[0].id);
    ASSERT_NE(shell, nullptr);
    const HWND top = GetAncestor(static_cast<HWND>(shell->NativeMainView()), GA_ROOT);
    if (c.after_the_next_step) {
      // Due with that step and posted after it, so it runs before what the step posts.
      CefPostDelayedTask(TID_UI, engine::testing::MakeTask([top] { SendMessageW(top, WM_CLOSE, 0, 0); }), 1);
    } else {
      SendMessageW(top, WM_CLOSE, 0, 0);
    }

    const auto ended = [&] { return log.Contains(cef::logging::LOG_INFO, "pavix: shutdown reference barrier complete"); };
    EXPECT_TRUE(AdvanceUntil(clock, ended, 15000));
    EXPECT_TRUE(PavixClient::browsers_.empty()) << PavixClient::browsers_.size() << " browsers left";
    EXPECT_TRUE(Windows().empty());
    EXPECT_EQ(WithoutRevision(s::SessionStore(run.DataDir()).Load().state), WithoutRevision(state)) << "the saved session stays whole";
  }
}

TEST_F(SessionTest, ArchivedSessionOfACrashLoopComesBackOnRequest) {
  SaveSession(SavedSession());
  s::SessionStore store(run_.DataDir());
  for (int i = 0; i < 3; ++i) store.BeginRun(40);
  ServeAll();
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(engine::testing::RunUntil([&] { return s::IsCrashSafeState(Saved().state); }, 15000));
  // The safe state is saved before any window opens; the recovery page shows once its load commits.
  const auto shows_recovery = [&] {
    std::vector<pavix::WindowSnapshot> windows = Windows();
    return windows.size() == 1 && windows[0].main_browsers.size() == 1 &&
           browser_testing::FrameUrl(windows[0].main_browsers[0]) == s::kRecoveryPageUrl;
  };
  engine::testing::RunUntil(shows_recovery, 15000);
  std::vector<pavix::WindowSnapshot> windows = Windows();
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(windows[0].main_browsers.size(), 1u);
  EXPECT_EQ(browser_testing::FrameUrl(windows[0].main_browsers[0]), s::kRecoveryPageUrl);

  ASSERT_TRUE(RestoreArchivedPavixSession());
  EXPECT_FALSE(RestoreArchivedPavixSession()) << "a second request while the first one runs";
  // The two windows come back and the recovery page's window closes.
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] {
        return Windows().size() == 2 && !PavixClient::IsSessionRestoreInProgress() &&
               !s::IsCrashSafeState(Saved().state);
      },
      15000));
  EXPECT_EQ(WithoutRevision(Saved().state), WithoutRevision(SavedSession()));
}

TEST_F(SessionTest, NothingArchivedRefusesTheRequest) {
  ServeAll();
  run_.AddSwitch("url", kA);
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  LogCapture log(cef::logging::LOG_ERROR);
  EXPECT_FALSE(RestoreArchivedPavixSession());
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "session: no validated recovery archive is available"));
  EXPECT_EQ(Windows().size(), 1u);
}

// The exit with a cookie store whose flush never completes: nothing closes until the flush has had
// 5 s, a second exit request in the meantime changes nothing, then the tabs close newest first.
TEST(ShutdownTest, AFlushThatNeverCompletesDelaysTheExitByTheTimeoutOnly) {
  BrowserRun run;
  ServeAll();
  run.AddSwitch("url", kA);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  ASSERT_NE(PavixClient::CreateMainTab(kB), 0);
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  const size_t tracked = PavixClient::browsers_.size();
  std::vector<int> newest_first;
  for (auto it = PavixClient::browsers_.rbegin(); it != PavixClient::browsers_.rend(); ++it) {
    newest_first.push_back((*it)->GetIdentifier());
  }
  engine::testing::SetCookieFlushMode(engine::testing::CookieFlushMode::kNeverComplete);
  engine::testing::VirtualClock clock;
  LogCapture log(cef::logging::LOG_INFO);

  PavixClient::CloseAllBrowsers();
  PavixClient::CloseAllBrowsers();
  engine::testing::RunFor(200);
  EXPECT_EQ(log.Count("profile cookie stores before shutdown"), 1u);
  EXPECT_EQ(PavixClient::browsers_.size(), tracked);
  EXPECT_FALSE(PavixClient::is_closing_);
  clock.Advance(4999);
  engine::testing::RunFor(200);
  EXPECT_EQ(PavixClient::browsers_.size(), tracked);

  clock.Advance(1);
  EXPECT_TRUE(engine::testing::RunUntil([] { return PavixClient::browsers_.empty(); }, 15000));
  engine::testing::SetCookieFlushMode(engine::testing::CookieFlushMode::kNormal);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "pavix: cookie store flush did not complete in time"));
  // One close at a time, newest first: each request follows the end of the previous browser's close.
  std::vector<std::string> closes;
  for (const engine::testing::LogRecord& record : log.records()) {
    for (const char* prefix : {"pavix: requesting serialized shutdown close id=", "pavix: OnBeforeClose end id="}) {
      const std::string text = prefix;
      if (record.message.rfind(text, 0) != 0) continue;
      const std::string id = record.message.substr(text.size(), record.message.find(' ', text.size()) - text.size());
      closes.push_back((text.find("requesting") != std::string::npos ? "request " : "closed ") + id);
    }
  }
  std::vector<std::string> expected;
  for (int id : newest_first) {
    expected.push_back("request " + std::to_string(id));
    expected.push_back("closed " + std::to_string(id));
  }
  EXPECT_EQ(closes, expected);
  EXPECT_EQ(newest_first.size(), tracked);
  EXPECT_EQ(log.Count("pavix: shutdown reference barrier complete"), 1u);
  // The snapshot was taken before anything closed: both tabs are in it.
  const s::SessionLoadResult saved = s::SessionStore(run.DataDir()).Load();
  ASSERT_TRUE(saved.loaded) << saved.error;
  EXPECT_EQ(saved.state.windows.at(0).tabs.size(), 2u);
}

// The exit while a page's article fetch is still under way on its own thread: the call's callback,
// and the browser it holds, go at the shutdown barrier, before the framework shuts down.
TEST(ShutdownTest, TheExitLetsGoOfAnArticleFetchStillUnderWay) {
  const pavix::testing::TlsPeer peer = pavix::testing::ReadTlsPeer();
  ASSERT_TRUE(peer.ok()) << "the network_peers fixture did not run";
  BrowserRun run;
  ServeAll();
  run.AddSwitch("url", kA);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  const std::string endpoint = "127.0.0.1:" + std::to_string(peer.port);
  pavix::SetArticleNetworkForTesting(
      [endpoint](const std::string&) { return pavix::ArticleDialForTesting{endpoint, "203.0.113.10"}; }, peer.sha256);
  CefRefPtr<pavix::testing::FakeBrowser> workspace = new pavix::testing::FakeBrowser(900);
  workspace->AddFrame("main", "https://workspace.pavix.example/workspace/reader");
  CefRefPtr<pavix::testing::FakeBrowser> held = new pavix::testing::FakeBrowser(901);
  int answers = 0;
  CefRefPtr<CefListValue> args = CefListValue::Create();
  // The peer answers only after 5 s of real time.
  args->SetString(0, "https://news.gravlo.example/late?ms=5000");
  pavix::HandleDemo(workspace.get(), "fetchArticle", args,
                    [held, &answers](CefRefPtr<CefValue>, const std::string&) { ++answers; });
  ASSERT_FALSE(held->HasOneRef());

  EXPECT_TRUE(run.Stop());
  EXPECT_TRUE(held->HasOneRef()) << "the fetch still holds its caller's browser";
  EXPECT_EQ(answers, 0);
  pavix::SetArticleNetworkForTesting(nullptr, "");
}

// Each activation shows the tab and hides every other one: done for each closed tab it made the exit
// of a window with many tabs grow with the square of their number, for a window about to go.
TEST(ShutdownTest, TheExitClosesTheActiveTabWithoutActivatingAnother) {
  BrowserRun run;
  ServeAll();
  run.AddSwitch("url", kA);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  const uint64_t window = Windows()[0].id;
  const int first = Windows()[0].main_browsers[0];
  const int second = PavixClient::CreateMainTab(kB);
  ASSERT_NE(second, 0);
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  ASSERT_EQ(pavix::WindowRegistry::Instance().ActiveMainBrowser(window), second);
  const CefRefPtr<CefBrowser> first_browser = PavixClient::FindBrowserById(first);
  ASSERT_TRUE(first_browser);
  ASSERT_TRUE(engine::testing::IsHidden(first_browser));
  const size_t tracked = PavixClient::browsers_.size();

  PavixClient::CloseAllBrowsers();
  // The newest browser, the active tab, closes first; checked before the next close begins.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return PavixClient::browsers_.size() < tracked; }, 15000));
  EXPECT_FALSE(PavixClient::FindBrowserById(second));
  EXPECT_TRUE(engine::testing::IsHidden(first_browser));
  EXPECT_TRUE(engine::testing::RunUntil([] { return PavixClient::browsers_.empty(); }, 15000));
}

}  // namespace
