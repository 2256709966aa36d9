// Start-up benchmark: the time from starting a program to its first visible window, for pavix.exe and
// for a minimal Win32 program, rounds alternating, both under the same Wine. Each program is closed
// through its window (WM_CLOSE) after every round.
//   startup_win_bench.exe <rounds> <pavix.exe> <minimal.exe> <data root>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win_text.h"

namespace {

struct Search {
  DWORD pid;
  HWND found;
};

HWND VisibleWindowOf(DWORD pid) {
  Search search{pid, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->pid && IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) == nullptr) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Milliseconds from CreateProcess to the first visible window; negative on failure.
double TimeToFirstWindow(const std::wstring& exe) {
  std::wstring command = L"\"" + exe + L"\"";
  // The programs' output (the browser's shutdown lines) would mix with the report.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = null_out;
  startup.hStdError = null_out;
  PROCESS_INFORMATION info{};
  double start = NowMs();
  BOOL created =
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  CloseHandle(null_out);
  if (!created) return -1;
  HWND window = nullptr;
  double shown = -1;
  while (NowMs() - start < 60000) {
    window = VisibleWindowOf(info.dwProcessId);
    if (window) {
      shown = NowMs() - start;
      break;
    }
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) break;
    Sleep(1);
  }
  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
    shown = -1;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return shown;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::wstring Wide(const char* text) { return ::platform::Utf8ToWide(text); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <rounds> <pavix.exe> <minimal.exe> <data root>\n", argv[0]);
    return 2;
  }
  int rounds = std::max(1, std::atoi(argv[1]));
  std::wstring pavix = Wide(argv[2]);
  std::wstring minimal = Wide(argv[3]);
  std::string root = argv[4];
  std::vector<double> pavix_ms;
  std::vector<double> minimal_ms;
  for (int round = 0; round < rounds; ++round) {
    // A fresh user data directory each round: a first start, no saved session to restore.
    std::string dir = root + "\\round-" + std::to_string(round);
    CreateDirectoryW(Wide(dir.c_str()).c_str(), nullptr);
    SetEnvironmentVariableW(L"PAVIX_TEST_DATA_ROOT", Wide(dir.c_str()).c_str());
    double m = TimeToFirstWindow(minimal);
    double p = TimeToFirstWindow(pavix);
    if (m < 0 || p < 0) {
      std::fprintf(stderr, "round %d: a program showed no window or did not end\n", round);
      return 1;
    }
    minimal_ms.push_back(m);
    pavix_ms.push_back(p);
    std::printf("round %d: pavix %.1f ms, minimal %.1f ms\n", round, p, m);
    std::fflush(stdout);
  }
  double p = Median(pavix_ms);
  double m = Median(minimal_ms);
  std::printf("start to first window shown, median of %d: pavix %.1f ms, minimal Win32 program %.1f ms, "
              "ratio %.2f (target at most 1.5)\n",
              rounds, p, m, p / m);
  std::printf("result: name=startup ours_ms=%.1f peer_ms=%.1f ratio=%.3f target=1.5\n", p, m, p / m);
  return 0;
}
