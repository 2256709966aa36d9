// Writes the two small state files of "pavix.system" in the user data directory PAVIX_TEST_DATA_ROOT
// names, over and over, until it is killed: each round puts back the old contents (line ends only, and
// "false") and lets getInstallationId and setPavixAsDefaultBrowser write theirs. Writes "ready" before
// the first round and "round" after each, so the test kills it while it writes.
#include <cstdio>
#include <string>

#include "api/browser/storage/storage.h"
#include "api/browser/system/system_long_tail_win.h"
#include "api/browser/system/system_namespaces.h"

int main() {
  using pavix::system_long_tail::DataFile;
  const auto call = [](const char* function) {
    pavix::HandleSystemLongTail(nullptr, function, CefListValue::Create(), [](CefRefPtr<CefValue>, const std::string&) {});
  };
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (int i = 0; i < 100000; ++i) {
    std::string error;
    if (!pavix::storage::WriteFileAtomically(DataFile("installation_id.txt"), "\r\n", &error)) return 1;
    call("getInstallationId");
    if (!pavix::storage::WriteFileAtomically(DataFile("default_browser.txt"), "false\r\n", &error)) return 1;
    call("setPavixAsDefaultBrowser");
    std::fputs("round\n", stdout);
    std::fflush(stdout);
  }
  return 0;
}
