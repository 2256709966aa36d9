#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A whole browser session as plain values, and its text document "PAVIX_SESSION_V1".
namespace pavix::session {

inline constexpr uint64_t kMaxWindows = 32;
inline constexpr uint64_t kMaxTabsPerWindow = 128;
inline constexpr uint64_t kMaxTabsInSession = 512;
inline constexpr uint64_t kMaxHistoryPerTab = 64;
inline constexpr uint64_t kMaxHistoryInSession = 4096;
inline constexpr uint64_t kMaxGroupsPerWindow = 64;
inline constexpr uint64_t kMaxUrlBytes = 16384;
inline constexpr uint64_t kMaxTitleBytes = 1024;
inline constexpr uint64_t kMaxGroupTitleBytes = 256;
inline constexpr uint64_t kMaxColorBytes = 16;
inline constexpr uint64_t kMaxDocumentBytes = 8388608;

struct HistoryEntry {
  std::string url;
  std::string title;

  bool operator==(const HistoryEntry&) const = default;
};

struct TabState {
  std::string url;
  std::string title;
  bool pinned = false;
  bool muted = false;
  bool sidecar_visible = false;
  uint64_t current_history_index = 0;
  std::vector<HistoryEntry> history;

  bool operator==(const TabState&) const = default;
};

struct GroupState {
  std::string title;
  std::string color;
  bool collapsed = false;
  std::vector<uint64_t> tab_indices;

  bool operator==(const GroupState&) const = default;
};

struct WindowState {
  std::string profile_id;
  uint64_t active_tab_index = 0;
  std::vector<TabState> tabs;
  std::vector<GroupState> groups;

  bool operator==(const WindowState&) const = default;
};

struct SessionState {
  uint64_t revision = 0;
  uint64_t active_window_index = 0;
  std::vector<WindowState> windows;

  bool operator==(const SessionState&) const = default;
};

// Validates `state` and writes its document. On failure `*out` is empty.
bool Serialize(const SessionState& state, std::string* out, std::string* error);

// Reads and validates a whole document. `*out` changes only on success.
bool Parse(const std::string& text, SessionState* out, std::string* error);

// Whether Parse would accept `text`, without building the session: for checking a document that is
// only kept, not read.
bool ValidateDocument(const std::string& text, std::string* error);

// Every limit and invariant of a session; the first violation is reported.
bool Validate(const SessionState& state, std::string* error);

// http, https and file URLs, "about:blank", the new-tab page and the internal settings pages.
bool IsRestorableUrl(const std::string& url);

}  // namespace pavix::session
