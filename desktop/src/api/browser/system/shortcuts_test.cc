/*
 * Drives the shortcut functions as a page would, by function name and JSON arguments, and checks
 * the JSON answer, the events at the calling page and the later listings. Call sends a request
 * through a fake browser, while Current and BuiltInStates read the two tables back through the
 * same interface. The tables are global to the process, so the fixture clears them before and
 * after each test.
 */
#include "api/browser/system/shortcuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/system/misc_namespaces_testing.h"

namespace pavix {
namespace {

using misc::testing::Events;
using misc::testing::Reply;

constexpr char kUpdated[] = "pavix.shortcuts.onShortcutsUpdated {}";
constexpr char kOk[] = R"({"ok":true})";

// Fixes the exact text of the keys, since both tables match on it byte for byte. The rows include
// a repeated modifier, which is kept, and a code that already contains "|", which gives the same
// key as KeyA with control.
TEST(ShortcutKeyTest, CodeThenSortedModifiers) {
  struct Case {
    const char* code;
    std::vector<std::string> modifiers;
    const char* key;
  };
  const Case cases[] = {
      {"KeyA", {"shift", "control"}, "KeyA|control|shift"},
      {"KeyA", {"control", "control"}, "KeyA|control|control"},
      {"KeyA", {}, "KeyA"},
      {"KeyA", {"alt", "Meta", "control"}, "KeyA|Meta|alt|control"},  // byte order: capitals first
      {"KeyA|control", {}, "KeyA|control"},
      {"", {"shift"}, "|shift"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ShortcutKey(c.code, c.modifiers), c.key);
  }
}

class ShortcutsTest : public ::testing::Test {
 protected:
  // The browser gets a main frame because the tests read the sent events from that page.
  void SetUp() override {
    ResetShortcutsForTest();
    browser_ = new testing::FakeBrowser(3);
    page_ = browser_->AddFrame("main", "pavix://settings/shortcuts");
  }
  void TearDown() override { ResetShortcutsForTest(); }

  Reply Call(const std::string& function, const std::string& args = "[]") {
    return misc::testing::Call("pavix.shortcuts", function, args, browser_);
  }
  std::string Current() { return Call("getCurrentShortcuts").value; }
  // The enabled flags of the four built-ins, in table order.
  std::string BuiltInStates() {
    // Reads the flags from the JSON text: 10 is the length of "enabled": with its quotes and
    // colon, so the comparison starts at the value. The "status":"enabled" member is not matched,
    // as no colon follows the word there.
    const std::string list = Call("getBuiltInShortcuts").value;
    std::string states;
    for (size_t at = list.find("\"enabled\":"); at != std::string::npos; at = list.find("\"enabled\":", at + 1)) {
      states += list.compare(at + 10, 4, "true") == 0 ? "1" : "0";
    }
    return states;
  }

  CefRefPtr<testing::FakeBrowser> browser_;
  CefRefPtr<testing::FakeFrame> page_;
};

// Compares the whole built-in list, which also fixes the table order that BuiltInStates relies on.
TEST_F(ShortcutsTest, TablesStartEmptyAndBuiltInsEnabled) {
  EXPECT_EQ(Current(), "[]");
  EXPECT_EQ(Call("getBuiltInShortcuts").value,
            R"([{"code":"KeyR","commandId":"reload","enabled":true,"modifiers":["control"],"status":"enabled"},)"
            R"({"code":"BracketLeft","commandId":"go_back","enabled":true,"modifiers":["alt"],"status":"enabled"},)"
            R"({"code":"BracketRight","commandId":"go_forward","enabled":true,"modifiers":["alt"],"status":"enabled"},)"
            R"({"code":"KeyI","commandId":"open_sidecar","enabled":true,"modifiers":["control"],"status":"enabled"}])");
  // Reading tells nobody.
  EXPECT_TRUE(Events(page_).empty());
}

TEST_F(ShortcutsTest, SetReplacesByKeyAndListsInKeyOrder) {
  // Both calls make the key "KeyA|control|shift", so the second replaces the first, and the
  // listing shows the second call's modifier order and command.
  EXPECT_EQ(Call("setShortcut", R"(["KeyA", ["shift", "control"], "x"])").value, kOk);
  EXPECT_EQ(Call("setShortcut", R"(["KeyA", ["control", "shift"], "y"])").value, kOk);
  EXPECT_EQ(Current(), R"([{"code":"KeyA","commandId":"y","command_id":"y","keyCode":"KeyA",)"
                       R"("modifiers":["control","shift"],"source":"user_defined"}])");
  // Keys in byte order: "BracketLeft|alt" before "KeyA|control|shift".
  EXPECT_EQ(Call("setShortcut", R"(["BracketLeft", ["alt"], "back"])").value, kOk);
  const std::string listed = Current();
  EXPECT_LT(listed.find("BracketLeft"), listed.find("KeyA")) << listed;
  // Three successful sets, three events: a replacement is announced like a new entry, and the
  // listings in between add none.
  EXPECT_EQ(Events(page_), std::vector<std::string>(3, kUpdated));

  // The key is a plain join: code "KeyR|control" is the key of KeyR with control.
  Call("setShortcut", R"(["KeyR|control", [], "one"])");
  // Lands on the key "KeyR|control" just used, so "two" takes the place of "one".
  Call("setShortcut", R"(["KeyR", ["control"], "two"])");
  const std::string after = Current();
  EXPECT_EQ(after.find("\"one\""), std::string::npos) << after;
  EXPECT_NE(after.find(R"("code":"KeyR","commandId":"two")"), std::string::npos) << after;
  // ... and a user shortcut on a built-in's key leaves the built-in as it was.
  EXPECT_EQ(BuiltInStates(), "1111");
}

TEST_F(ShortcutsTest, ModifiersAreExactStringsOfAList) {
  struct Case {
    const char* args;
    const char* modifiers;  // as listed
  };
  // Elements that are not strings are dropped and the others keep their order. A string or an
  // object in place of the list gives no modifiers at all, and the call still succeeds.
  const Case cases[] = {
      {R"(["KeyB", ["shift", 1, null, {"a": "b"}, "alt", true], "c"])", R"(["shift","alt"])"},
      {R"(["KeyC", "control", "c"])", "[]"},
      {R"(["KeyD", {"0": "control"}, "c"])", "[]"},
      {R"(["KeyE", ["Control", "control"], "c"])", R"(["Control","control"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Each case starts from an empty table, so the text searched for can only come from its own
    // entry.
    ResetShortcutsForTest();
    ASSERT_EQ(Call("setShortcut", c.args).value, kOk);
    const std::string listed = Current();
    EXPECT_NE(listed.find(std::string("\"modifiers\":") + c.modifiers), std::string::npos) << listed;
  }
  // Control and control are different keys.
  ResetShortcutsForTest();
  Call("setShortcut", R"(["KeyA", ["Control"], "x"])");
  Call("setShortcut", R"(["KeyA", ["control"], "y"])");
  // "CONTROL" matches neither entry, so both must survive the clear.
  Call("clearShortcut", R"(["KeyA", ["CONTROL"]])");
  const std::string listed = Current();
  EXPECT_NE(listed.find("\"x\""), std::string::npos) << listed;
  EXPECT_NE(listed.find("\"y\""), std::string::npos) << listed;
}

TEST_F(ShortcutsTest, ClearMatchesAnyModifierOrderAndAlwaysAnswers) {
  Call("setShortcut", R"(["KeyA", ["control", "shift"], "x"])");
  Call("setShortcut", R"(["KeyZ", [], "z"])");
  // Set with control first and cleared with shift first: the sorted key is the same, so only KeyZ
  // remains.
  EXPECT_EQ(Call("clearShortcut", R"(["KeyA", ["shift", "control"]])").value, kOk);
  EXPECT_EQ(Current(), R"([{"code":"KeyZ","commandId":"z","command_id":"z","keyCode":"KeyZ","modifiers":[],)"
                       R"("source":"user_defined"}])");
  // Keys never set, and no arguments at all: the same answer and the same event.
  EXPECT_EQ(Call("clearShortcut", R"(["KeyQ", ["alt"]])").value, kOk);
  EXPECT_EQ(Call("clearShortcut").value, kOk);
  EXPECT_EQ(Call("clearShortcut", R"([null, 5])").value, kOk);
  // Two sets and four clears make six events; the three clears that found nothing are announced as
  // well.
  EXPECT_EQ(Events(page_), std::vector<std::string>(6, kUpdated));
  // KeyZ is still there: a clear without usable arguments must not empty the table.
  EXPECT_NE(Current(), "[]");
}

// A missing, empty or wrongly typed code or command id is refused with the same error, and the
// shortcut set beforehand must come through untouched.
TEST_F(ShortcutsTest, SetNeedsCodeAndCommandAndChangesNothingWithout) {
  Call("setShortcut", R"(["KeyA", [], "x"])");
  // Taken after the first set, so the later comparison shows that the refused calls sent nothing.
  const size_t events = Events(page_).size();
  for (const char* args : {"[]", R"(["KeyA", []])", R"(["KeyA", [], ""])", R"(["", ["alt"], "x"])",
                           R"([5, [], "x"])", R"(["KeyA", [], 7])", R"(["KeyA", [], null])"}) {
    SCOPED_TRACE(args);
    const Reply reply = Call("setShortcut", args);
    // "null" is how the helper shows the null value that comes with an error.
    EXPECT_EQ(reply.value, "null");
    EXPECT_EQ(reply.error, "setShortcut requires code and command_id");
  }
  EXPECT_EQ(Events(page_).size(), events);
  EXPECT_EQ(Current(), R"([{"code":"KeyA","commandId":"x","command_id":"x","keyCode":"KeyA","modifiers":[],)"
                       R"("source":"user_defined"}])");
}

// The steps build on one another, so each row's states are the result of all rows up to it; for
// example "1100" has KeyI switched off on top of the earlier BracketRight.
TEST_F(ShortcutsTest, BuiltInsSwitchByTheirExactKey) {
  struct Step {
    const char* function;
    const char* args;
    const char* states;  // reload, go_back, go_forward, open_sidecar
  };
  const Step steps[] = {
      {"disableBuiltInShortcut", R"(["KeyR", ["control"]])", "0111"},
      {"enableBuiltInShortcut", R"(["KeyR", ["control"]])", "1111"},
      {"disableBuiltInShortcut", R"(["KeyR"])", "1111"},                  // KeyR, not KeyR|control
      {"disableBuiltInShortcut", R"(["KeyR", ["Control"]])", "1111"},     // exact bytes
      {"disableBuiltInShortcut", R"(["KeyI", ["control", "control"]])", "1111"},
      {"disableBuiltInShortcut", R"(["BracketRight", ["alt"]])", "1101"},
      {"disableBuiltInShortcut", R"(["BracketRight", ["alt"]])", "1101"},
      {"disableBuiltInShortcut", R"(["KeyX", ["alt"]])", "1101"},         // kept, shown nowhere
      {"enableBuiltInShortcut", R"(["BracketLeft", ["alt"]])", "1101"},   // never disabled
      {"disableBuiltInShortcut", R"(["KeyI", ["control"]])", "1100"},
      {"enableBuiltInShortcut", R"(["BracketRight", ["alt"]])", "1110"},
      {"disableBuiltInShortcut", "[]", "1110"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.function) + " " + s.args);
    // Calls that match no built-in answer "ok" like the others; only the states tell them apart.
    EXPECT_EQ(Call(s.function, s.args).value, kOk);
    EXPECT_EQ(BuiltInStates(), s.states);
  }
  // One event per step, including those that changed no visible state.
  EXPECT_EQ(Events(page_), std::vector<std::string>(std::size(steps), kUpdated));
  const std::string list = Call("getBuiltInShortcuts").value;
  EXPECT_NE(list.find(R"("code":"KeyI","commandId":"open_sidecar","enabled":false,"modifiers":["control"],)"
                      R"("status":"disabled")"),
            std::string::npos)
      << list;
  // The built-in flags and the user table are apart.
  EXPECT_EQ(Current(), "[]");
}

// A null browser still changes the tables but leaves nobody to notify, and a second browser sees
// the change only when it asks.
TEST_F(ShortcutsTest, EventsGoToTheCallerOnlyAndNoneWithoutABrowser) {
  CefRefPtr<testing::FakeBrowser> other = new testing::FakeBrowser(4);
  CefRefPtr<testing::FakeFrame> other_page = other->AddFrame("main", "pavix://settings/");
  EXPECT_EQ(misc::testing::Call("pavix.shortcuts", "setShortcut", R"(["KeyA", [], "x"])", nullptr).value, kOk);
  EXPECT_EQ(misc::testing::Call("pavix.shortcuts", "disableBuiltInShortcut", R"(["KeyR", ["control"]])", nullptr).value,
            kOk);
  EXPECT_TRUE(Events(page_).empty());
  // The tables are shared by every browser.
  EXPECT_EQ(misc::testing::Call("pavix.shortcuts", "getCurrentShortcuts", "[]", other).value,
            R"([{"code":"KeyA","commandId":"x","command_id":"x","keyCode":"KeyA","modifiers":[],)"
            R"("source":"user_defined"}])");
  // The flag set without a browser shows up for the fixture's browser too: reload is off.
  EXPECT_EQ(BuiltInStates(), "0111");
  Call("clearShortcut", R"(["KeyA"])");
  EXPECT_EQ(Events(page_), std::vector<std::string>{kUpdated});
  // The other browser read the table but made no change, and the clear was announced only to its
  // caller.
  EXPECT_TRUE(Events(other_page).empty());
}

}  // namespace
}  // namespace pavix
