#pragma once

// The other web browsers installed for the current user, and readers of their bookmarks and history.
#include <cstdint>
#include <string>
#include <vector>

namespace browser_detect {

struct InstalledBrowser {
  std::string name;
  std::string profile_dir;
  bool has_bookmarks = false;
  bool has_history = false;
  bool history_importable = false;
};

struct BookmarkEntry {
  std::string title;
  std::string url;
};

struct HistoryRow {
  std::string title;
  std::string url;
  int64_t last_visit_time = 0;
  int32_t visit_count = 0;
  int32_t typed_count = 0;
};

// Chrome, Edge and Firefox, in that order, as found under the user's application-data folders
// (PAVIX_TEST_DATA_ROOT in their place when set).
std::vector<InstalledBrowser> DetectInstalledBrowsers();

// The bookmarks of a Chrome or Edge profile in walk order; empty for any other name or on failure.
// |error|, when given, is set when the file exists but could not be read or understood.
std::vector<BookmarkEntry> ImportBookmarks(const InstalledBrowser& browser, std::string* error = nullptr);

// At most 10000 history rows of a Chrome or Edge profile, newest first, read through the system's
// winsqlite3.dll. |error|, when given, is set when the library, the database or a step failed; the
// rows read before a failed step are still returned.
std::vector<HistoryRow> ImportHistory(const InstalledBrowser& browser, std::string* error = nullptr);

// The SQLite library the history reader loads by name; tests name a missing one.
void SetSqliteLibraryForTest(const std::wstring& name);

}  // namespace browser_detect
