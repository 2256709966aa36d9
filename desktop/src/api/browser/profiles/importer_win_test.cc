/*
 * Drives the importer end to end against browser profiles built on disk, checking three outputs of
 * each import together: the returned flag and error text, the event sent to the page's frame, and
 * the JSON documents left in the data directory. The fixture supplies a fake browser whose frame
 * records sent messages, plus helpers that read the last event and the stored documents back. Most
 * tests first create a good state, then break the source or the output and check that the earlier
 * document survives. Preferences and the SQLite library override are process-wide, so both are put
 * back around the tests.
 */
#include "api/browser/profiles/importer.h"

#include <gtest/gtest.h>

#include "api/browser/core/browser_core.h"
#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/profiles/profile_testing_win.h"
#include "api/browser/storage/prefs.h"
#include "api/browser/storage/storage.h"
#include "include/cef_command_line.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"
#include "platform/browser_detect_testing_win.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

using browser_detect::testing::MakeChromiumProfile;

// 2025-12-27 08:00:00 UTC in Unix milliseconds; fixture page n was visited n seconds later.
constexpr double kFixtureEpochMs = 1766822400000.0;

class ImporterTest : public profile_testing::ProfileFixture {
 protected:
  void SetUp() override {
    ProfileFixture::SetUp();
    Prefs::Instance().ResetForTest();
    browser_ = new testing::FakeBrowser(7);
    frame_ = browser_->AddFrame("main", "pavix://settings/import");
  }
  // Runs even when an ASSERT leaves a test early, so a library override or a set import_done flag
  // can't leak into the next test.
  void TearDown() override {
    browser_detect::SetSqliteLibraryForTest(L"");
    Prefs::Instance().ResetForTest();
    ProfileFixture::TearDown();
  }

  std::filesystem::path Document(const char* name) const { return DataDir() / name; }
  // Returns null both for text that doesn't parse and for JSON whose root isn't an object. Parsing
  // is strict here, so a document the importer writes with a trailing comma would fail the test.
  CefRefPtr<CefDictionaryValue> ReadDocument(const char* name) const {
    const std::string text = pavix::testing::ReadFileForTest(Document(name));
    CefRefPtr<CefValue> value = CefParseJSON(text, JSON_PARSER_RFC);
    return value && value->GetType() == VTYPE_DICTIONARY ? value->GetDictionary() : nullptr;
  }
  // The payload of the one import event the last call sent.
  CefRefPtr<CefDictionaryValue> LastEvent() {
    // Null means nothing was sent, which callers catch with an ASSERT. Argument 0 of the message
    // is the event name and argument 1 the payload; a wrong name is recorded as a failure but the
    // payload is still returned.
    if (frame_->sent.empty()) return nullptr;
    CefRefPtr<CefListValue> args = frame_->sent.back()->GetArgumentList();
    EXPECT_EQ(frame_->sent.back()->GetName().ToString(), "pavix.api.event");
    EXPECT_EQ(args->GetString(0).ToString(), kImportEndedEvent);
    return args->GetDictionary(1);
  }
  // The default is false, so a flag that was never written reads the same as one that was cleared.
  bool ImportDone() { return Prefs::Instance().GetBool("import_done", false); }
  std::filesystem::path ChromeProfile() const { return root_ / "Google" / "Chrome" / "User Data" / "Default"; }

  CefRefPtr<testing::FakeBrowser> browser_;
  CefRefPtr<testing::FakeFrame> frame_;
};

TEST_F(ImporterTest, ImportsRealChromeBookmarksAndHistory) {
  MakeChromiumProfile(root_, "Chrome", true, true);
  // Starts non-empty to show that a successful import clears the caller's error text instead of
  // leaving it alone.
  std::string error = "stale";
  EXPECT_TRUE(StartImport(browser_, "Chrome", true, true, &error));
  EXPECT_EQ(error, "");

  CefRefPtr<CefDictionaryValue> event = LastEvent();
  ASSERT_TRUE(event);
  EXPECT_EQ(frame_->sent.size(), 1u);
  EXPECT_EQ(event->GetInt("bookmarksImported"), 6);
  // The rows run from page 10001 down to page 2, which is 10000 entries, so the oldest visit is
  // the one left out. The total below is 6 + 10000.
  EXPECT_EQ(event->GetInt("historyImported"), 10000);
  EXPECT_EQ(event->GetInt("imported"), 10006);
  EXPECT_EQ(event->GetString("source").ToString(), "Chrome");
  EXPECT_FALSE(event->HasKey("error"));
  EXPECT_TRUE(ImportDone());

  CefRefPtr<CefDictionaryValue> bookmarks = ReadDocument(kImportedBookmarksFile);
  ASSERT_TRUE(bookmarks);
  EXPECT_EQ(bookmarks->GetString("source").ToString(), "Chrome");
  CefRefPtr<CefListValue> marks = bookmarks->GetList("bookmarks");
  ASSERT_EQ(marks->GetSize(), 6u);
  // Accented, dash and East Asian characters show that titles survive the way from the source file
  // through the written JSON.
  EXPECT_EQ(marks->GetDictionary(0)->GetString("title").ToString(), "Caf\u00e9 \u2014 Stra\u00dfe \u6771\u4eac");

  CefRefPtr<CefDictionaryValue> history = ReadDocument(kImportedHistoryFile);
  ASSERT_TRUE(history);
  CefRefPtr<CefListValue> rows = history->GetList("history");
  ASSERT_EQ(rows->GetSize(), 10000u);
  CefRefPtr<CefDictionaryValue> newest = rows->GetDictionary(0);
  EXPECT_EQ(newest->GetString("url").ToString(), "https://example.test/page/10001");
  EXPECT_EQ(newest->GetString("title").ToString(), "Caf\u00e9 Stra\u00dfe \u6771\u4eac 10001");
  // Page 10001 was visited 10001 seconds after the fixture epoch: 1766822400000 + 10001000 =
  // 1766832401000 ms.
  EXPECT_DOUBLE_EQ(newest->GetDouble("lastVisitTime"), kFixtureEpochMs + 10001 * 1000.0);
  // The same instant in Chromium's own unit, microseconds since 1601: (1766832401 + 11644473600)
  // seconds times 1000000. It is kept as a string because the number is above 2^53, where a JSON
  // double no longer holds every integer.
  EXPECT_EQ(newest->GetString("rawLastVisitTime").ToString(), "13411306001000000");
  // 10001 % 7 is 5 and 10001 % 3 on the next line is 2; two different values would expose swapped
  // columns.
  EXPECT_EQ(newest->GetInt("visitCount"), 10001 % 7);
  EXPECT_EQ(newest->GetInt("typedCount"), 10001 % 3);
  EXPECT_EQ(rows->GetDictionary(9999)->GetString("url").ToString(), "https://example.test/page/2");

  // The omnibox sees the bookmarks.
  const std::vector<browser_detect::BookmarkEntry> offered = GetImportedBookmarks(512);
  ASSERT_EQ(offered.size(), 6u);
  EXPECT_EQ(offered[5].url, "https://synced.example/");
}

// A failed read keeps the earlier document and says why; the other kind still imports.
TEST_F(ImporterTest, FailedHistoryReadsKeepTheEarlierImport) {
  MakeChromiumProfile(root_, "Chrome", true, true);
  // A complete import first, so there is a document to preserve and its exact bytes can be
  // compared after each failure. A null error pointer is allowed.
  ASSERT_TRUE(StartImport(browser_, "Chrome", true, true, nullptr));
  const std::string earlier_history = pavix::testing::ReadFileForTest(Document(kImportedHistoryFile));
  const std::filesystem::path database = ChromeProfile() / "History";
  const std::string good_database = pavix::testing::ReadFileForTest(database);

  // Each case pairs a way to break the history source with its undo, so the cases stay
  // independent. The damaged file keeps the opening text of a SQLite database and fills the rest
  // with 0x7f bytes.
  const struct {
    const char* name;
    std::function<void()> break_source;
    std::function<void()> repair;
    const char* error;
  } cases[] = {
      {"missing library", [] { browser_detect::SetSqliteLibraryForTest(L"no-such-sqlite.dll"); },
       [] { browser_detect::SetSqliteLibraryForTest(L""); }, "history reader unavailable"},
      {"damaged file",
       [&] { pavix::testing::WriteFileForTest(database, "SQLite format 3" + std::string(4096, '\x7f')); },
       [&] { pavix::testing::WriteFileForTest(database, good_database); }, "history database could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The import above set the flag; without clearing it the check at the end of the loop couldn't
    // tell whether this partial import set it again.
    Prefs::Instance().SetBool("import_done", false);
    c.break_source();
    std::string error;
    // Still true, because the bookmarks were read; the failure of the other kind shows only in the
    // error text and the event.
    EXPECT_TRUE(StartImport(browser_, "Chrome", true, true, &error));
    // Repaired before any check, so an ASSERT that leaves the test can't keep the source broken.
    c.repair();
    EXPECT_EQ(error, c.error);
    CefRefPtr<CefDictionaryValue> event = LastEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetString("error").ToString(), c.error);
    EXPECT_EQ(event->GetInt("historyImported"), 0);
    EXPECT_EQ(event->GetInt("bookmarksImported"), 6);
    EXPECT_EQ(pavix::testing::ReadFileForTest(Document(kImportedHistoryFile)), earlier_history);
    EXPECT_FALSE(ImportDone());
  }

  // Held by another process, as while the other browser runs: history alone was asked, so nothing
  // requested could be read.
  {
    // The scope releases the lock before the import below, which must then succeed. Confirming
    // that the lock was obtained makes sure the failure comes from it.
    browser_detect::testing::DatabaseLock lock(database);
    ASSERT_TRUE(lock.locked());
    std::string error;
    EXPECT_FALSE(StartImport(browser_, "Chrome", false, true, &error));
    EXPECT_EQ(error, "history database could not be read");
    EXPECT_EQ(pavix::testing::ReadFileForTest(Document(kImportedHistoryFile)), earlier_history);
  }
  EXPECT_TRUE(StartImport(browser_, "Chrome", false, true, nullptr));
  EXPECT_TRUE(ImportDone());
}

TEST_F(ImporterTest, UnreadableBookmarksKeepTheEarlierImport) {
  MakeChromiumProfile(root_, "Chrome", true, false);
  ASSERT_TRUE(StartImport(browser_, "Chrome", true, false, nullptr));
  const std::string earlier = pavix::testing::ReadFileForTest(Document(kImportedBookmarksFile));
  // JSON cut off in the middle of an object, as a half-written file would be.
  pavix::testing::WriteFileForTest(ChromeProfile() / "Bookmarks", "{\"roots\": {\"bookmark_bar\": ");
  Prefs::Instance().SetBool("import_done", false);
  std::string error;
  // False here, unlike a failed history read next to good bookmarks, because the only requested
  // kind failed.
  EXPECT_FALSE(StartImport(browser_, "Chrome", true, false, &error));
  EXPECT_EQ(error, "bookmark file malformed");
  EXPECT_EQ(pavix::testing::ReadFileForTest(Document(kImportedBookmarksFile)), earlier);
  EXPECT_FALSE(ImportDone());
  // The omnibox reads the stored document and not the source, so it still offers the six earlier
  // entries.
  EXPECT_EQ(GetImportedBookmarks(512).size(), 6u);
}

TEST_F(ImporterTest, WhatIsMissingAtTheSourceIsReported) {
  // Firefox is detected but never read; Edge has bookmarks and no history.
  pavix::testing::WriteFileForTest(root_ / "Roaming" / "Mozilla" / "Firefox" / "profiles.ini", "[General]\n");
  MakeChromiumProfile(root_, "Edge", true, false);
  pavix::testing::WriteFileForTest(Document(kImportedHistoryFile), "{\"source\":\"Chrome\",\"history\":[]}");

  // The result is true when at least one requested kind was read, as for Edge with bookmarks only.
  // Errors of both kinds are joined with "; ". The event carries a source only when something was
  // selected and the name matched a detected browser; "edge" shows that the match is
  // case-sensitive.
  const struct {
    const char* browser;
    bool bookmarks, history;
    bool result;
    const char* error;
    bool event_has_source;
  } cases[] = {
      {"Firefox", true, true, false, "bookmarks unavailable; history unavailable", true},
      {"Edge", true, true, true, "history unavailable", true},
      {"Edge", false, false, false, "nothing selected", false},
      {"", true, false, false, "browser not found", false},
      {"edge", true, false, false, "browser not found", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.browser) + " " + c.error);
    // Emptied so that the count of one and LastEvent() both refer to this call and not to an
    // earlier case.
    frame_->sent.clear();
    std::string error;
    EXPECT_EQ(StartImport(browser_, c.browser, c.bookmarks, c.history, &error), c.result);
    EXPECT_EQ(error, c.error);
    CefRefPtr<CefDictionaryValue> event = LastEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(frame_->sent.size(), 1u);
    EXPECT_EQ(event->GetString("error").ToString(), c.error);
    EXPECT_EQ(event->HasKey("source"), c.event_has_source);
    EXPECT_FALSE(ImportDone());
    // Without an error out-parameter the page still learns what went wrong.
    frame_->sent.clear();
    StartImport(browser_, c.browser, c.bookmarks, c.history, nullptr);
    ASSERT_TRUE(LastEvent());
    EXPECT_EQ(LastEvent()->GetString("error").ToString(), c.error);
  }
  // Edge's bookmarks were written; the history document from before is untouched.
  EXPECT_EQ(ReadDocument(kImportedBookmarksFile)->GetString("source").ToString(), "Edge");
  EXPECT_EQ(pavix::testing::ReadFileForTest(Document(kImportedHistoryFile)), "{\"source\":\"Chrome\",\"history\":[]}");

  CefRefPtr<CefValue> detected = GetDetectedBrowsers();
  ASSERT_TRUE(detected);
  CefRefPtr<CefListValue> list = detected->GetDictionary()->GetList("browsers");
  // A browser without readable data is still listed, with both flags false, and Edge comes first
  // although Firefox's files were created first.
  ASSERT_EQ(list->GetSize(), 2u);
  EXPECT_EQ(list->GetDictionary(0)->GetString("name").ToString(), "Edge");
  EXPECT_TRUE(list->GetDictionary(0)->GetBool("hasBookmarks"));
  EXPECT_FALSE(list->GetDictionary(0)->GetBool("hasHistory"));
  EXPECT_EQ(list->GetDictionary(1)->GetString("name").ToString(), "Firefox");
  EXPECT_FALSE(list->GetDictionary(1)->GetBool("hasBookmarks"));
  EXPECT_FALSE(list->GetDictionary(1)->GetBool("hasHistory"));
}

TEST_F(ImporterTest, AFailedWriteKeepsTheEarlierDocument) {
  MakeChromiumProfile(root_, "Chrome", true, false);
  pavix::testing::WriteFileForTest(Document(kImportedBookmarksFile), "earlier");
  storage::ScopedWriteHookForTest hook([](storage::WriteStepForTest step, const std::filesystem::path&,
                                          const std::filesystem::path&) -> uint32_t {
    // Only the step that puts the new file over the old one fails; returning 0 lets the other
    // steps proceed. The failure thus comes at the last moment at which the earlier document could
    // be lost.
    return step == storage::WriteStepForTest::kReplaceTarget ? ERROR_ACCESS_DENIED : 0;
  });
  std::string error;
  // The source was there: the flag says so, the error says the output failed.
  EXPECT_TRUE(StartImport(browser_, "Chrome", true, false, &error));
  // rfind with position 0 tests for a prefix. The next line requires some detail after it without
  // fixing the wording.
  EXPECT_EQ(error.rfind("bookmark output unavailable: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("bookmark output unavailable: ").size());
  EXPECT_EQ(LastEvent()->GetInt("bookmarksImported"), 0);
  EXPECT_EQ(pavix::testing::ReadFileForTest(Document(kImportedBookmarksFile)), "earlier");
  EXPECT_FALSE(ImportDone());
}

TEST_F(ImporterTest, ImportedBookmarksForTheOmnibox) {
  EXPECT_TRUE(GetImportedBookmarks(512).empty());  // no document
  std::string document = "{\"source\": \"Chrome\", \"bookmarks\": [";
  // 600 entries exceed the limit of 512 used below. Entry 3 has no URL and entry 4 has a number as
  // its title.
  for (int i = 0; i < 600; ++i) {
    if (i) document += ",";
    if (i == 3) {
      document += "{\"title\": \"no url\"}";
    } else if (i == 4) {
      document += "{\"url\": \"https://untitled.example/\", \"title\": 5}";
    } else {
      document += "{\"title\": \"t" + std::to_string(i) + "\", \"url\": \"https://b.example/" + std::to_string(i) + "\"}";
    }
  }
  // The trailing comma shows that this reader is more lenient than ReadDocument().
  document += ",]}";
  pavix::testing::WriteFileForTest(Document(kImportedBookmarksFile), document);

  EXPECT_TRUE(GetImportedBookmarks(0).empty());
  const std::vector<browser_detect::BookmarkEntry> got = GetImportedBookmarks(512);
  // The limit counts entries examined: 0 to 511 are looked at, entry 3 is dropped, and 511 remain,
  // ending with entry 511.
  ASSERT_EQ(got.size(), 511u);  // the entry without a URL leaves no room for a later one
  // Entry 4 moves up to index 3 because entry 3 was dropped. A title that isn't a string becomes
  // empty and doesn't cost the entry.
  EXPECT_EQ(got[3].url, "https://untitled.example/");
  EXPECT_EQ(got[3].title, "");
  EXPECT_EQ(got.back().url, "https://b.example/511");
  EXPECT_EQ(GetImportedBookmarks(2).size(), 2u);

  // A root of the wrong type, a list of the wrong type, a cut-off file and plain text all give an
  // empty result.
  for (const char* broken : {"[]", "{\"bookmarks\": {}}", "{\"bookmarks\": [", "not json"}) {
    SCOPED_TRACE(broken);
    pavix::testing::WriteFileForTest(Document(kImportedBookmarksFile), broken);
    EXPECT_TRUE(GetImportedBookmarks(512).empty());
  }
}

// The command line names a history file: its entry count reaches the first tab 5 s later, unless
// the tab is gone or the browser is closing by then.
TEST_F(ImporterTest, TheCommandLineImportEventReachesTheFirstTabLater) {
  engine::testing::ScopedEngineThreads threads;
  ASSERT_TRUE(threads.ok());
  // Virtual time lets the test step through the five-second delay without waiting for it.
  engine::testing::VirtualClock clock;
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine();
  std::vector<CefString> saved;
  // The global command line is shared by the whole process and each case resets it, so its
  // arguments are saved here and put back at the end.
  command_line->GetArgv(saved);
  const std::filesystem::path list = root_ / "history.json";
  // Three elements of different types and a trailing comma: the count covers elements whatever
  // they hold.
  pavix::testing::WriteFileForTest(list, "[1, {\"a\": 2}, \"three\",]");
  // The browser core knows the tab until it is gone, and says when the application closes.
  struct Core : BrowserCore {
    CefRefPtr<CefBrowser> tab;
    bool closing = false;
    CefRefPtr<CefBrowser> FindBrowserById(int id) override {
      return tab && tab->GetIdentifier() == id ? tab : nullptr;
    }
    bool IsClosing() override { return closing; }
  } core;
  core.tab = browser_.get();
  BrowserCore::Install(&core);
  struct Uninstall {
    // Declared after core and therefore destroyed first, so the installed pointer is withdrawn
    // before core goes away, also when an ASSERT returns early.
    ~Uninstall() { BrowserCore::Install(nullptr); }
  } uninstall;

  const struct {
    const char* name;
    std::string file;  // "" leaves the switch out
    bool closing;
    bool tab_gone;
    int expected;  // -1: nothing is sent
  } cases[] = {
      {"a list of three", platform::PathToUtf8(list), false, false, 3},
      {"a missing file", platform::PathToUtf8(root_ / "missing.json"), false, false, 0},
      {"no switch", "", false, false, -1},
      {"closing meanwhile", platform::PathToUtf8(list), true, false, -1},
      {"tab gone meanwhile", platform::PathToUtf8(list), false, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame_->sent.clear();
    command_line->Reset();
    if (!c.file.empty()) command_line->AppendSwitchWithValue("pavix-import-history", c.file);
    MaybeFireImportEvent(browser_);
    // Changed only after the event was scheduled, so these cases show that closing and the tab's
    // existence are checked at delivery time.
    core.closing = c.closing;
    if (c.tab_gone) core.tab = nullptr;
    // 4999 ms must send nothing and one more millisecond must deliver, which pins the delay at
    // exactly 5000 ms.
    clock.Advance(4999);
    EXPECT_TRUE(frame_->sent.empty());
    clock.Advance(1);
    if (c.expected < 0) {
      EXPECT_TRUE(frame_->sent.empty());
    } else {
      ASSERT_EQ(frame_->sent.size(), 1u);
      EXPECT_EQ(LastEvent()->GetInt("imported"), c.expected);
      // This event carries the count alone, without the source or the separate counts that
      // StartImport() sends. A missing file still gives an event, with a count of 0.
      EXPECT_EQ(LastEvent()->GetSize(), 1u);
    }
    core.closing = false;
    core.tab = browser_.get();
  }
  // All strings are stored before any pointer is taken, since a growing vector could move them and
  // leave earlier c_str() pointers dangling.
  std::vector<std::string> args;
  for (const CefString& arg : saved) args.push_back(arg.ToString());
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  command_line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
}

}  // namespace
}  // namespace pavix
