#pragma once

// The pure rules of the agent tools: which URLs a browser search may list, how queries match a tab,
// how the tools read their request values, and where page text is cut.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "api/browser/core/browser_core.h"
#include "include/cef_values.h"

namespace pavix {

inline constexpr size_t kDefaultToolResults = 100;
inline constexpr size_t kMaxToolResults = 10000;
inline constexpr size_t kPageTextCapBytes = 200000;

// The sites a search leaves out: the request filter's blacklisted hosts and the user's hidden sites
// (URL prefixes or domains), both lower-cased.
struct SearchUrlPolicy {
  std::vector<std::string> blocked_domains;
  std::vector<std::string> hidden_entries;

  // Internal pages, local files of other types than documents and media, and URLs whose host is or
  // lies below a blocked domain or a hidden entry, or that begin with a hidden entry.
  bool IsBlocked(const std::string& url) const;
};

// The hidden-sites preference split at newlines, commas and semicolons, each piece trimmed and
// lower-cased; empty pieces dropped.
std::vector<std::string> HiddenSiteEntries(const std::string& value);

// The host equals the domain or lies below it. One trailing dot on either side is ignored, and a
// non-ASCII label compares in its ASCII ("xn--") form.
bool DomainMatches(const std::string& host, const std::string& domain);

// A host in the form DNS uses: lower-cased ASCII, each non-ASCII label in its "xn--" form, without
// one trailing dot. A label that is not valid UTF-8 is kept as it is.
std::string AsciiHost(const std::string& host);

// No queries, or one (ASCII lower-cased) that is empty or occurs in the title, a newline and the
// URL, lower-cased.
bool MatchesToolQueries(const MainTabInfo& tab, const std::vector<std::string>& queries);

// The sources list is empty or holds exactly the name.
bool SourceEnabled(const std::vector<std::string>& sources, const std::string& name);

// The string elements of the list under the key, in order; empty when there is none.
std::vector<std::string> StringList(CefRefPtr<CefDictionaryValue> request, const std::string& key);

// The result limit under the key: 100 without a number, else 0..10000 with the fraction cut off.
size_t MaxResults(CefRefPtr<CefDictionaryValue> request, const std::string& key);

// The number under the key, negatives as 0; none without a number (NaN counts as none).
std::optional<double> OptionalNonnegativeNumber(CefRefPtr<CefDictionaryValue> request, const std::string& key);

// The first max_bytes bytes of UTF-8 text, shortened further so that no character is split.
std::string CutUtf8(const std::string& text, size_t max_bytes);

}  // namespace pavix
