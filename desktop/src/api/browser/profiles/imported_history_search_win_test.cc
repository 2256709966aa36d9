/*
 * Runs SearchImportedHistory against a real profile folder, from the import of another browser's
 * history to the search of the document it wrote. The one test goes through the document's states
 * in order: absent, imported, overwritten, malformed, and valid with a maximum of 0. Its steps
 * share one options object, so each depends on what the earlier ones set or cleared.
 */
#include "api/browser/profiles/imported_history_search.h"

#include <gtest/gtest.h>

#include "api/browser/profiles/importer.h"
#include "api/browser/profiles/profile_testing_win.h"
#include "platform/browser_detect_testing_win.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

class ImportedHistorySearchTest : public profile_testing::ProfileFixture {
 protected:
  std::filesystem::path Document() const { return DataDir() / kImportedHistoryFile; }
};

TEST_F(ImportedHistorySearchTest, SearchesTheActiveProfilesImportedHistory) {
  ImportedHistorySearchOptions options;
  options.max_results = 5;
  EXPECT_TRUE(SearchImportedHistory(options).empty());  // nothing imported yet

  // Imported from a real Chrome history: Unicode titles, microseconds since 1601.
  browser_detect::testing::MakeChromiumProfile(root_, "Chrome", false, true);
  ASSERT_TRUE(StartImport(nullptr, "Chrome", false, true, nullptr));
  // The titles spell the word with a sharp s, which ASCII folding does not turn into "ss", so the
  // second term has to find the rows. It occurs in 9990 to 9999 alike, and the maximum of 5 cuts
  // those to the newest.
  options.terms = {"STRASSE", "\u6771\u4eac 999"};
  std::vector<ImportedHistoryResult> got = SearchImportedHistory(options);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].url, "https://example.test/page/9999");
  EXPECT_EQ(got[0].title, "Caf\u00e9 Stra\u00dfe \u6771\u4eac 9999");
  // Pages lie one second apart, so page 9999 is at 1766832399000.
  EXPECT_DOUBLE_EQ(got[0].lastVisitTime, 1766822400000.0 + 9999 * 1000.0);
  EXPECT_EQ(got[1].url, "https://example.test/page/9998");
  EXPECT_EQ(got[4].url, "https://example.test/page/9995");

  // The visits are long past: a window of the last hour keeps none of them.
  options.terms.clear();
  options.start_time = 3600000.0;
  EXPECT_TRUE(SearchImportedHistory(options).empty());

  // Every call reads the document anew.
  pavix::testing::WriteFileForTest(
      Document(), "{\"history\": [{\"url\": \"https://fresh.example/\", \"lastVisitTime\": " +
                      std::to_string(static_cast<long long>(1e15)) + "}]}");
  // The time 1e15 lies above 1e11 and below the 1601 offset, so it counts as Unix milliseconds far
  // ahead; without bounds the row is kept.
  options.start_time.reset();
  got = SearchImportedHistory(options);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].url, "https://fresh.example");

  for (const char* broken : {"[]", "{}", "{\"history\": {}}", "not json"}) {
    SCOPED_TRACE(broken);
    pavix::testing::WriteFileForTest(Document(), broken);
    EXPECT_TRUE(SearchImportedHistory(options).empty());
  }
  // The document written next is valid, so the empty result comes from the maximum alone.
  options.max_results = 0;
  pavix::testing::WriteFileForTest(Document(), "{\"history\": [{\"url\": \"https://x.example\"}]}");
  EXPECT_TRUE(SearchImportedHistory(options).empty());
}

}  // namespace
}  // namespace pavix
