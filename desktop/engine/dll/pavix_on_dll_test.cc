// The real pavix.exe of this build (the framework's headers and wrapper) on our libcef.dll beside
// it, as a person uses it: a page, more tabs from later launches, the last window closed, and a
// second start that restores what the first one saved and ends through the app menu's Exit. The framework's glue ends the process on
// any use of its objects after CefShutdown, so a clean exit code proves the shutdown order too.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/session_store.h"
#include "main/pavix_process_testing_win.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
namespace s = pavix::session;

using browser_testing::BrowserWindows;
using browser_testing::WaitForProcess;
using browser_testing::WindowTitle;
using Pavix = browser_testing::PavixProcess;

// The app menu's Exit, as the menu sends it to its window.
constexpr WPARAM kAppMenuExit = 44004;

// A local page titled by its name, as the engine reports its file:// URL.
std::string Page(const fs::path& dir, const std::string& name) {
  pavix::testing::WriteFileForTest(dir / (name + ".html"), "<html><head><title>" + name +
                                                                "</title></head><body>" + name + "</body></html>");
  std::string path = platform::PathToUtf8(dir / (name + ".html"));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return "file:///" + path;
}

// The URLs and titles of the tabs of the only window of the saved session; empty unless there is
// exactly one window.
std::vector<std::pair<std::string, std::string>> SavedTabs(const s::SessionStore& store) {
  const s::SessionLoadResult loaded = store.Load();
  std::vector<std::pair<std::string, std::string>> tabs;
  if (!loaded.loaded || loaded.state.windows.size() != 1) return tabs;
  for (const s::TabState& tab : loaded.state.windows[0].tabs) tabs.push_back({tab.url, tab.title});
  return tabs;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a clean run of the browser says on standard error: its own shutdown lines last, and
// nothing of the library's failures (a method it does not model, a failed check).
void ExpectCleanLog(const std::string& log) {
  EXPECT_TRUE(EndsWith(log, "pavix: CEF message loop returned\npavix: entering CefShutdown\n"
                            "pavix: CefShutdown completed\n"))
      << log;
  EXPECT_EQ(log.find("not implemented"), std::string::npos) << log;
  EXPECT_EQ(log.find("Check failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
}

TEST(PavixOnDll, ALifeWithTabsEndsCleanlyAndTheNextStartRestoresIt) {
  const fs::path root = pavix::testing::MakeTempDir("pavix-on-dll");
  const fs::path pages = root / "pages";
  fs::create_directories(pages);
  const std::vector<std::pair<std::string, std::string>> tabs = {
      {Page(pages, "one"), "one"}, {Page(pages, "two"), "two"}, {Page(pages, "three"), "three"}};
  const s::SessionStore store(root / "Pavix");

  {
    Pavix pavix(root, {"--url=" + tabs[0].first});
    ASSERT_TRUE(pavix.started());
    ASSERT_TRUE(WaitForProcess([&] { return BrowserWindows(pavix.pid()).size() == 1; })) << pavix.Stderr();
    ASSERT_TRUE(WaitForProcess([&] { return SavedTabs(store) == decltype(tabs){tabs[0]}; })) << pavix.Stderr();
    // Later launches hand their page to the running browser, which opens it in a new tab.
    for (size_t i = 1; i < tabs.size(); ++i) {
      Pavix launch(root, {"--url=" + tabs[i].first});
      EXPECT_EQ(launch.Wait(), 0) << launch.Stderr();
      ASSERT_TRUE(WaitForProcess([&] { return SavedTabs(store).size() == i + 1; })) << pavix.Stderr();
    }
    ASSERT_TRUE(WaitForProcess([&] { return SavedTabs(store) == tabs; })) << pavix.Stderr();

    const std::vector<HWND> windows = BrowserWindows(pavix.pid());
    ASSERT_EQ(windows.size(), 1u);
    PostMessageW(windows[0], WM_CLOSE, 0, 0);
    EXPECT_EQ(pavix.Wait(), 0) << pavix.Stderr();
    ExpectCleanLog(pavix.Stderr());
  }
  const s::SessionLoadResult saved = store.Load();
  ASSERT_TRUE(saved.loaded) << saved.error;
  EXPECT_EQ(SavedTabs(store), tabs);
  EXPECT_EQ(saved.state.windows.at(0).active_tab_index, 2u);
  // Marked as a clean exit: the next start restores, with no crash recovery.
  EXPECT_EQ(pavix::testing::ReadFileForTest(root / "Pavix" / "session_lifecycle.v1"),
            "PAVIX_LIFECYCLE_V1\nS\t0\t0\t" + std::to_string(saved.state.revision) + "\n");

  Pavix again(root, {});
  ASSERT_TRUE(again.started());
  // The restored session is saved again from the live tabs: the same tabs, the last one active.
  ASSERT_TRUE(WaitForProcess([&] {
    const s::SessionLoadResult now = store.Load();
    return now.state.revision > saved.state.revision && SavedTabs(store) == tabs;
  })) << again.Stderr();
  std::vector<HWND> windows;
  ASSERT_TRUE(WaitForProcess([&] {
    windows = BrowserWindows(again.pid());
    return windows.size() == 1 && WindowTitle(windows[0]).find("three") != std::string::npos;
  })) << again.Stderr();
  // This time the other way out: the app menu's Exit.
  PostMessageW(windows[0], WM_COMMAND, kAppMenuExit, 0);
  EXPECT_EQ(again.Wait(), 0) << again.Stderr();
  ExpectCleanLog(again.Stderr());
  EXPECT_EQ(SavedTabs(store), tabs);
}

}  // namespace
