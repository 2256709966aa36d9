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

}  // namespace browser_detect
