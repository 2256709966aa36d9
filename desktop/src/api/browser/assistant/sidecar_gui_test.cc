// The sidecar panel in the whole browser: page script of trusted pages drives "pavix.sidecar", the
// toolbar's panel button and the summarise slot act on the active window, the state follows tabs,
// windows and profiles, and the answer web app gets its scripts in the sidecar's main frame.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/assistant_services.h"
#include "api/browser/assistant/sidecar_panel.h"
#include "api/browser/assistant/sidecar_scripts.h"
#include "api/browser/storage/prefs.h"
#include "app/app_shell_win.h"
#include "app/shell_chrome_win.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;
using engine::testing::RunUntil;

constexpr char kTrustedPage[] = "pavix://settings/about";
constexpr char kOtherTrustedPage[] = "pavix://settings/appearance";
constexpr char kShellError[] = "sidecar shell not available (--use-views diagnostic mode)";

// The cast gives tests the Windows members hwnd_, PartRect and NativePanelView. The window needs a
// shell, because the helpers below use the result without a null check.
AppShellWin* Win(uint64_t window) { return static_cast<AppShellWin*>(GetAppShellForWindow(window)); }

// Asks the system about the real panel window and not the visibility maps, so a test notices when
// the recorded state and the screen differ. IsWindowVisible also reports false while a parent
// window is hidden.
bool PanelShown(uint64_t window) { return IsWindowVisible(static_cast<HWND>(Win(window)->NativePanelView())) != 0; }

int Active(uint64_t window) { return pavix::WindowRegistry::Instance().ActiveMainBrowser(window); }

bool Loaded(int tab, const std::string& url) { return browser_testing::LoadedIn(tab, url); }

// A person's click on the centre of a fixed part of the window's toolbar.
void ClickPart(uint64_t window, pavix::shell::ChromePart part) {
  AppShellWin* win = Win(window);
  const RECT& r = win->PartRect(part);
  // Packs x into the low word and y into the high word, as mouse messages carry them. A part
  // spanning 100 to 140 across and 10 to 30 down is clicked at (120, 20).
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // Posted and not sent, so the click passes through the message queue as real input does.
  PostMessageW(win->hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(win->hwnd_, WM_LBUTTONUP, 0, at);
  // Posted messages are handled only when the loop runs, so it is drained here and callers can
  // check the effect at once.
  engine::testing::RunUntilIdle();
}

// Starts a browser for each test with one window and one tab on a trusted page, and keeps their
// ids in window_ and tab_. Tests may rely on the tab being loaded and the sidecar browser being up
// when their body begins.
class SidecarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage(browser_testing::kPageA, "A");
    run_.AddSwitch("url", kTrustedPage);
    run_.AddSwitch("pavix-no-session-restore");
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    // Safe to index only after WaitForTabs has succeeded; a failed ASSERT above leaves SetUp
    // before this line.
    window_ = Windows()[0].id;
    tab_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(Loaded(tab_, kTrustedPage));
    // The sidecar is a browser of its own and may come up after the tab. SidecarBrowserForWindow
    // stays null until it has a main frame, and SidecarScripts uses the result without a check.
    ASSERT_TRUE(RunUntil([&] { return pavix::SidecarBrowserForWindow(window_) != nullptr; }));
  }
  // GoogleTest runs this even when SetUp or the test body failed, so the browser is stopped in
  // those cases too.
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  // The callback's arguments as JSON ([null, error] style answers come back as {message}).
  std::string Call(int tab, const std::string& function, const std::string& args) {
    // Callers give the bare function name and the arguments as one JSON array, so
    // "rememberVisibility" with "[3, 1]" passes two arguments.
    return browser_testing::CallPageApiFromTab(tab, "sidecar." + function, args);
  }
  std::string Call(const std::string& function, const std::string& args) { return Call(tab_, function, args); }

  // Tests attach the recorder before the call they check, so that the first event is counted.
  CefRefPtr<engine::testing::RecordingHandler> Listen(int tab, const std::string& event) {
    return browser_testing::ListenInTab(tab, "sidecar." + event);
  }

  // The list grows over the whole test, so tests note its size first and then expect it to rise by
  // one per delivered script.
  std::vector<std::string> SidecarScripts() {
    return engine::testing::ExecutedScripts(pavix::SidecarBrowserForWindow(window_)->GetMainFrame());
  }

  // Uses EXPECT and not ASSERT because GoogleTest's fatal checks can only be used in functions
  // returning void. A failure is recorded but the id is still returned.
  int OpenTab(const std::string& url) {
    const int id = PavixClient::CreateMainTab(url);
    EXPECT_NE(id, 0);
    // The tab must be the active one before a test goes on, since the panel state follows the
    // active tab.
    EXPECT_TRUE(RunUntil([&] { return Active(window_) == id; }));
    EXPECT_TRUE(Loaded(id, url));
    return id;
  }

  BrowserRun run_;
  uint64_t window_ = 0;
  int tab_ = 0;
};

// Keeps arrival order, so comparing the result with a list checks count, order and content
// together.
std::vector<std::string> Payloads(const CefRefPtr<engine::testing::RecordingHandler>& handler) {
  std::vector<std::string> all;
  for (const auto& call : handler->calls()) all.push_back(call.arguments_json);
  return all;
}

// The text goes in unescaped, so it must hold no quotes or backslashes. "no sidecar browser"
// becomes [{"message":"no sidecar browser"}].
std::string Error(const std::string& text) { return "[{\"message\":\"" + text + "\"}]"; }

// The rows run in order against one browser and the panel state carries over: closed, opened,
// toggled shut, toggled open, then closed. Moving a row among the first seven changes what
// isClosed should answer.
TEST_F(SidecarTest, EveryFunctionAnswersAsThePageExpects) {
  const std::string tab = std::to_string(tab_);
  // The failing rows each miss one condition. In [3, 1] the 1 is no boolean, a quoted tab id is a
  // string and no integer, and 99999 has the right type but names no tab. The toggle with
  // "animate": 1 still succeeds, because a non-boolean flag just reads as false.
  const struct {
    const char* function;
    std::string args;
    std::string answer;
  } cases[] = {
      {"isClosed", "[]", "[true]"},
      {"open", "[{\"animate\": false}]", "[null]"},
      {"isClosed", "[]", "[false]"},
      {"toggle", "[]", "[null]"},
      {"isClosed", "[]", "[true]"},
      {"toggle", "[{\"animate\": 1}]", "[null]"},
      {"close", "[]", "[null]"},
      {"isInVoiceMode", "[]", "[false]"},
      {"runQuery", "[{}]", Error("runQuery requires args.query")},
      {"runQuery", "[{\"query\": 5}]", Error("runQuery requires args.query")},
      {"runQuery", "[{\"query\": \"\"}]", Error("runQuery requires args.query")},
      {"runQuery", "[\"a plain string\"]", Error("runQuery requires args.query")},
      {"rememberVisibility", "[3, 1]", Error("rememberVisibility requires integer tabId and boolean visible")},
      {"rememberVisibility", "[\"" + tab + "\", true]",
       Error("rememberVisibility requires integer tabId and boolean visible")},
      {"rememberVisibility", "[" + tab + "]", Error("rememberVisibility requires integer tabId and boolean visible")},
      {"rememberVisibility", "[99999, true]", Error("rememberVisibility tabId is not a live tab")},
      {"notifyThreadState", "[]", Error("notifyThreadState requires a state object")},
      {"notifyThreadState", "[[true, false]]", Error("notifyThreadState requires a state object")},
      {"notifyThreadState", "[{\"isStreaming\": true}]",
       Error("notifyThreadState requires boolean isStreaming and canStop")},
      {"notifyThreadState", "[{\"isStreaming\": true, \"canStop\": 0}]",
       Error("notifyThreadState requires boolean isStreaming and canStop")},
      {"notifyThreadState", "[{\"isStreaming\": true, \"canStop\": false, \"followUpText\": 7}]",
       Error("notifyThreadState followUpText must be a string")},
      {"notifyThreadState", "[{\"isStreaming\": true, \"canStop\": false}, null]",
       Error("notifyThreadState windowId must be an integer")},
      {"notifyThreadState", "[{\"isStreaming\": true, \"canStop\": false}, \"4\"]",
       Error("notifyThreadState windowId must be an integer")},
      {"unknownThing", "[]", Error("unknown pavix.sidecar function: unknownThing")},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT, so the trace names the row that failed.
    SCOPED_TRACE(std::string(c.function) + " " + c.args);
    // The schema has no "unknownThing": straight into the handler, as the router hands it on.
    if (std::string(c.function) == "unknownThing") {
      std::string error;
      // Capturing a local by reference works because HandleSidecar answers an unknown function
      // before it returns.
      pavix::HandleSidecar(PavixClient::FindBrowserById(tab_), c.function, CefListValue::Create(),
                           [&error](CefRefPtr<CefValue>, const std::string& e) { error = e; });
      EXPECT_EQ(Error(error), c.answer);
      continue;
    }
    EXPECT_EQ(Call(c.function, c.args), c.answer);
  }
  const std::string sidecar_url = FrameUrl(pavix::WindowRegistry::Instance().SidecarBrowser(window_));
  // Without this check, an empty address on both sides would let the getURL comparison pass, as
  // getURL answers an empty string when there is no sidecar.
  ASSERT_FALSE(sidecar_url.empty());
  EXPECT_EQ(Call("getURL", "[]"), "[\"" + sidecar_url + "\"]");

  // navigate: the "url" key, else a plain string.
  browser_testing::ServePage("https://tarno.example/sidecar/other", "Other");
  // The answer comes as soon as the load is requested, so the new address has to be waited for
  // separately.
  EXPECT_EQ(Call("navigate", "[{\"url\": \"https://tarno.example/sidecar/other\"}]"), "[null]");
  const int sidecar = pavix::WindowRegistry::Instance().SidecarBrowser(window_);
  EXPECT_TRUE(RunUntil([&] { return FrameUrl(sidecar) == "https://tarno.example/sidecar/other"; }));
  // Goes back to the first address through the plain string form, so both argument forms are seen
  // to move the frame.
  EXPECT_EQ(Call("navigate", "[\"" + sidecar_url + "\"]"), "[null]");
  EXPECT_TRUE(RunUntil([&] { return FrameUrl(sidecar) == sidecar_url; }));
}

TEST_F(SidecarTest, QueriesAndThreadStateReachTheSidecarWebApp) {
  // Scripts run while the sidecar page loads would upset the counts below, so the baseline is
  // taken only once loading has ended.
  ASSERT_TRUE(RunUntil([&] { return !PavixClient::main_loading_[pavix::WindowRegistry::Instance().SidecarBrowser(window_)]; }));
  const size_t before = SidecarScripts().size();
  // A quote, a backslash, a line break and a closing script tag are the characters that would end
  // a string literal or script block early if they were passed on unquoted.
  const std::string query = "say \"hi\"\\\n</script>";
  EXPECT_EQ(Call("runQuery", "[{\"query\": " + pavix::QuoteForJavaScript(query) + ", \"animate\": false}]"),
            "[null]");
  std::vector<std::string> scripts = SidecarScripts();
  ASSERT_EQ(scripts.size(), before + 1);
  // The call names no source, so the handler's default is expected here.
  EXPECT_EQ(scripts.back(), pavix::SidecarQueryEvent(query, "tarno-sidecar-api"));
  EXPECT_TRUE(PanelShown(window_));

  // The toolbar's summarise slot, as the shell fires it.
  Call("close", "[]");
  ASSERT_TRUE(Win(window_)->summarize_requested);
  Win(window_)->summarize_requested();
  engine::testing::RunUntilIdle();
  scripts = SidecarScripts();
  ASSERT_EQ(scripts.size(), before + 2);
  // Written out in full and not built with SidecarQueryEvent, so a change to the event text itself
  // shows up here.
  EXPECT_EQ(scripts.back(),
            "(() => { const detail = { query: \"Summarize the current webpage\", source: \"pavix-toolbar\" }; const "
            "pavixEvent = new CustomEvent('pavix-query', { detail }); const tarnoEvent = new "
            "CustomEvent('tarno-query', { detail }); window.pavixWorkspaceQuery = pavixEvent; "
            "window.pavixTarnoQuery = tarnoEvent; document.dispatchEvent(pavixEvent); "
            "document.dispatchEvent(tarnoEvent); })();");
  // The panel was closed just before, so seeing it now means that the query opened it.
  EXPECT_TRUE(PanelShown(window_));

  // Thread state: the default windowId is the active tab's browser id; args[1] replaces it.
  EXPECT_EQ(Call("notifyThreadState", "[{\"isStreaming\": true, \"canStop\": false, \"windowId\": 77}]"), "[null]");
  scripts = SidecarScripts();
  ASSERT_EQ(scripts.size(), before + 3);
  EXPECT_EQ(scripts.back(), pavix::SidecarThreadStateEvent({true, false, ""}, tab_));
  // An empty followUpText is left out of the JSON altogether.
  EXPECT_NE(scripts.back().find("{\"canStop\":false,\"isStreaming\":true,\"windowId\":" + std::to_string(tab_) + "}"),
            std::string::npos)
      << scripts.back();
  // The second argument 5 only changes the windowId in the script. The script still goes to the
  // sidecar of the calling tab's window.
  EXPECT_EQ(Call("notifyThreadState", "[{\"isStreaming\": false, \"canStop\": true, \"followUpText\": \"more?\"}, 5]"),
            "[null]");
  scripts = SidecarScripts();
  ASSERT_EQ(scripts.size(), before + 4);
  EXPECT_NE(scripts.back().find("{\"canStop\":true,\"followUpText\":\"more?\",\"isStreaming\":false,\"windowId\":5}"),
            std::string::npos)
      << scripts.back();
}

TEST_F(SidecarTest, EventsReachTheActiveTabOfTheCallersWindowOnly) {
  ASSERT_TRUE(CreatePavixWindow(kOtherTrustedPage));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  uint64_t second = 0;
  // Picks the new window by its id differing from window_, so the order of the snapshot does not
  // matter.
  for (const pavix::WindowSnapshot& w : Windows()) {
    if (w.id != window_) second = w.id;
  }
  const int other_tab = pavix::WindowRegistry::Instance().MainBrowsers(second)[0];
  ASSERT_TRUE(Loaded(other_tab, kOtherTrustedPage));

  auto opened_here = Listen(tab_, "onOpened");
  auto closed_here = Listen(tab_, "onClosed");
  auto opened_there = Listen(other_tab, "onOpened");
  auto mode_here = Listen(tab_, "onModeChanged");
  auto mode_there = Listen(other_tab, "onModeChanged");

  // Opened twice: two events; nothing is meant for the other window.
  EXPECT_EQ(Call("open", "[]"), "[null]");
  // Opening an open panel is not skipped: ApplySidecarVisibility does not compare with the old
  // state, so the second call sends onOpened again.
  EXPECT_EQ(Call("open", "[]"), "[null]");
  EXPECT_EQ(Call("close", "[]"), "[null]");
  ASSERT_TRUE(engine::testing::WaitForCalls(opened_here, 2));
  ASSERT_TRUE(engine::testing::WaitForCalls(closed_here, 1));
  // Lets stray events arrive first; otherwise the zero count for the other window could just mean
  // that it was checked too early.
  engine::testing::RunUntilQuiescent();
  // The windowId in these payloads is the browser id of the window's active tab, not the id of the
  // native window.
  const std::string here = "[{\"windowId\":" + std::to_string(tab_) + "}]";
  const std::string there = "[{\"windowId\":" + std::to_string(other_tab) + "}]";
  EXPECT_EQ(Payloads(opened_here), (std::vector<std::string>{here, here}));
  EXPECT_EQ(Payloads(closed_here), (std::vector<std::string>{here}));
  EXPECT_EQ(opened_there->calls().size(), 0u);
  EXPECT_FALSE(PanelShown(second));
  EXPECT_FALSE(PanelShown(window_));

  // The other window's page opens its own window's panel and tells its own tab.
  EXPECT_EQ(Call(other_tab, "open", "[]"), "[null]");
  ASSERT_TRUE(engine::testing::WaitForCalls(opened_there, 1));
  engine::testing::RunUntilQuiescent();
  EXPECT_EQ(Payloads(opened_there), std::vector<std::string>{there});
  EXPECT_EQ(opened_here->calls().size(), 2u);
  EXPECT_TRUE(PanelShown(second));
  EXPECT_FALSE(PanelShown(window_));

  // The mode change goes to the active window's active tab.
  pavix::NotifySidecarVoiceModeChanged(true);
  const std::string mode = "[{\"isVoiceMode\":true,\"windowId\":" + std::to_string(other_tab) + "}]";
  ASSERT_TRUE(engine::testing::WaitForCalls(mode_there, 1));
  engine::testing::RunUntilQuiescent();
  EXPECT_EQ(Payloads(mode_there), std::vector<std::string>{mode});
  EXPECT_EQ(mode_here->calls().size(), 0u);
}

TEST_F(SidecarTest, ThePanelFollowsTabsAndTheProfilePreference) {
  // The panel button opens the panel of this tab only.
  ClickPart(window_, pavix::shell::kPartPanelToggle);
  EXPECT_TRUE(PanelShown(window_));
  EXPECT_TRUE(pavix::SidecarVisibilityForTab(tab_));
  // The fallback is the opposite of the expected value here and in the checks below, so an unset
  // preference fails the test and does not pass by accident.
  EXPECT_TRUE(pavix::Prefs::Instance().GetBool("pavix.sidecar.visible", false));

  // The click above does not carry over: the new tab has no remembered state and the profile's
  // preference was already used for the first tab, so it starts closed. Restoring it also writes
  // false to the preference.
  const int second = OpenTab(kOtherTrustedPage);
  EXPECT_FALSE(PanelShown(window_)) << "a new tab of a profile already applied starts closed";
  EXPECT_FALSE(pavix::Prefs::Instance().GetBool("pavix.sidecar.visible", true));
  // Switching tabs brings back each tab's own remembered state, open for the first and closed for
  // the second.
  ASSERT_TRUE(PavixClient::ActivateMainTab(tab_));
  EXPECT_TRUE(PanelShown(window_));
  ASSERT_TRUE(PavixClient::ActivateMainTab(second));
  EXPECT_FALSE(PanelShown(window_));

  // rememberVisibility of a background tab changes that tab only.
  EXPECT_EQ(Call(second, "rememberVisibility", "[" + std::to_string(tab_) + ", false]"), "[null]");
  EXPECT_FALSE(PanelShown(window_));
  EXPECT_FALSE(pavix::SidecarVisibilityForTab(tab_));
  EXPECT_EQ(Call(second, "isClosed", "[]"), "[true]");
  // Now the named tab is the active one, so the window's entry and the preference change as well,
  // and isClosed answers false while the panel itself stays hidden.
  EXPECT_EQ(Call(second, "rememberVisibility", "[" + std::to_string(second) + ", true]"), "[null]");
  EXPECT_EQ(Call(second, "isClosed", "[]"), "[false]");
  EXPECT_FALSE(PanelShown(window_)) << "remembering touches no panel";
  EXPECT_TRUE(pavix::Prefs::Instance().GetBool("pavix.sidecar.visible", false));

  // A closed tab is forgotten.
  ASSERT_TRUE(PavixClient::CloseMainTab(second));
  ASSERT_TRUE(RunUntil([&] { return pavix::WindowRegistry::Instance().MainBrowsers(window_).size() == 1; }));
  // The tab was last remembered as open, so false here means that its entry was removed.
  EXPECT_FALSE(pavix::SidecarVisibilityForTab(second));
}

TEST_F(SidecarTest, ASidecarWhoseBrowserIsGoneGetsNothing) {
  // The id is kept so that the test can wait for this browser to disappear.
  const int sidecar = pavix::WindowRegistry::Instance().SidecarBrowser(window_);
  // True forces the close, so the page cannot hold it up with an unload prompt.
  PavixClient::FindBrowserById(sidecar)->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return PavixClient::FindBrowserById(sidecar) == nullptr; }));
  // Each function treats the missing sidecar in its own way: getURL answers an empty string,
  // runQuery and navigate fail, and notifyThreadState succeeds without running a script.
  EXPECT_EQ(Call("getURL", "[]"), "[\"\"]");
  EXPECT_EQ(Call("runQuery", "[{\"query\": \"q\"}]"), Error("no sidecar browser"));
  EXPECT_EQ(Call("navigate", "[\"https://tarno.example/sidecar/\"]"), Error("no sidecar browser"));
  EXPECT_EQ(Call("notifyThreadState", "[{\"isStreaming\": true, \"canStop\": true}]"), "[null]");
  EXPECT_FALSE(pavix::RunSidecarQueryFromChrome("Summarize the current webpage", "pavix-toolbar"));
  // The panel belongs to the shell and not to the sidecar browser, so it still opens. The focus
  // request is dropped because there is no browser to focus.
  EXPECT_EQ(Call("open", "[{\"takeFocus\": true}]"), "[null]");
  EXPECT_TRUE(PanelShown(window_));
}

}  // namespace
