/*
 * Checks the two pure steps of the imported-history search on data built in memory, with no
 * profile folder and no real clock. The search tests pass rows and a fixed time to
 * SearchImportedHistoryRecords and compare the URLs in order, which catches a wrong selection as
 * well as a wrong sort; titles, times and counts are checked where rows merge. The reader tests
 * hand JSON text to ReadImportedHistoryRows and look at the rows before any time is normalized.
 * Tables of cases run under SCOPED_TRACE, so a failure names its case.
 */
#include "api/browser/profiles/imported_history_search.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace pavix {
namespace {

// A fixed present keeps the window bounds identical on every run. It and the offsets used below
// are whole numbers a double holds exactly, so a row placed on a bound really lies on it.
constexpr double kNow = 1767225600000.0;  // Unix milliseconds
constexpr double kHour = 3600000.0;

// The braces fill the struct by position, so the order of its fields matters here.
ImportedHistoryResult Row(const std::string& title, const std::string& url, double time, int32_t count = 1) {
  return ImportedHistoryResult{title, url, time, count};
}

std::vector<std::string> Urls(const std::vector<ImportedHistoryResult>& results) {
  std::vector<std::string> urls;
  for (const ImportedHistoryResult& r : results) urls.push_back(r.url);
  return urls;
}

// The default maximum of 100 is above the number of rows in these tests, so nothing is cut unless
// a case asks for it. Start and end are distances back from now in milliseconds, not points in
// time.
ImportedHistorySearchOptions Options(std::vector<std::string> terms, uint64_t max = 100,
                                     std::optional<double> start = std::nullopt,
                                     std::optional<double> end = std::nullopt) {
  ImportedHistorySearchOptions options;
  options.terms = std::move(terms);
  options.max_results = max;
  options.start_time = start;
  options.end_time = end;
  return options;
}

TEST(SearchImportedHistoryRecordsTest, TermsWindowOrderAndCut) {
  // The last rows are deliberately out of time order, so the expected lists hold only if the
  // search sorts. The "edge" row lies exactly one hour back and tests that the bounds are
  // inclusive; the row with time 0 tests windows open to the past.
  const std::vector<ImportedHistoryResult> rows = {
      Row("Rust Book", "https://doc.example/rust", kNow - 1000),
      Row("weather", "https://news.example/Weather-Today", kNow - 2000),
      Row("Stra\u00dfe", "https://map.example/strasse", kNow - 3000),
      Row("\u00c4rger", "https://umlaut.example/", kNow - 4000),
      Row("old", "https://old.example/", kNow - 2 * kHour),
      Row("no time", "https://zero.example/", 0),
      Row("edge", "https://edge.example/", kNow - kHour),
      Row("", "", kNow),  // no URL: never a result
  };
  // Expected URLs lack the trailing slash that some rows have, because the search drops it. A
  // start of -5 becomes distance 0, so the lower bound is now itself and even the newest row, one
  // second old, falls out. A NaN end likewise puts the upper bound at now, which keeps every row.
  // A start of 1000 with an end of 5000 sets the lower bound above the upper one, so nothing can
  // pass.
  const struct {
    const char* name;
    ImportedHistorySearchOptions options;
    std::vector<std::string> expected;
  } cases[] = {
      {"no terms keeps every row with a URL, newest first", Options({}),
       {"https://doc.example/rust", "https://news.example/Weather-Today", "https://map.example/strasse",
        "https://umlaut.example", "https://edge.example", "https://old.example", "https://zero.example"}},
      {"an empty term matches at once", Options({"nothing-like-this", ""}, 3),
       {"https://doc.example/rust", "https://news.example/Weather-Today", "https://map.example/strasse"}},
      {"any term: one in a title in other case, one only in a URL", Options({"RUST", "weather-today"}),
       {"https://doc.example/rust", "https://news.example/Weather-Today"}},
      {"the title and URL are one text joined by a line feed", Options({"book\nhttps"}),
       {"https://doc.example/rust"}},
      {"a term does not reach across the line feed without it", Options({"bookhttps"}), {}},
      {"letters outside ASCII are not folded", Options({"\u00e4rger"}), {}},
      {"the exact non-ASCII spelling matches", Options({"\u00c4rger"}), {"https://umlaut.example"}},
      {"the last hour, both bounds included, drops time 0", Options({}, 100, kHour),
       {"https://doc.example/rust", "https://news.example/Weather-Today", "https://map.example/strasse",
        "https://umlaut.example", "https://edge.example"}},
      {"an end of 0 alone keeps every row, time 0 too", Options({}, 100, std::nullopt, 0.0),
       {"https://doc.example/rust", "https://news.example/Weather-Today", "https://map.example/strasse",
        "https://umlaut.example", "https://edge.example", "https://old.example", "https://zero.example"}},
      {"a window between an hour and two hours back", Options({}, 100, 2 * kHour, kHour),
       {"https://edge.example", "https://old.example"}},
      {"a start nearer than the end keeps nothing", Options({}, 100, 1000.0, 5000.0), {}},
      {"a negative distance counts as 0", Options({}, 100, -5.0), {}},
      {"a NaN distance counts as 0", Options({}, 100, std::nullopt, std::nan("")),
       {"https://doc.example/rust", "https://news.example/Weather-Today", "https://map.example/strasse",
        "https://umlaut.example", "https://edge.example", "https://old.example", "https://zero.example"}},
      {"max 0 gives nothing", Options({}, 0), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The search takes the rows by const reference and works on copies, so the cases share one
    // list without affecting each other.
    EXPECT_EQ(Urls(SearchImportedHistoryRecords(rows, c.options, kNow)), c.expected);
  }
}

TEST(SearchImportedHistoryRecordsTest, RowsOfOnePageMerge) {
  const double t = kNow - 10000;
  const std::vector<ImportedHistoryResult> rows = {
      Row("", "https://a.example/page/", t, 5),
      Row("Second title", "https://a.example/page", t + 50, 7),
      Row("Third title", "https://a.example/page", t - 50, -3),
      // Two trailing slashes lose only one here: another page.
      Row("double", "https://a.example/page//", t - 300, 1),
      Row("Case", "https://A.example/page", t, 1),
      Row("big", "https://big.example/", t, 2147483000),
      Row("big", "https://big.example", t, 2000),
      Row("slash", "/", t, 1),
      // Same time: byte order, a prefix first.
      Row("tie", "https://tie.example/ab", t - 100, 1),
      Row("tie", "https://tie.example/a", t - 100, 1),
      // Times in any unit come out as Unix milliseconds.
      Row("micro", "https://micro.example", (t + 200 + 11644473600000.0) * 1000.0, 1),
      Row("seconds", "https://seconds.example", (t - 200) / 1000.0, 1),
  };
  const std::vector<ImportedHistoryResult> got = SearchImportedHistoryRecords(rows, Options({}), kNow);
  // Three results share the time t and fall back to byte order: "/" sorts before "h", and the
  // capital "A" of one host before the "b" of the other. The page that kept a slash is last, at t
  // - 300.
  const std::vector<std::string> expected = {
      "https://micro.example", "https://a.example/page", "/", "https://A.example/page", "https://big.example",
      "https://tie.example/a", "https://tie.example/ab", "https://seconds.example", "https://a.example/page/"};
  // An assertion that stops the test, since the checks below index into the results by this order.
  ASSERT_EQ(Urls(got), expected);
  // Compared with a tolerance because the change of unit goes through a multiplication and a
  // division in doubles.
  EXPECT_DOUBLE_EQ(got[0].lastVisitTime, t + 200);
  // The first row had no title: the next one's is taken, the later one ignored; the later time wins;
  // the negative count adds nothing.
  EXPECT_EQ(got[1].title, "Second title");
  EXPECT_DOUBLE_EQ(got[1].lastVisitTime, t + 50);
  EXPECT_EQ(got[1].visitCount, 12);
  // The host in other case stays a page of its own: URLs are compared byte for byte when merging,
  // although terms are matched with ASCII case folded.
  EXPECT_EQ(got[3].visitCount, 1);
  EXPECT_EQ(got[4].visitCount, 2147483647);
  EXPECT_DOUBLE_EQ(got[7].lastVisitTime, t - 200);

  // A term is tested on each row's own title, not the merged one.
  const std::vector<ImportedHistoryResult> titled =
      SearchImportedHistoryRecords(rows, Options({"third"}), kNow);
  ASSERT_EQ(Urls(titled), std::vector<std::string>{"https://a.example/page"});
  // Only the row with the count -3 matched, so the visits of the other two rows of the page are
  // not in the result.
  EXPECT_EQ(titled[0].visitCount, 0);

  // Three newest of the merged pages.
  EXPECT_EQ(Urls(SearchImportedHistoryRecords(rows, Options({}, 3), kNow)),
            (std::vector<std::string>{"https://micro.example", "https://a.example/page", "/"}));
}

TEST(ReadImportedHistoryRowsTest, ReadsTheDocumentLeniently) {
  // Five ways to be no history document: empty text, a list at the root, no "history" key, a
  // "history" that is an object, and JSON that ends too early.
  EXPECT_TRUE(ReadImportedHistoryRows("").empty());
  EXPECT_TRUE(ReadImportedHistoryRows("[]").empty());
  EXPECT_TRUE(ReadImportedHistoryRows("{}").empty());
  EXPECT_TRUE(ReadImportedHistoryRows("{\"history\": {}}").empty());
  EXPECT_TRUE(ReadImportedHistoryRows("{\"history\": [").empty());

  // Eleven entries give eight rows: the numeric URL, the empty URL and the bare string are
  // skipped. The commas after the last entry and after the list are there to show that the parser
  // accepts trailing commas.
  const std::vector<ImportedHistoryResult> rows = ReadImportedHistoryRows(R"({"source": "Chrome", "history": [
      {"url": 5, "title": "number url"},
      {"url": "", "title": "empty url"},
      "not an entry",
      {"url": "https://a.example//", "lastVisitTime": 1767225600000.5, "visitCount": 3},
      {"url": "https://b.example/", "title": 7, "lastVisitTime": 1767225600, "visitCount": 2.5},
      {"url": "https://c.example", "title": "C", "lastVisitTime": "1767225600000", "visitCount": 4294967296},
      {"url": "https://d.example", "lastVisitTime": "1767225600000x"},
      {"url": "https://e.example", "lastVisitTime": " -1.5e3"},
      {"url": "https://f.example", "lastVisitTime": "inf"},
      {"url": "https://g.example", "lastVisitTime": "1e999"},
      {"url": "https://h.example", "lastVisitTime": true},
  ],})");
  // Times come out in the unit they had: 1767225600 stays in seconds and -1500 stays negative, as
  // normalizing belongs to the search. A title, time or count of the wrong type leaves that field
  // at its default and does not cost the row. The first URL loses one of its two slashes.
  const struct {
    const char* url;
    const char* title;
    double time;
    int32_t count;
  } expected[] = {
      {"https://a.example/", "", 1767225600000.5, 3},
      {"https://b.example", "", 1767225600, 0},
      {"https://c.example", "C", 1767225600000, 0},
      {"https://d.example", "", 0, 0},
      {"https://e.example", "", -1500, 0},
      {"https://f.example", "", 0, 0},
      {"https://g.example", "", 0, 0},
      {"https://h.example", "", 0, 0},
  };
  // The sizes must agree before the loop uses one index for both lists.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].url);
    EXPECT_EQ(rows[i].url, expected[i].url);
    EXPECT_EQ(rows[i].title, expected[i].title);
    EXPECT_DOUBLE_EQ(rows[i].lastVisitTime, expected[i].time);
    EXPECT_EQ(rows[i].visitCount, expected[i].count);
  }
}

TEST(ReadImportedHistoryRowsTest, LooksAtTheFirstTenThousandEntriesOnly) {
  // The number 1 is the first entry: it gives no row but takes a place among the 10000.
  std::string document = "{\"history\": [1";
  // Adds 9999 entries, which with the leading 1 makes exactly 10000, so the "last" entry is number
  // 10001 and out of reach.
  for (int i = 1; i < 10000; ++i) document += ",{\"url\": \"https://p.example/" + std::to_string(i) + "\"}";
  document += ",{\"url\": \"https://p.example/last\"}]}";
  const std::vector<ImportedHistoryResult> rows = ReadImportedHistoryRows(document);
  // 9999 and not 10000: the reader does not look further to make up for the skipped entry.
  ASSERT_EQ(rows.size(), 9999u);
  EXPECT_EQ(rows.back().url, "https://p.example/9999");

  // Long fields are cut at a character boundary.
  const std::string long_title(1023, 't');
  // The title is 1023 bytes plus a two-byte character, 1025 in all. The limit of 1024 would split
  // that character, so it is dropped whole.
  const std::vector<ImportedHistoryResult> cut = ReadImportedHistoryRows(
      "{\"history\": [{\"url\": \"https://x.example/\", \"title\": \"" + long_title + "\u00e9\"}]}");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].title, long_title);
}

}  // namespace
}  // namespace pavix
