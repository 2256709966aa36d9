/*
 * Checks the client's URL rules, data directory, role names, pinned-tab order and tab history by
 * direct calls, with no browser started. Tables of cases drive the larger tests, and SCOPED_TRACE
 * marks the failing row. The expected addresses rest on the system settings, so a changed default
 * there changes the tables too. The rows of the history test share one history and must stay in
 * order. An environment variable or hook changed for a test is put back before it ends.
 */
#include <gtest/gtest.h>

#include "api/browser/storage/prefs.h"
#include "api/browser/storage/system_settings.h"
#include "main/client_private.h"
#include "main/pavix_client.h"
#include "platform/app_paths.h"
#include "platform/platform.h"
#include "platform/win_text.h"

namespace {

TEST(ClientUrlsTest, SidecarUrlsMatchOnlyTheThreePagesAndTheirSubpaths) {
  struct Case {
    const char* url;
    bool sidecar;
  };
  const Case cases[] = {
      {"https://tarno.example/sidecar", true},
      {"https://tarno.example/sidecar?q=1", true},
      {"https://tarno.example/sidecar#top", true},
      {"https://tarno.example/sidecar/thread/7", true},
      {"https://tarno.example/sidecarx", false},
      {"https://tarno.example/side", false},
      {"https://workspace.pavix.example/workspace", true},
      {"https://workspace.pavix.example/workspace/mail?x=/y", true},
      {"https://workspace.pavix.example/workspaces", false},
      {"pavix-extension://workspace/workspace", true},
      {"pavix-extension://workspace/workspace/index.html", true},
      {"pavix-extension://workspace/other", false},
      {"http://tarno.example/sidecar", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(pavix::client::IsSidecarUrl(c.url), c.sidecar);
  }
}

// Sets a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    // The old value is copied at once, since the pointer from _wgetenv may not outlive the next
    // change of the environment. The comma keeps both assignments under the if.
    if (const wchar_t* old = _wgetenv(name)) old_ = old, had_ = true;
    // An empty value makes _wputenv_s remove the variable, so null and L"" both mean unset, here
    // and in the destructor.
    _wputenv_s(name, value ? value : L"");
  }
  ~ScopedEnv() { _wputenv_s(name_, had_ ? old_.c_str() : L""); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

TEST(ClientUrlsTest, UserDataDirIsNeverRelativeToTheCurrentFolder) {
  // Unset for the whole test, so a value inherited from the environment cannot steer the result.
  ScopedEnv root(L"PAVIX_TEST_DATA_ROOT", nullptr);
  {
    ScopedEnv local(L"LOCALAPPDATA", LR"(C:\Users\u\AppData\Local)");
    EXPECT_EQ(PavixClient::UserDataDir("Pavix"), R"(C:\Users\u\AppData\Local\Pavix)");
  }
  // Missing, empty or relative: the shell's folder, as the rest of the program uses.
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L"relative\\dir"}) {
    ScopedEnv local(L"LOCALAPPDATA", value);
    const std::string dir = PavixClient::UserDataDir("Pavix");
    EXPECT_EQ(dir, app_paths::UserDataDir("Pavix"));
    EXPECT_NE(dir.substr(0, 1), ".");
    // Stops the test before dir[1] is read from a string too short to have it.
    ASSERT_GT(dir.size(), 3u);
    EXPECT_EQ(dir[1], ':');
  }
  // And when the shell has none either: no folder at all, so the start can stop with an error.
  ScopedEnv local(L"LOCALAPPDATA", nullptr);
  // The hook stays in place after this statement, so it has to be cleared below. The check in
  // between uses EXPECT, not ASSERT, because an early return would leave the failing hook set for
  // later tests.
  platform::SetLocalAppDataHookForTest([](std::string*) { return false; });
  EXPECT_EQ(PavixClient::UserDataDir("Pavix"), "");
  platform::SetLocalAppDataHookForTest(nullptr);
}

// The match is byte for byte, so the upper-case host fails, as does evilgravlo, whose host differs
// right after the scheme.
TEST(ClientUrlsTest, HomeServiceUrlsArePrefixesOfTheHomePage) {
  EXPECT_EQ(pavix::client::DefaultNewTabUrl(), "https://gravlo.example/");
  EXPECT_TRUE(pavix::client::IsGravloUrl("https://gravlo.example/"));
  EXPECT_TRUE(pavix::client::IsGravloUrl("https://gravlo.example/search?q=1"));
  EXPECT_TRUE(pavix::client::IsGravloUrl("https://www.gravlo.example/"));
  EXPECT_FALSE(pavix::client::IsGravloUrl("https://gravlo.example"));
  EXPECT_FALSE(pavix::client::IsGravloUrl("https://GRAVLO.example/"));
  EXPECT_FALSE(pavix::client::IsGravloUrl("http://gravlo.example/"));
  EXPECT_FALSE(pavix::client::IsGravloUrl("https://evilgravlo.example/"));
}

TEST(ClientUrlsTest, UserAgentIsTheFixedBrowserString) {
  std::string agent = PavixClient::MakeUserAgent();
  // The two literals are joined without a gap: 81 characters, counting the space that ends the
  // first, plus 30.
  EXPECT_EQ(agent.size(), 111u);
  EXPECT_EQ(agent.rfind("Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 0), 0u);
}

TEST(ClientUrlsTest, RoleWordsAndRegistryRoles) {
  EXPECT_STREQ(pavix::client::RoleWord(PavixClient::kUnspecified), "unspecified");
  EXPECT_STREQ(pavix::client::RoleWord(PavixClient::kPopup), "popup");
  EXPECT_STREQ(pavix::client::RoleWord(42), "unknown");
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kMain), pavix::WindowBrowserRole::kMain);
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kSidecar), pavix::WindowBrowserRole::kSidecar);
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kAuxiliary), pavix::WindowBrowserRole::kAuxiliary);
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kUnspecified), pavix::WindowBrowserRole::kPopup);
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kPopup), pavix::WindowBrowserRole::kPopup);
}

TEST(TabUrlRulesTest, CreationRestorableAndTitleFormsOfTabUrls) {
  const std::string home = "https://gravlo.example/";
  struct Case {
    const char* url;
    const char* creation;    // BrowserCreationUrl
    const char* sanitized;   // SanitizeMainTabUrlValue
    const char* restorable;  // RestorableSessionUrl
    const char* title;       // TabTitleForUrl(url, "Page")
  };
  const Case cases[] = {
      {"chrome://newtab", "https://gravlo.example/", "https://gravlo.example/", "chrome://newtab", "New Tab"},
      {"chrome://newtab/", "https://gravlo.example/", "https://gravlo.example/", "chrome://newtab/", "New Tab"},
      {"chrome://newtab/x", "chrome://newtab/x", "chrome://newtab/x", "chrome://newtab/", "Page"},
      {"https://gravlo.example/", "https://gravlo.example/", "https://gravlo.example/", "chrome://newtab/",
       "New Tab"},
      // Only the exact home page URL is the new-tab page.
      {"https://gravlo.example/?q=1", "https://gravlo.example/?q=1", "https://gravlo.example/?q=1",
       "https://gravlo.example/?q=1", "Page"},
      {"https://a.example/", "https://a.example/", "https://a.example/", "https://a.example/", "Page"},
      {"https://workspace.pavix.example/workspace/mail", "https://workspace.pavix.example/workspace/mail",
       "https://gravlo.example/", "https://workspace.pavix.example/workspace/mail", "Page"},
      {"https://workspace.pavix.example", "https://workspace.pavix.example", "https://workspace.pavix.example",
       "https://workspace.pavix.example", "Page"},
      // A data URL cannot be held by a session: it is recorded as the new-tab page.
      {"data:text/html,<p>x</p>", "data:text/html,<p>x</p>", "data:text/html,<p>x</p>", "chrome://newtab/",
       "Page"},
      {"pavix://settings/profiles", "pavix://settings/profiles", "pavix://settings/profiles",
       "pavix://settings/profiles", "Page"},
      {"about:blank", "about:blank", "about:blank", "about:blank", "Page"},
      {"", "", "", "chrome://newtab/", "Page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(pavix::client::BrowserCreationUrl(c.url), c.creation);
    EXPECT_EQ(pavix::client::SanitizeMainTabUrlValue(c.url), c.sanitized);
    EXPECT_EQ(PavixClient::SanitizeMainTabUrl(c.url), c.sanitized);
    EXPECT_EQ(pavix::client::RestorableSessionUrl(c.url), c.restorable);
    EXPECT_EQ(pavix::client::TabTitleForUrl(c.url, "Page"), c.title);
  }
  // The home page round-trips through its session form.
  EXPECT_EQ(pavix::client::BrowserCreationUrl(pavix::client::RestorableSessionUrl(home)), home);
  EXPECT_EQ(pavix::client::TabTitleForUrl("https://a.example/", ""), "New Tab");
  EXPECT_STREQ(PavixClient::DefaultNewTabUrl(), "https://gravlo.example/");
  EXPECT_EQ(PavixClient::GetMainBrowserTitle(nullptr), "");
  EXPECT_EQ(PavixClient::VisibleMainUrl(nullptr), "");
}

TEST(TabPinnedBlockTest, RunCountAndPlacement) {
  const std::map<int, bool> pinned = {{1, true}, {2, true}, {3, false}, {4, true}};
  struct Case {
    std::vector<int> order;
    size_t run;
    size_t count;
  };
  // The run is the pinned tabs at the front, the count those anywhere; they agree while the pinned
  // block is whole. For {1, 2, 4} both are 3.
  const Case cases[] = {
      {{}, 0, 0},
      {{3, 5}, 0, 0},  // 5 has no entry: unpinned
      {{1, 2, 3}, 2, 2},
      {{1, 3, 2}, 1, 2},  // a broken block: the run stops at the first unpinned tab
      {{1, 2, 4}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.order));
    EXPECT_EQ(pavix::client::PinnedRun(c.order, pinned), c.run);
    EXPECT_EQ(pavix::client::PinnedCount(c.order, pinned), c.count);
  }

  // order is the strip before the move, pinned the state after it. The result is as if id were
  // taken out and put back behind the leading pinned tabs of the rest: 12 out of {12, 14, 10, 11}
  // leaves {14, 10, 11}, whose run is 1, so 12 lands at index 1.
  struct Placement {
    std::vector<int> order;
    int id;
    std::map<int, bool> pinned;
    std::vector<int> expected;
  };
  const Placement placements[] = {
      // Pinning the third of five unpinned tabs puts it first, the next one second.
      {{10, 11, 12, 13, 14}, 12, {{12, true}}, {12, 10, 11, 13, 14}},
      {{12, 10, 11, 13, 14}, 14, {{12, true}, {14, true}}, {12, 14, 10, 11, 13}},
      // Unpinning the first of two pinned tabs puts it first among the unpinned.
      {{12, 14, 10, 11}, 12, {{14, true}}, {14, 12, 10, 11}},
      // All pinned: the end.
      {{1, 2, 3}, 1, {{1, true}, {2, true}, {3, true}}, {2, 3, 1}},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.id);
    EXPECT_EQ(pavix::client::OrderWithTabAtPinnedRun(p.order, p.id, p.pinned), p.expected);
  }

  // count is the pinned tabs already in the target window. A pinned tab moved within its window is
  // itself among them, so indices 0 to count - 1 are open to it; one dropped from another window
  // adds a place, so index count is allowed too. An unpinned tab needs an index of at least count
  // in both cases.
  struct Boundary {
    bool pinned;
    int index;
    size_t count;
    bool drop;  // into another window
    bool allowed;
  };
  const Boundary boundaries[] = {
      {true, 1, 2, false, true},   {true, 2, 2, false, false}, {false, 1, 2, false, false},
      {false, 2, 2, false, true},  {true, 2, 2, true, true},   {true, 3, 2, true, false},
      {false, 1, 2, true, false},  {false, 0, 0, true, true},  {true, 0, 0, true, true},
      {true, 0, 0, false, false},
  };
  for (const Boundary& b : boundaries) {
    SCOPED_TRACE(::testing::Message() << b.pinned << " " << b.index << " " << b.count << " " << b.drop);
    EXPECT_EQ(pavix::client::IndexKeepsPinnedBlock(b.pinned, b.index, b.count, b.drop), b.allowed);
  }
}

TEST(TabHistoryTest, NavigationsBackForwardAndTheSixtyFourEntryCap) {
  using Entries = std::vector<std::string>;
  struct Step {
    const char* url;
    const char* title;
    Entries urls;  // the history afterwards
    uint64_t index;
    const char* current_title;
  };
  // A visit to the entry just before or just after the current one counts as a step back or
  // forward: it moves index and keeps the stored title. At index 2 of A, B, C a visit to A is two
  // away, so it is appended. Before an append the entries after index go: D at index 1 leaves A,
  // B, D.
  const Step steps[] = {
      {"A", "a", {"A"}, 0, "a"},
      {"B", "b", {"A", "B"}, 1, "b"},
      {"C", "c", {"A", "B", "C"}, 2, "c"},
      {"B", "b2", {"A", "B", "C"}, 1, "b"},          // back one: nothing else changes
      {"C", "c2", {"A", "B", "C"}, 2, "c"},          // forward one
      {"C", "c3", {"A", "B", "C"}, 2, "c3"},         // a reload: only the title
      {"A", "a2", {"A", "B", "C", "A"}, 3, "a2"},    // two back is a new navigation
      {"C", "c4", {"A", "B", "C", "A"}, 2, "c3"},    // back one again
      {"B", "b3", {"A", "B", "C", "A"}, 1, "b"},
      {"D", "d", {"A", "B", "D"}, 2, "d"},           // from the middle: the forward entries go
  };
  // Both carry over from row to row, so each row's result depends on the rows before it.
  std::vector<pavix::session::HistoryEntry> history;
  uint64_t index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.url << " " << step.title);
    pavix::client::RecordHistoryStep(&history, &index, step.url, step.title);
    Entries urls;
    for (const auto& entry : history) urls.push_back(entry.url);
    EXPECT_EQ(urls, step.urls);
    EXPECT_EQ(index, step.index);
    EXPECT_EQ(history[index].title, step.current_title);
  }

  history.clear();
  index = 0;
  // Distinct addresses make each call an append, not a step back or a reload. The 65th call pushes
  // u1 out of the front, and index stays at 63, the last of 64 entries.
  for (int i = 1; i <= 65; ++i) pavix::client::RecordHistoryStep(&history, &index, "u" + std::to_string(i), "");
  ASSERT_EQ(history.size(), 64u);
  EXPECT_EQ(history.front().url, "u2");
  EXPECT_EQ(index, 63u);
  EXPECT_EQ(history[index].url, "u65");
}

TEST(TabHistoryTest, SessionTitlesDropNulAndAreCutAtACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string in;
    std::string out;
  };
  // The limit is 1024 bytes, not characters. After 1021 x's the euro sign fills bytes 1022 to 1024
  // and stays; after 1022 only two of its three bytes would fit, so the title ends at 1022.
  const Case cases[] = {
      {"plain", "plain"},
      {std::string("a\0b", 3), "ab"},
      {std::string(1024, 'x'), std::string(1024, 'x')},
      {std::string(1025, 'x'), std::string(1024, 'x')},
      // A character that ends at the cut stays; one that the cut splits goes whole.
      {std::string(1021, 'x') + euro + "y", std::string(1021, 'x') + euro},
      {std::string(1022, 'x') + euro, std::string(1022, 'x')},
      {std::string(1023, 'x') + euro, std::string(1023, 'x')},
      // Not cut: a title that itself ends in a broken character is left as it is.
      {"ab\xE2\x82", "ab\xE2\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.size());
    EXPECT_EQ(pavix::client::SessionTitle(c.in), c.out);
  }
}

}  // namespace
