// Holds a Wine prefix's desktop for a whole test run.
//
// The first program of a prefix that touches the window system makes Wine start the prefix's desktop
// process, which inherits that program's standard handles and lives while any program uses the
// desktop. Started by a test, it would hold the test's output pipe open after the test ended, and the
// test runner would wait for the end of that output until its timeout. The scripts start this program
// first, with nothing attached, and end it with the prefix's wineserver.
#include <windows.h>

#include <cstdio>

// argv[1], when given: a file created once the desktop is up, for the script that waits for it.
int main(int argc, char** argv) {
  if (!GetDesktopWindow()) return 1;
  // A window of our own keeps this program a user of the desktop.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!window) return 2;
  if (argc > 1) {
    FILE* ready = std::fopen(argv[1], "w");
    if (!ready) return 3;
    std::fclose(ready);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
