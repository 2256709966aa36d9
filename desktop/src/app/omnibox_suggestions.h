#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/omnibox_routing.h"

namespace pavix {

inline constexpr size_t kMaxOmniboxSuggestionRows = 16;
inline constexpr size_t kMaxOmniboxSuggestionSources = 4096;

enum class OmniboxSuggestionSourceKind : int32_t {
  kHistory = 0,
  kBookmark = 1,
  kOpenTab = 2,
};

// One candidate gathered by the caller.
struct OmniboxSuggestionSource {
  OmniboxSuggestionSourceKind kind = OmniboxSuggestionSourceKind::kHistory;
  std::string title;
  std::string url;
  std::string icon_url;
  int32_t tab_id = 0;
  int32_t boost = 0;
};

struct OmniboxSuggestionRequest {
  // The search origin has no default, so that no caller forgets the configured one.
  explicit OmniboxSuggestionRequest(std::string_view search_origin) : search_origin(search_origin) {}

  std::string input;
  std::string new_tab_url;
  std::vector<OmniboxSuggestionSource> sources;
  size_t limit = 0;
  // The configured search page origin, for the typed and keyword rows.
  std::string search_origin;
};

enum class OmniboxSuggestionKind : int32_t {
  kTypedUrl = 0,
  kSearch = 1,
  kKeyword = 2,
  kHistory = 3,
  kBookmark = 4,
  kOpenTab = 5,
};

enum class OmniboxSuggestionAction : int32_t {
  kNavigate = 0,
  kSearch = 1,
  kActivateTab = 2,
};

// One ranked row under the omnibox.
struct OmniboxSuggestion {
  OmniboxSuggestionKind kind = OmniboxSuggestionKind::kTypedUrl;
  OmniboxSuggestionAction action = OmniboxSuggestionAction::kNavigate;
  std::string text;
  std::string label;
  std::string url;
  std::string favicon_url;
  int32_t tab_id = 0;
  int32_t score = 0;
};

// At most min(limit, 16) rows, best first; no rows for input that cannot be served.
std::vector<OmniboxSuggestion> BuildOmniboxSuggestions(const OmniboxSuggestionRequest& request);

// "typed-url", "search", "keyword", "history", "bookmark", "open-tab"; "unknown" otherwise.
const char* OmniboxSuggestionKindName(OmniboxSuggestionKind kind);
// "navigate", "search", "activate-tab"; "unknown" otherwise.
const char* OmniboxSuggestionActionName(OmniboxSuggestionAction action);

}  // namespace pavix
