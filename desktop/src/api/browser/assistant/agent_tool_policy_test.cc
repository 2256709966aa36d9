// The agent tools' pure rules: the URL policy of a browser search, domain matching, query matching,
// the readers of request values and the page-text cut.
#include "api/browser/assistant/agent_tool_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pavix {
namespace {

TEST(AgentToolPolicyTest, DomainMatchesTheDomainAndItsSubdomainsOnly) {
  const struct {
    const char* host;
    const char* domain;
    bool matches;
  } cases[] = {
      {"example.com", "example.com", true},
      {"www.example.com", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com", false},  // ends with the letters, no dot before
      {".example.com", "example.com", false},    // a dot with nothing before it
      {"example.com.evil.net", "example.com", false},
      {"example.com", "www.example.com", false},
      {"example.com", "", false},
      {"", "", false},
      {"EXAMPLE.com", "example.COM", true},
      // One trailing dot names the same host.
      {"example.com.", "example.com", true},
      {"www.example.com.", "example.com", true},
      {"example.com", "example.com.", true},
      // A non-ASCII label and its "xn--" form are one name.
      {"xn--bcher-kva.example", "bücher.example", true},
      {"shop.bücher.example", "xn--bcher-kva.example", true},
      {"BÜCHER.example", "xn--bcher-kva.example", true},
      {"xn--bcher-kva.example", "bucher.example", false},
  };
  for (const auto& c : cases) {
    // Names the pair in a failure message, since EXPECT_EQ lets the loop go on. The std::string is
    // needed because two char pointers cannot be added.
    SCOPED_TRACE(std::string(c.host) + " / " + c.domain);
    EXPECT_EQ(DomainMatches(c.host, c.domain), c.matches);
  }
}

// Pins exact encoder output, which DomainMatches alone would not: two wrongly encoded names could
// still equal each other. The rows cover labels with and without ASCII letters, a dropped trailing
// dot, plain lower-casing and a byte that cannot start a UTF-8 character.
TEST(AgentToolPolicyTest, AsciiHostGivesTheFormDnsUses) {
  const struct {
    const char* host;
    const char* ascii;
  } cases[] = {
      {"bücher.example", "xn--bcher-kva.example"},
      {"münchen.de.", "xn--mnchen-3ya.de"},
      {"例え.jp", "xn--r8jz45g.jp"},
      {"Plain.Example", "plain.example"},
      {"bad\xff.example", "bad\xff.example"},  // not UTF-8: kept, never guessed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(AsciiHost(c.host), c.ascii);
  }
}

TEST(AgentToolPolicyTest, IsBlockedKeepsInternalPagesOtherFilesAndHiddenSitesOut) {
  SearchUrlPolicy policy;
  // Set directly, so already in lower case. The non-ASCII domain has to catch URLs in either
  // spelling.
  policy.blocked_domains = {"ads.example", "bücher.example"};
  policy.hidden_entries = HiddenSiteEntries(" Secret.Example ;https://docs.example/private\n,,");
  const struct {
    const char* url;
    bool blocked;
  } cases[] = {
      {"https://open.example/page", false},
      // Internal pages, in any letter case.
      {"chrome://settings", true},
      {"PAVIX://settings/about", true},
      {"chrome-extension://abc/page.html", true},
      {"pavix-extension://workspace/", true},
      // Local files: documents and media pass on to the host tests; everything else is blocked.
      {"file:///C:/Docs/Report.PDF", false},
      {"file:///C:/Docs/report.pdf?page=2#top", false},
      {"file:///C:/Docs/notes.txt", true},
      {"file:///C:/Docs/a.pdf.exe", true},
      {"view-source:file:///C:/tools/setup.exe", true},
      {"view-source:file:///C:/Docs/page.html", false},
      // The request filter's blacklist: the host and its subdomains, never a longer name.
      {"https://ads.example/x", true},
      {"https://cdn.ads.example/x", true},
      {"https://ads.example.org/x", false},
      {"https://badads.example/x", false},
      // User information and ports do not hide the host.
      {"https://user:pw@ads.example/x", true},
      {"https://ads.example:8443/x", true},
      {"https://ads.example@open.example/x", false},  // the host is after the at sign
      {"https://open.example/?next=user@ads.example", false},
      // Trailing dots and both forms of a non-ASCII host.
      {"https://ads.example./x", true},
      {"https://xn--bcher-kva.example/", true},
      {"https://shop.bücher.example/", true},
      // Hidden domains and URL prefixes.
      {"https://secret.example/", true},
      {"https://WWW.Secret.Example/a", true},
      {"https://me@secret.example:99/", true},
      {"https://secret.example.net/", false},
      {"https://docs.example/private/plan", true},
      {"https://docs.example/public", false},
  };
  // All rows share one policy, so each unblocked URL has to get past every domain and entry in it,
  // not just the one it resembles.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(policy.IsBlocked(c.url), c.blocked);
  }
}

TEST(AgentToolPolicyTest, HiddenSiteEntriesAreTrimmedLowerCasedAndNeverEmpty) {
  // The carriage return is trimmed off the first piece and the tab off the second, while the comma
  // at the end makes an empty piece that is dropped. Lower-casing covers the whole URL, path
  // included.
  EXPECT_EQ(HiddenSiteEntries("A.example\r\n\tb.EXAMPLE ; https://C.example/x,"),
            (std::vector<std::string>{"a.example", "b.example", "https://c.example/x"}));
  EXPECT_TRUE(HiddenSiteEntries(" ,;\n\t\r ; ").empty());
  // The splitter's loop still runs once for an empty value, because start 0 is not past size 0;
  // the single empty piece must be dropped.
  EXPECT_TRUE(HiddenSiteEntries("").empty());
}

TEST(AgentToolPolicyTest, QueriesAreAlternativesOverTitleAndUrlInAnyCase) {
  // Title and URL are the only fields the matcher reads. Both contain capitals, so the rows show
  // that the tab's text is folded as well as the query.
  MainTabInfo tab;
  tab.title = "Weekly Report";
  tab.url = "https://Work.example/reports";
  const struct {
    std::vector<std::string> queries;
    bool matches;
  } cases[] = {
      {{}, true},
      {{"weekly"}, true},
      {{"WORK.EXAMPLE"}, true},
      {{"nothing", "REPORTS"}, true},
      {{"nothing"}, false},
      {{"nothing", ""}, true},
      {{"report\nhttps"}, true},  // the title and the URL are joined by a newline
      {{"reporthttps"}, false},
  };
  for (const auto& c : cases) {
    // The row without queries has no element 0 to show, hence the substitute label.
    SCOPED_TRACE(c.queries.empty() ? std::string("(none)") : c.queries[0]);
    EXPECT_EQ(MatchesToolQueries(tab, c.queries), c.matches);
  }
}

// One dictionary serves all the readers, with a key for each kind of value; the later sections add
// their own keys to it.
TEST(AgentToolPolicyTest, RequestValuesFallBackToTheirDefaults) {
  CefRefPtr<CefDictionaryValue> request = CefDictionaryValue::Create();
  request->SetInt("zero", 0);
  request->SetInt("negative", -3);
  request->SetDouble("fraction", 2.9);
  request->SetDouble("huge", 1e12);
  request->SetInt("over", 10001);
  request->SetString("text", "5");
  request->SetDouble("nan", std::numeric_limits<double>::quiet_NaN());
  request->SetDouble("infinite", std::numeric_limits<double>::infinity());
  const struct {
    const char* key;
    size_t limit;
  } limits[] = {{"zero", 0},  {"negative", 0},   {"fraction", 2}, {"huge", 10000}, {"over", 10000},
                {"text", 100}, {"missing", 100}, {"nan", 100},    {"infinite", 10000}};
  // The string "5" is not parsed as a number and gives the default, like a missing key. NaN counts
  // as no number, whereas infinity is one and is capped at 10000.
  for (const auto& c : limits) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(MaxResults(request, c.key), c.limit);
  }
  // The key "zero" would give 0 if it were read, so 100 shows that a null request takes the
  // default.
  EXPECT_EQ(MaxResults(nullptr, "zero"), 100u);

  request->SetInt("start", -1);
  request->SetDouble("end", 1500.5);
  // A negative start becomes a present 0, which differs from no value at all.
  EXPECT_EQ(OptionalNonnegativeNumber(request, "start"), std::optional<double>(0));
  EXPECT_EQ(OptionalNonnegativeNumber(request, "end"), std::optional<double>(1500.5));
  // EXPECT_FALSE tests whether a value is present, not whether it is zero; an optional holding 0
  // would fail here.
  EXPECT_FALSE(OptionalNonnegativeNumber(request, "text"));
  EXPECT_FALSE(OptionalNonnegativeNumber(request, "missing"));
  EXPECT_FALSE(OptionalNonnegativeNumber(request, "nan"));
  EXPECT_FALSE(OptionalNonnegativeNumber(nullptr, "start"));

  // The integer at index 1 has to vanish without ending the walk, so the strings after it move up.
  // The empty string and the padded name stay exactly as given.
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetString(0, "HISTORY");
  list->SetInt(1, 7);
  list->SetString(2, "");
  list->SetString(3, " OPEN_TABS ");
  request->SetList("sources", list);
  EXPECT_EQ(StringList(request, "sources"), (std::vector<std::string>{"HISTORY", "", " OPEN_TABS "}));
  // The key exists but holds a string, which counts as no list rather than as a list of one.
  EXPECT_TRUE(StringList(request, "text").empty());
  EXPECT_TRUE(StringList(nullptr, "sources").empty());

  EXPECT_TRUE(SourceEnabled({}, "OPEN_TABS"));
  EXPECT_TRUE(SourceEnabled({"HISTORY", "OPEN_TABS"}, "OPEN_TABS"));
  // Source names are compared by exact case, unlike the tab queries above.
  EXPECT_FALSE(SourceEnabled({"open_tabs"}, "OPEN_TABS"));
  EXPECT_FALSE(SourceEnabled({"HISTORY"}, "OPEN_TABS"));
}

TEST(AgentToolPolicyTest, PageTextIsCutOnACharacterBoundary) {
  // The limits count bytes, not characters. The rows put the cut inside and right after characters
  // of two, three and four bytes; when even the first one does not fit, the result is empty.
  const struct {
    std::string text;
    size_t max;
    std::string cut;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"a\xc3\xa9", 2, "a"},                     // é would be split
      {"a\xc3\xa9", 3, "a\xc3\xa9"},
      {"\xe2\x82\xac\xe2\x82\xac", 4, "\xe2\x82\xac"},  // € is three bytes
      {"\xf0\x9f\x98\x80x", 3, ""},                    // an emoji is four
      {"\xf0\x9f\x98\x80x", 4, "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.max));
    EXPECT_EQ(CutUtf8(c.text, c.max), c.cut);
  }
  // The single "a" shifts the two-byte characters so that their second bytes fall on even indexes.
  // The text has 200001 bytes and the cap, 200000, lands on such a second byte, so the cut must
  // back off by one; without the "a" it would fall between characters.
  std::string long_text = "a";
  for (int i = 0; i < 100000; ++i) long_text += "\xc3\xa9";
  const std::string cut = CutUtf8(long_text, kPageTextCapBytes);
  EXPECT_EQ(cut.size(), kPageTextCapBytes - 1);
  // The size alone would not show that the kept bytes are the beginning of the text, unchanged.
  EXPECT_EQ(long_text.compare(0, cut.size(), cut), 0);
}

}  // namespace
}  // namespace pavix
