// chrome.pavixDesktop from page script of a trusted page in the running browser: what the functions
// do shows in the window registry and in the window's tab strip, and refused arguments change
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/browser/desktop/desktop_api.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/prefs.h"
#include "include/cef_parser.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::FrameUrl;
using browser_testing::Windows;

// Drives the page API end to end: a fixture starts a browser run with one settings page, calls
// chrome.pavixDesktop from that page's main frame and compares the JSON that reaches the callback.
// The tests then look at the effect from a second side, the window registry, the preferences or
// the profile manager, so an answer alone is not taken as proof. Opening, closing and loading
// finish after the call has answered, so each test waits for a tab count or a loaded URL before it
// reads the result. The last test runs a table of refused calls against a snapshot of the whole
// state.
constexpr char kCallerUrl[] = "pavix://settings/about";
constexpr char kPageA[] = "https://gravlo.example/a";
constexpr char kPageB[] = "https://gravlo.example/b";
constexpr char kPageZ[] = "https://gravlo.example/z";

// Builds the JSON the callback gets for a failure: Error("unknown main tab") gives
// [{"message":"unknown main tab"}]. The text is inserted without escaping, so it must not contain
// quotes or backslashes.
std::string Error(const std::string& text) { return "[{\"message\":\"" + text + "\"}]"; }

// Each test gets its own browser run with one tab at kCallerUrl, whose id is kept in caller_. Call
// and Answer go through that page, while Direct goes straight to HandleDemo and works without it.
class DesktopApiGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages are registered before the run starts, so a tab opened at any point of a test finds
    // its content and title.
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage(kPageA, "A");
    browser_testing::ServePage(kPageB, "B");
    browser_testing::ServePage(kPageZ, "Zebra Stripes");
    run_.AddSwitch("url", kCallerUrl);
    ASSERT_TRUE(run_.Start());
    // Windows()[0] and its first tab are indexed right below, which is valid only once a tab
    // exists; ASSERT ends the setup here if none appears.
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    caller_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(Loaded(caller_, kCallerUrl));
  }

  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  static bool Loaded(int tab, const std::string& url) {
    // Both conditions are needed: the frame can already show the new URL while the page is still
    // loading, and a tab that is not loading may still show the old one.
    return engine::testing::RunUntil([&] { return FrameUrl(tab) == url && !PavixClient::main_loading_[tab]; });
  }

  // The callback's arguments as JSON: [answer] on success, [{"message": error}] on failure.
  std::string Call(const std::string& function, const std::string& args = "[]") {
    // The browser is looked up again for each call because a profile switch replaces the calling
    // tab; from then on this answers "(no caller)".
    CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(caller_);
    if (!browser) return "(no caller)";
    auto r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavixDesktop." + function, args);
    // Each way a call can go wrong gets its own text in parentheses. None of them is valid JSON,
    // so it can't equal an expected answer, and a failed comparison shows the cause.
    if (!r.found) return "(not found)";
    if (r.threw) return "(threw " + r.exception + ")";
    return r.called_back ? r.callback_arguments : "(no callback)";
  }

  // The successful answer of a call as a dictionary.
  CefRefPtr<CefDictionaryValue> Answer(const std::string& function, const std::string& args = "[]") {
    const std::string text = Call(function, args);
    CefRefPtr<CefValue> value = CefParseJSON(text, JSON_PARSER_RFC);
    // The answer is the first callback argument, so the text must be a list with a dictionary at
    // index 0.
    if (!value || value->GetType() != VTYPE_LIST || value->GetList()->GetType(0) != VTYPE_DICTIONARY) {
      ADD_FAILURE() << function << " " << args << " answered " << text;
      // An empty dictionary instead of null lets the caller go on reading keys, so the failure is
      // reported here and the test does not crash on the next access.
      return CefDictionaryValue::Create();
    }
    return value->GetList()->GetDictionary(0);
  }

  // A call handed to the handler directly, with no calling browser: the answer's JSON or the error.
  static std::string Direct(const std::string& function, const std::string& args) {
    // The lambda writes to this local by reference, so Direct fits only functions that answer
    // before HandleDemo returns. "(no answer)" stays if the callback has not run by then.
    std::string out = "(no answer)";
    CefRefPtr<CefValue> list = CefParseJSON(args, JSON_PARSER_RFC);
    // The null browser passes only for groups without a caller rule, such as profiles; a
    // restricted group would answer with its refusal text. The parsed list is not checked, so args
    // must be a valid JSON array.
    pavix::HandleDemo(nullptr, function, list->GetList(), [&out](CefRefPtr<CefValue> value, const std::string& error) {
      // There is no list around the value here: success reads {"ok":true}, where Call gives
      // [{"ok":true}].
      out = error.empty() ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : error;
    });
    return out;
  }

  std::vector<int> TabIds() {
    std::vector<int> ids;
    CefRefPtr<CefListValue> tabs = Answer("getTabs")->GetList("tabs");
    // The ids keep the order of the answer, which the tests compare with the strip order. A
    // missing "tabs" list gives an empty vector.
    for (size_t i = 0; tabs && i < tabs->GetSize(); ++i) ids.push_back(tabs->GetDictionary(i)->GetInt("browserId"));
    return ids;
  }

  int NewTab(const std::string& args) {
    const int id = Answer("newTab", args)->GetInt("browserId");
    // An answer without browserId, such as an error, reads as 0, so this also catches a refused
    // newTab.
    EXPECT_NE(id, 0);
    return id;
  }

  browser_testing::BrowserRun run_;
  // The id of the tab that makes the calls. It is set once in SetUp and is no longer valid after a
  // profile switch has replaced the window's tabs.
  int caller_ = 0;
};

// Follows one strip through every step. It starts as caller, a, home; pinning makes it home,
// caller, a; the move makes it home, a, caller; and the copy comes and goes between a and caller.
// Each expectation builds on the order left by the step before, so steps can't be reordered on
// their own.
TEST_F(DesktopApiGuiTest, TabsOpenedAndChangedByThePageShowInTheRegistryAndTheStrip) {
  CefRefPtr<CefDictionaryValue> only = Answer("getTabs")->GetList("tabs")->GetDictionary(0);
  // Pins the number of keys in a tab entry, so a key added to or dropped from getTabs has to be
  // changed here too.
  EXPECT_EQ(only->GetSize(), 19u);
  EXPECT_EQ(only->GetInt("browserId"), caller_);
  EXPECT_EQ(only->GetString("url").ToString(), kCallerUrl);
  EXPECT_TRUE(only->GetBool("active"));
  EXPECT_FALSE(only->GetBool("pinned"));
  // A tab outside any group reports id 0 with an empty title and color, so the keys are present
  // either way.
  EXPECT_EQ(only->GetInt("groupId"), 0);
  EXPECT_EQ(only->GetString("groupTitle").ToString(), "");
  EXPECT_EQ(only->GetString("groupColor").ToString(), "");
  EXPECT_EQ(only->GetString("security").ToString(), "internal");

  // newTab opens in the caller's window and becomes its active tab; without a URL it opens home.
  const int a = NewTab(std::string("[\"") + kPageA + "\"]");
  // Opened second, so it is the active one and stands last in the strip.
  const int home = NewTab("[]");
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  ASSERT_TRUE(Loaded(a, kPageA));
  ASSERT_TRUE(Loaded(home, browser_testing::kHomeUrl));
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{caller_, a, home}));
  EXPECT_EQ(Windows()[0].active_main_browser, home);
  EXPECT_EQ(TabIds(), (std::vector<int>{caller_, a, home}));
  CefRefPtr<CefListValue> tabs = Answer("getTabs")->GetList("tabs");
  EXPECT_EQ(tabs->GetDictionary(1)->GetString("title").ToString(), "A");
  EXPECT_FALSE(tabs->GetDictionary(1)->GetBool("active"));
  EXPECT_TRUE(tabs->GetDictionary(2)->GetBool("active"));

  // The workspace origin never becomes a tab; the same host over http does.
  EXPECT_EQ(Call("newTab", R"(["https://workspace.pavix.example/workspace/"])"), Error("workspace_single_surface"));
  EXPECT_EQ(Windows()[0].main_browsers.size(), 3u);

  // Nor does a network share, in any spelling, from newTab or the omnibox: opening one would hand the
  // user's credentials to its host.
  for (const char* share : {R"(file://attacker.example/share/x.html)", R"(FILE:////attacker/share/x.html)",
                            R"(file:\\\\attacker\\share\\x.html)"}) {
    SCOPED_TRACE(share);
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetString(0, share);
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetList(list);
    // The argument is written by the JSON writer and not pasted into a string, because backslashes
    // in the share have to be escaped to reach the handler as they stand in the table.
    const std::string args = CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
    EXPECT_EQ(Call("newTab", args), Error("file URLs that name a host are refused"));
    EXPECT_EQ(Call("submitOmnibox", args), Error("file URLs that name a host are refused"));
  }
  EXPECT_EQ(Windows()[0].main_browsers.size(), 3u);

  // The id may come as a string of digits.
  EXPECT_EQ(Call("activateTab", "[\"" + std::to_string(a) + "\"]"), R"([{"ok":true}])");
  EXPECT_EQ(Windows()[0].active_main_browser, a);

  // Pinning also moves the tab: home goes from the last place to the front, as the order checked
  // below shows, while muting leaves a where it is.
  EXPECT_EQ(Call("setTabPinned", "[" + std::to_string(home) + ", true]"), R"([{"ok":true,"pinned":true}])");
  EXPECT_EQ(Call("setTabMuted", "[" + std::to_string(a) + ", true]"), R"([{"muted":true,"ok":true}])");
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{home, caller_, a}));
  // The list is fetched again because the earlier one is an answer from before the changes; a is
  // now at index 2.
  tabs = Answer("getTabs")->GetList("tabs");
  EXPECT_TRUE(tabs->GetDictionary(0)->GetBool("pinned"));
  EXPECT_TRUE(tabs->GetDictionary(2)->GetBool("muted"));
  CefRefPtr<CefDictionaryValue> strip = Answer("getTabUiState");
  EXPECT_EQ(strip->GetInt("tabCount"), 3);
  EXPECT_EQ(strip->GetInt("pinnedTabCount"), 1);
  EXPECT_EQ(strip->GetInt("mutedTabCount"), 1);
  EXPECT_EQ(strip->GetInt("activeTabId"), a);

  // Moves keep the pinned block first.
  EXPECT_EQ(Call("moveTab", "[" + std::to_string(a) + ", 1]"), R"([{"ok":true,"targetIndex":1}])");
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{home, a, caller_}));
  // Index 0 belongs to the pinned home tab, so the unpinned a may not take it. The order is
  // compared again to show that the refusal moved nothing.
  EXPECT_EQ(Call("moveTab", "[" + std::to_string(a) + ", 0]"),
            Error("unknown main tab, invalid index, or pinned boundary crossed"));
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{home, a, caller_}));

  // A copy opens right after its tab; closing it leaves the strip as it was.
  const int copy = Answer("duplicateTab", "[" + std::to_string(a) + "]")->GetInt("browserId");
  // The id is used in the following calls, and 0 would make their failures misleading, so the test
  // stops here.
  ASSERT_NE(copy, 0);
  ASSERT_TRUE(browser_testing::WaitForTabs(4));
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{home, a, copy, caller_}));
  EXPECT_EQ(Call("closeTab", "[" + std::to_string(copy) + "]"), R"([{"ok":true}])");
  // The strip is compared only once the count is back at three, since the closed tab need not be
  // gone when closeTab answers.
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{home, a, caller_}));
  EXPECT_EQ(Answer("getTabUiState")->GetInt("tabCount"), 3);

  CefRefPtr<CefListValue> windows = Answer("getWindows")->GetList("windows");
  ASSERT_EQ(windows->GetSize(), 1u);
  CefRefPtr<CefDictionaryValue> window = windows->GetDictionary(0);
  // The registry keeps window ids as 64-bit values but the answer carries an int, hence the cast.
  EXPECT_EQ(window->GetInt("windowId"), static_cast<int>(Windows()[0].id));
  EXPECT_TRUE(window->GetBool("active"));
  EXPECT_FALSE(window->GetBool("popup"));
  EXPECT_EQ(window->GetInt("activeBrowserId"), Windows()[0].active_main_browser);
  EXPECT_TRUE(window->GetBool("tabStripVisible"));
  EXPECT_GT(window->GetInt("windowWidth"), 0);
  CefRefPtr<CefListValue> ids = window->GetList("browserIds");
  ASSERT_EQ(ids->GetSize(), 3u);
  EXPECT_EQ(ids->GetInt(0), home);
  EXPECT_EQ(ids->GetInt(2), caller_);
}

// Sets up two windows with one tab each, adds a tab to the first and moves it to the front of the
// second. The first window must end with only the caller and the second with the moved tab ahead
// of its own.
TEST_F(DesktopApiGuiTest, WindowsAreListedAndTabsMoveBetweenThem) {
  // The answer says only that the window is scheduled, so the test waits for the second window and
  // then for its tab before reading either.
  EXPECT_EQ(Call("newWindow", std::string("[\"") + kPageA + "\"]"), R"([{"scheduled":true}])");
  ASSERT_TRUE(engine::testing::RunUntil([] { return Windows().size() == 2; }));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  const uint64_t first = Windows()[0].id, second = Windows()[1].id;
  const int other = Windows()[1].main_browsers[0];
  ASSERT_TRUE(Loaded(other, kPageA));

  CefRefPtr<CefListValue> windows = Answer("getWindows")->GetList("windows");
  ASSERT_EQ(windows->GetSize(), 2u);
  EXPECT_EQ(windows->GetDictionary(0)->GetInt("windowId"), static_cast<int>(first));
  EXPECT_EQ(windows->GetDictionary(1)->GetInt("windowId"), static_cast<int>(second));
  // getTabs lists the active window's tabs only.
  const uint64_t active = pavix::WindowRegistry::Instance().ActiveWindowId();
  // Which of the two windows is active is not assumed; the registry is asked, and the answer has
  // to match its tabs.
  EXPECT_EQ(TabIds(), pavix::WindowRegistry::Instance().MainBrowsers(active));

  // A tab opened by the page goes to the page's own window, then moves to the other one.
  const int moved = NewTab(std::string("[\"") + kPageB + "\"]");
  ASSERT_TRUE(browser_testing::WaitForTabs(3));
  // The tab must land in the caller's window whichever window is active, which is why the first id
  // is expected here.
  EXPECT_EQ(pavix::WindowRegistry::Instance().WindowForBrowser(moved), first);
  EXPECT_EQ(Call("moveTabToWindow", "[" + std::to_string(moved) + ", " + std::to_string(second) + ", 0]"),
            "[{\"ok\":true,\"targetIndex\":0,\"windowId\":" + std::to_string(second) + "}]");
  // Target index 0 puts the moved tab before the one that was there, and the wait covers a move
  // that completes after the answer.
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return pavix::WindowRegistry::Instance().MainBrowsers(second) == std::vector<int>{moved, other}; }));
  EXPECT_EQ(pavix::WindowRegistry::Instance().MainBrowsers(first), std::vector<int>{caller_});
}

// The caller tab stays in the background while the commands act on the tab opened here. Checking
// that the caller's URL is unchanged proves that the active tab, not the calling one, is the
// target.
TEST_F(DesktopApiGuiTest, TheOmniboxAndTheNavigationButtonsActOnTheActiveTab) {
  const int tab = NewTab("[]");
  ASSERT_TRUE(Loaded(tab, browser_testing::kHomeUrl));
  // With only the home page loaded there is nothing to go back to. That is a normal answer with
  // executed false, whereas an unknown command is an error, and "Back" is unknown because the case
  // counts.
  EXPECT_EQ(Call("navigationCommand", R"(["back"])"), R"([{"command":"back","executed":false}])");
  EXPECT_EQ(Call("navigationCommand", R"(["Back"])"), Error("unknown navigation command"));

  EXPECT_EQ(Call("submitOmnibox", std::string("[\"") + kPageA + "\"]"), R"([{"submitted":true}])");
  // The title and the history are read only after this load; it is what makes going back possible,
  // from A to home.
  ASSERT_TRUE(Loaded(tab, kPageA));
  EXPECT_EQ(FrameUrl(caller_), kCallerUrl);
  CefRefPtr<CefDictionaryValue> text = Answer("getOmniboxText");
  EXPECT_EQ(text->GetString("title").ToString(), "A");
  EXPECT_EQ(text->GetString("text").ToString(), kPageA);
  CefRefPtr<CefDictionaryValue> buttons = Answer("getNavigationUiState");
  EXPECT_TRUE(buttons->GetBool("canGoBack"));
  EXPECT_FALSE(buttons->GetBool("isLoading"));
  EXPECT_EQ(buttons->GetString("reloadRole").ToString(), "reload");
  // Pins the number of keys in this answer, as the tab entry's count does above.
  EXPECT_EQ(Answer("getOmniboxUiState")->GetSize(), 7u);

  EXPECT_EQ(Call("navigationCommand", R"(["back"])"), R"([{"command":"back","executed":true}])");
  ASSERT_TRUE(Loaded(tab, browser_testing::kHomeUrl));

  // An unknown action is not an error: the answer just says that nothing was clicked.
  EXPECT_EQ(Call("clickTabUiForTest", "[\"unknown\", " + std::to_string(tab) + "]"), R"([{"clicked":false}])");
  EXPECT_EQ(Call("clickTabUiForTest", "[\"activate\", " + std::to_string(caller_) + "]"), R"([{"clicked":true}])");
  EXPECT_EQ(Windows()[0].active_main_browser, caller_);
}

// The order matters: steps that must keep the calling tab come first, then the switch that
// replaces it, and after that only Direct calls, as there is no calling page left.
TEST_F(DesktopApiGuiTest, ProfilesAndOnboardingFromTheSettingsPages) {
  CefRefPtr<CefDictionaryValue> created = Answer("createProfile", R"(["Work"])");
  const std::string id = created->GetString("id").ToString();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(created->GetString("name").ToString(), "Work");
  // The new profile plus the one the run starts with.
  EXPECT_EQ(Answer("getProfiles")->GetList("profiles")->GetSize(), 2u);

  // The stored name is cleaned: the outer spaces and the control character U+0001 go, and the
  // answer returns the name as kept, "Team".
  EXPECT_EQ(Call("renameProfile", "[\"" + id + "\", \"  Team \\u0001 \"]"), R"([{"name":"Team","ok":true}])");
  // An unknown id is reported as ok false inside a successful answer, not as an error text.
  EXPECT_EQ(Call("renameProfile", R"(["profile_404", "x"])"), R"([{"ok":false}])");

  // A re-creation replaces the window's tabs by one new home tab.
  engine::testing::LogCapture log(cef::logging::LOG_ERROR);
  // A copy of the tab ids before any re-creation. The lambda below reads it by reference, so
  // assigning it again later gives the next check a new starting point.
  std::vector<int> tabs = Windows()[0].main_browsers;
  auto recreated = [&] {
    const std::vector<int> now = Windows()[0].main_browsers;
    // One tab alone is not enough, as the old one could be the last left; its id must also be
    // missing from the earlier list.
    return now.size() == 1 && std::find(tabs.begin(), tabs.end(), now[0]) == tabs.end();
  };
  EXPECT_EQ(Call("switchProfile", R"(["profile_404"])"), R"([{"ok":false}])");
  EXPECT_EQ(Call("deleteProfile", "[\"" + id + "\"]"), R"([{"ok":true}])");
  EXPECT_EQ(pavix::ProfileManager::Instance().GetProfiles().size(), 1u);
  // Neither a refused switch nor the deletion of another profile re-creates anything.
  EXPECT_FALSE(engine::testing::RunUntil(recreated, 300));
  EXPECT_EQ(FrameUrl(caller_), kCallerUrl);

  EXPECT_EQ(Call("completeOnboarding"), R"([{"ok":true}])");
  // The fallback is false, so true can only come from a stored value.
  EXPECT_TRUE(pavix::Prefs::Instance().GetBool("onboarding_completed", false));
  EXPECT_EQ(Call("setOnboardingImportStatus", R"(["skipped"])"), R"([{"ok":true}])");
  EXPECT_EQ(pavix::Prefs::Instance().GetString("onboarding_import_status", "?"), "skipped");
  EXPECT_EQ(Call("setOnboardingImportStatus", "[7]"), R"([{"ok":true}])");
  // The argument 7 is not a string and is stored as an empty status. The "?" fallback tells a
  // stored empty text from a missing key.
  EXPECT_EQ(pavix::Prefs::Instance().GetString("onboarding_import_status", "?"), "");

  CefRefPtr<CefDictionaryValue> import = Answer("startImport", R"(["NoSuchBrowser", 1, 1])");
  // An import that can't start still answers successfully, with started false and the reason in
  // error.
  EXPECT_FALSE(import->GetBool("started"));
  EXPECT_FALSE(import->GetString("error").ToString().empty());
  // Only the type is checked, because which browsers are found depends on the machine running the
  // test.
  EXPECT_EQ(Answer("getDetectedBrowsers")->GetType("browsers"), VTYPE_LIST);

  // Last: the switch replaces the calling page's tab.
  const std::string second = Answer("createProfile", R"([""])")->GetString("id").ToString();
  // The answer still arrives although the switch then replaces the page that asked, so the tab
  // change is awaited separately below.
  EXPECT_EQ(Call("switchProfile", "[\"" + second + "\"]"), R"([{"ok":true}])");
  EXPECT_EQ(pavix::ProfileManager::Instance().GetActiveProfile().id, second);
  EXPECT_TRUE(engine::testing::RunUntil(recreated));
  EXPECT_EQ(log.Count("profiles: browser recreation failed"), 0);

  // Deleting the active profile re-creates too; called as the browser core would, without a page.
  tabs = Windows()[0].main_browsers;
  // The count starts again from zero, so the check below covers only the re-creation caused by the
  // deletion.
  log.Clear();
  EXPECT_EQ(Direct("deleteProfile", "[\"" + second + "\"]"), R"({"ok":true})");
  // Deleting the active profile makes the default profile active.
  EXPECT_EQ(pavix::ProfileManager::Instance().GetActiveProfile().id, pavix::kDefaultProfileId);
  EXPECT_TRUE(engine::testing::RunUntil(recreated));
  EXPECT_EQ(log.Count("profiles: browser recreation failed"), 0);

  // At the manager's limit a creation is refused inside a successful answer.
  while (pavix::ProfileManager::Instance().GetProfiles().size() < pavix::kMaxProfiles) {
    // Each round must add a profile. ASSERT ends the test if one is refused early, as the loop
    // would otherwise never reach the limit.
    ASSERT_NE(Direct("createProfile", R"(["p"])"), R"({"id":"","name":""})");
  }
  EXPECT_EQ(Direct("createProfile", R"(["one more"])"), R"({"id":"","name":""})");
}

// Starts with the strip caller, a, b, c and a group of a and b, then changes the group's members,
// title, color, collapsed state and place, and at last closes it with its tabs. Answers, tab
// entries, strip counts and the registry are compared along the way.
TEST_F(DesktopApiGuiTest, GroupsMadeByThePageAppearInTheStrip) {
  const int a = NewTab(std::string("[\"") + kPageA + "\"]");
  const int b = NewTab(std::string("[\"") + kPageB + "\"]");
  const int c = NewTab("[]");
  ASSERT_TRUE(browser_testing::WaitForTabs(4));
  const uint64_t window = Windows()[0].id;
  // A JSON array of the two ids, used as the first argument of createTabGroup.
  const std::string ids = "[" + std::to_string(a) + ", " + std::to_string(b) + "]";

  const int group = Answer("createTabGroup", "[" + ids + ", \"Work\", \"blue\"]")->GetInt("groupId");
  // Tabs without a group report 0, so a real group id has to be above it.
  ASSERT_GT(group, 0);
  const std::string g = std::to_string(group);
  EXPECT_EQ(Call("getTabGroups"), "[{\"groups\":[{\"browserIds\":[" + std::to_string(a) + "," + std::to_string(b) +
                                      "],\"collapsed\":false,\"color\":\"blue\",\"groupId\":" + g +
                                      ",\"title\":\"Work\",\"windowId\":" + std::to_string(window) + "}]}]");
  CefRefPtr<CefDictionaryValue> strip = Answer("getTabUiState");
  EXPECT_EQ(strip->GetInt("groupCount"), 1);
  EXPECT_EQ(strip->GetInt("groupedTabCount"), 2);
  // Index 1 is a, as the caller's tab stands at index 0.
  CefRefPtr<CefDictionaryValue> tab_a = Answer("getTabs")->GetList("tabs")->GetDictionary(1);
  EXPECT_EQ(tab_a->GetInt("groupId"), group);
  EXPECT_EQ(tab_a->GetString("groupTitle").ToString(), "Work");
  EXPECT_EQ(tab_a->GetString("groupColor").ToString(), "blue");

  // Tabs already grouped, named twice or pinned do not form a group.
  const std::string refused = Error("tabs are unknown, pinned, foreign, duplicate, or grouped");
  EXPECT_EQ(Call("createTabGroup", "[[" + std::to_string(a) + "], \"x\", \"red\"]"), refused);
  // c is ungrouped and unpinned, so the repeated id is the only thing that can cause this refusal.
  EXPECT_EQ(Call("createTabGroup", "[[" + std::to_string(c) + ", " + std::to_string(c) + "], \"x\", \"red\"]"),
            refused);
  // Pinning the caller gives the next call a tab that is refused for being pinned, and later sets
  // the boundary that the group's move has to respect.
  EXPECT_EQ(Call("setTabPinned", "[" + std::to_string(caller_) + ", true]"), R"([{"ok":true,"pinned":true}])");
  EXPECT_EQ(Call("createTabGroup", "[[" + std::to_string(caller_) + "], \"x\", \"red\"]"), refused);
  // Still one group: none of the three refused calls left a second one behind.
  EXPECT_EQ(Answer("getTabUiState")->GetInt("groupCount"), 1);

  EXPECT_EQ(Call("addTabToGroup", "[" + g + ", " + std::to_string(c) + "]"), R"([{"ok":true}])");
  EXPECT_EQ(Call("removeTabFromGroup", "[" + std::to_string(a) + "]"), R"([{"ok":true}])");
  // Adding c to a, b and then removing a leaves b, c in strip order.
  EXPECT_EQ(pavix::WindowRegistry::Instance().TabGroup(group)->members, (std::vector<int>{b, c}));
  EXPECT_EQ(Call("setTabGroupTitle", "[" + g + ", \"Home\"]"), R"([{"ok":true}])");
  // Magenta is not an accepted color, and the call answers with the same text as for an unknown
  // group.
  EXPECT_EQ(Call("setTabGroupColor", "[" + g + ", \"magenta\"]"), Error("unknown group or invalid group value"));
  EXPECT_EQ(Call("setTabGroupColor", "[" + g + ", \"red\"]"), R"([{"ok":true}])");
  EXPECT_EQ(Call("setTabGroupCollapsed", "[" + g + ", true]"), R"([{"collapsed":true,"ok":true}])");
  CefRefPtr<CefDictionaryValue> listed = Answer("getTabGroups")->GetList("groups")->GetDictionary(0);
  EXPECT_EQ(listed->GetString("title").ToString(), "Home");
  EXPECT_EQ(listed->GetString("color").ToString(), "red");
  EXPECT_TRUE(listed->GetBool("collapsed"));
  EXPECT_EQ(Answer("getTabUiState")->GetInt("collapsedGroupCount"), 1);

  // The group moves as a block behind the pinned tab.
  EXPECT_EQ(Call("moveTabGroup", "[" + g + ", 1]"), R"([{"ok":true,"targetIndex":1}])");
  // Index 1 is the first place behind the pinned caller. The members b and c keep their order, and
  // the ungrouped a ends up after them.
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{caller_, b, c, a}));

  EXPECT_EQ(Call("closeTabGroup", "[" + g + "]"), R"([{"ok":true}])");
  // Closing the group closes its tabs too: of four tabs, b and c go, and the group itself
  // disappears from the list and the strip count.
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  EXPECT_EQ(Windows()[0].main_browsers, (std::vector<int>{caller_, a}));
  EXPECT_EQ(Call("getTabGroups"), R"([{"groups":[]}])");
  EXPECT_EQ(Answer("getTabUiState")->GetInt("groupCount"), 0);
}

// Accepting takes the typed text and an index, not a row from the earlier answer, so the index
// refers to the list the same text gives at that moment.
TEST_F(DesktopApiGuiTest, SuggestionsAreBuiltAgainWhenOneIsAccepted) {
  const int zebra = NewTab(std::string("[\"") + kPageZ + "\"]");
  const int home = NewTab("[]");
  // Suggestions match on the title, so the page must have loaded before "Zebra" can find its tab.
  ASSERT_TRUE(Loaded(zebra, kPageZ));
  ASSERT_TRUE(Loaded(home, browser_testing::kHomeUrl));

  CefRefPtr<CefDictionaryValue> listed = Answer("getOmniboxSuggestions", R"(["Zebra"])");
  EXPECT_EQ(listed->GetString("input").ToString(), "Zebra");
  CefRefPtr<CefListValue> rows = listed->GetList("suggestions");
  // Row 1 is read next, and the list must be long enough for that.
  ASSERT_GE(rows->GetSize(), 2u);
  EXPECT_EQ(listed->GetInt("count"), static_cast<int>(rows->GetSize()));
  CefRefPtr<CefDictionaryValue> row = rows->GetDictionary(1);
  EXPECT_EQ(row->GetSize(), 8u);
  EXPECT_EQ(row->GetString("kind").ToString(), "open-tab");
  EXPECT_EQ(row->GetString("action").ToString(), "activate-tab");
  EXPECT_EQ(row->GetString("primaryText").ToString(), "Zebra Stripes");
  EXPECT_EQ(row->GetInt("browserId"), zebra);
  EXPECT_GT(row->GetInt("relevance"), 0);

  // The open-tab row switches to its tab; nothing loads.
  EXPECT_EQ(Call("acceptOmniboxSuggestion", R"(["Zebra", 1])"), R"([{"accepted":true,"index":1}])");
  // Before this, home was the active tab. Accepting makes zebra active, and home keeps its URL.
  EXPECT_EQ(Windows()[0].active_main_browser, zebra);
  EXPECT_EQ(FrameUrl(home), browser_testing::kHomeUrl);
  // The number of rows is the first index past the last row, the smallest one that must be
  // refused.
  EXPECT_EQ(Call("acceptOmniboxSuggestion", "[\"Zebra\", " + std::to_string(rows->GetSize()) + "]"),
            Error("suggestion index is out of range"));

  // Without an index the first row is taken: typed text loads in the current tab.
  EXPECT_EQ(Call("activateTab", "[" + std::to_string(home) + "]"), R"([{"ok":true}])");
  // Row 0 stands for the typed text itself, so kPageB loads in home, which was activated just
  // before; the other two tabs keep their pages.
  EXPECT_EQ(Call("acceptOmniboxSuggestion", std::string("[\"") + kPageB + "\"]"), R"([{"accepted":true,"index":0}])");
  ASSERT_TRUE(Loaded(home, kPageB));
  EXPECT_EQ(FrameUrl(zebra), kPageZ);
  EXPECT_EQ(FrameUrl(caller_), kCallerUrl);
}

// Each refused call answers its own text and leaves tabs, windows, groups and profiles as they were.
TEST_F(DesktopApiGuiTest, RefusedArgumentsChangeNothing) {
  // The extra tab gives the cases a valid id. With it, a refusal comes from the other argument and
  // not from an unknown tab.
  const int other = NewTab(std::string("[\"") + kPageA + "\"]");
  ASSERT_TRUE(Loaded(other, kPageA));
  const std::string t = std::to_string(other);
  // Joins the answers for tabs, windows, groups and profiles into one text, so a change in any of
  // them makes the comparison fail.
  auto state = [&] { return Call("getTabs") + Call("getWindows") + Call("getTabGroups") + Call("getProfiles"); };
  // Taken after the page has loaded, since a title or URL still changing would make later
  // snapshots differ without any fault of the tested call.
  const std::string before = state();

  struct Case {
    std::string function;
    std::string args;
    std::string answer;
  };
  const std::string move_error = "moveTabToWindow requires integer browserId, positive targetWindowId, and targetIndex";
  const std::string create_error = "createTabGroup requires browserId array, title, and color";
  // Types are checked before values, and the texts differ: moveTab with index 0.5 or "0" asks for
  // integers, while index 7 is well typed but out of range with two tabs, so it gets the other
  // text. activateTab takes digits in a string, but moveTab refuses the same id as a string. The
  // profile functions at the end refuse with ok false in a successful answer.
  const Case cases[] = {
      {"newTab", R"(["https://workspace.pavix.example/"])", Error("workspace_single_surface")},
      {"activateTab", "[]", Error("unknown main tab")},
      {"activateTab", "[\"abc\"]", Error("unknown main tab")},
      {"activateTab", "[1.5]", Error("unknown main tab")},
      {"closeTab", "[999999]", Error("unknown main tab")},
      {"closeTab", "[true]", Error("unknown main tab")},
      {"setTabPinned", "[" + t + ", 1]", Error("setTabPinned requires a boolean pinned argument")},
      {"setTabPinned", "[" + t + "]", Error("setTabPinned requires a boolean pinned argument")},
      {"setTabPinned", "[999999, true]", Error("unknown main tab or pinned state was not persisted")},
      {"setTabMuted", "[" + t + ", \"true\"]", Error("setTabMuted requires a boolean muted argument")},
      {"setTabMuted", "[999999, true]", Error("unknown main tab")},
      {"duplicateTab", "[]", Error("unknown main tab or duplicate creation failed")},
      {"moveTab", "[" + t + ", 0.5]", Error("moveTab requires integer browserId and targetIndex")},
      {"moveTab", "[" + t + ", \"0\"]", Error("moveTab requires integer browserId and targetIndex")},
      {"moveTab", "[\"" + t + "\", 0]", Error("moveTab requires integer browserId and targetIndex")},
      {"moveTab", "[" + t + "]", Error("moveTab requires integer browserId and targetIndex")},
      {"moveTab", "[" + t + ", 7]", Error("unknown main tab, invalid index, or pinned boundary crossed")},
      {"moveTabToWindow", "[" + t + ", 0, 0]", Error(move_error)},
      {"moveTabToWindow", "[" + t + ", -1, 0]", Error(move_error)},
      {"moveTabToWindow", "[" + t + ", 1]", Error(move_error)},
      {"moveTabToWindow", "[" + t + ", 1.5, 0]", Error(move_error)},
      {"moveTabToWindow", "[" + t + ", 999, 0]",
       Error("tab/window is unknown, profile differs, destination is unsafe, or insertion crosses the pinned "
             "boundary")},
      {"createTabGroup", R"([[], "t", "blue"])", Error(create_error)},
      {"createTabGroup", "[[" + t + ", \"1\"], \"t\", \"blue\"]", Error(create_error)},
      {"createTabGroup", "[[" + t + "], \"t\"]", Error(create_error)},
      {"createTabGroup", "[" + t + ", \"t\", \"blue\"]", Error(create_error)},
      {"addTabToGroup", "[0, " + t + "]", Error("unknown group/tab or unsafe group membership")},
      {"addTabToGroup", "[\"1\", " + t + "]", Error("unknown group/tab or unsafe group membership")},
      {"removeTabFromGroup", "[\"" + t + "\"]", Error("tab is unknown or not grouped")},
      {"removeTabFromGroup", "[" + t + "]", Error("tab is unknown or not grouped")},
      {"setTabGroupTitle", "[1]", Error("group id and string value are required")},
      {"setTabGroupTitle", "[0, \"x\"]", Error("group id and string value are required")},
      {"setTabGroupColor", "[1, 3]", Error("group id and string value are required")},
      {"setTabGroupColor", "[12345, \"blue\"]", Error("unknown group or invalid group value")},
      {"setTabGroupCollapsed", "[1, 1]", Error("unknown group or collapsed is not boolean")},
      {"setTabGroupCollapsed", "[1]", Error("unknown group or collapsed is not boolean")},
      {"moveTabGroup", "[1, 0.5]", Error("unknown group or invalid target index")},
      {"closeTabGroup", "[0]", Error("unknown group or close could not be scheduled")},
      {"closeTabGroup", "[-3]", Error("unknown group or close could not be scheduled")},
      {"navigationCommand", "[]", Error("unknown navigation command")},
      {"navigationCommand", R"(["reload"])", Error("unknown navigation command")},
      {"acceptOmniboxSuggestion", R"(["gravlo", -1])", Error("suggestion index is out of range")},
      {"acceptOmniboxSuggestion", R"(["gravlo", 10000])", Error("suggestion index is out of range")},
      {"submitOmnibox", R"([""])", Error("submitOmnibox requires a url argument")},
      {"submitOmnibox", "[5]", Error("submitOmnibox requires a url argument")},
      {"submitOmnibox", "[]", Error("submitOmnibox requires a url argument")},
      {"switchProfile", R"(["../profile_default"])", R"([{"ok":false}])"},
      {"deleteProfile", "[]", R"([{"ok":false}])"},
      {"renameProfile", R"([null, "x"])", R"([{"ok":false}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function + " " + c.args);
    EXPECT_EQ(Call(c.function, c.args), c.answer);
    // Lets work that a call may have scheduled run first, so a delayed change shows up in this
    // case's snapshot and not in a later one's.
    engine::testing::RunUntilIdle();
    EXPECT_EQ(state(), before);
  }
}

}  // namespace
