// The misc namespaces and the shortcuts as the running browser serves them to page script.
#include <gtest/gtest.h>

#include <string>

#include "main/browser_gui_testing.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::CallPageApiFromTab;
using browser_testing::ListenInTab;
using browser_testing::LoadedIn;
using browser_testing::Windows;

constexpr char kTrustedPage[] = "pavix://settings/extensions";
constexpr char kOtherTrustedPage[] = "pavix://settings/about";

// Starts the browser on the trusted page; its tab, 0 when it did not come up.
int StartOnTrustedPage(BrowserRun& run) {
  // Switches have to be added before Start, which launches the browser with them.
  run.AddSwitch("url", kTrustedPage);
  // The wait comes before the unchecked indexing below: with no tab there would be no first window
  // or browser to read.
  if (!run.Start() || !browser_testing::WaitForTabs(1)) return 0;
  const int tab = Windows()[0].main_browsers[0];
  return LoadedIn(tab, kTrustedPage) ? tab : 0;
}

TEST(MiscPageApi, ThemeAndShortcutChangesReachThePageScriptBeforeTheirAnswers) {
  BrowserRun run;
  const int tab = StartOnTrustedPage(run);
  ASSERT_NE(tab, 0);
  // Both listeners are in place before the first change, since an event sent earlier would not be
  // recorded.
  CefRefPtr<engine::testing::RecordingHandler> theme = ListenInTab(tab, "themes.onCurrentThemeChanged");
  CefRefPtr<engine::testing::RecordingHandler> shortcuts = ListenInTab(tab, "shortcuts.onShortcutsUpdated");

  // Answers are the callback's argument list as JSON, hence the outer brackets; a refusal arrives
  // in the same form, as one object with a message.
  EXPECT_EQ(CallPageApiFromTab(tab, "themes.getCurrentTheme", "[]"), R"([{"theme":"default"}])");
  // Events and answers reach the page in the order they were sent: the event first.
  EXPECT_EQ(CallPageApiFromTab(tab, "themes.setCurrentTheme", R"(["dark"])"), R"([{"theme":"dark"}])");
  // Read without waiting: the event was sent ahead of the answer, so once the answer is here the
  // event must be too.
  ASSERT_EQ(theme->count(), 1u);
  EXPECT_EQ(theme->calls()[0].arguments_json, R"([{"theme":"dark"}])");
  EXPECT_EQ(CallPageApiFromTab(tab, "themes.getCurrentTheme", "[]"), R"([{"theme":"dark"}])");

  EXPECT_EQ(CallPageApiFromTab(tab, "shortcuts.setShortcut", R"(["KeyA", ["shift", "control"], "x"])"),
            R"([{"ok":true}])");
  EXPECT_EQ(shortcuts->count(), 1u);
  EXPECT_EQ(CallPageApiFromTab(tab, "shortcuts.disableBuiltInShortcut", R"(["KeyR", ["control"]])"),
            R"([{"ok":true}])");
  // An assertion that stops the test, because the next line indexes into the recorded calls.
  ASSERT_EQ(shortcuts->count(), 2u);
  // The event carries an empty object: it says that something changed, and a listener has to ask
  // for the shortcuts to learn what.
  EXPECT_EQ(shortcuts->calls()[0].arguments_json, "[{}]");
  // Only the user's own entry is listed; the built-in disabled above shows up in
  // getBuiltInShortcuts instead. Code and command each appear under two key names, and the
  // modifiers keep the order they were set in.
  EXPECT_EQ(CallPageApiFromTab(tab, "shortcuts.getCurrentShortcuts", "[]"),
            R"([[{"code":"KeyA","commandId":"x","command_id":"x","keyCode":"KeyA","modifiers":["shift","control"],)"
            R"("source":"user_defined"}]])");
  // Searched for one entry rather than compared whole, so other built-ins may be added without
  // breaking this test.
  const std::string built_ins = CallPageApiFromTab(tab, "shortcuts.getBuiltInShortcuts", "[]");
  EXPECT_NE(built_ins.find(R"({"code":"KeyR","commandId":"reload","enabled":false,"modifiers":["control"],)"
                           R"("status":"disabled"})"),
            std::string::npos)
      << built_ins;
  // A refused change tells nobody.
  EXPECT_EQ(CallPageApiFromTab(tab, "shortcuts.setShortcut", R"(["KeyA"])"),
            R"([{"message":"setShortcut requires code and command_id"}])");
  // The modifiers are given in the reverse of the order they were set in and still name the same
  // shortcut.
  EXPECT_EQ(CallPageApiFromTab(tab, "shortcuts.clearShortcut", R"(["KeyA", ["control", "shift"]])"),
            R"([{"ok":true}])");
  // The count was 2; the refused set added nothing and the clear added one.
  EXPECT_EQ(shortcuts->count(), 3u);
  EXPECT_EQ(CallPageApiFromTab(tab, "shortcuts.getCurrentShortcuts", "[]"), "[[]]");

  // Back to the start state for the next run in this process.
  CallPageApiFromTab(tab, "shortcuts.enableBuiltInShortcut", R"(["KeyR", ["control"]])");
  CallPageApiFromTab(tab, "themes.setCurrentTheme", R"(["default"])");
  EXPECT_TRUE(run.Stop());
}

TEST(MiscPageApi, CommandsFlagsSyncAndActionsFromPageScript) {
  BrowserRun run;
  pavix::testing::WriteFileForTest(run.DataDir() / "sync_state.json",
                                   R"({"state": "active", "excludedData": ["history"], "numDeviceInChain": 2,})");
  // Each switch takes a comma-separated list of flags. One flag is enabled here and one disabled,
  // so both directions are tested.
  run.AddSwitch("enable-features", "pavix-voice-assistant,other");
  run.AddSwitch("disable-features", "pavix-dxt");
  const int tab = StartOnTrustedPage(run);
  ASSERT_NE(tab, 0);

  EXPECT_EQ(CallPageApiFromTab(tab, "features.isFeatureEnabled", R"(["pavix-voice-assistant"])"),
            R"([{"enabled":true,"flagName":"pavix-voice-assistant"}])");
  EXPECT_EQ(CallPageApiFromTab(tab, "features.isFeatureEnabled", R"(["pavix-dxt"])"),
            R"([{"enabled":false,"flagName":"pavix-dxt"}])");
  // This flag is in neither list, so the answer is its default.
  EXPECT_EQ(CallPageApiFromTab(tab, "features.isFeatureEnabled", R"(["pavix-sidecar"])"),
            R"([{"enabled":true,"flagName":"pavix-sidecar"}])");
  EXPECT_EQ(CallPageApiFromTab(tab, "sync.getStatus", "[]"),
            R"([{"excludedData":["history"],"numDeviceInChain":2,"state":"active"}])");
  // The count is the length of the given list, 2 for ["a", "b"], and the tab id is the one passed
  // in.
  EXPECT_EQ(CallPageApiFromTab(tab, "actions.setQuickActions", R"([7, ["a", "b"]])"),
            R"([{"count":2,"ok":true,"tabId":7}])");
  // Not recording is a normal answer with a reason, not an error the page has to handle.
  EXPECT_EQ(CallPageApiFromTab(tab, "analytics.recordEvent", R"(["opened", "x"])"),
            R"([{"reason":"analytics_disabled","recorded":false}])");

  // go_back from the second page brings the tab back to the first.
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab);
  browser->GetMainFrame()->LoadURL(kOtherTrustedPage);
  // The second page must have loaded before go_back, or there would be no earlier history entry to
  // return to.
  ASSERT_TRUE(LoadedIn(tab, kOtherTrustedPage));
  EXPECT_EQ(CallPageApiFromTab(tab, "commands.execute", R"([{"command": "go_back"}])"),
            R"([{"command":"go_back","executed":true}])");
  // The answer only says that the command was issued, as RunNavigationCommand returns without
  // waiting for the page, so the arrival is checked separately.
  EXPECT_TRUE(LoadedIn(tab, kTrustedPage));
  EXPECT_EQ(CallPageApiFromTab(tab, "commands.execute", R"(["go_forward"])"),
            R"([{"command":"go_forward","executed":true}])");
  // Going forward works here because the go_back before it left this page ahead in the history.
  EXPECT_TRUE(LoadedIn(tab, kOtherTrustedPage));
  EXPECT_EQ(CallPageApiFromTab(tab, "commands.execute", R"(["GO_BACK"])"),
            R"([{"message":"unknown command: GO_BACK"}])");
  EXPECT_TRUE(run.Stop());
}

}  // namespace
