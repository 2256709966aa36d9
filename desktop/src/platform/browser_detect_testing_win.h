#pragma once

// Shared by the browser detection and import tests: the real browser data fixtures, laid out as
// the browsers lay them out, and another process holding a history database locked.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/pavix_testing.h"

namespace browser_detect::testing {

// Made by the build from testdata/chrome_history.sql with the sqlite3 tool.
inline std::filesystem::path HistoryFixture() {
  return pavix::testing::ExecutableDir() / "testdata" / "chrome_history.sqlite";
}
inline std::filesystem::path BookmarksFixture() {
  return pavix::testing::SourcePath("desktop/src/platform/testdata/chrome_bookmarks.json");
}

// root\Google\Chrome\User Data\Default (or Edge's), with the given files copied in.
inline std::filesystem::path MakeChromiumProfile(const std::filesystem::path& root, const std::string& browser,
                                                 bool bookmarks, bool history) {
  const std::filesystem::path profile = browser == "Edge"
                                            ? root / "Microsoft" / "Edge" / "User Data" / "Default"
                                            : root / "Google" / "Chrome" / "User Data" / "Default";
  std::filesystem::create_directories(profile);
  if (bookmarks) std::filesystem::copy_file(BookmarksFixture(), profile / "Bookmarks");
  if (history) std::filesystem::copy_file(HistoryFixture(), profile / "History");
  return profile;
}

// Another process holds |database| under an exclusive lock for the object's lifetime.
class DatabaseLock {
 public:
  explicit DatabaseLock(const std::filesystem::path& database) {
    const std::filesystem::path dir = pavix::testing::MakeTempDir("lock");
    ready_ = dir / "ready";
    release_ = dir / "release";
    std::wstring line = L"\"" + (pavix::testing::ExecutableDir() / "sqlite_lock_testhelper_win.exe").wstring() +
                        L"\" \"" + database.wstring() + L"\" \"" + ready_.wstring() + L"\" \"" +
                        release_.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
      ADD_FAILURE() << "could not start the lock helper: " << GetLastError();
      return;
    }
    for (int waited = 0; !std::filesystem::exists(ready_); waited += 20) {
      DWORD code = STILL_ACTIVE;
      GetExitCodeProcess(process_.hProcess, &code);
      if (code != STILL_ACTIVE || waited > 30000) {
        ADD_FAILURE() << "the lock helper did not take the lock (exit code " << code << ")";
        return;
      }
      Sleep(20);
    }
    locked_ = true;
  }
  ~DatabaseLock() {
    if (!process_.hProcess) return;
    pavix::testing::WriteFileForTest(release_, "");
    WaitForSingleObject(process_.hProcess, 30000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  bool locked() const { return locked_; }

 private:
  std::filesystem::path ready_;
  std::filesystem::path release_;
  PROCESS_INFORMATION process_{};
  bool locked_ = false;
};

}  // namespace browser_detect::testing
