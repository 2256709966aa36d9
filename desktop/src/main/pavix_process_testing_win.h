#pragma once

// The real pavix.exe started by a test as a person starts it, and its windows as the window
// system shows them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "platform/win_text.h"
#include "testing/pavix_testing.h"

namespace browser_testing {

// One started pavix.exe (the one beside the test unless exe names another) over data_root with its
// standard error in a file; ended when destroyed. Its output saying that it called a method the
// framework library does not implement fails the test then: the tested program runs on what the
// library provides, never on its safe failures.
class PavixProcess {
 public:
  PavixProcess(const std::filesystem::path& data_root, const std::vector<std::string>& args,
               const std::filesystem::path& exe_path = pavix::testing::ExecutableDir() / "pavix.exe") {
    static int counter = 0;
    err_path_ = data_root / ("stderr-" + std::to_string(counter++) + ".txt");
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE err = CreateFileW(err_path_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::wstring exe = exe_path.wstring();
    std::wstring command = L"\"" + exe + L"\"";
    for (const std::string& arg : args) command += L" \"" + platform::Utf8ToWide(arg) + L"\"";
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", platform::PathToUtf8(data_root).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = err;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
      process_ = info.hProcess;
      pid_ = info.dwProcessId;
      CloseHandle(info.hThread);
    }
    CloseHandle(err);
  }
  ~PavixProcess() {
    Kill();
    if (process_) CloseHandle(process_);
    ExpectNoUnimplementedCalls();
  }
  PavixProcess(const PavixProcess&) = delete;
  PavixProcess& operator=(const PavixProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  // Ends the process at once, as a crash or a power cut would; false when it had already ended.
  bool Kill() {
    if (!process_ || WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return false;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
    return true;
  }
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

 private:
  // The library says "not implemented: CefX::Method" once per method it does not implement.
  void ExpectNoUnimplementedCalls() const {
    if (!started()) return;
    const std::string log = Stderr();
    std::string calls;
    for (size_t at = log.find("not implemented:"), end = 0; at != std::string::npos;
         at = log.find("not implemented:", end)) {
      end = std::min(log.find('\n', at), log.size());
      calls += log.substr(at, end - at) + "\n";
    }
    if (!calls.empty()) ADD_FAILURE() << "pavix.exe called what its framework library does not implement:\n" << calls;
  }

  std::filesystem::path err_path_;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// The visible browser windows of one process (other tests may show windows of the same class).
inline std::vector<HWND> BrowserWindows(DWORD pid) {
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

inline std::string WindowTitle(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return platform::WideToUtf8(text);
}

// Polls done() until it holds; false after timeout_ms.
template <typename Done>
bool WaitForProcess(Done done, int timeout_ms = 30000) {
  for (int waited = 0; !done(); waited += 20) {
    if (waited > timeout_ms) return false;
    Sleep(20);
  }
  return true;
}

}  // namespace browser_testing
