// The real pavix.exe killed at random points, in the middle of its restore and of its saves, and
// started again: the saved session is always whole and always the user's. Also the crash loop's
// crash-safe start and the clean exit, as a person meets them.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/session_store.h"
#include "main/pavix_process_testing_win.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
namespace s = pavix::session;

using browser_testing::BrowserWindows;
using Pavix = browser_testing::PavixProcess;

template <typename Done>
bool WaitFor(Done done, int timeout_ms = 30000) {
  return browser_testing::WaitForProcess(done, timeout_ms);
}

std::string Title(HWND hwnd) { return browser_testing::WindowTitle(hwnd); }

// A local page with a title, as the engine reports its file:// URL.
std::string Page(const fs::path& dir, const std::string& name) {
  pavix::testing::WriteFileForTest(dir / (name + ".html"), "<html><head><title>" + name + "</title></head><body>" +
                                                                name + "</body></html>");
  std::string path = platform::PathToUtf8(dir / (name + ".html"));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return "file:///" + path;
}

s::TabState Tab(const std::vector<std::string>& urls, uint64_t selected, const std::vector<std::string>& titles) {
  s::TabState tab;
  for (size_t i = 0; i < urls.size(); ++i) tab.history.push_back({urls[i], titles[i]});
  tab.current_history_index = selected;
  tab.url = urls[selected];
  tab.title = titles[selected];
  return tab;
}

// Two windows: a pinned tab, a tab in the middle of its history, a muted tab and a group of two;
// a second window whose active tab is at the end of its history. The second window is active.
s::SessionState UsersSession(const fs::path& pages) {
  auto page = [&](const std::string& name) { return Page(pages, name); };
  s::SessionState state;
  state.revision = 7;
  state.active_window_index = 1;
  s::WindowState first;
  first.profile_id = "profile_default";
  first.tabs.push_back(Tab({page("pinned")}, 0, {"pinned"}));
  first.tabs[0].pinned = true;
  first.tabs.push_back(Tab({page("a1"), page("a2"), page("a3")}, 1, {"a1", "a2", "a3"}));
  first.tabs.push_back(Tab({page("muted")}, 0, {"muted"}));
  first.tabs[2].muted = true;
  first.tabs.push_back(Tab({page("g1")}, 0, {"g1"}));
  first.tabs.push_back(Tab({page("g2a"), page("g2b")}, 0, {"g2a", "g2b"}));
  first.groups.push_back({"Work", "blue", false, {3, 4}});
  first.active_tab_index = 1;
  s::WindowState second;
  second.profile_id = "profile_default";
  second.tabs.push_back(Tab({page("b1"), page("b2")}, 1, {"b1", "b2"}));
  second.tabs.push_back(Tab({page("c")}, 0, {"c"}));
  second.active_tab_index = 0;
  state.windows = {first, second};
  return state;
}

s::SessionState WithoutRevision(s::SessionState state) {
  state.revision = 0;
  return state;
}

// The temporaries of the session files (of those whose name starts with `prefix`) in the folder.
int SessionTemporaries(const fs::path& dir, const std::string& prefix = ".session_") {
  int count = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.find(".tmp-") != std::string::npos) ++count;
  }
  return count;
}

class SessionProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pavix::testing::MakeTempDir("session-process");
    data_ = root_ / "Pavix";
    fs::create_directories(data_);
    fs::create_directories(root_ / "pages");
  }
  fs::path root_;
  fs::path data_;
};

TEST_F(SessionProcessTest, KilledAtRandomPointsTheSavedSessionIsAlwaysTheUsersWholeSession) {
  const s::SessionState users = UsersSession(root_ / "pages");
  const s::SessionStore store(data_);
  std::string error;
  ASSERT_TRUE(store.Save(users, &error)) << error;
  const std::vector<std::string> args = {"--pavix-restore-session"};

  // One whole run first: the restored session, saved again from the live tabs, is the same session.
  {
    Pavix pavix(root_, args);
    ASSERT_TRUE(pavix.started());
    ASSERT_TRUE(WaitFor([&] { return store.Load().state.revision > users.revision; })) << pavix.Stderr();
    EXPECT_TRUE(WaitFor([&] { return BrowserWindows(pavix.pid()).size() == 2; })) << pavix.Stderr();
    pavix.Kill();
  }
  const s::SessionLoadResult first = store.Load();
  ASSERT_TRUE(first.loaded) << first.error;
  ASSERT_EQ(WithoutRevision(first.state), WithoutRevision(users));

  const unsigned seed = 20261217;
  std::cout << "kill rounds: seed=" << seed << std::endl;
  std::mt19937 random(seed);
  // Up to the end of the restore and the saves that follow it.
  std::uniform_int_distribution<int> delay_ms(0, 2500);
  uint64_t revision = first.state.revision;
  int rounds_with_leftover = 0;
  int rounds_mid_document_write = 0;
  int rounds_that_saved = 0;
  for (int round = 0; round < 50; ++round) {
    // Odd rounds aim at a write: the kill comes as soon as a temporary of the session files shows
    // (every fourth round only one of the session document or its backup), or after the drawn
    // delay when none does by then.
    const bool at_write = round % 2 == 1;
    const std::string watched = round % 4 == 3 ? ".session_state." : ".session_";
    const int delay = delay_ms(random);
    SCOPED_TRACE("round " + std::to_string(round) + (at_write ? " at a write, else" : "") +
                 " delay_ms=" + std::to_string(delay));
    Pavix pavix(root_, args);
    ASSERT_TRUE(pavix.started());
    if (at_write) {
      const ULONGLONG until = GetTickCount64() + 4000 + static_cast<ULONGLONG>(delay);
      while (GetTickCount64() < until && SessionTemporaries(data_, watched) == 0) Sleep(0);
    } else {
      Sleep(static_cast<DWORD>(delay));
    }
    EXPECT_TRUE(pavix.Kill()) << "pavix.exe ended by itself: " << pavix.Stderr();

    const s::SessionLoadResult loaded = store.Load();
    ASSERT_TRUE(loaded.loaded) << loaded.error;
    ASSERT_EQ(WithoutRevision(loaded.state), WithoutRevision(users)) << pavix.Stderr();
    ASSERT_GE(loaded.state.revision, revision);
    if (loaded.state.revision > revision) ++rounds_that_saved;
    revision = loaded.state.revision;
    // At most the one write the kill cut short; the next start removes it.
    const int leftovers = SessionTemporaries(data_);
    ASSERT_LE(leftovers, 1);
    if (leftovers > 0) ++rounds_with_leftover;
    if (SessionTemporaries(data_, ".session_state.") > 0) ++rounds_mid_document_write;
  }
  std::cout << "kill rounds: saved in " << rounds_that_saved << ", killed mid-write in " << rounds_with_leftover
            << " (of the session document " << rounds_mid_document_write << "), last generation " << revision
            << std::endl;
  RecordProperty("rounds_that_saved", rounds_that_saved);
  RecordProperty("rounds_killed_mid_write", rounds_with_leftover);
  RecordProperty("rounds_killed_mid_document_write", rounds_mid_document_write);
  EXPECT_GT(rounds_that_saved, 0) << "no round lived long enough to save";

  // The last run shows both windows, the second (the active one) at its saved tab.
  Pavix last(root_, args);
  ASSERT_TRUE(WaitFor([&] { return store.Load().state.revision > revision; })) << last.Stderr();
  ASSERT_TRUE(WaitFor([&] { return BrowserWindows(last.pid()).size() == 2; })) << last.Stderr();
  // The running instance's own saves come and go; a leftover of a killed write would stay.
  EXPECT_TRUE(WaitFor([&] { return SessionTemporaries(data_) == 0; })) << SessionTemporaries(data_);
  EXPECT_EQ(WithoutRevision(store.Load().state), WithoutRevision(users));
}

TEST_F(SessionProcessTest, ThreeUncleanRunsStartTheCrashSafeWindowAndKeepTheFullSessionArchived) {
  const s::SessionState users = UsersSession(root_ / "pages");
  const s::SessionStore store(data_);
  std::string error;
  ASSERT_TRUE(store.Save(users, &error)) << error;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("unclean run " + std::to_string(run));
    Pavix pavix(root_, {});
    ASSERT_TRUE(pavix.started());
    ASSERT_TRUE(WaitFor([&] { return BrowserWindows(pavix.pid()).size() == 2; })) << pavix.Stderr();
    pavix.Kill();
  }
  Pavix safe(root_, {});
  ASSERT_TRUE(WaitFor([&] {
    std::vector<HWND> windows = BrowserWindows(safe.pid());
    return windows.size() == 1 && Title(windows[0]).find("Session Recovery") != std::string::npos;
  })) << safe.Stderr();
  // Once the one-window session is restored it is saved; the user's session waits in the archive.
  ASSERT_TRUE(WaitFor([&] { return s::IsCrashSafeState(store.Load().state); })) << safe.Stderr();
  EXPECT_NE(safe.Stderr().find("session: repeated-crash safe mode selected"), std::string::npos);
  const s::SessionLoadResult archived = store.LoadRecovery();
  ASSERT_TRUE(archived.loaded) << archived.error;
  EXPECT_EQ(WithoutRevision(archived.state), WithoutRevision(users));
  // A clean exit of the crash-safe window ends the loop: the next start is an ordinary one.
  PostMessageW(BrowserWindows(safe.pid())[0], WM_CLOSE, 0, 0);
  EXPECT_EQ(safe.Wait(), 0) << safe.Stderr();
  Pavix next(root_, {});
  ASSERT_TRUE(WaitFor([&] { return BrowserWindows(next.pid()).size() == 1; })) << next.Stderr();
  EXPECT_EQ(next.Stderr().find("unclean"), std::string::npos) << next.Stderr();
}

TEST_F(SessionProcessTest, ClosingTheLastWindowSavesTheSessionMarksACleanExitAndPrintsTheShutdownLines) {
  s::SessionState one = UsersSession(root_ / "pages");
  one.windows.resize(1);
  one.active_window_index = 0;
  const s::SessionStore store(data_);
  std::string error;
  ASSERT_TRUE(store.Save(one, &error)) << error;
  Pavix pavix(root_, {});
  ASSERT_TRUE(WaitFor([&] { return store.Load().state.revision > one.revision; })) << pavix.Stderr();
  const uint64_t before_exit = store.Load().state.revision;
  std::vector<HWND> windows = BrowserWindows(pavix.pid());
  ASSERT_EQ(windows.size(), 1u);
  PostMessageW(windows[0], WM_CLOSE, 0, 0);
  EXPECT_EQ(pavix.Wait(), 0);
  const std::string log = pavix.Stderr();
  const std::string lines =
      "pavix: CEF message loop returned\npavix: entering CefShutdown\npavix: CefShutdown completed\n";
  EXPECT_TRUE(log.size() >= lines.size() && log.compare(log.size() - lines.size(), lines.size(), lines) == 0)
      << log;
  // The final snapshot holds every tab; the tabs closing after it changed nothing.
  const s::SessionLoadResult saved = store.Load();
  ASSERT_TRUE(saved.loaded) << saved.error;
  EXPECT_GT(saved.state.revision, before_exit);
  EXPECT_EQ(WithoutRevision(saved.state), WithoutRevision(one));
  const std::string marker = pavix::testing::ReadFileForTest(data_ / "session_lifecycle.v1");
  EXPECT_EQ(marker, "PAVIX_LIFECYCLE_V1\nS\t0\t0\t" + std::to_string(saved.state.revision) + "\n");
}

}  // namespace
