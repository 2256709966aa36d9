// The pure rules of a saved tab and of a saved session: title trimming, history selection, and
// the cut of a session over the document's limits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/session_document.h"
#include "app/session_samples_testing.h"
#include "main/client_private.h"

namespace {

namespace s = pavix::session;
using s::HistoryEntry;
using s::samples::Entry;

// SessionTitle is checked through a table of input and expected bytes, because its limit counts
// bytes and not characters: a euro sign takes three of the 1024. The rows on both sides of the
// limit matter most, since a cut may leave a title shorter than 1024 bytes, such as 1023, but
// never with half a character at its end.
TEST(ClientSessionTest, SessionTitleDropsNulAndCutsOnlyWhenTooLong) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The NUL row builds its input with an explicit length of 4. Built from the literal alone, the
  // string would stop at the first NUL and hold just "a", so the removal would go untested.
  const std::vector<Case> cases = {
      {"plain", "Title", "Title"},
      {"NUL bytes removed", std::string("a\0b\0", 4), "ab"},
      {"exactly 1024 bytes kept", std::string(1024, 'x'), std::string(1024, 'x')},
      {"ascii cut to 1024", std::string(2000, 'x'), std::string(1024, 'x')},
      // 1023 ASCII bytes then a euro sign: the cut falls inside it, so it goes.
      {"partial character removed", std::string(1023, 'x') + euro + "tail", std::string(1023, 'x')},
      // 1021 ASCII then a euro sign ending exactly at 1024: a whole character, kept.
      {"whole character at the cut kept", std::string(1021, 'x') + euro + "tail", std::string(1021, 'x') + euro},
      // Not cut at all: an invalid ending of a short title is not touched.
      {"short title not trimmed", "abc\xE2\x82", "abc\xE2\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pavix::client::SessionTitle(c.in), c.out);
  }
  // 1506 bytes go in and the cut falls among the letters, far from the euro signs, so no byte is
  // trimmed beyond the limit and the result is exactly 1024 long.
  EXPECT_EQ(pavix::client::SessionTitle(std::string(1500, 'a') + euro + euro).size(), 1024u);
}

// Each row gives SelectSessionHistory a recorded list and index and checks the three fields it
// fills: history, selected index and title. The tab's own URL outranks the recorded index, so in
// every row the selected entry ends up carrying that URL.
TEST(ClientSessionTest, HistorySelectionTable) {
  const std::string a = "https://a.example/";
  const std::string b = "https://b.example/";
  const std::string c = "https://c.example/";
  std::vector<HistoryEntry> sixty_four;
  for (int i = 0; i < 64; ++i) sixty_four.push_back(Entry("https://h.example/" + std::to_string(i), "h"));
  // Appending to a full list must push out the front entry: entries 1 to 63 stay, the tab's URL
  // becomes the 64th, and the selected index is therefore 63.
  std::vector<HistoryEntry> expected_cut(sixty_four.begin() + 1, sixty_four.end());
  expected_cut.push_back(Entry(c, "Working"));

  struct Case {
    const char* name;
    std::string url;
    // No value here is passed on as a null pointer, meaning that nothing was recorded for the tab.
    std::optional<std::vector<HistoryEntry>> recorded;
    std::optional<uint64_t> index;
    std::vector<HistoryEntry> history;
    uint64_t selected;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"no history: one entry", a, std::nullopt, std::nullopt, {Entry(a, "Working")}, 0, "Working"},
      {"index taken", b, std::vector{Entry(a, "A"), Entry(b, "B"), Entry(c, "C")}, 1,
       {Entry(a, "A"), Entry(b, "B"), Entry(c, "C")}, 1, "B"},
      {"no index: last entry", c, std::vector{Entry(a, "A"), Entry(c, "C")}, std::nullopt,
       {Entry(a, "A"), Entry(c, "C")}, 1, "C"},
      {"index beyond the end selects the last", c, std::vector{Entry(a, "A"), Entry(c, "C")}, 9,
       {Entry(a, "A"), Entry(c, "C")}, 1, "C"},
      {"selected entry of another URL: first with the tab URL", a,
       std::vector{Entry(a, "A1"), Entry(b, "B"), Entry(a, "A2")}, 1,
       {Entry(a, "A1"), Entry(b, "B"), Entry(a, "A2")}, 0, "A1"},
      {"tab URL in no entry is appended", c, std::vector{Entry(a, "A"), Entry(b, "B")}, 1,
       {Entry(a, "A"), Entry(b, "B"), Entry(c, "Working")}, 2, "Working"},
      {"64 entries without the tab URL drop the oldest", c, sixty_four, 63, expected_cut, 63, "Working"},
      {"unrestorable entries are left out", "chrome://newtab/",
       std::vector{Entry("data:text/html,x", "D"), Entry(a, "A")}, 1,
       {Entry(a, "A"), Entry("chrome://newtab/", "Working")}, 1, "Working"},
      {"empty selected title takes the working title", a, std::vector{Entry(a, "")}, 0, {Entry(a, "")}, 0,
       "Working"},
      {"history titles are trimmed", a, std::vector{Entry(a, std::string("A\0", 2))}, 0, {Entry(a, "A")}, 0, "A"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    s::TabState tab;
    tab.url = k.url;
    // This is the title the tab has before selection. It survives when the selected entry has an
    // empty title or had to be made from the tab's URL; otherwise the entry's title replaces it.
    tab.title = "Working";
    pavix::client::SelectSessionHistory(k.recorded ? &*k.recorded : nullptr, k.index, &tab);
    EXPECT_EQ(tab.history, k.history);
    EXPECT_EQ(tab.current_history_index, k.selected);
    EXPECT_EQ(tab.title, k.title);
  }
}

// The selected index must be below the number of entries, as it is used unchecked to read the URL.
// Copying that URL into the tab keeps the rule tested below, that a tab's URL equals that of its
// selected entry.
s::TabState TabWithHistory(int entries, uint64_t selected) {
  s::TabState tab;
  for (int i = 0; i < entries; ++i) tab.history.push_back(Entry("https://h.example/" + std::to_string(i), "h"));
  tab.current_history_index = selected;
  tab.url = tab.history[selected].url;
  return tab;
}

// Each row is a session with the name of the limit that FitSessionToLimits should report, or an
// empty string when nothing had to go. The cut session must then pass Validate, so indexes and
// group members have to be adjusted along with the lists.
TEST(ClientSessionTest, StateOverTheLimitsIsCutToAValidSession) {
  struct Case {
    const char* name;
    s::SessionState state;
    std::string cut;
  };
  std::vector<Case> cases;
  {
    s::SessionState state = s::samples::Session(1, 2, 3);
    cases.push_back({"within the limits nothing changes", state, ""});
  }
  {
    s::SessionState state = s::samples::Session(1, 40, 1);
    // The last window is the active one, so a cut that merely kept the leading windows would lose
    // it and fail the check.
    state.active_window_index = 39;
    cases.push_back({"40 windows", state, "windows"});
  }
  {
    s::SessionState state = s::samples::Session(1, 1, 150);
    // The active tab sits far behind the kept range and must survive while others around it go.
    // The second group, on tabs 130 and 131, is there to lose a member.
    state.windows[0].active_tab_index = 140;
    state.windows[0].groups.push_back({"kept", "blue", false, {1, 2}});
    state.windows[0].groups.push_back({"cut", "red", true, {130, 131}});
    cases.push_back({"150 tabs in a window", state, "tabs"});
  }
  {
    s::SessionState state = s::samples::Session(1, 5, 120);
    cases.push_back({"600 tabs in the session", state, "tabs"});
  }
  {
    s::SessionState state = s::samples::Session(1, 1, 70);
    // Each group owns a different tab, 0 to 64 out of 70, so the number of groups is the only
    // thing wrong with this session.
    for (int i = 0; i < 65; ++i) state.windows[0].groups.push_back({"g", "grey", false, {uint64_t(i)}});
    cases.push_back({"65 groups", state, "groups"});
  }
  {
    s::SessionState state = s::samples::Session(1, 1, 1);
    state.windows[0].tabs[0] = TabWithHistory(80, 70);
    cases.push_back({"80 history entries in a tab", state, "history"});
  }
  {
    s::SessionState state = s::samples::Session(1, 4, 100);
    for (s::WindowState& window : state.windows) {
      // No tab exceeds 64 entries, so only the sum is too large: each window has 50 tabs of 64 and
      // 50 of 3, which is 3350, and four windows make 13400.
      for (size_t t = 0; t < window.tabs.size(); ++t) window.tabs[t] = TabWithHistory(t % 2 ? 64 : 3, t % 2 ? 5 : 2);
    }
    cases.push_back({"history over the session total", state, "history"});
  }
  // The reference is not const because the cut happens in place. The checks after the loop read
  // the cut states by position, as cases[2] and cases[5], so inserting or reordering rows means
  // changing those numbers too.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const s::SessionState before = c.state;
    // URLs are noted before the cut because positions shift when windows and tabs are dropped; the
    // URL is what still identifies the active tab afterwards.
    std::vector<std::string> active_urls;
    for (const s::WindowState& window : before.windows) {
      active_urls.push_back(window.tabs[window.active_tab_index].url);
    }
    EXPECT_EQ(pavix::client::FitSessionToLimits(&c.state), c.cut);
    std::string error;
    EXPECT_TRUE(s::Validate(c.state, &error)) << error;
    if (c.cut.empty()) {
      EXPECT_EQ(c.state, before);
    }
    // The active window and every kept window's active tab and selected entry survive the cut.
    const s::WindowState& active = c.state.windows[c.state.active_window_index];
    EXPECT_EQ(active.tabs[active.active_tab_index].url, active_urls[before.active_window_index]);
    for (const s::WindowState& window : c.state.windows) {
      for (const s::TabState& tab : window.tabs) EXPECT_EQ(tab.history[tab.current_history_index].url, tab.url);
    }
  }
  // The group that lost a member is gone; the other stays.
  s::SessionState state = cases[2].state;
  // These two are ASSERTs because the next line reads groups[0], which must not run on an empty
  // list.
  ASSERT_EQ(state.windows[0].tabs.size(), s::kMaxTabsPerWindow);
  ASSERT_EQ(state.windows[0].groups.size(), 1u);
  EXPECT_EQ(state.windows[0].groups[0].title, "kept");
  // 80 entries with the 71st selected: the 64 up to it are kept.
  const s::TabState& long_tab = cases[5].state.windows[0].tabs[0];
  EXPECT_EQ(long_tab.history.size(), 64u);
  EXPECT_EQ(long_tab.current_history_index, 63u);
  // The selected entry 70 becomes index 63, so the first kept entry is 70 - 63 = 7 and entries 71
  // to 79 are dropped as well.
  EXPECT_EQ(long_tab.history.front().url, "https://h.example/7");
}

}  // namespace
