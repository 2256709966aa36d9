// Quick glance and the boss key from the workspace page in the running browser: the API's boss-key
// toggle hides and brings back the same windows as the hotkey does, and the replies report the
// hotkey's registration.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/boss_key.h"
#include "include/cef_parser.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::FrameUrl;
using browser_testing::Windows;

constexpr char kPage[] = "https://example.org/article";
constexpr char kWorkspacePage[] = "https://workspace.pavix.example/workspace/";

// Gives null when the window has no shell. IsWindowVisible is false for a null handle, so AllShown
// then fails instead of crashing.
HWND TopWindow(uint64_t window) {
  AppShell* shell = GetAppShellForWindow(window);
  return shell ? static_cast<HWND>(shell->NativeContentView()) : nullptr;
}

// Sets up two windows showing kPage and adds a workspace tab to the first. The tests call the API
// from that tab, so first_ is the caller's window and second_ shows whether an action reaches
// beyond it.
class QuickGlanceGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages are registered and the switch is added before the run starts, since the start
    // already opens kPage.
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage(kPage, "Article");
    browser_testing::ServePage(kWorkspacePage, "Workspace");
    run_.AddSwitch("url", kPage);
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    ASSERT_TRUE(CreatePavixWindow(kPage));
    // The second tab proves that the second window has its browser. Only then are Windows()[0] and
    // Windows()[1] both there to be read.
    ASSERT_TRUE(browser_testing::WaitForTabs(2));
    first_ = Windows()[0].id;
    second_ = Windows()[1].id;
    const int page = Windows()[0].main_browsers[0];
    // The workspace tab shares the request context of the first window's existing tab, so both
    // belong to the same browser session.
    workspace_ = PavixClient::CreateMainTabForWindow(first_, kWorkspacePage,
                                                     PavixClient::RequestContextForMainTab(page), true);
    // Waits for the address and for the end of loading, since Answer runs script in this tab's
    // main frame and needs the final document there.
    ASSERT_TRUE(engine::testing::RunUntil(
        [&] { return FrameUrl(workspace_) == kWorkspacePage && !PavixClient::main_loading_[workspace_]; }));
  }

  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  // Calls one API function from the workspace tab and unpacks its reply. The callback arguments
  // arrive as a JSON list, so [{"enabled":true}] yields the dictionary with "enabled". Any other
  // shape records a failure and returns an empty dictionary, which lets the test run on without a
  // null pointer.
  CefRefPtr<CefDictionaryValue> Answer(const std::string& function, const std::string& args = "[]") {
    CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(workspace_);
    auto r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavixDesktop." + function, args);
    CefRefPtr<CefValue> value = CefParseJSON(r.callback_arguments, JSON_PARSER_RFC);
    if (!value || value->GetType() != VTYPE_LIST || value->GetList()->GetType(0) != VTYPE_DICTIONARY) {
      ADD_FAILURE() << function << " answered " << r.callback_arguments;
      return CefDictionaryValue::Create();
    }
    return value->GetList()->GetDictionary(0);
  }

  // Asks for both signs in both windows: invisible to Windows and marked as hidden by the boss
  // key. A window that is merely minimised would not pass, as it carries no such mark.
  bool AllHidden() {
    for (uint64_t w : {first_, second_}) {
      if (IsWindowVisible(TopWindow(w)) || !GetAppShellForWindow(w)->IsWindowHiddenForBossKey()) return false;
    }
    return true;
  }
  bool AllShown() { return IsWindowVisible(TopWindow(first_)) && IsWindowVisible(TopWindow(second_)); }

  browser_testing::BrowserRun run_;
  uint64_t first_ = 0;
  uint64_t second_ = 0;
  int workspace_ = 0;
};

TEST_F(QuickGlanceGuiTest, TheApiBossKeyAndTheHotkeyHideAndRestoreTheSameWindows) {
  ASSERT_TRUE(AllShown());
  // The toggle ends in TriggerActiveWindow, which takes no window, so the test first settles which
  // one is active.
  pavix::WindowRegistry::Instance().ActivateWindow(first_);
  CefRefPtr<CefDictionaryValue> hidden = Answer("toggleBossKeyWindow");
  EXPECT_TRUE(hidden->GetBool("boss_key_hidden"));
  EXPECT_FALSE(hidden->GetBool("minimized"));
  EXPECT_TRUE(AllHidden());
  // The status keys are the hotkey's own.
  const pavix::boss_key::Status status = pavix::boss_key::CurrentStatus();
  EXPECT_EQ(hidden->GetString("boss_key_contract").ToString(), "pavix.boss-key.v1");
  // Compared with the live status, not with a fixed value, so the test holds whether or not the
  // hotkey could be registered on this machine. The contract and the shortcut are fixed texts and
  // are checked as such.
  EXPECT_EQ(hidden->GetString("boss_key_registration").ToString(), status.state);
  EXPECT_EQ(hidden->GetString("boss_key_shortcut").ToString(), "Control+Alt+Shift+J");
  EXPECT_EQ(hidden->GetBool("boss_key_global"), status.registered);
  EXPECT_EQ(hidden->GetType("boss_key_error_code"), status.error.empty() ? VTYPE_NULL : VTYPE_STRING);

  // The same call is a toggle: with the windows hidden, it restores them.
  CefRefPtr<CefDictionaryValue> restored = Answer("toggleBossKeyWindow");
  EXPECT_FALSE(restored->GetBool("boss_key_hidden"));
  EXPECT_TRUE(AllShown());

  // Hidden by the hotkey's action, brought back through the API, and the other way round.
  ASSERT_TRUE(pavix::boss_key::TriggerActiveWindow());
  EXPECT_TRUE(AllHidden());
  EXPECT_FALSE(Answer("toggleBossKeyWindow")->GetBool("boss_key_hidden"));
  EXPECT_TRUE(AllShown());
  pavix::WindowRegistry::Instance().ActivateWindow(first_);
  EXPECT_TRUE(Answer("toggleBossKeyWindow")->GetBool("boss_key_hidden"));
  EXPECT_TRUE(AllHidden());
  // The reverse order: hidden through the API, restored by the hotkey's action. Both ways in must
  // therefore share one hidden state.
  ASSERT_TRUE(pavix::boss_key::TriggerActiveWindow());
  EXPECT_TRUE(AllShown());
}

// Both actions are per window, so each is checked on first_ and also for its absence on second_.
// That separates them from the boss key, which takes all windows.
TEST_F(QuickGlanceGuiTest, QuickGlanceAndQuickHideActOnTheCallersWindow) {
  CefRefPtr<CefDictionaryValue> on = Answer("setQuickGlanceMode", "[true]");
  EXPECT_TRUE(on->GetBool("enabled"));
  EXPECT_TRUE(GetAppShellForWindow(first_)->IsQuickGlanceMode());
  EXPECT_FALSE(GetAppShellForWindow(second_)->IsQuickGlanceMode());
  // Out of the topmost band either way.
  EXPECT_EQ(GetWindowLongW(TopWindow(first_), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  CefRefPtr<CefDictionaryValue> state = Answer("getQuickGlanceMode");
  EXPECT_TRUE(state->GetBool("enabled"));
  EXPECT_FALSE(state->GetBool("minimized"));
  // The reply carries the shell's state after the change, so false here means the mode was really
  // left.
  EXPECT_FALSE(Answer("setQuickGlanceMode", "[false]")->GetBool("enabled"));

  CefRefPtr<CefDictionaryValue> minimized = Answer("quickHideWindow");
  EXPECT_TRUE(minimized->GetBool("minimized"));
  // Minimising and boss-key hiding are separate states: the window is iconic, yet not marked as
  // hidden.
  EXPECT_FALSE(minimized->GetBool("boss_key_hidden"));
  EXPECT_TRUE(IsIconic(TopWindow(first_)));
  EXPECT_FALSE(IsIconic(TopWindow(second_)));
}

}  // namespace
