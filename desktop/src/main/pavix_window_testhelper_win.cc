// Looks at the browser's windows from outside, as a person or another program would: through the
// window system only.
//   wait-shown <ms>          a visible browser window exists; prints its frame "x y width height"
//   wait-title <ms> <title>  a visible browser window has this title (its active tab's page title)
//   wait-loaded <ms>         a visible browser window shows a page title (not the empty-tab titles)
//   count                    prints the number of visible browser windows
//   close <ms>               asks every browser window to close, as its close button does, and
//                            waits until none is left
//   maximize | restore       maximizes or restores the first browser window; prints its frame and
//                            its client size "x y width height client_width client_height"
//   type <text>              types ASCII text into the first browser window's omnibox, in place
//                            of its text
// Exit code 0 on success, 1 on a time-out or a bad command.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<HWND> ShellWindows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (std::wstring(name) == L"PavixShell" && IsWindowVisible(hwnd)) {
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string Title(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  char utf8[2048] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
  return utf8;
}

template <typename Done>
bool WaitFor(int timeout_ms, Done done) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (static_cast<int>(GetTickCount() - start) > timeout_ms) return false;
    Sleep(50);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string command = argv[1];
  int timeout = argc > 2 ? std::atoi(argv[2]) : 10000;
  if (command == "wait-shown") {
    HWND window = nullptr;
    if (!WaitFor(timeout, [&] {
          std::vector<HWND> windows = ShellWindows();
          window = windows.empty() ? nullptr : windows.front();
          return window != nullptr;
        })) {
      return 1;
    }
    RECT r{};
    GetWindowRect(window, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (command == "wait-title" && argc > 3) {
    std::string title = argv[3];
    return WaitFor(timeout,
                   [&] {
                     for (HWND hwnd : ShellWindows()) {
                       if (Title(hwnd) == title) return true;
                     }
                     return false;
                   })
               ? 0
               : 1;
  }
  if (command == "wait-loaded") {
    return WaitFor(timeout,
                   [] {
                     for (HWND hwnd : ShellWindows()) {
                       std::string title = Title(hwnd);
                       if (!title.empty() && title != "Pavix" && title != "New Tab") return true;
                     }
                     return false;
                   })
               ? 0
               : 1;
  }
  if (command == "count") {
    std::printf("%zu\n", ShellWindows().size());
    return 0;
  }
  if (command == "maximize" || command == "restore") {
    std::vector<HWND> windows = ShellWindows();
    if (windows.empty()) return 1;
    HWND window = windows.front();
    ShowWindow(window, command == "maximize" ? SW_MAXIMIZE : SW_RESTORE);
    if (!WaitFor(10000, [&] { return (IsZoomed(window) != FALSE) == (command == "maximize"); })) return 1;
    RECT r{};
    RECT client{};
    GetWindowRect(window, &r);
    GetClientRect(window, &client);
    std::printf("%ld %ld %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top, client.right,
                client.bottom);
    return 0;
  }
  if (command == "type" && argc > 2) {
    std::vector<HWND> windows = ShellWindows();
    HWND edit = windows.empty() ? nullptr : FindWindowExW(windows.front(), nullptr, L"Edit", nullptr);
    if (!edit) return 1;
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const char* c = argv[2]; *c; ++c) PostMessageW(edit, WM_CHAR, static_cast<WPARAM>(*c), 1);
    return 0;
  }
  if (command == "close") {
    for (HWND hwnd : ShellWindows()) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return WaitFor(timeout, [] { return ShellWindows().empty(); }) ? 0 : 1;
  }
  return 1;
}
