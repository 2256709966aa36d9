/*
 * Drives the small pavix.* namespaces through Call, which takes a namespace, a function name and
 * arguments as JSON text, and compares the reply's JSON and error with fixed texts. Two pieces of
 * process-wide state need care: the global command line, which ScopedFeatureSwitches swaps and
 * restores, and the theme, which the theme test resets before and after itself. SyncStatus is
 * called directly with file contents, so its cases need no sync file on disk. Expected objects
 * have their keys in alphabetical order, as CefWriteJSON puts them out.
 */
#include "api/browser/system/misc_namespaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/system/misc_namespaces_testing.h"
#include "api/browser/system/system_namespaces.h"
#include "include/cef_command_line.h"
#include "include/cef_parser.h"

namespace pavix {
namespace {

using misc::testing::Call;
using misc::testing::Events;
using misc::testing::Reply;

// The global command line with the given feature switches (nullptr: absent) for one scope.
class ScopedFeatureSwitches {
 public:
  // Saves the present arguments, then installs a command line made of the program name and the
  // given switches alone, so switches the test program was started with cannot change a result.
  ScopedFeatureSwitches(const char* enable, const char* disable) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
    line->GetArgv(saved_);
    // The first argument is the program name, not a switch; the fallback fills that place when
    // nothing was saved.
    std::vector<std::string> args = {saved_.empty() ? std::string("pavix.exe") : saved_[0].ToString()};
    if (enable) args.push_back(std::string("--enable-features=") + enable);
    if (disable) args.push_back(std::string("--disable-features=") + disable);
    Init(args);
  }
  // Puts the saved arguments back, so the next case or test starts from the command line this one
  // found.
  ~ScopedFeatureSwitches() {
    std::vector<std::string> args;
    for (const CefString& arg : saved_) args.push_back(arg.ToString());
    Init(args);
  }

 private:
  static void Init(const std::vector<std::string>& args) {
    // argv holds pointers into args, whose strings must stay unchanged until InitFromArgv returns.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    CefCommandLine::GetGlobalCommandLine()->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  }
  std::vector<CefString> saved_;
};

// Each row runs isFeatureEnabled under its own switches and covers one step of the rule. With no
// switch the table decides; pavix-voice-assistant, off there, is turned on by the enable switch;
// pavix-dxt in both switches ends off, as disable is applied last.
TEST(MiscFeatures, EnabledFromTheTableThenEnableThenDisableSwitch) {
  struct Case {
    const char* enable;  // nullptr: no switch
    const char* disable;
    const char* args;
    const char* name;  // the flag name the reply echoes
    bool enabled;
  };
  // Names match with case, so PAVIX-DXT finds no row and stays off, whereas my-flag, also in no
  // row, is on once the enable switch names it.
  const Case cases[] = {
      {nullptr, nullptr, R"(["pavix-sidecar"])", "pavix-sidecar", true},
      {nullptr, nullptr, R"(["pavix-agent-tabs"])", "pavix-agent-tabs", true},
      {nullptr, nullptr, R"(["pavix-dxt"])", "pavix-dxt", true},
      {nullptr, nullptr, R"(["pavix-voice-assistant"])", "pavix-voice-assistant", false},
      {nullptr, nullptr, R"(["pavix-inline-assistant"])", "pavix-inline-assistant", false},
      {"pavix-voice-assistant,other", nullptr, R"(["pavix-voice-assistant"])", "pavix-voice-assistant", true},
      {"pavix-dxt", "pavix-dxt", R"(["pavix-dxt"])", "pavix-dxt", false},
      // A plain substring search: a longer name holds the shorter one.
      {nullptr, "pavix-dxt-extra", R"(["pavix-dxt"])", "pavix-dxt", false},
      {"x,pavix-inline-assistant-v2", nullptr, R"(["pavix-inline-assistant"])", "pavix-inline-assistant", true},
      {nullptr, nullptr, R"(["my-flag"])", "my-flag", false},
      {"my-flag", nullptr, R"(["my-flag"])", "my-flag", true},
      {nullptr, nullptr, R"(["PAVIX-DXT"])", "PAVIX-DXT", false},
      // The empty name is in every text, and is off whatever the switches say.
      {"pavix-dxt", nullptr, "[]", "", false},
      {"pavix-dxt", nullptr, "[42]", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " enable=" + (c.enable ? c.enable : "-") +
                 " disable=" + (c.disable ? c.disable : "-"));
    ScopedFeatureSwitches switches(c.enable, c.disable);
    const Reply reply = Call("pavix.features", "isFeatureEnabled", c.args);
    EXPECT_EQ(reply.error, "");
    // The name goes into the expected JSON as it stands, so a new row needs a name without
    // characters that JSON escapes.
    EXPECT_EQ(reply.value, std::string(R"({"enabled":)") + (c.enabled ? "true" : "false") + R"(,"flagName":")" +
                               c.name + R"("})");
  }
}

TEST(MiscFeatures, FlagValuesAndTheRegisteredFlags) {
  // These switches contradict the table: by them my-flag is on and pavix-dxt off, yet getFlagValue
  // has to give null and "enabled".
  ScopedFeatureSwitches switches("my-flag", "pavix-dxt");
  struct Case {
    const char* args;
    const char* value;
  };
  // A flag missing from the table gives a null value, not an error; a nested list is no string, so
  // there the name reads as "".
  const Case cases[] = {
      // The switches are not consulted.
      {R"(["pavix-dxt"])", R"({"flagName":"pavix-dxt","value":"enabled"})"},
      {R"(["pavix-voice-assistant"])", R"({"flagName":"pavix-voice-assistant","value":"disabled"})"},
      {R"(["my-flag"])", R"({"flagName":"my-flag","value":null})"},
      {"[]", R"({"flagName":"","value":null})"},
      {R"([["pavix-dxt"]])", R"({"flagName":"","value":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply reply = Call("pavix.features", "getFlagValue", c.args);
    EXPECT_EQ(reply.error, "");
    EXPECT_EQ(reply.value, c.value);
  }
  EXPECT_EQ(Call("pavix.features", "getRegisteredBrowserFlags", "[1, 2]").value,
            R"([{"defaultValue":"enabled","flagName":"pavix-agent-tabs"},)"
            R"({"defaultValue":"enabled","flagName":"pavix-dxt"},)"
            R"({"defaultValue":"disabled","flagName":"pavix-inline-assistant"},)"
            R"({"defaultValue":"enabled","flagName":"pavix-sidecar"},)"
            R"({"defaultValue":"disabled","flagName":"pavix-voice-assistant"}])");
}

TEST(MiscNamespaces, AnswersOfTheStatelessFunctions) {
  struct Case {
    const char* ns;
    const char* function;
    const char* args;
    const char* value;
  };
  // For setQuickActions the tab id and the count are judged apart: "5" is a string and 1.5 a
  // fraction, so tabId is 0, and {"a": 1} is no list, so count is 0. The lowest 32-bit value still
  // passes as an exact integer.
  const Case cases[] = {
      {"pavix.analytics", "recordEvent", R"(["page_view", "detail"])", R"({"reason":"analytics_disabled","recorded":false})"},
      {"pavix.analytics", "recordEvent", "[]", R"({"reason":"analytics_disabled","recorded":false})"},
      {"pavix.analytics", "recordEvent", R"([{}, 7])", R"({"reason":"analytics_disabled","recorded":false})"},
      {"pavix.analytics", "useNativeAnalytics", R"([true])", R"({"enabled":false})"},
      {"pavix.actions", "setQuickActions", R"([5, [{"id": 1}, "b", null]])", R"({"count":3,"ok":true,"tabId":5})"},
      {"pavix.actions", "setQuickActions", R"(["5", {"a": 1}])", R"({"count":0,"ok":true,"tabId":0})"},
      {"pavix.actions", "setQuickActions", R"([-2147483648, []])", R"({"count":0,"ok":true,"tabId":-2147483648})"},
      {"pavix.actions", "setQuickActions", R"([1.5])", R"({"count":0,"ok":true,"tabId":0})"},
      {"pavix.actions", "setQuickActions", "[]", R"({"count":0,"ok":true,"tabId":0})"},
      {"pavix.themes", "getCurrentThemeSetting", "[]", R"({"setting":"system"})"},
      {"pavix.themes", "getCurrentColorTheme", "[]", R"({"color":"#1E1E2E"})"},
      {"pavix.themes", "getCurrentColorThemeName", "[]", R"({"name":"Demo Dark"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ns) + "." + c.function + " " + c.args);
    const Reply reply = Call(c.ns, c.function, c.args);
    // Exactly one answer per call; a second callback would fail here even with the right text.
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.error, "");
    EXPECT_EQ(reply.value, c.value);
  }
}

// The error ends with the unknown name as it was read, so a wrong letter case shows in the
// message: GO_BACK and Reload are refused. A command that is no string reads as "" and leaves the
// end of the message empty.
TEST(MiscNamespaces, FailuresNameTheFunctionOrCommand) {
  struct Case {
    const char* ns;
    const char* function;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"pavix.features", "getFlag", "[]", "unknown pavix.features function: getFlag"},
      {"pavix.features", "IsFeatureEnabled", "[]", "unknown pavix.features function: IsFeatureEnabled"},
      {"pavix.analytics", "onAnalyticsTrack", "[]", "unknown pavix.analytics function: onAnalyticsTrack"},
      {"pavix.commands", "", "[]", "unknown pavix.commands function: "},
      {"pavix.themes", "setTheme", "[]", "unknown pavix.themes function: setTheme"},
      {"pavix.actions", "getQuickActions", "[]", "unknown pavix.actions function: getQuickActions"},
      {"pavix.shortcuts", "list", "[]", "unknown pavix.shortcuts function: list"},
      {"pavix.other", "x", "[]", "unknown namespace: pavix.other"},
      {"", "x", "[]", "unknown namespace: "},
      // The command is checked before the browser; there is none here.
      {"pavix.commands", "execute", "[]", "unknown command: "},
      {"pavix.commands", "execute", R"(["GO_BACK"])", "unknown command: GO_BACK"},
      {"pavix.commands", "execute", R"(["back"])", "unknown command: back"},
      {"pavix.commands", "execute", R"([42])", "unknown command: "},
      {"pavix.commands", "execute", R"([{"command": 5}])", "unknown command: "},
      {"pavix.commands", "execute", R"([{"cmd": "reload"}])", "unknown command: "},
      // A dictionary as the first argument holds the command, whatever follows.
      {"pavix.commands", "execute", R"([{"command": "Reload"}, "reload"])", "unknown command: Reload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ns) + "." + c.function + " " + c.args);
    const Reply reply = Call(c.ns, c.function, c.args);
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.value, "null");
    EXPECT_EQ(reply.error, c.error);
  }
  // A known command without a browser is answered, not run.
  EXPECT_EQ(Call("pavix.commands", "execute", R"(["reload"])").value, R"({"executed":false})");
  // Also shows that the "command" key of a dictionary passes the check: stop is accepted and fails
  // only for want of a browser.
  EXPECT_EQ(Call("pavix.commands", "execute", R"([{"command": "stop"}])").value, R"({"executed":false})");
}

// Follows the theme through three sets: "dark" and "" with the caller's browser, then a text
// without a browser. The stored theme is shared by the whole process, but the event goes only to
// the page of the calling browser.
TEST(MiscThemes, SetThemeTellsTheCallingPageOnlyAndIsKept) {
  // The theme outlives a test, so the "default" expected below needs this reset.
  misc::ResetThemeForTest();
  CefRefPtr<testing::FakeBrowser> caller = new testing::FakeBrowser(1);
  CefRefPtr<testing::FakeFrame> caller_page = caller->AddFrame("main", "pavix://settings/");
  CefRefPtr<testing::FakeBrowser> other = new testing::FakeBrowser(2);
  CefRefPtr<testing::FakeFrame> other_page = other->AddFrame("main", "pavix://settings/");

  EXPECT_EQ(Call("pavix.themes", "getCurrentTheme", "[]").value, R"({"theme":"default"})");
  EXPECT_EQ(Call("pavix.themes", "setCurrentTheme", R"(["dark"])", caller).value, R"({"theme":"dark"})");
  EXPECT_EQ(Events(caller_page), std::vector<std::string>{R"(pavix.themes.onCurrentThemeChanged {"theme":"dark"})"});
  EXPECT_TRUE(Events(other_page).empty());
  EXPECT_EQ(Call("pavix.themes", "getCurrentTheme", "[]", other).value, R"({"theme":"dark"})");

  // Any text is taken, the empty one included; without a browser nobody is told.
  EXPECT_EQ(Call("pavix.themes", "setCurrentTheme", "[]", caller).value, R"({"theme":""})");
  EXPECT_EQ(Events(caller_page).back(), R"(pavix.themes.onCurrentThemeChanged {"theme":""})");
  EXPECT_EQ(Call("pavix.themes", "getCurrentTheme", "[]").value, R"({"theme":""})");
  EXPECT_EQ(Call("pavix.themes", "setCurrentTheme", R"(["\u00e9t\u00e9 &"])").value, R"({"theme":"été &"})");
  // Still the two events of the earlier sets; the set without a browser added none.
  EXPECT_EQ(Events(caller_page).size(), 2u);
  EXPECT_EQ(Call("pavix.themes", "getCurrentTheme", "[]").value, R"({"theme":"été &"})");
  misc::ResetThemeForTest();
}

// Feeds file contents straight to SyncStatus. A JSON object is accepted, with each bad field
// falling back on its own; anything else, from a list to broken text, gives the whole
// not_configured status.
TEST(MiscSync, StatusFromTheFileContent) {
  const char* const kNotConfigured = R"({"excludedData":[],"numDeviceInChain":0,"state":"not_configured"})";
  struct Case {
    const char* name;
    const char* file;  // nullptr: no readable file
    const char* status;
  };
  // The states "" and "not_configured" differ: the first comes from an object without a usable
  // state, the second from having no object at all.
  const Case cases[] = {
      {"no file", nullptr, kNotConfigured},
      {"every key, trailing commas",
       R"({"state": "active", "doneLastTimeAt": "2026-12-01T10:00:00Z", "excludedData": ["passwords", 3, {"a": null},],
           "numDeviceInChain": 3, "other": true,})",
       R"({"doneLastTimeAt":"2026-12-01T10:00:00Z","excludedData":["passwords",3,{"a":null}],"numDeviceInChain":3,)"
       R"("state":"active"})"},
      {"empty object", "{}", R"({"excludedData":[],"numDeviceInChain":0,"state":""})"},
      {"wrong types", R"({"state": 1, "doneLastTimeAt": 1765000000, "excludedData": "all", "numDeviceInChain": "3"})",
       R"({"doneLastTimeAt":"","excludedData":[],"numDeviceInChain":0,"state":""})"},
      {"null date still reported", R"({"doneLastTimeAt": null})",
       R"({"doneLastTimeAt":"","excludedData":[],"numDeviceInChain":0,"state":""})"},
      {"a fraction", R"({"numDeviceInChain": 2.5})", R"({"excludedData":[],"numDeviceInChain":0,"state":""})"},
      {"count past 32 bits", R"({"numDeviceInChain": 4294967296})",
       R"({"excludedData":[],"numDeviceInChain":0,"state":""})"},
      {"a list", R"([{"state": "active"}])", kNotConfigured},
      {"a string", R"("active")", kNotConfigured},
      {"cut off", R"({"state": "act)", kNotConfigured},
      {"empty file", "", kNotConfigured},
      {"not JSON", "state=active", kNotConfigured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No file and an empty file take different ways, a null pointer and a pointer to "", to the
    // same status.
    std::string bytes = c.file ? c.file : "";
    EXPECT_EQ(CefWriteJSON(misc::testing::DictValue(misc::SyncStatus(c.file ? &bytes : nullptr)), JSON_WRITER_DEFAULT)
                  .ToString(),
              c.status);
  }
}

}  // namespace
}  // namespace pavix
