// Saves ever larger sessions into the directory of its first argument, starting at the revision of
// its second, until it is killed. Writes "ready" to standard output before the first save and
// "saved" after each one, so the crash test kills it while it saves rather than while it starts, however
// slow the machine is.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>

#include "app/session_store.h"
#include "app/session_samples_testing.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 3) return 2;
  const pavix::session::SessionStore store{std::filesystem::path(argv[1])};
  uint64_t revision = std::wcstoull(argv[2], nullptr, 10);
  LocalFree(argv);

  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (int i = 0; i < 100000; ++i, ++revision) {
    std::string error;
    if (!store.Save(pavix::session::samples::GrowingSession(revision), &error)) {
      std::fprintf(stderr, "save failed: %s\n", error.c_str());
      return 1;
    }
    std::fputs("saved\n", stdout);
    std::fflush(stdout);
  }
  return 0;
}
