/*
 * Builds the ranked rows shown under the omnibox from the typed text and a list of history,
 * bookmark and tab sources. The text gives at most one row of its own, a keyword search or
 * whatever ResolveOmniboxInput makes of it. Each source is then filtered, routed without
 * allocation, matched by MatchQuery and scored. Sorting works on packed keys, and strings are
 * built only for rows reached before the limit. Candidates point into the request, which must stay
 * unchanged during the call.
 */
#include "app/omnibox_suggestions.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "app/omnibox_route.h"

namespace pavix {
namespace {

using omnibox_detail::HasControlByte;
using omnibox_detail::IsAsciiWhitespace;
using omnibox_detail::LowerAsciiChar;
using omnibox_detail::Route;

constexpr size_t kMaxTitleBytes = 4096;
constexpr size_t kMaxIconUrlBytes = 8192;
// Above any candidate, whose highest score is 880 + 45 + 100 = 1025. The typed row at 1000 can
// therefore be overtaken, but only by an exact match with a large boost.
constexpr int32_t kKeywordScore = 1200;
constexpr int32_t kTypedScore = 1000;
// Must be lower case, because it is compared with the lower-cased text.
constexpr std::string_view kKeyword = "@pavix";
constexpr std::string_view kSearchLabel = "Search Pavix";
constexpr std::string_view kVisitLabel = "Visit";
constexpr std::string_view kLabelSeparator = " \xC2\xB7 ";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAsciiChar(c);
  return out;
}

std::string TrimAsciiWhitespace(std::string_view s) {
  return std::string(omnibox_detail::TrimAsciiWhitespaceView(s));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i])) return false;
  }
  return true;
}

// The lower-cased query with its failure table, prepared once per request so that every candidate
// is matched in time linear in its own length, without copies.
class MatchQuery {
 public:
  // fail_[i] is the length of the longest proper prefix of q_ that also ends at i; "abab" gives 0,
  // 0, 1, 2. A mismatch can then fall back without rereading the text. q_ must stay declared
  // before fail_, whose initialiser reads its size.
  explicit MatchQuery(std::string_view query) : q_(LowerAscii(query)), fail_(q_.size(), 0) {
    for (size_t i = 1, k = 0; i < q_.size(); ++i) {
      while (k > 0 && q_[i] != q_[k]) k = fail_[k - 1];
      if (q_[i] == q_[k]) ++k;
      fail_[i] = k;
    }
  }

  bool empty() const { return q_.empty(); }

  bool Equals(std::string_view text) const {
    return text.size() == q_.size() && IsPrefixOf(text);
  }

  bool IsPrefixOf(std::string_view text) const {
    if (text.size() < q_.size()) return false;
    for (size_t i = 0; i < q_.size(); ++i) {
      if (LowerAsciiChar(text[i]) != q_[i]) return false;
    }
    return true;
  }

  // The query must not be empty; MatchText returns before this when it is. Searching "aab" in
  // "aaab", the third a meets b at k = 2, falls back to k = 1, matches there and goes on to 2, and
  // the b completes it.
  bool IsContainedIn(std::string_view text) const {
    if (text.size() < q_.size()) return false;
    size_t k = 0;
    for (char raw : text) {
      char c = LowerAsciiChar(raw);
      while (k > 0 && c != q_[k]) k = fail_[k - 1];
      if (c == q_[k] && ++k == q_.size()) return true;
    }
    return false;
  }

 private:
  std::string q_;
  std::vector<size_t> fail_;
};

struct Match {
  bool matched;
  int score;
};

Match MatchText(const MatchQuery& query, std::string_view title, std::string_view url) {
  // With nothing typed every source matches equally, so kind and boost decide the ranking.
  if (query.empty()) return {true, 200};
  if (query.Equals(title) || query.Equals(url)) return {true, 880};
  if (query.IsPrefixOf(title)) return {true, 800};
  if (query.IsPrefixOf(url)) return {true, 760};
  if (query.IsContainedIn(title)) return {true, 680};
  if (query.IsContainedIn(url)) return {true, 640};
  return {false, 0};
}

// An empty icon is fine, but a refused one costs the source its whole row, not just the icon. Data
// URLs are limited to images.
bool IsAllowedIconUrl(std::string_view icon) {
  if (icon.empty()) return true;
  if (icon.size() > kMaxIconUrlBytes || HasControlByte(icon)) return false;
  for (std::string_view prefix : {"https://", "http://", "data:image/", "pavix-extension://"}) {
    if (icon.size() >= prefix.size() && EqualsIgnoreCase(icon.substr(0, prefix.size()), prefix)) {
      return true;
    }
  }
  return false;
}

// The three kinds differ by at most 30 and the match levels by at least 40, so kind alone cannot
// lift a row over a better match; a boost can.
int32_t KindBonus(OmniboxSuggestionSourceKind kind) {
  switch (kind) {
    case OmniboxSuggestionSourceKind::kHistory:
      return 15;
    case OmniboxSuggestionSourceKind::kBookmark:
      return 30;
    case OmniboxSuggestionSourceKind::kOpenTab:
      return 45;
  }
  return 0;
}

// Whether the URL a route loads is http(s). History and bookmarks may come from another browser's
// data, so Enter on them must never reach an internal, file, data or view-source page.
bool RoutesToHttp(const Route& route) {
  char prefix[8];
  size_t n = 0;
  auto take = [&](std::string_view piece, bool lower) {
    for (size_t i = 0; i < piece.size() && n < sizeof(prefix); ++i) {
      prefix[n++] = lower ? LowerAsciiChar(piece[i]) : piece[i];
    }
  };
  take(route.head, route.lower_head);
  take(route.sep, false);
  take(route.tail, false);
  std::string_view p(prefix, n);
  return EqualsIgnoreCase(p.substr(0, 7), "http://") || EqualsIgnoreCase(p, "https://");
}

// Holds a pointer and views instead of copies, which keeps thousands of candidates cheap.
struct Candidate {
  const OmniboxSuggestionSource* source;
  Route route;
  int32_t score;
};

OmniboxSuggestion MakeCandidateRow(const Candidate& c) {
  const OmniboxSuggestionSource& s = *c.source;
  OmniboxSuggestion row;
  std::string_view label_prefix;
  switch (s.kind) {
    case OmniboxSuggestionSourceKind::kBookmark:
      row.kind = OmniboxSuggestionKind::kBookmark;
      label_prefix = "Bookmark";
      break;
    case OmniboxSuggestionSourceKind::kOpenTab:
      row.kind = OmniboxSuggestionKind::kOpenTab;
      label_prefix = "Switch to this tab";
      break;
    case OmniboxSuggestionSourceKind::kHistory:
      row.kind = OmniboxSuggestionKind::kHistory;
      label_prefix = "History";
      break;
    default:
      row.kind = OmniboxSuggestionKind::kHistory;
      break;
  }
  row.action = s.kind == OmniboxSuggestionSourceKind::kOpenTab ? OmniboxSuggestionAction::kActivateTab
                                                                : OmniboxSuggestionAction::kNavigate;
  row.text = s.title.empty() ? s.url : s.title;
  row.label.reserve(label_prefix.size() + kLabelSeparator.size() + s.url.size());
  row.label.append(label_prefix).append(kLabelSeparator).append(s.url);
  c.route.AppendNavigateUrl(&row.url);
  row.favicon_url = s.icon_url;
  row.tab_id = s.tab_id;
  row.score = c.score;
  return row;
}

// The de-duplication key of a row: its tab for a tab switch, else its URL ignoring letter case.
bool SameKey(const OmniboxSuggestion& a, const OmniboxSuggestion& b) {
  bool a_tab = a.action == OmniboxSuggestionAction::kActivateTab;
  bool b_tab = b.action == OmniboxSuggestionAction::kActivateTab;
  // A tab row and a row that loads the same URL are both kept, since they do different things.
  if (a_tab != b_tab) return false;
  if (a_tab) return a.tab_id == b.tab_id;
  return EqualsIgnoreCase(a.url, b.url);
}

}  // namespace

std::vector<OmniboxSuggestion> BuildOmniboxSuggestions(const OmniboxSuggestionRequest& request) {
  std::vector<OmniboxSuggestion> rows;
  const size_t limit = std::min(request.limit, kMaxOmniboxSuggestionRows);
  const std::string t = TrimAsciiWhitespace(request.input);
  if (limit == 0 || t.size() > kMaxOmniboxInputBytes || HasControlByte(t)) return rows;

  std::optional<OmniboxSuggestion> first;
  std::string lower_t = LowerAscii(t);
  // The keyword must end the text or be followed by whitespace, so "@pavixel" is handled as
  // ordinary text. The size test comes first and keeps the index in range.
  if (StartsWith(lower_t, kKeyword) &&
      (t.size() == kKeyword.size() || IsAsciiWhitespace(static_cast<unsigned char>(t[kKeyword.size()])))) {
    std::string query = TrimAsciiWhitespace(std::string_view(t).substr(kKeyword.size()));
    // The keyword alone adds no row and does not fall through to the branch for typed text.
    if (!query.empty()) {
      OmniboxSuggestion row;
      row.kind = OmniboxSuggestionKind::kKeyword;
      row.action = OmniboxSuggestionAction::kSearch;
      row.url = BuildOmniboxSearchUrl(query, request.search_origin);
      row.text = std::move(query);
      row.label = kSearchLabel;
      row.score = kKeywordScore;
      first = std::move(row);
    }
  } else if (!t.empty()) {
    OmniboxResolution r = ResolveOmniboxInput(t, request.new_tab_url, request.search_origin);
    // A refused text has no URL and so adds no row, but the sources are still matched against it.
    if (!r.url.empty()) {
      OmniboxSuggestion row;
      bool search = r.kind == OmniboxResolutionKind::kSearch;
      row.kind = search ? OmniboxSuggestionKind::kSearch : OmniboxSuggestionKind::kTypedUrl;
      row.action = search ? OmniboxSuggestionAction::kSearch : OmniboxSuggestionAction::kNavigate;
      row.text = std::move(r.text);
      row.label = search ? kSearchLabel : kVisitLabel;
      row.url = std::move(r.url);
      row.score = kTypedScore;
      first = std::move(row);
    }
  }

  const MatchQuery query(t);
  // The cap counts sources looked at, including those skipped below, so entries beyond it are
  // ignored even if few rows result.
  const size_t source_count = std::min(request.sources.size(), kMaxOmniboxSuggestionSources);
  std::vector<Candidate> candidates;
  candidates.reserve(source_count);
  for (size_t i = 0; i < source_count; ++i) {
    const OmniboxSuggestionSource& s = request.sources[i];
    if (s.url.empty() || s.url.size() > kMaxOmniboxInputBytes || s.title.size() > kMaxTitleBytes) continue;
    if (HasControlByte(s.url) || HasControlByte(s.title)) continue;
    if (!IsAllowedIconUrl(s.icon_url)) continue;
    Route route = omnibox_detail::RouteOmniboxText(s.url, request.new_tab_url);
    if (route.kind != OmniboxResolutionKind::kNavigate || route.NavigateUrlSize() == 0) continue;
    if (s.kind == OmniboxSuggestionSourceKind::kOpenTab) {
      // Only open tabs need a positive id. They are also exempt from the http(s) test, because
      // choosing one switches to it and loads nothing.
      if (s.tab_id <= 0) continue;
    } else if (!RoutesToHttp(route)) {
      continue;
    }
    Match match = MatchText(query, s.title, s.url);
    if (!match.matched) continue;
    // Clamped before the sum, so an extreme boost cannot overflow it: a bookmark whose title
    // starts with the query and has boost 500 gets 800 + 30 + 100 = 930.
    int32_t boost = std::clamp<int32_t>(s.boost, -100, 100);
    candidates.push_back({&s, route, boost + match.score + KindBonus(s.kind)});
  }

  // Rank by score, higher first; equal scores keep list order (the first row, then source order).
  // Sorting packed integer keys is the stable sort without moving rows around.
  std::vector<uint64_t> order;
  order.reserve(candidates.size() + 1);
  // Subtracting from INT32_MAX gives the higher score the smaller upper half, so an ascending sort
  // puts it first. Scores are positive here, the lowest being well above zero, so the subtraction
  // cannot overflow. The position in the lower half settles ties.
  auto key = [](int32_t score, uint32_t position) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(INT32_MAX - score)) << 32) | position;
  };
  // Position 0 is reserved for the row of the typed text; candidate i is stored as i + 1, and the
  // loop below undoes this.
  if (first) order.push_back(key(first->score, 0));
  for (size_t i = 0; i < candidates.size(); ++i) {
    order.push_back(key(candidates[i].score, static_cast<uint32_t>(i + 1)));
  }
  std::sort(order.begin(), order.end());

  rows.reserve(std::min(limit, order.size()));
  for (uint64_t k : order) {
    if (rows.size() == limit) break;
    uint32_t position = static_cast<uint32_t>(k & 0xFFFFFFFFu);
    OmniboxSuggestion row = position == 0 ? *first : MakeCandidateRow(candidates[position - 1]);
    // Rows arrive best first, so the higher-scored duplicate is the one kept. A dropped duplicate
    // does not use up the limit, and the scan covers no more than limit rows.
    bool seen = std::any_of(rows.begin(), rows.end(),
                            [&](const OmniboxSuggestion& taken) { return SameKey(taken, row); });
    if (!seen) rows.push_back(std::move(row));
  }
  return rows;
}

// Returns literals, so the caller has nothing to free. A number cast to the enum without a
// matching case gives "unknown".
const char* OmniboxSuggestionKindName(OmniboxSuggestionKind kind) {
  switch (kind) {
    case OmniboxSuggestionKind::kTypedUrl:
      return "typed-url";
    case OmniboxSuggestionKind::kSearch:
      return "search";
    case OmniboxSuggestionKind::kKeyword:
      return "keyword";
    case OmniboxSuggestionKind::kHistory:
      return "history";
    case OmniboxSuggestionKind::kBookmark:
      return "bookmark";
    case OmniboxSuggestionKind::kOpenTab:
      return "open-tab";
  }
  return "unknown";
}

const char* OmniboxSuggestionActionName(OmniboxSuggestionAction action) {
  switch (action) {
    case OmniboxSuggestionAction::kNavigate:
      return "navigate";
    case OmniboxSuggestionAction::kSearch:
      return "search";
    case OmniboxSuggestionAction::kActivateTab:
      return "activate-tab";
  }
  return "unknown";
}

}  // namespace pavix
