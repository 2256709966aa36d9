/*
 * Pins down how typed text and candidates turn into ranked rows: scores, labels, routing, limits,
 * de-duplication and names. Many cases go through Build, which fills a request with a fixed search
 * origin and new tab page and calls BuildOmniboxSuggestions; Urls and Scores then flatten the
 * rows, so that one comparison checks order, count and content. Expected candidate scores share
 * one sum: a match tier, plus 15 for history, 30 for a bookmark or 45 for an open tab, plus a
 * boost held within -100 to 100. Changing one weight therefore breaks several tests at once.
 */
#include "app/omnibox_suggestions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavix {
namespace {

using Kind = OmniboxSuggestionKind;
using Action = OmniboxSuggestionAction;
using SourceKind = OmniboxSuggestionSourceKind;

constexpr char kNewTab[] = "https://home.example/";
// A middle dot in UTF-8 with a space on each side, the separator between a label's prefix and its
// URL.
const std::string kDot = " \xC2\xB7 ";

// The default tab_id of 0 suits history and bookmarks only: an open tab with that id is dropped,
// so tabs must pass a positive one.
OmniboxSuggestionSource Source(SourceKind kind, std::string url, std::string title = "",
                               int32_t boost = 0, int32_t tab_id = 0, std::string icon = "") {
  OmniboxSuggestionSource s;
  s.kind = kind;
  s.url = std::move(url);
  s.title = std::move(title);
  s.boost = boost;
  s.tab_id = tab_id;
  s.icon_url = std::move(icon);
  return s;
}
OmniboxSuggestionSource History(std::string url, std::string title = "", int32_t boost = 0) {
  return Source(SourceKind::kHistory, std::move(url), std::move(title), boost);
}
OmniboxSuggestionSource Bookmark(std::string url, std::string title = "", int32_t boost = 0) {
  return Source(SourceKind::kBookmark, std::move(url), std::move(title), boost);
}
OmniboxSuggestionSource Tab(int32_t tab_id, std::string url, std::string title = "", int32_t boost = 0) {
  return Source(SourceKind::kOpenTab, std::move(url), std::move(title), boost, tab_id);
}

// Takes the sources by value, so a test can pass the same list again after a call. Tests that need
// another search origin or no new tab page fill a request themselves.
std::vector<OmniboxSuggestion> Build(std::string input, std::vector<OmniboxSuggestionSource> sources,
                                     size_t limit = 16) {
  OmniboxSuggestionRequest request(kDefaultOmniboxSearchOrigin);
  request.input = std::move(input);
  request.new_tab_url = kNewTab;
  request.sources = std::move(sources);
  request.limit = limit;
  return BuildOmniboxSuggestions(request);
}

std::vector<std::string> Urls(const std::vector<OmniboxSuggestion>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.url);
  return out;
}
std::vector<int32_t> Scores(const std::vector<OmniboxSuggestion>& rows) {
  std::vector<int32_t> out;
  for (const auto& r : rows) out.push_back(r.score);
  return out;
}

// Covers the row limit and the bounds on typed text. The 30 candidates and the search row exceed
// every limit used here, so the row count shows the limit at work: 0 gives nothing, 1 keeps only
// the best row, 100 is cut to 16.
TEST(BuildOmniboxSuggestions, Limits) {
  std::vector<OmniboxSuggestionSource> many;
  for (int i = 0; i < 30; ++i) many.push_back(History("https://site" + std::to_string(i) + ".example/"));
  EXPECT_TRUE(Build("site", many, 0).empty());
  auto one = Build("site", many, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].kind, Kind::kSearch);
  EXPECT_EQ(Build("site", many, 100).size(), 16u);

  // Unservable typed text: nothing at all, not even candidates.
  EXPECT_TRUE(Build(std::string(32769, 'a'), many).empty());
  EXPECT_TRUE(Build("si\tte", many).empty());
  // 32768 characters is the longest text served; one more, as above, empties the whole result.
  EXPECT_EQ(Build(std::string(32768, 'a'), {}).size(), 1u);
}

// Blank input counts as empty: there is no first row, and each candidate starts from 200 instead
// of a match tier.
TEST(BuildOmniboxSuggestions, EmptyInputOrdersByKindBonusAndBoost) {
  auto rows = Build("   ", {History("https://h.example/"), Bookmark("https://b.example/"),
                           Tab(7, "https://t.example/"), History("https://boosted.example/", "", 500),
                           Bookmark("https://sunk.example/", "", -500)});
  EXPECT_EQ(Urls(rows), (std::vector<std::string>{"https://boosted.example/", "https://t.example/",
                                                  "https://b.example/", "https://h.example/",
                                                  "https://sunk.example/"}));
  // Boosts of 500 and -500 are held to 100 and -100: 200 + 15 + 100 = 315 for the boosted history
  // entry and 200 + 30 - 100 = 130 for the sunk bookmark.
  EXPECT_EQ(Scores(rows), (std::vector<int32_t>{315, 245, 230, 215, 130}));
}

// Covers the row made from the typed text itself: a visit when it reads as a host, a search
// otherwise, nothing when routing refuses it.
TEST(BuildOmniboxSuggestions, FirstRow) {
  auto rows = Build("example.com", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, Kind::kTypedUrl);
  EXPECT_EQ(rows[0].action, Action::kNavigate);
  EXPECT_EQ(rows[0].text, "example.com");
  EXPECT_EQ(rows[0].label, "Visit");
  // The scheme is added but no trailing slash, which matters for de-duplication, since a candidate
  // must route to this same string to share the row.
  EXPECT_EQ(rows[0].url, "https://example.com");
  EXPECT_EQ(rows[0].score, 1000);
  EXPECT_EQ(rows[0].tab_id, 0);
  EXPECT_TRUE(rows[0].favicon_url.empty());

  rows = Build(" two words ", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, Kind::kSearch);
  EXPECT_EQ(rows[0].action, Action::kSearch);
  EXPECT_EQ(rows[0].text, "two words");
  EXPECT_EQ(rows[0].label, "Search Pavix");
  // Outer spaces are trimmed before the query is encoded, and the inner one becomes a plus sign.
  EXPECT_EQ(rows[0].url, "https://gravlo.example/?q=two+words");

  // A refused text gives no first row; candidates are still matched against it.
  rows = Build("about:", {History("about:blank"), History("https://x.example/about:")});
  // Both entries contain the text, but history may not route to about pages, so only the https one
  // is left.
  EXPECT_EQ(Urls(rows), (std::vector<std::string>{"https://x.example/about:"}));

  // Built by hand because Build fixes the default origin; the result must follow the origin in the
  // request.
  OmniboxSuggestionRequest request("https://ai.example");
  request.input = "find me";
  request.limit = 4;
  EXPECT_EQ(BuildOmniboxSuggestions(request).at(0).url, "https://ai.example/?q=find+me");
}

TEST(BuildOmniboxSuggestions, Keyword) {
  // The keyword with nothing after it searches for nothing, so it gives no row, whatever its
  // letter case or the spaces around it.
  for (const char* input : {"@pavix", "@PaViX", "@pavix   ", "  @PAVIX "}) {
    SCOPED_TRACE(input);
    EXPECT_TRUE(Build(input, {}).empty());
  }
  auto rows = Build("@Pavix   hello  world ", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, Kind::kKeyword);
  EXPECT_EQ(rows[0].action, Action::kSearch);
  // Spaces are trimmed around the query but kept inside it, so the two between the words become
  // two plus signs in the URL.
  EXPECT_EQ(rows[0].text, "hello  world");
  EXPECT_EQ(rows[0].label, "Search Pavix");
  EXPECT_EQ(rows[0].url, "https://gravlo.example/?q=hello++world");
  // A keyword row scores above the 1000 of a typed URL.
  EXPECT_EQ(rows[0].score, 1200);

  // Run together with a word it is ordinary text: a search (the '@' keeps it from being a host).
  rows = Build("@pavixfoo", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, Kind::kSearch);
  EXPECT_EQ(rows[0].text, "@pavixfoo");

  // Candidates are matched against the whole text, keyword included.
  rows = Build("@pavix news",
               {History("https://news.example/", "news"), History("https://x.example/@pavix news")});
  // The title "news" equals the query but does not contain the whole text "@pavix news", so the
  // first candidate is dropped. The second matches through its URL.
  EXPECT_EQ(Urls(rows), (std::vector<std::string>{"https://gravlo.example/?q=news",
                                                  "https://x.example/@pavix news"}));
}

// Each case gives one history entry and the score it should reach. Less the bonus of 15, the tiers
// are 880 for a title equal to the text, 800 for a title that starts with it, 760 for a URL that
// starts with it, 680 for a title that contains it and 640 for a URL that contains it. The best
// tier wins: "exam" also occurs in the URL, yet scores 815. Letter case is ignored. The repetitive
// queries check that a search resumes correctly after a partial match: "abab" is found in
// "abaabab" only from the fourth character.
TEST(BuildOmniboxSuggestions, MatchScores) {
  struct {
    const char* query;
    const char* title;
    const char* url;
    int32_t score;  // history: +15; -1 = no row
  } cases[] = {
      {"Example Page", "example page", "https://a.example/", 895},
      {"exam", "Example Page", "https://a.example/", 815},
      {"https://a", "Other", "https://a.example/", 775},
      {"page", "Example Page", "https://a.example/", 695},
      {"a.exa", "Other", "https://a.example/", 655},
      {"zzz", "Example Page", "https://a.example/", -1},
      {"abab", "abaabab", "https://a.example/", 695},
      {"aab", "aaab", "https://a.example/", 695},
      {"abcabd", "abcabcabd", "https://a.example/", 695},
      {"abcabd", "abcabcab", "https://a.example/", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    OmniboxSuggestionRequest request(kDefaultOmniboxSearchOrigin);
    request.input = c.query;
    request.limit = 16;
    request.sources = {History(c.url, c.title)};
    int32_t found = -1;
    // The query may add a typed or search row of its own, so only the history row is read; found
    // stays at -1 when the candidate did not match.
    for (const auto& row : BuildOmniboxSuggestions(request)) {
      if (row.kind == Kind::kHistory) found = row.score;
    }
    EXPECT_EQ(found, c.score);
  }
  // A URL equal to the text: an open tab, whose key differs from the typed row's.
  auto rows = Build("https://a.example/", {Tab(4, "HTTPS://A.EXAMPLE/", "x")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].kind, Kind::kOpenTab);
  // An equal URL ranks like an equal title: 880 + 45 = 925, behind the typed row's 1000.
  EXPECT_EQ(rows[1].score, 925);
}

// Without typed text the kind bonus alone sets the order here: 245, 230, 215 and 200.
TEST(BuildOmniboxSuggestions, CandidateRows) {
  auto rows = Build("", {Source(SourceKind::kOpenTab, "https://t.example/", "Tab title", 0, 42,
                                "HTTPS://icons.example/t.png"),
                         Bookmark("https://b.example/"), History("example.org"),
                         Source(static_cast<SourceKind>(7), "https://odd.example/")});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].kind, Kind::kOpenTab);
  EXPECT_EQ(rows[0].action, Action::kActivateTab);
  EXPECT_EQ(rows[0].text, "Tab title");
  EXPECT_EQ(rows[0].label, "Switch to this tab" + kDot + "https://t.example/");
  EXPECT_EQ(rows[0].favicon_url, "HTTPS://icons.example/t.png");
  EXPECT_EQ(rows[0].tab_id, 42);
  EXPECT_EQ(rows[1].kind, Kind::kBookmark);
  EXPECT_EQ(rows[1].action, Action::kNavigate);
  // A candidate without a title shows its URL as the text.
  EXPECT_EQ(rows[1].text, "https://b.example/");
  EXPECT_EQ(rows[1].label, "Bookmark" + kDot + "https://b.example/");
  EXPECT_EQ(rows[2].kind, Kind::kHistory);
  // Label and text keep the URL as the source gave it; only the url field holds the routed form
  // with its scheme.
  EXPECT_EQ(rows[2].label, "History" + kDot + "example.org");
  EXPECT_EQ(rows[2].text, "example.org");
  EXPECT_EQ(rows[2].url, "https://example.org");
  // An unknown source kind is a history row without a kind bonus or label prefix.
  EXPECT_EQ(rows[3].kind, Kind::kHistory);
  EXPECT_EQ(rows[3].label, kDot + "https://odd.example/");
  EXPECT_EQ(rows[3].score, 200);
}

// Runs each candidate alone, so a missing row means that this candidate was refused. The two
// tables sit on either side of the same limits: 32768 characters for a URL, 4096 for a title and
// 8192 for an icon URL.
TEST(BuildOmniboxSuggestions, DropsInvalidCandidates) {
  const std::string ok = "https://ok.example/";
  const struct {
    const char* what;
    OmniboxSuggestionSource source;
  } dropped[] = {
      {"empty url", History("")},
      {"url too long", History("https://a.example/" + std::string(32769 - 18, 'a'))},
      {"title too long", History(ok, std::string(4097, 't'))},
      {"control in url", History("https://a.example/\x01")},
      {"control in title", History(ok, "a\tb")},
      {"plain word url", History("word")},
      {"refused url", History("http:host")},
      {"open tab without id", Tab(0, ok)},
      {"open tab negative id", Tab(-3, ok)},
      {"icon scheme", Source(SourceKind::kHistory, ok, "", 0, 0, "javascript:alert(1)")},
      {"icon file", Source(SourceKind::kHistory, ok, "", 0, 0, "file:///c:/i.png")},
      {"icon control", Source(SourceKind::kHistory, ok, "", 0, 0, "https://i.example/\x7f")},
      {"icon too long", Source(SourceKind::kHistory, ok, "", 0, 0, "https://" + std::string(8185, 'i'))},
      // Outside data never routes to internal, file, data or view-source pages.
      {"history file", History("file:///C:/secret.txt")},
      {"history data", History("data:text/html,<script>x</script>")},
      {"bookmark internal", Bookmark("pavix://settings/profiles")},
      {"bookmark view-source", Bookmark("view-source:https://a.example/")},
      {"history about", History("about:blank")},
      {"bookmark mailto", Bookmark("mailto:a@b.example")},
  };
  for (const auto& d : dropped) {
    SCOPED_TRACE(d.what);
    EXPECT_TRUE(Build("", {d.source}).empty());
  }
  // The internal page is accepted here as an open tab though refused above as a bookmark: choosing
  // the row switches to a tab that already exists instead of navigating.
  const struct {
    const char* what;
    OmniboxSuggestionSource source;
  } kept[] = {
      {"url at limit", History("https://a.example/" + std::string(32768 - 18, 'a'))},
      {"title at limit", History(ok, std::string(4096, 't'))},
      {"icon at limit", Source(SourceKind::kHistory, ok, "", 0, 0, "https://" + std::string(8184, 'i'))},
      {"icon data image", Source(SourceKind::kHistory, ok, "", 0, 0, "data:image/png;base64,AA")},
      {"icon extension", Source(SourceKind::kHistory, ok, "", 0, 0, "pavix-extension://workspace/i.png")},
      {"internal open tab", Tab(3, "pavix://settings/profiles")},
      {"http history", History("HTTP://a.example/")},
  };
  for (const auto& k : kept) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Build("", {k.source}).size(), 1u);
  }
}

// The alias is replaced by the request's new tab page in any letter case, while the text still
// shows what the source held. Both rows stay although their URLs are equal, because a tab is keyed
// by its id.
TEST(BuildOmniboxSuggestions, NewTabAliasCandidateUsesTheNewTabUrl) {
  auto rows = Build("", {Tab(5, "chrome://newtab/"), History("chrome://NEWTAB")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].url, kNewTab);
  EXPECT_EQ(rows[1].url, kNewTab);
  EXPECT_EQ(rows[1].text, "chrome://NEWTAB");

  // Here new_tab_url is left unset, so the alias has nowhere to route and the candidate is
  // dropped.
  OmniboxSuggestionRequest request(kDefaultOmniboxSearchOrigin);
  request.limit = 4;
  request.sources = {Tab(5, "chrome://newtab/")};
  EXPECT_TRUE(BuildOmniboxSuggestions(request).empty());
}

// Rows are keyed by routed URL without regard to letter case, open tabs by tab id. Among rows with
// one key the first in sorted order stays, so the outcome depends on the score first and on the
// input order only in a tie.
TEST(BuildOmniboxSuggestions, DeDuplication) {
  // Same URL in another letter case: one row, the first in sorted order.
  auto rows = Build("", {History("https://a.example/X", "first"), History("HTTPS://A.EXAMPLE/x", "second")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "first");

  // History and bookmark with the same routed URL: the higher score; at equal score the earlier.
  rows = Build("", {History("a.example"), Bookmark("https://a.example")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, Kind::kBookmark);
  rows = Build("", {History("a.example", "", 15), Bookmark("https://a.example")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, Kind::kHistory);

  // An open tab and a history entry with the same URL both stay; two tabs with one id do not.
  rows = Build("", {Tab(3, "https://a.example/"), History("https://a.example/"),
                    Tab(3, "https://other.example/")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, Kind::kOpenTab);
  EXPECT_EQ(rows[0].url, "https://a.example/");
  EXPECT_EQ(rows[1].kind, Kind::kHistory);

  // The typed row against a candidate with its URL: the candidate only wins above 1000.
  rows = Build("example.com", {Bookmark("https://EXAMPLE.com", "example.com", 90)});
  ASSERT_EQ(rows.size(), 1u);
  // The bookmark reaches 880 + 30 + 90 = 1000, a tie, and the typed row comes before candidates of
  // equal score.
  EXPECT_EQ(rows[0].kind, Kind::kTypedUrl);
  rows = Build("example.com", {Bookmark("https://EXAMPLE.com", "example.com", 100)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, Kind::kBookmark);
  EXPECT_EQ(rows[0].score, 1010);
  EXPECT_EQ(rows[0].url, "https://EXAMPLE.com");

  // An open tab can pass the typed row (1025) and does not replace it.
  rows = Build("example.com", {Tab(9, "https://example.com", "example.com", 100)});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, Kind::kOpenTab);
  EXPECT_EQ(rows[0].score, 1025);
  EXPECT_EQ(rows[1].kind, Kind::kTypedUrl);
}

// All 17 entries score 215, so only a stable order makes the cut predictable: s16 is the one to
// go.
TEST(BuildOmniboxSuggestions, CutAfterSortingKeepsEarlierRowsOfEqualScore) {
  std::vector<OmniboxSuggestionSource> sources;
  for (int i = 0; i < 17; ++i) sources.push_back(History("https://s" + std::to_string(i) + ".example/"));
  auto rows = Build("", sources, 16);
  ASSERT_EQ(rows.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rows[i].url, "https://s" + std::to_string(i) + ".example/");
  sources.pop_back();
  EXPECT_EQ(Build("", sources, 16).size(), 16u);

  // Duplicates do not use up the limit: the cut counts distinct rows.
  std::vector<OmniboxSuggestionSource> dup = {History("https://d.example/", "", 50),
                                              History("https://D.example/", "", 50),
                                              History("https://e.example/")};
  // The scores are 265, 265 and 215. Cutting to two rows before removing duplicates would leave
  // only the first URL.
  EXPECT_EQ(Urls(Build("", dup, 2)),
            (std::vector<std::string>{"https://d.example/", "https://e.example/"}));
}

// The late entry has the higher score, so only its position can keep it out: at index 4096 it is
// ignored, and after one erase it sits at index 4095 and comes first.
TEST(BuildOmniboxSuggestions, LooksAtTheFirst4096SourcesOnly) {
  std::vector<OmniboxSuggestionSource> sources(4096, History("https://filler.example/"));
  sources.push_back(History("https://late.example/", "", 100));
  auto rows = Build("", sources);
  EXPECT_EQ(Urls(rows), (std::vector<std::string>{"https://filler.example/"}));
  sources.erase(sources.begin());
  rows = Build("", sources);
  EXPECT_EQ(Urls(rows), (std::vector<std::string>{"https://late.example/", "https://filler.example/"}));
}

// The values just outside each range check the fallback name. Both enums have a fixed underlying
// type, so casting such numbers to them is well defined.
TEST(OmniboxSuggestionNames, KindsAndActions) {
  const struct {
    int value;
    const char* name;
  } kinds[] = {{0, "typed-url"}, {1, "search"},   {2, "keyword"}, {3, "history"},
               {4, "bookmark"},  {5, "open-tab"}, {6, "unknown"}, {-1, "unknown"}};
  for (const auto& k : kinds) {
    EXPECT_STREQ(OmniboxSuggestionKindName(static_cast<Kind>(k.value)), k.name);
  }
  const struct {
    int value;
    const char* name;
  } actions[] = {{0, "navigate"}, {1, "search"}, {2, "activate-tab"}, {3, "unknown"}, {-1, "unknown"}};
  for (const auto& a : actions) {
    EXPECT_STREQ(OmniboxSuggestionActionName(static_cast<Action>(a.value)), a.name);
  }
}

}  // namespace
}  // namespace pavix
