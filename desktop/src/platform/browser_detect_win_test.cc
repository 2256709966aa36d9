/*
 * Runs detection and both importers against browser profiles built in a temporary folder, which
 * the code under test finds through an environment variable. Each test builds its profile on disk,
 * obtains the browser entry through detection, and then compares the imported entries and the
 * error text. The variable and the SQLite library name are shared by the whole process, so the
 * fixture puts both back after each test. Failure cases rewrite, lock or remove the profile's
 * files between calls, which works because the importers open them afresh every time.
 */
#include "platform/browser_detect.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/browser_detect_testing_win.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace browser_detect {
namespace {

using testing::MakeChromiumProfile;

// Gives each test its own root folder, which holds no browser until the test creates one.
class BrowserDetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A user folder with non-ASCII characters, as a user named so has.
    root_ = pavix::testing::MakeTempDir("detect") / L"J\u00fcrgen \u6771\u4eac";
    std::filesystem::create_directories(root_);
    // Wide, so the non-ASCII name reaches the environment whole.
    _wputenv_s(L"PAVIX_TEST_DATA_ROOT", root_.wstring().c_str());
  }
  void TearDown() override {
    // Done here rather than in the test, so a failed assertion cannot leave a bogus library name
    // to later tests.
    SetSqliteLibraryForTest(L"");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }

  // Builds the profile and then goes through real detection, so the importers get the same entry a
  // caller would. If detection misses it, the test is marked failed but continues with a default
  // entry.
  InstalledBrowser Chrome(bool bookmarks, bool history) {
    MakeChromiumProfile(root_, "Chrome", bookmarks, history);
    for (const InstalledBrowser& browser : DetectInstalledBrowsers()) {
      if (browser.name == "Chrome") return browser;
    }
    ADD_FAILURE() << "Chrome was not detected";
    return {};
  }

  std::filesystem::path root_;
};

TEST_F(BrowserDetectTest, FindsEachLayoutInOrderWithItsFlags) {
  // The root exists but is still empty, so this also shows that nothing from the real user folders
  // leaks in.
  EXPECT_TRUE(DetectInstalledBrowsers().empty());

  // Firefox is listed first on disk but last in the answer; Edge has an empty profile folder.
  std::filesystem::create_directories(root_ / "Roaming" / "Mozilla" / "Firefox");
  pavix::testing::WriteFileForTest(root_ / "Roaming" / "Mozilla" / "Firefox" / "profiles.ini", "[General]\n");
  MakeChromiumProfile(root_, "Edge", false, false);
  MakeChromiumProfile(root_, "Chrome", true, true);
  // A Firefox folder without its profile list elsewhere is not Firefox.
  std::filesystem::create_directories(root_ / "Mozilla" / "Firefox");

  const std::vector<InstalledBrowser> found = DetectInstalledBrowsers();
  // Must stop the test on a mismatch, because the loop indexes expected by position and the later
  // checks use found[2].
  ASSERT_EQ(found.size(), 3u);
  const std::string base = platform::PathToUtf8(root_);
  // Edge has neither file yet counts as importable: that flag follows the browser, not the
  // presence of a history file.
  const struct {
    const char* name;
    std::string dir;
    bool bookmarks, history, importable;
  } expected[] = {
      {"Chrome", base + "\\Google\\Chrome\\User Data\\Default", true, true, true},
      {"Edge", base + "\\Microsoft\\Edge\\User Data\\Default", false, false, true},
      {"Firefox", base + "\\Roaming\\Mozilla\\Firefox", false, false, false},
  };
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(found[i].name, expected[i].name);
    EXPECT_EQ(found[i].profile_dir, expected[i].dir);
    EXPECT_EQ(found[i].has_bookmarks, expected[i].bookmarks);
    EXPECT_EQ(found[i].has_history, expected[i].history);
    EXPECT_EQ(found[i].history_importable, expected[i].importable);
  }

  // Neither reader touches Firefox, nor names that only look like a supported one.
  EXPECT_TRUE(ImportBookmarks(found[2]).empty());
  EXPECT_TRUE(ImportHistory(found[2]).empty());
  // A copy of the Chrome entry whose profile has both files, so only the changed name can explain
  // the empty results.
  InstalledBrowser lower = found[0];
  lower.name = "chrome";
  EXPECT_TRUE(ImportBookmarks(lower).empty());
  EXPECT_TRUE(ImportHistory(lower).empty());
}

TEST_F(BrowserDetectTest, BookmarksAreWalkedFlatInRootOrder) {
  // Starts non-empty to show that a successful import clears the error.
  std::string error = "stale";
  const std::vector<BookmarkEntry> got = ImportBookmarks(Chrome(true, false), &error);
  EXPECT_EQ(error, "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Caf\u00e9 \u2014 Stra\u00dfe \u6771\u4eac", "https://caf\u00e9.example/stra\u00dfe?q=\u6771\u4eac"},
      {"In a folder", "https://folder.example/a"},
      {"", "https://no-name.example/"},
      {"Untyped parent child", "https://untyped.example/"},
      {"Other one", "https://other.example/"},
      {"Mobile", "https://synced.example/"},
  };
  // The sizes must agree before the loop indexes both lists.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].title, expected[i].first) << i;
    EXPECT_EQ(got[i].url, expected[i].second) << i;
  }
}

TEST_F(BrowserDetectTest, UnreadableBookmarkFilesGiveNothingAndSayWhy) {
  // Detected once and reused for all cases, since only the bookmark file changes and not the
  // profile folder.
  const InstalledBrowser chrome = Chrome(true, false);
  const std::filesystem::path file = root_ / "Google" / "Chrome" / "User Data" / "Default" / "Bookmarks";
  // The first case has a root without a type and a bookmark without a name, and still yields one
  // entry. The others are a list at the top, a list in place of the roots object, JSON cut off
  // midway, and an empty file.
  const struct {
    const char* content;
    size_t entries;
    const char* error;
  } cases[] = {
      {"{\"roots\": {\"other\": {\"children\": [{\"type\": \"url\", \"url\": \"https://o.example/\"}]}}}", 1, ""},
      {"[1, 2]", 0, "bookmark file malformed"},
      {"{\"roots\": []}", 0, "bookmark file malformed"},
      {"{\"roots\": {\"bookmark_bar\": ", 0, "bookmark file malformed"},
      {"", 0, "bookmark file malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    pavix::testing::WriteFileForTest(file, c.content);
    std::string error;
    EXPECT_EQ(ImportBookmarks(chrome, &error).size(), c.entries);
    EXPECT_EQ(error, c.error);
  }
  // A missing file fails at opening, not at parsing, and so gets the other message.
  std::filesystem::remove(file);
  std::string error;
  EXPECT_TRUE(ImportBookmarks(chrome, &error).empty());
  EXPECT_EQ(error, "bookmark file unreadable");
}

TEST_F(BrowserDetectTest, HistoryIsTheNewestTenThousandVisibleRows) {
  std::string error = "stale";
  const std::vector<HistoryRow> rows = ImportHistory(Chrome(false, true), &error);
  EXPECT_EQ(error, "");
  // 10001 visible pages: the oldest one falls past the limit; hidden and URL-less rows never come.
  ASSERT_EQ(rows.size(), 10000u);
  // Page 10001 is the newest. With 10000 rows allowed, page 1 is dropped and the last row is page
  // 2.
  EXPECT_EQ(rows.front().url, "https://example.test/page/10001");
  EXPECT_EQ(rows.front().title, "Caf\u00e9 Stra\u00dfe \u6771\u4eac 10001");
  // Each page is one second, or 1000000 units, later than the one before: 13411296000000000 +
  // 10001000000 = 13411306001000000.
  EXPECT_EQ(rows.front().last_visit_time, 13411296000000000LL + 10001LL * 1000000);
  // 10001 % 7 is 5 and 10001 % 3 below is 2; different values show that the two count columns are
  // not swapped.
  EXPECT_EQ(rows.front().visit_count, 10001 % 7);
  EXPECT_EQ(rows.front().typed_count, 10001 % 3);
  EXPECT_EQ(rows.back().url, "https://example.test/page/2");
  EXPECT_EQ(rows.back().title, "");  // NULL in the database
  for (size_t i = 1; i < rows.size(); ++i) {
    // Strictly greater, as the page times are all distinct; this proves the order of the whole
    // list and not just its ends.
    ASSERT_GT(rows[i - 1].last_visit_time, rows[i].last_visit_time) << i;
    ASSERT_FALSE(rows[i].url.empty());
  }
}

TEST_F(BrowserDetectTest, HistoryFailuresGiveNothingAndSayWhy) {
  const InstalledBrowser chrome = Chrome(false, true);
  const std::filesystem::path database = root_ / "Google" / "Chrome" / "User Data" / "Default" / "History";
  std::string error;
  {
    // Held to the end of this block. The message expected below is the one for prepare, since
    // opening a locked database still succeeds.
    testing::DatabaseLock lock(database);
    ASSERT_TRUE(lock.locked());
    EXPECT_TRUE(ImportHistory(chrome, &error).empty());
    EXPECT_EQ(error, "history database could not be read");
  }
  // The lock gone, the same file reads again.
  EXPECT_EQ(ImportHistory(chrome, &error).size(), 10000u);
  EXPECT_EQ(error, "");

  // Loading fails before the database is touched. The name is reset afterwards, or the
  // damaged-file cases would stop at this same error.
  SetSqliteLibraryForTest(L"no-such-sqlite.dll");
  EXPECT_TRUE(ImportHistory(chrome, &error).empty());
  EXPECT_EQ(error, "history reader unavailable");
  SetSqliteLibraryForTest(L"");

  // A damaged file: a valid header followed by garbage.
  std::string damaged = pavix::testing::ReadFileForTest(database).substr(0, 100);
  // SQLite's header is 100 bytes long, so the file still looks like a database until its pages are
  // read.
  damaged += std::string(8192, '\x5a');
  pavix::testing::WriteFileForTest(database, damaged);
  EXPECT_TRUE(ImportHistory(chrome, &error).empty());
  // The wording is left open, because prepare and step report damage with different messages.
  EXPECT_FALSE(error.empty());

  // Without a valid header the file still opens, and the failure comes from prepare.
  pavix::testing::WriteFileForTest(database, "not a database at all, just text that is long enough to look at");
  EXPECT_TRUE(ImportHistory(chrome, &error).empty());
  EXPECT_EQ(error, "history database could not be read");
}

}  // namespace
}  // namespace browser_detect
