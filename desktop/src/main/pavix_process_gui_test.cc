// The real pavix.exe as a person starts it: exit codes, standard error, second launches, the window
// it shows and its normal exit. The window is reached through the window system only.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "platform/win_text.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;

constexpr char kShutdownLines[] =
    "pavix: CEF message loop returned\n"
    "pavix: entering CefShutdown\n"
    "pavix: CefShutdown completed\n";

std::wstring Quote(const std::string& arg) { return L"\"" + platform::Utf8ToWide(arg) + L"\""; }

// One started pavix.exe with its standard error in a file.
class PavixProcess {
 public:
  PavixProcess(const fs::path& data_root, const std::vector<std::string>& args) {
    static int counter = 0;
    err_path_ = data_root / ("stderr-" + std::to_string(counter++) + ".txt");
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE err = CreateFileW(err_path_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring exe = (pavix::testing::ExecutableDir() / "pavix.exe").wstring();
    std::wstring command = L"\"" + exe + L"\"";
    for (const std::string& arg : args) command += L" " + Quote(arg);
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", platform::PathToUtf8(data_root).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = err;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &info) != FALSE;
    CloseHandle(err);
    if (started_) {
      process_ = info.hProcess;
      pid_ = info.dwProcessId;
      CloseHandle(info.hThread);
    }
  }
  ~PavixProcess() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    if (process_) CloseHandle(process_);
  }

  bool started() const { return started_; }
  // The exit code, or -1 when the process is still running after timeout_ms.
  int Wait(DWORD timeout_ms = 30000) {
    if (!process_ || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }
  // Standard error with the C runtime's text-mode line ends read back as plain "\n".
  std::string Stderr() const {
    std::string text = pavix::testing::ReadFileForTest(err_path_);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i];
    }
    return out;
  }
  DWORD pid() const { return pid_; }

 private:
  fs::path err_path_;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  bool started_ = false;
};

// The visible browser windows of one process (other tests may show windows of the same class).
std::vector<HWND> BrowserWindows(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->pid && std::wstring(name) == L"PavixShell" && IsWindowVisible(hwnd)) {
          s->found.push_back(hwnd);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string Title(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return platform::WideToUtf8(text);
}

template <typename Done>
bool WaitFor(Done done, int timeout_ms = 20000) {
  for (int waited = 0; !done(); waited += 50) {
    if (waited > timeout_ms) return false;
    Sleep(50);
  }
  return true;
}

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

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class PavixProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = pavix::testing::MakeTempDir("process"); }
  fs::path root_;
};

TEST_F(PavixProcessTest, RejectedLaunchUrlExitsWithOneAndTheFailureLine) {
  const std::vector<std::vector<std::string>> launches = {
      {"--url=javascript:alert(1)"},
      {"--url", "ftp://example.com/"},
      {"--url=https://example.com/\x01"},
  };
  for (const std::vector<std::string>& args : launches) {
    SCOPED_TRACE(args.back());
    PavixProcess pavix(root_, args);
    ASSERT_TRUE(pavix.started());
    EXPECT_EQ(pavix.Wait(), 1);
    EXPECT_EQ(pavix.Stderr(), "Pavix single-instance failure: launch URL was rejected by the forwarding policy\n");
  }
}

TEST_F(PavixProcessTest, FirstWindowLoadsTheUrlAndNormalQuitEndsWithTheShutdownLines) {
  PavixProcess pavix(root_, {"--url=" + PageUrl(root_, "first", "First Page")});
  ASSERT_TRUE(pavix.started());
  ASSERT_TRUE(WaitFor([&] { return WindowTitled(pavix.pid(), "First Page"); })) << pavix.Stderr();
  std::vector<HWND> windows = BrowserWindows(pavix.pid());
  ASSERT_EQ(windows.size(), 1u);
  RECT frame{};
  GetWindowRect(windows[0], &frame);
  EXPECT_EQ(frame.right - frame.left, 1280);
  EXPECT_EQ(frame.bottom - frame.top, 800);

  PostMessageW(windows[0], WM_CLOSE, 0, 0);
  EXPECT_EQ(pavix.Wait(), 0);
  EXPECT_TRUE(EndsWith(pavix.Stderr(), kShutdownLines)) << pavix.Stderr();
  // The run ended cleanly: the next run finds no unclean previous run.
  PavixProcess next(root_, {"--url=" + PageUrl(root_, "again", "Again")});
  ASSERT_TRUE(WaitFor([&] { return WindowTitled(next.pid(), "Again"); })) << next.Stderr();
  for (HWND hwnd : BrowserWindows(next.pid())) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(next.Wait(), 0);
  EXPECT_EQ(next.Stderr().find("unclean"), std::string::npos) << next.Stderr();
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
    PavixProcess second(root_, args);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(second.Stderr(), "");
    EXPECT_TRUE(WaitFor([&] { return WindowTitled(first.pid(), title); })) << first.Stderr();
    EXPECT_EQ(BrowserWindows(first.pid()).size(), 1u);
  }

  for (HWND hwnd : BrowserWindows(first.pid())) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_TRUE(EndsWith(first.Stderr(), kShutdownLines)) << first.Stderr();
}

}  // namespace
