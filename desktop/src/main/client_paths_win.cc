// The browser core's user data directory, from the environment (UTF-8, also for non-ASCII folders).
#include <cstdlib>
#include <string>

#include "main/pavix_client.h"
#include "platform/app_paths.h"
#include "platform/win_text.h"

namespace {

// "C:\..." or "\\server\...": a folder that does not depend on the current directory.
bool IsAbsolute(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

}  // namespace

std::string PavixClient::UserDataDir(const std::string& name) {
  const wchar_t* test_root = _wgetenv(L"PAVIX_TEST_DATA_ROOT");
  if (test_root && *test_root) return platform::WideToUtf8(test_root) + "\\" + name;
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local && *local) {
    const std::string base = platform::WideToUtf8(local);
    if (IsAbsolute(base)) return base + "\\" + name;
  }
  // The shell's folder, as the rest of the program finds it; never a folder relative to wherever the
  // program was started from.
  const std::string shell = app_paths::UserDataDir(name);
  return IsAbsolute(shell) ? shell : std::string();
}
