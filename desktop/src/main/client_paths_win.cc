// The browser core's user data directory, from the environment (UTF-8, also for non-ASCII folders).
#include <cstdlib>
#include <string>

#include "main/pavix_client.h"
#include "platform/win_text.h"

std::string PavixClient::UserDataDir(const std::string& name) {
  std::string base = ".";
  const wchar_t* test_root = _wgetenv(L"PAVIX_TEST_DATA_ROOT");
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (test_root && *test_root) {
    base = platform::WideToUtf8(test_root);
  } else if (local) {
    base = platform::WideToUtf8(local);
  }
  return base + "\\" + name;
}
