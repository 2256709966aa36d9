/*
 * Checks that sessions survive the trip through their text document and that each broken rule is
 * refused with its exact error text. Most tests start from a known valid state or list of lines,
 * confirm that it is accepted, then change one thing and compare the message, so rewording an
 * error breaks them. Serialize and Parse are checked against each other by value, and
 * ValidateDocument is held to the same accept or refuse answer as Parse. Output arguments are
 * filled beforehand with stale text or a sentinel session, which shows whether a call cleared,
 * replaced or left them alone. Each test builds its own data, so the tests can run in any order.
 */
#include "app/session_document.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/session_format.h"
#include "app/session_samples_testing.h"

namespace {

using namespace pavix::session;
using namespace pavix::session::samples;
using pavix::session::format::HexEncode;

// Ends every line with a line feed, the last one included, because the format requires one after
// the final Z. For example, {"E", "Z"} becomes "E\nZ\n".
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Keeps failure output readable: some inputs here are megabytes long, so a text above 200 bytes is
// shown only as its size.
std::string Describe(const std::string& text) {
  return text.size() <= 200 ? text : std::to_string(text.size()) + " bytes";
}

// A recognisable session with revision 99 that is placed in Parse's output beforehand. If it still
// compares equal after a failed Parse, no field was touched.
SessionState Sentinel() { return Session(99, 1, 1); }

// One window, one tab and one history entry, each of which a session needs at least once, give
// header, G, W, T, H, E and Z. The error string starts as "stale" to show that success clears it.
TEST(SessionDocument, SmallestSessionIsSevenLines) {
  SessionState state = Session(3, 1, 0);
  state.windows[0].tabs.push_back(Tab("about:blank"));
  std::string text;
  std::string error = "stale";
  ASSERT_TRUE(Serialize(state, &text, &error));
  EXPECT_EQ(error, "");
  // Text fields are upper-case hex and "-" stands for an empty string, so the untitled tab has "-"
  // where its title goes. G holds revision, active window index and window count. W holds the
  // profile id, active tab index, tab count and group count. T holds three flags with pinned
  // first, then history index, title, URL and history count.
  EXPECT_EQ(text, Join({"PAVIX_SESSION_V1", "G\t3\t0\t1",
                        "W\t70726F66696C655F64656661756C74\t0\t1\t0",
                        "T\t0\t0\t0\t0\t-\t61626F75743A626C616E6B\t1",
                        "H\t-\t61626F75743A626C616E6B", "E", "Z"}));
  SessionState read;
  ASSERT_TRUE(Parse(text, &read, &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(read, state);
}

// Sets fields to values other than their defaults, including the largest 64-bit revision, so that
// a field dropped by the writer or the reader shows up as an inequality.
TEST(SessionDocument, RoundTripOfEveryRecordKind) {
  SessionState state;
  state.revision = 18446744073709551615ull;
  state.active_window_index = 1;

  WindowState first;
  first.profile_id = "profile_default";
  first.active_tab_index = 2;
  TabState pinned = Tab("https://pinned.example/", "\xF0\x9F\x93\x8C Angeheftet");
  pinned.pinned = true;
  pinned.muted = true;
  first.tabs.push_back(pinned);
  // The selected entry sits in the middle of the history, with one entry behind it and one ahead.
  // The tab URL has to equal the URL of history[1], or validation would refuse the state.
  TabState back_forward;
  back_forward.title = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xD0\xA0\xD1\x83\xD1\x81";
  back_forward.history = {Entry("chrome://newtab/", "Neuer Tab"),
                          Entry("http://a.example/x y", "caf\xC3\xA9"),
                          Entry("file:///C:/Users/\xC3\xBC/doc.html", "")};
  back_forward.current_history_index = 1;
  back_forward.url = "http://a.example/x y";
  back_forward.sidecar_visible = true;
  first.tabs.push_back(back_forward);
  first.tabs.push_back(Tab("pavix://settings/profiles", "Einstellungen"));
  first.tabs.push_back(Tab("about:blank"));
  GroupState group;
  group.title = "\xCE\xB1\xCE\xB2\xCE\xB3";
  group.color = "purple";
  group.collapsed = true;
  // Groups may hold only consecutive, unpinned tabs, and a tab can be in one group at most. Tab 0
  // is pinned, so the groups take tabs 1 and 2, and then tab 3.
  group.tab_indices = {1, 2};
  first.groups.push_back(group);
  GroupState untitled;
  untitled.color = "grey";
  untitled.tab_indices = {3};
  first.groups.push_back(untitled);
  state.windows.push_back(first);

  WindowState second;
  second.profile_id = "profile_12";
  second.tabs.push_back(Tab("chrome://newtab", ""));
  second.tabs.push_back(Tab("pavix://settings", "S"));
  state.windows.push_back(second);

  std::string text;
  std::string error;
  ASSERT_TRUE(Serialize(state, &text, &error)) << error;
  // The titles and one URL contain multi-byte UTF-8, yet the document must stay plain ASCII
  // because text is hex-encoded. Tabs and line feeds can therefore appear only as separators.
  for (const char c : text) {
    ASSERT_TRUE(c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) << "non-ASCII byte in document";
  }
  // An R record holds the collapsed flag, the title, the colour and a comma-separated list of tab
  // indices. The second search covers a group that is not collapsed and has no title.
  EXPECT_NE(text.find("\nR\t1\tCEB1CEB2CEB3\t707572706C65\t1,2\n"), std::string::npos);
  EXPECT_NE(text.find("\nR\t0\t-\t67726579\t3\n"), std::string::npos);
  // Starting from a filled session shows that Parse replaces the old contents and does not append
  // to them.
  SessionState read = Sentinel();
  ASSERT_TRUE(Parse(text, &read, &error)) << error;
  EXPECT_EQ(read, state);
}

// Each limit at its maximum round-trips; one over it is refused by Serialize with its text.
TEST(SessionDocument, LimitsAndOneOverEach) {
  const std::string max_url = "https://example.com/" + std::string(16384 - 20, 'u');
  const std::string max_title = Repeat("\xF0\x9F\x98\x80", 1024);
  const std::string max_group_title = Repeat("\xC3\xA4", 256);
  const std::string max_profile = "profile_" + std::string(56, 'z');

  struct Case {
    const char* name;
    // Builds a valid state that sits exactly on the limit. The function in `over` then pushes that
    // same state one step past it.
    std::function<SessionState()> at_limit;
    std::function<void(SessionState*)> over;
    const char* error;
  };
  // Each step past a limit has to avoid the other limits, since only the first violation is
  // reported. Four windows of 128 tabs reach the session total of 512 with every window full, so
  // the extra tab must come in a fifth window. The session total of 4096 history entries equals 64
  // tabs of 64 entries, which fits in one window.
  const Case cases[] = {
      {"windows", [] { return Session(1, 32, 1); },
       [](SessionState* s) { s->windows.push_back(s->windows[0]); },
       "window count is outside bounds"},
      {"tabs per window", [] { return Session(1, 1, 128); },
       [](SessionState* s) { s->windows[0].tabs.push_back(Tab("about:blank")); },
       "tab count or active tab index is outside bounds"},
      {"tabs in the session", [] { return Session(1, 4, 128); },
       [](SessionState* s) { s->windows.push_back(Window("profile_default", 1)); },
       "total tab count exceeds limit"},
      {"history per tab",
       [] {
         // Entry 0 is the selected one, so the repeated URL has to match the URL of the sample
         // tab.
         SessionState s = Session(1, 1, 1);
         s.windows[0].tabs[0].history.assign(64, Entry("https://example.com/0", "h"));
         return s;
       },
       [](SessionState* s) { s->windows[0].tabs[0].history.push_back(Entry("about:blank")); },
       "history count or index is outside bounds"},
      {"history in the session",
       [] {
         SessionState s = Session(1, 1, 64);
         for (auto& tab : s.windows[0].tabs) tab.history.assign(64, tab.history[0]);
         return s;
       },
       [](SessionState* s) { s->windows.push_back(Window("profile_default", 1)); },
       "total history count exceeds limit"},
      {"groups per window",
       [] {
         SessionState s = Session(1, 1, 64);
         // A tab can belong to only one group, so 64 groups need 64 tabs, one for each.
         for (uint64_t i = 0; i < 64; ++i) s.windows[0].groups.push_back({"", "red", false, {i}});
         return s;
       },
       [](SessionState* s) {
         // The new tab gets index 64 and gives the 65th group a valid member of its own. Without
         // it the group would also have an index out of range, and the case would no longer
         // isolate the count.
         s->windows[0].tabs.push_back(Tab("about:blank"));
         s->windows[0].groups.push_back({"", "red", false, {64}});
       },
       "tab group count exceeds limit"},
      {"tab URL", [&] {
         SessionState s = Session(1, 1, 1);
         s.windows[0].tabs[0] = Tab(max_url);
         return s;
       },
       [](SessionState* s) {
         // The tab URL and its selected history entry grow together to 16385 bytes, so they still
         // match and length is the only thing wrong. The tab is checked first, hence the tab
         // message and not the history one.
         auto& tab = s->windows[0].tabs[0];
         tab.url += "u";
         tab.history[0].url = tab.url;
       },
       "tab URL or title is unsafe"},
      {"history URL", [&] {
         SessionState s = Session(1, 1, 1);
         // The long URL goes into a second entry that is not selected, so it need not match the
         // tab URL and the error comes from the history check.
         s.windows[0].tabs[0].history.push_back(Entry(max_url));
         return s;
       },
       [](SessionState* s) { s->windows[0].tabs[0].history[1].url += "u"; },
       "history URL or title is unsafe"},
      {"tab title", [&] {
         SessionState s = Session(1, 1, 1);
         s.windows[0].tabs[0].title = max_title;
         return s;
       },
       [](SessionState* s) { s->windows[0].tabs[0].title += "x"; },
       "tab URL or title is unsafe"},
      {"history title", [&] {
         SessionState s = Session(1, 1, 1);
         s.windows[0].tabs[0].history[0].title = max_title;
         return s;
       },
       [](SessionState* s) { s->windows[0].tabs[0].history[0].title += "x"; },
       "history URL or title is unsafe"},
      {"group title", [&] {
         SessionState s = Session(1, 1, 1);
         s.windows[0].groups.push_back({max_group_title, "green", false, {0}});
         return s;
       },
       [](SessionState* s) { s->windows[0].groups[0].title += "x"; },
       "tab group metadata is invalid"},
      {"profile id", [&] {
         SessionState s = Session(1, 1, 1);
         s.windows[0].profile_id = max_profile;
         return s;
       },
       [](SessionState* s) { s->windows[0].profile_id += "z"; }, "invalid profile id"},
  };
  // First the state at the limit must make the full round trip. After the extra step, Serialize
  // must fail and empty the stale text, and Validate must give the same message, which shows that
  // the limit is a rule of the session itself and not just of writing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionState state = c.at_limit();
    std::string text;
    std::string error;
    ASSERT_TRUE(Serialize(state, &text, &error)) << error;
    SessionState read;
    ASSERT_TRUE(Parse(text, &read, &error)) << error;
    EXPECT_EQ(read, state);

    c.over(&state);
    text = "stale";
    EXPECT_FALSE(Serialize(state, &text, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(Validate(state, &error));
    EXPECT_EQ(error, c.error);
  }
}

// A valid state whose document has exactly `bytes` bytes (somewhat below 8 MiB up to it), grown
// through its history titles: each title byte is two document bytes.
SessionState StateWithDocumentSize(uint64_t bytes) {
  // The starting document must be smaller than the requested size, with the gap small enough for
  // the titles to fill. Four tabs with 64 entries each and URLs of 15520 bytes, or 31040 hex
  // digits, already give about 8.07 million bytes. The 256 history titles can then add up to 1023
  // bytes each.
  SessionState state = Session(1, 4, 1);
  const std::string url = "https://example.com/" + std::string(15500, 'u');
  for (auto& window : state.windows) {
    window.tabs[0] = Tab(url, "t");
    window.tabs[0].history.assign(64, Entry(url, "t"));
  }
  std::string text;
  EXPECT_TRUE(Serialize(state, &text, nullptr));
  uint64_t size = text.size();
  // Titles can only grow the document by two bytes at a time, so an odd gap needs a single byte
  // from elsewhere. Changing the revision from 1 to 10 adds exactly one digit.
  if ((bytes - size) % 2 != 0) {
    state.revision = 10;
    ++size;
  }
  uint64_t missing = (bytes - size) / 2;
  for (auto& window : state.windows) {
    for (auto& entry : window.tabs[0].history) {
      // Fills each title up to its own 1024-byte limit before moving to the next, so the state
      // stays valid. Once nothing is missing, the remaining entries get zero bytes added.
      const uint64_t add = std::min<uint64_t>(missing, kMaxTitleBytes - entry.title.size());
      entry.title.append(add, 't');
      missing -= add;
    }
  }
  // Fails if the titles had too little room, or if the requested size was below the starting size,
  // in which case the unsigned subtraction wraps to a huge number.
  EXPECT_EQ(missing, 0u);
  return state;
}

TEST(SessionDocument, DocumentSizeLimit) {
  SessionState state = StateWithDocumentSize(kMaxDocumentBytes);
  std::string text;
  std::string error;
  ASSERT_TRUE(Serialize(state, &text, &error)) << error;
  EXPECT_EQ(text.size(), kMaxDocumentBytes);
  SessionState read;
  ASSERT_TRUE(Parse(text, &read, &error)) << error;
  EXPECT_EQ(read, state);

  // One more title byte adds two hex digits, which takes the document two bytes over. The tab
  // title need not equal the history title, so the state itself stays valid: the document size is
  // checked by Serialize, not by Validate.
  state.windows[0].tabs[0].title += "x";
  text = "stale";
  EXPECT_FALSE(Serialize(state, &text, &error));
  EXPECT_EQ(error, "serialized session exceeds size limit");
  EXPECT_EQ(text, "");
  EXPECT_TRUE(Validate(state, &error));

  read = Sentinel();
  // One byte over the limit is refused for its size before the content is looked at. The same
  // filler at exactly the limit gets as far as the header check below, which pins the boundary.
  EXPECT_FALSE(Parse(std::string(kMaxDocumentBytes + 1, 'x'), &read, &error));
  EXPECT_EQ(error, "invalid session document size");
  EXPECT_EQ(read, Sentinel());
  // Exactly the limit passes the size test and fails later.
  EXPECT_FALSE(Parse(std::string(kMaxDocumentBytes, 'x'), &read, &error));
  EXPECT_EQ(error, "session header mismatch");
}

// A null error pointer is allowed on success and on failure, while a null output makes the call
// fail. Parse reports a null output with the same text as a wrong document size.
TEST(SessionDocument, NullArguments) {
  std::string error;
  EXPECT_FALSE(Serialize(Session(1, 1, 1), nullptr, &error));
  EXPECT_EQ(error, "missing serialization destination");
  std::string text;
  ASSERT_TRUE(Serialize(Session(1, 1, 1), &text, nullptr));
  EXPECT_FALSE(Parse(text, nullptr, &error));
  EXPECT_EQ(error, "invalid session document size");
  SessionState read;
  EXPECT_TRUE(Parse(text, &read, nullptr));
  EXPECT_FALSE(Parse("", &read, nullptr));
}

// A valid document of two windows that each case breaks in one place.
std::vector<std::string> BaseLines() {
  const std::string about = HexEncode("about:blank");
  const std::string site = HexEncode("http://a.example/");
  const std::string other = HexEncode("https://b.example/");
  return {
      "PAVIX_SESSION_V1",                                              // 0
      "G\t5\t1\t2",                                                    // 1
      "W\t" + HexEncode("profile_default") + "\t0\t3\t1",              // 2
      "T\t1\t0\t0\t0\t" + HexEncode("p") + "\t" + about + "\t1",       // 3
      "H\t" + HexEncode("p") + "\t" + about,                           // 4
      "T\t0\t1\t1\t1\t" + HexEncode("t") + "\t" + site + "\t2",        // 5
      "H\t-\t" + about,                                                // 6
      "H\t" + HexEncode("t") + "\t" + site,                            // 7
      "T\t0\t0\t0\t0\t-\t" + other + "\t1",                            // 8
      "H\t-\t" + other,                                                // 9
      "R\t1\t" + HexEncode("g") + "\t" + HexEncode("blue") + "\t1,2",  // 10
      "E",                                                             // 11
      "W\t" + HexEncode("profile_7") + "\t0\t1\t0",                    // 12
      "T\t0\t0\t0\t0\t-\t" + about + "\t1",                            // 13
      "H\t-\t" + about,                                                // 14
      "E",                                                             // 15
      "Z",                                                             // 16
  };
}

// The malformed cases only mean something if the lines they start from are valid. The base is also
// spelt just as Serialize writes it, so reading and rewriting gives back the same text.
TEST(SessionDocument, BaseDocumentIsValid) {
  SessionState read;
  std::string error;
  ASSERT_TRUE(Parse(Join(BaseLines()), &read, &error)) << error;
  EXPECT_EQ(read.revision, 5u);
  EXPECT_EQ(read.windows[0].groups[0].tab_indices, (std::vector<uint64_t>{1, 2}));
  std::string text;
  ASSERT_TRUE(Serialize(read, &text, &error));
  EXPECT_EQ(text, Join(BaseLines()));
}

TEST(SessionDocument, MalformedDocuments) {
  using Lines = std::vector<std::string>;
  const auto with_line = [](size_t index, std::string line) {
    Lines lines = BaseLines();
    lines[index] = std::move(line);
    return Join(lines);
  };
  // Cuts the document after `count` complete lines. With 3, only the header, G and W remain, so
  // the reader finds no line where the first tab should be.
  const auto first_lines = [](size_t count) {
    Lines lines = BaseLines();
    lines.resize(count);
    return Join(lines);
  };
  const std::string about = HexEncode("about:blank");
  const std::string base = Join(BaseLines());
  std::string crlf;
  // The carriage return becomes part of the line, so the very first comparison, the header,
  // already fails.
  for (const auto& line : BaseLines()) crlf += line + "\r\n";

  // Texts starting with "malformed" come from reading the fields of a record, others such as
  // "invalid profile id" from the rules of a session. A profile id of 129 bytes is too long for
  // its field and is malformed, while one of 128 bytes is read and then breaks the 64-byte rule. A
  // gap in a group's list is malformed here, although Validate calls the same fault invalid
  // membership.
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "invalid session document size"},
      {"CR LF line ends", crlf, "session header mismatch"},
      {"header in lower case", with_line(0, "pavix_session_v1"), "session header mismatch"},
      {"header without line feed", "PAVIX_SESSION_V1", "session header mismatch"},
      {"header only", "PAVIX_SESSION_V1\n", "missing session metadata"},
      {"metadata without line feed", "PAVIX_SESSION_V1\nG\t1\t0\t1", "missing session metadata"},
      {"no windows", with_line(1, "G\t5\t0\t0"), "malformed session metadata"},
      {"33 windows", with_line(1, "G\t5\t0\t33"), "malformed session metadata"},
      {"metadata letter", with_line(1, "g\t5\t1\t2"), "malformed session metadata"},
      {"metadata extra field", with_line(1, "G\t5\t1\t2\t"), "malformed session metadata"},
      {"metadata missing field", with_line(1, "G\t5\t2"), "malformed session metadata"},
      {"signed revision", with_line(1, "G\t+5\t1\t2"), "malformed session metadata"},
      {"negative revision", with_line(1, "G\t-5\t1\t2"), "malformed session metadata"},
      {"blank before digits", with_line(1, "G\t 5\t1\t2"), "malformed session metadata"},
      {"blank after digits", with_line(1, "G\t5 \t1\t2"), "malformed session metadata"},
      {"revision of 2^64", with_line(1, "G\t18446744073709551616\t1\t2"),
       "malformed session metadata"},
      {"hex revision", with_line(1, "G\t0x5\t1\t2"), "malformed session metadata"},
      {"empty number", with_line(1, "G\t\t1\t2"), "malformed session metadata"},
      {"active window index equal to the count", with_line(1, "G\t5\t2\t2"),
       "active window index is outside bounds"},
      {"second window missing, Z follows", with_line(1, "G\t5\t1\t3"), "malformed window record"},
      {"second window missing, nothing follows",
       [&] {
         Lines lines = BaseLines();
         lines[1] = "G\t5\t0\t2";
         lines.resize(12);
         return Join(lines);
       }(),
       "missing window record"},
      {"window letter", with_line(2, "X\t" + HexEncode("profile_default") + "\t0\t3\t1"),
       "malformed window record"},
      {"129 tabs", with_line(2, "W\t" + HexEncode("profile_default") + "\t0\t129\t1"),
       "malformed window record"},
      {"no tabs", with_line(2, "W\t" + HexEncode("profile_default") + "\t0\t0\t1"),
       "malformed window record"},
      {"65 groups", with_line(2, "W\t" + HexEncode("profile_default") + "\t0\t3\t65"),
       "malformed window record"},
      {"profile id of 129 bytes",
       with_line(2, "W\t" + HexEncode("profile_" + std::string(121, 'a')) + "\t0\t3\t1"),
       "malformed window record"},
      {"profile id of 128 bytes",
       with_line(2, "W\t" + HexEncode("profile_" + std::string(120, 'a')) + "\t0\t3\t1"),
       "invalid profile id"},
      {"profile id with a dot", with_line(2, "W\t" + HexEncode("profile_1.2") + "\t0\t3\t1"),
       "invalid profile id"},
      {"empty profile field", with_line(2, "W\t\t0\t3\t1"), "malformed window record"},
      {"active tab index equal to the count",
       with_line(2, "W\t" + HexEncode("profile_default") + "\t3\t3\t1"),
       "tab count or active tab index is outside bounds"},
      {"tab record missing", first_lines(3), "missing tab record"},
      {"tab record with CR", with_line(3, "T\t1\t0\t0\t0\t70\t" + about + "\t1\r"),
       "missing tab record"},
      {"tab record with a final TAB", with_line(3, "T\t1\t0\t0\t0\t70\t" + about + "\t1\t"),
       "malformed tab record"},
      {"no history", with_line(3, "T\t1\t0\t0\t0\t70\t" + about + "\t0"), "malformed tab record"},
      {"65 history entries", with_line(3, "T\t1\t0\t0\t0\t70\t" + about + "\t65"),
       "malformed tab record"},
      {"flag 2", with_line(3, "T\t2\t0\t0\t0\t70\t" + about + "\t1"), "malformed tab record"},
      {"flag true", with_line(3, "T\t1\ttrue\t0\t0\t70\t" + about + "\t1"),
       "malformed tab record"},
      {"empty flag", with_line(3, "T\t1\t0\t\t0\t70\t" + about + "\t1"), "malformed tab record"},
      {"empty title field", with_line(3, "T\t1\t0\t0\t0\t\t" + about + "\t1"),
       "malformed tab record"},
      {"lower-case hex", with_line(3, "T\t1\t0\t0\t0\t6a\t" + about + "\t1"),
       "malformed tab record"},
      {"odd hex", with_line(3, "T\t1\t0\t0\t0\t706\t" + about + "\t1"), "malformed tab record"},
      {"single digit instead of -", with_line(3, "T\t1\t0\t0\t0\t7\t" + about + "\t1"),
       "malformed tab record"},
      {"NUL in title", with_line(3, "T\t1\t0\t0\t0\t7000\t" + about + "\t1"),
       "malformed tab record"},
      {"broken UTF-8 in title", with_line(3, "T\t1\t0\t0\t0\tC3\t" + about + "\t1"),
       "malformed tab record"},
      {"surrogate in title", with_line(3, "T\t1\t0\t0\t0\tEDA080\t" + about + "\t1"),
       "malformed tab record"},
      {"title of 1025 bytes",
       with_line(3, "T\t1\t0\t0\t0\t" + HexEncode(std::string(1025, 'a')) + "\t" + about + "\t1"),
       "malformed tab record"},
      {"URL of 16385 bytes",
       with_line(3, "T\t1\t0\t0\t0\t70\t" + HexEncode("http://" + std::string(16378, 'a')) +
                        "\t1"),
       "malformed tab record"},
      {"history index equal to the count", with_line(3, "T\t1\t0\t0\t1\t70\t" + about + "\t1"),
       "history count or index is outside bounds"},
      {"tab URL not restorable",
       [&] {
         // The tab and its selected history entry get the same URL, so the mismatch rule is not
         // involved and the scheme alone causes the refusal.
         Lines lines = BaseLines();
         lines[3] = "T\t1\t0\t0\t0\t70\t" + HexEncode("ftp://x/") + "\t1";
         lines[4] = "H\t70\t" + HexEncode("ftp://x/");
         return Join(lines);
       }(),
       "tab URL or title is unsafe"},
      {"history URL not restorable", with_line(6, "H\t-\t" + HexEncode("javascript:alert(1)")),
       "history URL or title is unsafe"},
      {"about:blank with a fragment", with_line(4, "H\t70\t" + HexEncode("about:blank#")),
       "history URL or title is unsafe"},
      {"tab URL with a tab byte",
       [&] {
         // The tab byte is hex-encoded and so does not split the field. The record reads
         // correctly, and it is the URL rule that refuses the control character.
         Lines lines = BaseLines();
         lines[3] = "T\t1\t0\t0\t0\t70\t" + HexEncode("https://a.example/x\ty") + "\t1";
         lines[4] = "H\t70\t" + HexEncode("https://a.example/x\ty");
         return Join(lines);
       }(),
       "tab URL or title is unsafe"},
      {"history URL with DEL", with_line(6, "H\t-\t" + HexEncode("http://a.example/path\x7F")),
       "history URL or title is unsafe"},
      {"selected entry differs",
       with_line(7, "H\t" + HexEncode("t") + "\t" + HexEncode("http://a.example/other")),
       "selected history URL does not match tab URL"},
      {"pinned after unpinned", with_line(8, "T\t1\t0\t0\t0\t-\t" + HexEncode("https://b.example/") + "\t1"),
       "pinned tabs are not a contiguous prefix"},
      {"history record missing", first_lines(6), "missing history record"},
      {"history letter", with_line(6, "T\t-\t" + about), "malformed history record"},
      {"history extra field", with_line(6, "H\t-\t" + about + "\t-"), "malformed history record"},
      {"history title empty field", with_line(6, "H\t\t" + about), "malformed history record"},
      {"group record missing", first_lines(10), "missing tab group record"},
      {"group letter", with_line(10, "G\t1\t67\t" + HexEncode("blue") + "\t1,2"),
       "malformed tab group record"},
      {"group gap", with_line(10, "R\t1\t67\t" + HexEncode("blue") + "\t0,2"),
       "malformed tab group record"},
      {"group descending", with_line(10, "R\t1\t67\t" + HexEncode("blue") + "\t2,1"),
       "malformed tab group record"},
      {"group empty list", with_line(10, "R\t1\t67\t" + HexEncode("blue") + "\t"),
       "malformed tab group record"},
      {"group trailing comma", with_line(10, "R\t1\t67\t" + HexEncode("blue") + "\t1,"),
       "malformed tab group record"},
      {"group index equal to the tab count", with_line(10, "R\t1\t67\t" + HexEncode("blue") + "\t3"),
       "malformed tab group record"},
      {"group blank in list", with_line(10, "R\t1\t67\t" + HexEncode("blue") + "\t1, 2"),
       "malformed tab group record"},
      {"colour of 17 bytes", with_line(10, "R\t1\t67\t" + HexEncode(std::string(17, 'b')) + "\t1"),
       "malformed tab group record"},
      {"title of 257 bytes",
       with_line(10, "R\t1\t" + HexEncode(std::string(257, 'g')) + "\t" + HexEncode("blue") + "\t1"),
       "malformed tab group record"},
      {"colour in other case", with_line(10, "R\t1\t67\t" + HexEncode("Grey") + "\t1,2"),
       "tab group metadata is invalid"},
      {"colour spelt otherwise", with_line(10, "R\t1\t67\t" + HexEncode("gray") + "\t1,2"),
       "tab group metadata is invalid"},
      {"pinned group member", with_line(10, "R\t1\t67\t" + HexEncode("blue") + "\t0,1"),
       "tab group membership is invalid"},
      {"window terminator missing", first_lines(11), "window terminator mismatch"},
      {"window terminator lower case", with_line(11, "e"), "window terminator mismatch"},
      {"window terminator with CR", with_line(11, "E\r"), "window terminator mismatch"},
      {"window terminator with blank", with_line(11, "E "), "window terminator mismatch"},
      {"extra group record", with_line(11, "R\t0\t-\t" + HexEncode("red") + "\t0"),
       "window terminator mismatch"},
      {"session terminator missing", first_lines(16), "session terminator mismatch"},
      {"no line feed after Z", base.substr(0, base.size() - 1), "session terminator mismatch"},
      {"byte after Z", base + "x", "session terminator mismatch"},
      {"line after Z", base + "Z\n", "session terminator mismatch"},
      {"session terminator with CR", with_line(16, "Z\r"), "session terminator mismatch"},
      {"NUL after Z", base + std::string(1, '\0'), "session terminator mismatch"},
  };
  // Besides giving the expected text, a failed Parse must leave the sentinel as it was, even when
  // the error comes only after the last window. ValidateDocument has to refuse the same input.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionState out = Sentinel();
    std::string error = "stale";
    EXPECT_FALSE(Parse(c.text, &out, &error)) << Describe(c.text);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out, Sentinel());
    EXPECT_FALSE(ValidateDocument(c.text, nullptr));
  }
}

// Some spellings that Serialize would not produce are still accepted, such as leading zeros: "007"
// reads as 7. An accepted document is therefore not always byte for byte what writing it back
// would give.
TEST(SessionDocument, LenientReading) {
  auto lines = BaseLines();
  lines[1] = "G\t007\t01\t002";
  // Clearing the pinned flag of tab 0 is what lets the group below include it. The new title "j"
  // differs from the "p" in its history entry, which is allowed because only the URLs have to
  // match.
  lines[3] = "T\t0\t0\t0\t0\t6A\t" + HexEncode("about:blank") + "\t1";
  lines[10] = "R\t0\t-\t" + HexEncode("blue") + "\t0,1,2";
  SessionState out;
  std::string error;
  ASSERT_TRUE(Parse(Join(lines), &out, &error)) << error;
  EXPECT_EQ(out.revision, 7u);
  EXPECT_EQ(out.active_window_index, 1u);
  EXPECT_EQ(out.windows[0].tabs[0].title, "j");
  EXPECT_EQ(out.windows[0].tabs[1].title, "t");
  EXPECT_EQ(out.windows[0].tabs[2].title, "");
  EXPECT_EQ(out.windows[0].groups[0].title, "");
  EXPECT_EQ(out.windows[0].groups[0].tab_indices, (std::vector<uint64_t>{0, 1, 2}));

  // This is the largest value that fits in 64 bits. One more, 18446744073709551616, is refused
  // among the malformed documents and does not wrap to zero.
  lines[1] = "G\t18446744073709551615\t1\t2";
  ASSERT_TRUE(Parse(Join(lines), &out, &error)) << error;
  EXPECT_EQ(out.revision, 18446744073709551615ull);
}

TEST(SessionDocument, ValidationRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(SessionState*)> change;
    const char* error;
  };
  // The numbers relate to the base state below, which has two windows of four tabs and a group of
  // tabs 1 and 2. Index 4 is thus the first invalid tab, and a second group holding tab 2 overlaps
  // the first. Strings with a NUL are built with an explicit length, since a plain literal would
  // stop at the NUL.
  const Case cases[] = {
      {"no windows", [](SessionState* s) { s->windows.clear(); }, "window count is outside bounds"},
      {"active window", [](SessionState* s) { s->active_window_index = 3; },
       "active window index is outside bounds"},
      {"empty profile", [](SessionState* s) { s->windows[1].profile_id = ""; },
       "invalid profile id"},
      {"profile before tabs",
       [](SessionState* s) {
         // Two rules are broken at once to fix the order of checks: the profile id is looked at
         // before the tab count, so its message wins.
         s->windows[0].profile_id = "Profile_1";
         s->windows[0].tabs.clear();
       },
       "invalid profile id"},
      {"no tabs", [](SessionState* s) { s->windows[0].tabs.clear(); },
       "tab count or active tab index is outside bounds"},
      {"active tab", [](SessionState* s) { s->windows[0].active_tab_index = 4; },
       "tab count or active tab index is outside bounds"},
      {"title with NUL", [](SessionState* s) { s->windows[0].tabs[1].title = std::string("a\0b", 3); },
       "tab URL or title is unsafe"},
      {"title not UTF-8", [](SessionState* s) { s->windows[0].tabs[1].title = "\xFF"; },
       "tab URL or title is unsafe"},
      {"pinned after unpinned", [](SessionState* s) { s->windows[0].tabs[3].pinned = true; },
       "pinned tabs are not a contiguous prefix"},
      {"no history", [](SessionState* s) { s->windows[0].tabs[1].history.clear(); },
       "history count or index is outside bounds"},
      {"history index", [](SessionState* s) { s->windows[0].tabs[1].current_history_index = 1; },
       "history count or index is outside bounds"},
      {"history title", [](SessionState* s) { s->windows[0].tabs[1].history[0].title = "\xC3"; },
       "history URL or title is unsafe"},
      {"selected URL", [](SessionState* s) { s->windows[0].tabs[1].url = "about:blank"; },
       "selected history URL does not match tab URL"},
      {"group without members", [](SessionState* s) { s->windows[0].groups[0].tab_indices.clear(); },
       "tab group metadata is invalid"},
      {"colour with NUL",
       [](SessionState* s) { s->windows[0].groups[0].color = std::string("red\0", 4); },
       "tab group metadata is invalid"},
      {"member out of range", [](SessionState* s) { s->windows[0].groups[0].tab_indices = {4}; },
       "tab group membership is invalid"},
      {"pinned member", [](SessionState* s) { s->windows[0].groups[0].tab_indices = {0, 1}; },
       "tab group membership is invalid"},
      {"member in two groups",
       [](SessionState* s) { s->windows[0].groups.push_back({"", "red", false, {2}}); },
       "tab group membership is invalid"},
      {"gap", [](SessionState* s) { s->windows[0].groups[0].tab_indices = {1, 3}; },
       "tab group membership is invalid"},
      {"descending", [](SessionState* s) { s->windows[0].groups[0].tab_indices = {2, 1}; },
       "tab group membership is invalid"},
      {"repeated member", [](SessionState* s) { s->windows[0].groups[0].tab_indices = {1, 1}; },
       "tab group membership is invalid"},
  };
  const auto base = [] {
    // Each case gets a fresh copy, so changes do not pile up. The pinned first tab and the group
    // of tabs 1 and 2 are there for the pinning and membership cases to act on.
    SessionState s = Session(1, 2, 4);
    s.windows[0].tabs[0].pinned = true;
    s.windows[0].groups.push_back({"g", "yellow", false, {1, 2}});
    return s;
  };
  std::string error = "stale";
  ASSERT_TRUE(Validate(base(), &error));
  EXPECT_EQ(error, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionState state = base();
    c.change(&state);
    EXPECT_FALSE(Validate(state, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(Validate(state, nullptr));
  }
  // All pinned, or none, is fine; so is a group of the last tabs.
  SessionState all_pinned = Session(1, 1, 3);
  // The pinned prefix may cover the whole window or be empty, and a group may likewise span every
  // tab as long as none is pinned.
  for (auto& tab : all_pinned.windows[0].tabs) tab.pinned = true;
  EXPECT_TRUE(Validate(all_pinned, &error)) << error;
  SessionState grouped = Session(1, 1, 3);
  grouped.windows[0].groups.push_back({"", "pink", true, {0, 1, 2}});
  EXPECT_TRUE(Validate(grouped, &error)) << error;
}

// The document of `windows` under one G line, written window by window: the session-wide rules
// (active window, totals) are not applied, so it can break them.
std::string DocumentOfWindows(const std::vector<WindowState>& windows, uint64_t active_window) {
  std::string text = "PAVIX_SESSION_V1\nG\t1\t" + std::to_string(active_window) + "\t" +
                     std::to_string(windows.size()) + "\n";
  for (const WindowState& window : windows) {
    // Each window is written as a session of its own, with active window 0, so Serialize accepts
    // it whatever the combined totals are. Every window must still be valid by itself.
    SessionState alone;
    alone.windows.push_back(window);
    std::string part;
    EXPECT_TRUE(Serialize(alone, &part, nullptr));
    // Between the G line and the final "Z\n".
    const size_t start = part.find('\n', part.find("\nG\t") + 1) + 1;
    // Each part begins with the header and "G\t0\t0\t1", so the copy starts at its W record.
    // Leaving off the last two bytes drops "Z\n", and a single terminator is added after all
    // windows.
    text += part.substr(start, part.size() - 2 - start);
  }
  return text + "Z\n";
}

// The check without a session must accept exactly the documents Parse accepts: each byte of a valid
// document replaced or dropped, each line dropped or doubled, and the session-wide limits.
TEST(SessionDocument, ValidateDocumentAcceptsWhatParseAccepts) {
  const auto lines = BaseLines();
  const std::string base = Join(lines);
  std::vector<std::string> documents = {base};
  // Twelve characters that matter to the format: digits, hex letters, the empty marker,
  // separators, line ends, a letter that is not hex and a NUL. The explicit length keeps the NUL
  // in the string.
  const std::string replacements("019AF-\tx,\n\r\0", 12);
  for (size_t i = 0; i < base.size(); ++i) {
    for (char c : replacements) {
      // The unchanged document is already in the list, so replacing a byte with itself would add
      // nothing.
      if (c == base[i]) continue;
      std::string changed = base;
      changed[i] = c;
      documents.push_back(changed);
    }
    documents.push_back(base.substr(0, i) + base.substr(i + 1));
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    auto dropped = lines;
    dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(i));
    documents.push_back(Join(dropped));
    auto doubled = lines;
    doubled.insert(doubled.begin() + static_cast<std::ptrdiff_t>(i), lines[i]);
    documents.push_back(Join(doubled));
  }
  const auto windows = [](int count, int tabs, int history) {
    std::vector<WindowState> out(static_cast<size_t>(count), Window("profile_default", tabs));
    for (auto& window : out) {
      for (auto& tab : window.tabs) tab.history.assign(static_cast<size_t>(history), tab.history[0]);
    }
    return out;
  };
  // Four windows of 128 tabs make exactly 512. Active window 3 is the last valid index and 4 is
  // the first invalid one, so this pair differs only in that rule.
  documents.push_back(DocumentOfWindows(windows(4, 128, 1), 3));
  documents.push_back(DocumentOfWindows(windows(4, 128, 1), 4));
  // A fifth window with a single tab brings the total to 513, although each window on its own is
  // within its limit.
  auto tabs_over = windows(4, 128, 1);
  tabs_over.push_back(Window("profile_default", 1));
  documents.push_back(DocumentOfWindows(tabs_over, 0));
  auto history_over = windows(1, 64, 64);
  history_over.push_back(Window("profile_default", 1));
  documents.push_back(DocumentOfWindows(windows(1, 64, 64), 0));
  documents.push_back(DocumentOfWindows(history_over, 0));

  size_t accepted = 0;
  std::set<std::string> parse_errors;
  for (const std::string& text : documents) {
    SCOPED_TRACE(Describe(text));
    SessionState state;
    std::string parse_error;
    const bool parsed = Parse(text, &state, &parse_error);
    std::string error = "stale";
    // Only the verdict is compared, not the wording of the two errors. ValidateDocument must empty
    // the stale error on success, leave some text on failure, and give the same answer when no
    // error is wanted.
    EXPECT_EQ(ValidateDocument(text, &error), parsed);
    EXPECT_EQ(error.empty(), parsed) << error;
    EXPECT_EQ(ValidateDocument(text, nullptr), parsed);
    // Three inputs are meant to be valid: the base, the one with 512 tabs and the one at the
    // history limit. The check for more than three after the loop therefore needs at least one
    // altered document to be accepted, such as one whose revision digit 5 became 1.
    if (parsed) ++accepted;
    parse_errors.insert(parse_error);
  }
  // The cases reach every rule that needs more than one record to see, and leave some documents
  // valid (lenient spellings).
  EXPECT_GT(accepted, 3u);
  for (const char* rule : {"active window index is outside bounds", "invalid profile id",
                           "tab count or active tab index is outside bounds", "total tab count exceeds limit",
                           "tab URL or title is unsafe", "pinned tabs are not a contiguous prefix",
                           "history count or index is outside bounds", "total history count exceeds limit",
                           "selected history URL does not match tab URL", "tab group metadata is invalid",
                           "tab group membership is invalid"}) {
    // Guards the test itself: if a rule were no longer reached by any generated document,
    // agreement on it would prove nothing. The set keeps each message once, so a count of 1 means
    // that it occurred.
    EXPECT_EQ(parse_errors.count(rule), 1u) << rule;
  }
}

TEST(SessionDocument, RestorableUrls) {
  const struct {
    std::string url;
    bool restorable;
  } cases[] = {
      {"http://", true},
      {"file://", true},
      {"https://", true},
      {"https://example.com/a?b=c#d", true},
      {"http://a.example/with blank", true},
      {"http://a.example/\xC3\xBC", true},
      {"file:///C:/x.html", true},
      {"about:blank", true},
      {"chrome://newtab", true},
      {"chrome://newtab/", true},
      {"pavix://settings", true},
      {"pavix://settings/", true},
      {"pavix://settings/session-recovery", true},
      {"https://" + std::string(16384 - 8, 'a'), true},
      {"https://" + std::string(16385 - 8, 'a'), false},
      {"", false},
      {"http:/", false},
      {"https:/", false},
      {"about:blank/", false},
      {"about:blankx", false},
      {"chrome://newtab/x", false},
      {"chrome://newtabs", false},
      {"pavix://settingsx", false},
      {"pavix://settings#", false},
      {"pavix://settingz/", false},
      {"ftp://example.com/", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"HTTP://example.com/", false},
      {"About:blank", false},
      {"http://a.example/\tx", false},
      {"http://a.example/\x7F", false},
      {"http://a.example/\n", false},
      {std::string("http://a\0", 9), false},
      {"http://a.example/\xC3", false},
      {"view-source:http://a/", false},
      {"file:/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.url));
    EXPECT_EQ(IsRestorableUrl(c.url), c.restorable);
  }
}

}  // namespace
