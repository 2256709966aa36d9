// The real pavix.exe as a person starts it: exit codes, standard error, second launches, the window
// it shows and its normal exit. The window is reached through the window system only.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "main/pavix_process_testing_win.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;

// Starts pavix.exe, or any other given program, as a child process through PavixProcess and judges
// it from outside by its exit code, its captured output and the titles of its visible windows. A
// test waits for a title first, then posts WM_CLOSE, then calls Wait, and reads the end of the
// output only after that. Processes started in one fixture test share root_ as their data root, so
// a later start meets what an earlier one left or is still running. The last two tests turn the
// harness on this test binary itself.
constexpr char kShutdownLines[] =
    "pavix: CEF message loop returned\n"
    "pavix: entering CefShutdown\n"
    "pavix: CefShutdown completed\n";

using browser_testing::BrowserWindows;
using browser_testing::PavixProcess;

// Polls done() until it holds; false after timeout_ms.
template <typename Done>
bool WaitFor(Done done, int timeout_ms = 20000) {
  // Only the 20 ms sleeps count toward the limit, so slow done() calls make the real wait longer.
  return browser_testing::WaitForProcess(done, timeout_ms);
}

std::string Title(HWND hwnd) { return browser_testing::WindowTitle(hwnd); }

// Lists the windows afresh on each call, so it can be polled while the process is still starting;
// the title must match exactly.
bool WindowTitled(DWORD pid, const std::string& title) {
  for (HWND hwnd : BrowserWindows(pid)) {
    if (Title(hwnd) == title) return true;
  }
  return false;
}

// A local page with a title, as a file:// URL.
std::string PageUrl(const fs::path& dir, const std::string& name, const std::string& title) {
  fs::path file = dir / (name + ".html");
  pavix::testing::WriteFileForTest(file, "<html><head><title>" + title + "</title></head><body>" + title +
                                             "</body></html>");
  std::string path = platform::PathToUtf8(file);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return "file:///" + path;
}

// The size check must come first: with a text shorter than the tail, the unsigned subtraction
// would wrap around.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class PavixProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = pavix::testing::MakeTempDir("process"); }
  fs::path root_;
};

TEST_F(PavixProcessTest, RejectedLaunchUrlExitsWithOneAndTheFailureLine) {
  // Covers both forms of the switch, and an https URL that ends in a control character.
  const std::vector<std::vector<std::string>> launches = {
      {"--url=javascript:alert(1)"},
      {"--url", "ftp://example.com/"},
      {"--url=https://example.com/\x01"},
  };
  for (const std::vector<std::string>& args : launches) {
    SCOPED_TRACE(args.back());
    PavixProcess pavix(root_, args);
    ASSERT_TRUE(pavix.started());
    // Wait gives -1 on a time-out, so 1 can only come from a process that ended.
    EXPECT_EQ(pavix.Wait(), 1);
    // Compares the whole output, and standard output goes to the same file, so any further line
    // fails the test.
    EXPECT_EQ(pavix.Stderr(), "Pavix single-instance failure: launch URL was rejected by the forwarding policy\n");
  }
}

TEST_F(PavixProcessTest, FirstWindowLoadsTheUrlAndNormalQuitEndsWithTheShutdownLines) {
  PavixProcess pavix(root_, {"--url=" + PageUrl(root_, "first", "First Page")});
  ASSERT_TRUE(pavix.started());
  ASSERT_TRUE(WaitFor([&] { return WindowTitled(pavix.pid(), "First Page"); })) << pavix.Stderr();
  std::vector<HWND> windows = BrowserWindows(pavix.pid());
  // Stops the test here on an empty list, because windows[0] is used below.
  ASSERT_EQ(windows.size(), 1u);
  RECT frame{};
  GetWindowRect(windows[0], &frame);
  // GetWindowRect measures the outer frame, so 1280 by 800 includes borders and caption, not just
  // the page.
  EXPECT_EQ(frame.right - frame.left, 1280);
  EXPECT_EQ(frame.bottom - frame.top, 800);

  // Posting returns at once; the Wait that follows covers the whole shutdown.
  PostMessageW(windows[0], WM_CLOSE, 0, 0);
  EXPECT_EQ(pavix.Wait(), 0);
  // Only the tail is compared, so other log lines may come before the shutdown lines.
  EXPECT_TRUE(EndsWith(pavix.Stderr(), kShutdownLines)) << pavix.Stderr();
  // The run ended cleanly: the next run finds no unclean previous run.
  PavixProcess next(root_, {"--url=" + PageUrl(root_, "again", "Again")});
  ASSERT_TRUE(WaitFor([&] { return WindowTitled(next.pid(), "Again"); })) << next.Stderr();
  for (HWND hwnd : BrowserWindows(next.pid())) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(next.Wait(), 0);
  EXPECT_EQ(next.Stderr().find("unclean"), std::string::npos) << next.Stderr();
}

TEST_F(PavixProcessTest, TheStartUrlIsTheOneThePolicyChecked) {
  const std::string checked = PageUrl(root_, "checked", "Checked Page");
  // In both forms the second --url would show the title "Unchecked" if it won over the first.
  const std::vector<std::vector<std::string>> launches = {
      {"--url=" + checked, "--url=data:text/html,<title>Unchecked</title>"},
      {"--url", checked, "--url=data:text/html,<title>Unchecked</title>"},
  };
  for (const std::vector<std::string>& args : launches) {
    // The argument count tells the cases apart: 2 for the joined form, 3 for the separate one.
    SCOPED_TRACE(args.size());
    PavixProcess pavix(root_, args);
    ASSERT_TRUE(pavix.started());
    ASSERT_TRUE(WaitFor([&] { return WindowTitled(pavix.pid(), "Checked Page"); })) << pavix.Stderr();
    for (HWND hwnd : BrowserWindows(pavix.pid())) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(pavix.Wait(), 0);
    std::error_code ignored;
    fs::remove_all(root_ / "Pavix", ignored);  // the next start restores nothing
  }
}

TEST_F(PavixProcessTest, SecondStartForwardsItsUrlToTheRunningInstanceAndExitsZero) {
  PavixProcess first(root_, {"--url=" + PageUrl(root_, "first", "First Page")});
  ASSERT_TRUE(WaitFor([&] { return WindowTitled(first.pid(), "First Page"); })) << first.Stderr();

  // Both forms of the switch; each URL opens as the new active tab of the running window.
  const std::vector<std::pair<std::vector<std::string>, std::string>> launches = {
      {{"--url=" + PageUrl(root_, "second", "Second Page")}, "Second Page"},
      {{"--url", PageUrl(root_, "third", "Third Page")}, "Third Page"},
  };
  for (const auto& [args, title] : launches) {
    SCOPED_TRACE(title);
    // Uses the same data root as the first process, which is still running.
    PavixProcess second(root_, args);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.Wait(), 0);
    // An empty output also means that the second process never printed the shutdown lines.
    EXPECT_EQ(second.Stderr(), "");
    // Looks in the first process's windows, so a page shown by the second process would not count.
    EXPECT_TRUE(WaitFor([&] { return WindowTitled(first.pid(), title); })) << first.Stderr();
    EXPECT_EQ(BrowserWindows(first.pid()).size(), 1u);
  }

  for (HWND hwnd : BrowserWindows(first.pid())) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_TRUE(EndsWith(first.Stderr(), kShutdownLines)) << first.Stderr();
}

// Started by the test below as the program: it says what libcef.dll says of a method it does not
// implement.
TEST(PavixProcessHarnessTest, DISABLED_CallsAMethodTheLibraryDoesNotImplement) {
  // The harness searches from "not implemented:" on, so the prefix before it does not reach the
  // failure message.
  std::fputs("[1218/040000.000:WARNING:stubs.cc(41)] not implemented: CefFrame::GetParent\n", stderr);
}

// A null module handle means the running executable, so the test below can start this same binary
// as its child.
fs::path ThisTestProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

TEST(PavixProcessHarnessTest, AProgramThatCallsAnUnimplementedMethodFailsTheTestNamingIt) {
  // The failure is raised by the PavixProcess destructor, so the object has to live and die inside
  // this block. The macro expects exactly one failure, so Wait must really give 0: the child's own
  // test passes, as printing a line is no failure.
  EXPECT_NONFATAL_FAILURE(
      {
        PavixProcess program(pavix::testing::MakeTempDir("harness"),
                             {"--gtest_also_run_disabled_tests",
                              "--gtest_filter=PavixProcessHarnessTest.DISABLED_CallsAMethodTheLibraryDoesNotImplement"},
                             ThisTestProgram());
        EXPECT_EQ(program.Wait(), 0);
      },
      "not implemented: CefFrame::GetParent\n");
}

}  // namespace
