/*
 * Exercises the Windows side of the platform code: where user data and resources are located,
 * which URLs reach the shell, and whether relaunch arguments survive a real process start. Folder
 * and URL tests replace the system calls through process-wide hooks and an environment variable,
 * and small guard objects undo this at the end of scope. The relaunch tests start real processes
 * and judge them by the files they write.
 */
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace {

using pavix::testing::SetEnvForTest;

// Create it before the variable is changed, as the constructor records the value to put back. It
// also clears the folder hook, which it does not set itself.
class EnvRestore {
 public:
  EnvRestore() {
    const char* value = std::getenv("PAVIX_TEST_DATA_ROOT");
    // An unset variable is remembered as empty; UserDataDir treats the two alike.
    saved_ = value ? value : "";
  }
  ~EnvRestore() {
    SetEnvForTest("PAVIX_TEST_DATA_ROOT", saved_.c_str());
    platform::SetLocalAppDataHookForTest(nullptr);
  }

 private:
  std::string saved_;
};

TEST(UserDataDir, ComesFromTheTestRootOrTheShellFolder) {
  EnvRestore restore;
  SetEnvForTest("PAVIX_TEST_DATA_ROOT", R"(C:\t)");
  EXPECT_EQ(app_paths::UserDataDir("Pavix"), R"(C:\t\Pavix)");
  // The root is joined with a backslash without a look at its last character, so a trailing one is
  // doubled.
  SetEnvForTest("PAVIX_TEST_DATA_ROOT", R"(C:\t\)");
  EXPECT_EQ(app_paths::UserDataDir("Pavix"), R"(C:\t\\Pavix)");
  EXPECT_EQ(app_paths::UserDataDir(""), R"(C:\t\\)");

  // Non-ASCII roots arrive as UTF-8.
  SetEnvForTest("PAVIX_TEST_DATA_ROOT", nullptr);
  _wputenv_s(L"PAVIX_TEST_DATA_ROOT", L"C:\\J\u00f6rg\\\u6587");
  // The expected text is spelled in bytes: c3 b6 is U+00F6 and e6 96 87 is U+6587.
  EXPECT_EQ(app_paths::UserDataDir("Pavix"), "C:\\J\xc3\xb6rg\\\xe6\x96\x87\\Pavix");

  // Set but empty: the shell folder.
  SetEnvForTest("PAVIX_TEST_DATA_ROOT", "");
  const std::string shell = app_paths::UserDataDir("Pavix");
  // The real folder differs per user, so only its shape is checked: something precedes the six
  // characters of \Pavix, and it is not the relative fallback.
  EXPECT_GT(shell.size(), std::string("\\Pavix").size());
  EXPECT_EQ(shell.substr(shell.size() - 6), "\\Pavix");
  EXPECT_NE(shell.substr(0, 2), ".\\");

  // The variable is still empty here, so the lookup gets as far as the hook; its failure leads to
  // the relative folder.
  platform::SetLocalAppDataHookForTest([](std::string*) { return false; });
  EXPECT_EQ(app_paths::UserDataDir("Pavix"), R"(.\Pavix)");
}

TEST(PanelResourceRoot, SitsBesideTheExecutable) {
  const auto expected = pavix::testing::ExecutableDir() / "resources" / "pavix_web_resources";
  EXPECT_EQ(platform::Utf8ToPath(app_paths::PanelResourceRoot()), expected);
}

// Global because the hook is a plain function pointer, so the lambda that records URLs cannot
// capture anything.
std::vector<std::string> g_opened;

// Copying is disabled because the destructor of a copy would remove the hook while the original
// still relies on it.
class ShellOpenHookGuard {
 public:
  explicit ShellOpenHookGuard(platform::ShellOpenHookForTest hook) {
    platform::SetShellOpenHookForTest(hook);
  }
  ~ShellOpenHookGuard() { platform::SetShellOpenHookForTest(nullptr); }
  ShellOpenHookGuard(const ShellOpenHookGuard&) = delete;
  ShellOpenHookGuard& operator=(const ShellOpenHookGuard&) = delete;
};

TEST(OpenExternalHttpsUrl, HandsOnlyHttpsUrlsToTheShell) {
  g_opened.clear();
  ShellOpenHookGuard hook([](const std::string& url) -> long long {
    g_opened.push_back(url);
    // Results above 32 mean success, so 2 acts as a shell failure and 42 as a success.
    return url.find("fail") != std::string::npos ? 2 : 42;
  });
  // The two flags differ only for the failing host, where the shell is reached but reports an
  // error. Byte ff is never valid UTF-8 and a lone c3 is a cut-off sequence, so both are refused
  // at conversion, while c3 a9 is complete and passes.
  const struct {
    std::string url;
    bool result;
    bool reaches_shell;
  } cases[] = {
      {"https://auth.example/authorize?x=1", true, true},
      {"HTTPS://auth.example/", true, true},
      {"https://fail.example/", false, true},
      {"", false, false},
      {"https://", false, false},
      {"http://auth.example/", false, false},
      {"file:///C:/Windows/notepad.exe", false, false},
      {"C:\\Windows\\notepad.exe", false, false},
      {"javascript:alert(1)", false, false},
      {std::string("https://bad\xff.example/"), false, false},
      {std::string("https://x.example/\xc3"), false, false},
      // Anything that could end the URL's argument for the browser the shell starts.
      {"https://auth.example/a b", false, false},
      {"https://auth.example/\" --flag \"x", false, false},
      {"https://auth.example/a\tb", false, false},
      {"https://auth.example/a\nb", false, false},
      {std::string("https://auth.example/a\x01"), false, false},
      {std::string("https://auth.example/a\x7f"), false, false},
      {"https://auth.example/a%20b%22c", true, true},
      {"https://auth.example/\xc3\xa9", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    g_opened.clear();
    EXPECT_EQ(platform::OpenExternalHttpsUrl(c.url), c.result);
    EXPECT_EQ(g_opened.size(), c.reaches_shell ? 1u : 0u);
  }
}

// The relaunch test starts the helper through CreateProcess: the helper takes the output path first.
// RelaunchSelf starts this executable, so the test uses the command-line builder with the helper's
// path and checks the arguments survive the system's splitting.
bool StartAndWait(const std::string& command_line) {
  // Widens each char by itself, which is right only for ASCII command lines. The buffer must be
  // writable, because CreateProcessW may modify it.
  std::wstring wide(command_line.begin(), command_line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &process))
    return false;
  // Waits at most 30 seconds, so that the helper's output can be read after the return.
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

// Covers the hard cases for splitting: trailing backslashes, an empty argument, and quotes with
// and without a backslash before them.
TEST(RelaunchCommandLine, ArgumentsArriveIntact) {
  const auto helper = pavix::testing::ExecutableDir() / "argv_dump_testhelper_win.exe";
  const auto out = pavix::testing::MakeTempDir("argv") / "argv.txt";
  const std::vector<std::string> args = {
      out.string(),          "plain", "with space", R"(say "hi")", R"(C:\trailing\)",
      R"(C:\two\\)", "", R"(a\"b)", "--url=https://example.com/?a=1&b=2",
  };
  ASSERT_TRUE(StartAndWait(platform::BuildRelaunchCommandLine(helper.string(), args)));
  std::string expected;
  // Starts at 1 because the first argument is the output path, which the helper uses and does not
  // write out.
  for (size_t i = 1; i < args.size(); ++i) expected += args[i] + "\n";
  EXPECT_EQ(pavix::testing::ReadFileForTest(out), expected);
}

TEST(RelaunchSelf, StartsADetachedCopyOfThisExecutable) {
  // The copy is this test executable, asked to run one trivial test and write its output to a file.
  const auto out = pavix::testing::MakeTempDir("relaunch") / "out.xml";
  // The filter names a different test, so the copy does not relaunch itself in turn.
  ASSERT_TRUE(platform::RelaunchSelf(
      {"--gtest_filter=PanelResourceRoot.*", "--gtest_output=xml:" + out.string()}));
  // RelaunchSelf neither waits nor returns a handle, so the test polls for the file: 300 tries of
  // 100 ms, about 30 seconds at most.
  for (int i = 0; i < 300 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
