// Exit benchmark: the time from the app menu's Exit to the end of the process, for pavix.exe with a
// restored session of 30 tabs and of 1 tab, rounds alternating, under the same Wine.
//   exit_win_bench.exe <rounds> <pavix.exe> <data root> [log folder]
// With a log folder the browser's output of each run is kept there (one-<round>.log, many-<round>.log),
// to see where an exit spends its time.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/browser/storage/storage.h"
#include "app/session_document.h"
#include "platform/win_text.h"

namespace {

// The app menu's Exit, as the menu sends it to its window.
constexpr WPARAM kAppMenuExit = 44004;
constexpr size_t kManyTabs = 30;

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

size_t BrowserWindowsUnder(HWND window) {
  size_t count = 0;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (std::wstring(name) == L"PavixEngineBrowserWindow") ++*reinterpret_cast<size_t*>(param);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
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

// A session of one window whose tabs each show a small local page (a heading and one line), the
// last tab active.
bool WriteSession(const std::filesystem::path& root, size_t tabs) {
  const std::filesystem::path data = root / "Pavix";
  const std::filesystem::path pages = root / "pages";
  std::error_code ec;
  std::filesystem::create_directories(pages, ec);
  pavix::session::SessionState state;
  pavix::session::WindowState window;
  window.profile_id = "profile_default";
  std::string error;
  for (size_t t = 0; t < tabs; ++t) {
    pavix::session::TabState tab;
    const std::string name = "tab" + std::to_string(t + 1) + ".html";
    tab.title = "Tab " + std::to_string(t + 1);
    if (!pavix::storage::WriteFileAtomically(pages / name,
                                             "<!doctype html><title>" + tab.title + "</title><h1>" + tab.title +
                                                 "</h1><p>One line of text on this page.</p>\n",
                                             &error)) {
      std::fprintf(stderr, "could not write a page: %s\n", error.c_str());
      return false;
    }
    std::string path = (pages / name).string();
    std::replace(path.begin(), path.end(), '\\', '/');
    tab.url = "file:///" + path;
    tab.history.push_back({tab.url, tab.title});
    window.tabs.push_back(std::move(tab));
  }
  window.active_tab_index = tabs - 1;
  state.revision = 1;
  state.windows.push_back(std::move(window));
  std::string document;
  std::filesystem::create_directories(data, ec);
  if (!pavix::session::Serialize(state, &document, &error) ||
      !pavix::storage::WriteFileAtomically(data / "session_state.v1", document, &error)) {
    std::fprintf(stderr, "could not write the session: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Milliseconds from Exit to the end of the process once all `tabs` are up; negative on failure.
double TimeToExit(const std::wstring& exe, const std::filesystem::path& root, size_t tabs,
                  const std::wstring& log) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (!WriteSession(root, tabs)) return -1;
  SetEnvironmentVariableW(L"PAVIX_TEST_DATA_ROOT", root.c_str());

  std::wstring command = L"\"" + exe + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE null_out = CreateFileW(log.empty() ? L"NUL" : log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, log.empty() ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = null_out;
  startup.hStdError = null_out;
  PROCESS_INFORMATION info{};
  BOOL created =
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  CloseHandle(null_out);
  if (!created) return -1;
  double result = -1;
  HWND window = nullptr;
  const double start = NowMs();
  // Up once the window holds a browser window for every tab (the assistant's may come on top) and
  // that count has stayed the same for half a second: the restore's last loads and saves are done,
  // as a person would wait before choosing Exit.
  size_t count = 0;
  double stable_since = 0;
  while (NowMs() - start < 120000 && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
    window = VisibleWindowOf(info.dwProcessId);
    const size_t now = window ? BrowserWindowsUnder(window) : 0;
    if (now != count) {
      count = now;
      stable_since = NowMs();
    } else if (count >= tabs && NowMs() - stable_since >= 500) {
      break;
    }
    window = nullptr;
    Sleep(10);
  }
  if (window) {
    const double exit_start = NowMs();
    PostMessageW(window, WM_COMMAND, kAppMenuExit, 0);
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) result = NowMs() - exit_start;
  }
  if (result < 0) TerminateProcess(info.hProcess, 1);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  std::filesystem::remove_all(root, ec);
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::wstring Wide(const char* text) { return ::platform::Utf8ToWide(text); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <rounds> <pavix.exe> <data root> [log folder]\n", argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  const std::wstring pavix = Wide(argv[2]);
  const std::filesystem::path root(Wide(argv[3]));
  const std::wstring logs = argc > 4 ? Wide(argv[4]) : std::wstring();
  const auto log_of = [&logs](const wchar_t* name, int round) {
    return logs.empty() ? logs : logs + L"\\" + name + L"-" + std::to_wstring(round) + L".log";
  };
  std::vector<double> one;
  std::vector<double> many;
  for (int round = 0; round < rounds; ++round) {
    const double o = TimeToExit(pavix, root / "one", 1, log_of(L"one", round));
    const double m = TimeToExit(pavix, root / "many", kManyTabs, log_of(L"many", round));
    if (o < 0 || m < 0) {
      std::fprintf(stderr, "round %d: the browser did not show its tabs or did not end\n", round);
      return 1;
    }
    one.push_back(o);
    many.push_back(m);
    std::printf("round %d: %zu tabs %.1f ms, 1 tab %.1f ms\n", round, kManyTabs, m, o);
    std::fflush(stdout);
  }
  const double m = Median(many);
  const double o = Median(one);
  std::printf("exit to process end, median of %d: %zu tabs %.1f ms, 1 tab %.1f ms, ratio %.2f (target at most 2.0)\n",
              rounds, kManyTabs, m, o, m / o);
  std::printf("result: name=exit-30-tabs ours_ms=%.1f peer_ms=%.1f ratio=%.3f target=2.0\n", m, o, m / o);
  return 0;
}
