// The dock functions of "pavixDesktop" without a running browser: the dock bar's UI state, the open
// limit on the engine's virtual clock, and the answers while no dock window exists. Quick glance and
// the boss key on a window without a native window.
#include <gtest/gtest.h>

#include <string>

#include "api/browser/core/browser_core.h"
#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/desktop/desktop_dock_api.h"
#include "api/browser/router/page_api_sweep_testing.h"
#include "app/fake_app_shell_testing.h"
#include "app/window_registry.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"

namespace pavix {
namespace {

constexpr char kWorkspacePage[] = "https://workspace.pavix.example/workspace/?mode=module&module=chat";

using Reply = testing::DesktopReply;

Reply Call(CefRefPtr<CefBrowser> browser, const std::string& function, const std::string& args_json) {
  return testing::CallDesktopDirect(browser, function, args_json);
}

CefRefPtr<testing::FakeBrowser> Page(int id, const std::string& url) {
  CefRefPtr<testing::FakeBrowser> browser = new testing::FakeBrowser(id);
  browser->AddFrame("main", url);
  return browser;
}

TEST(DockUiStateTest, StartsCentredAndTakesOnlyAWholeValidState) {
  CefRefPtr<CefBrowser> page = Page(1, "https://example.org/");
  const std::string initial =
      R"({"collapsed":false,"contract":"pavix.global-dock-ui.v1","positioned":false,"revision":0,"x_ratio":0.5,"y_ratio":0.0})";
  EXPECT_EQ(Call(page, "getDockUiState", "[1, 2]").value, initial);

  const char* refused[] = {
      R"([{"positioned":true,"x_ratio":1.0000001,"y_ratio":0,"collapsed":false}])",
      R"([{"positioned":true,"x_ratio":0.5,"y_ratio":-0.1,"collapsed":false}])",
      R"([{"positioned":true,"x_ratio":"0.5","y_ratio":0,"collapsed":false}])",
      R"([{"positioned":1,"x_ratio":0.5,"y_ratio":0,"collapsed":false}])",
      R"([{"positioned":true,"x_ratio":0.5,"y_ratio":0}])",
      R"([{"positioned":true,"y_ratio":0,"collapsed":false}])",
      R"([{"positioned":true,"x_ratio":null,"y_ratio":0,"collapsed":false}])",
      R"([{"positioned":true,"x_ratio":1e999,"y_ratio":0,"collapsed":false}])",
      R"([{"positioned":true,"x_ratio":0.5,"y_ratio":0,"collapsed":false}, 1])",
      R"([[true, 0.5, 0, false]])",
      R"([])",
      R"(["state"])",
  };
  for (const char* args : refused) {
    SCOPED_TRACE(args);
    const Reply reply = Call(page, "setDockUiState", args);
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.error, "floating_dock_state_invalid");
    EXPECT_EQ(reply.value, "null");
  }
  EXPECT_EQ(Call(page, "getDockUiState", "[]").value, initial);

  // An integer ratio counts as a number; what the page adds of its own is ignored.
  const Reply set = Call(page, "setDockUiState",
                         R"([{"positioned":true,"x_ratio":1,"y_ratio":0,"collapsed":false,"revision":40,"contract":"x","extra":1}])");
  EXPECT_EQ(set.error, "");
  const std::string after =
      R"({"collapsed":false,"contract":"pavix.global-dock-ui.v1","positioned":true,"revision":1,"x_ratio":1.0,"y_ratio":0.0})";
  EXPECT_EQ(set.value, after);
  // Another page sees the same state.
  EXPECT_EQ(Call(Page(2, "https://example.net/"), "getDockUiState", "[]").value, after);
  EXPECT_EQ(Call(page, "setDockUiState", R"([{"positioned":false,"x_ratio":0,"y_ratio":1,"collapsed":true}])").value,
            R"({"collapsed":true,"contract":"pavix.global-dock-ui.v1","positioned":false,"revision":2,"x_ratio":0.0,"y_ratio":1.0})");
}

engine::testing::VirtualClock* g_clock = nullptr;

TEST(DockModuleTest, SixOpensPerBrowserInTenSecondsOnTheVirtualClock) {
  engine::testing::VirtualClock clock;
  g_clock = &clock;
  SetDockOpenClockForTest([] { return g_clock->Now() * 1'000'000; });
  // Browsers the window registry does not know: every counted open ends in the window failure.
  CefRefPtr<CefBrowser> page = Page(9001, "https://example.org/");
  CefRefPtr<CefBrowser> other = Page(9002, "https://example.org/");

  // Unknown ids are refused first and count nothing.
  for (const char* args : {R"(["Today"])", R"(["identity"])", R"([])", R"([7])", R"([""])"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Call(page, "openDockModule", args).error, "floating_module_invalid_request");
  }
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Call(page, "openDockModule", R"(["email"])").error, "floating_module_window_failed");
    clock.Advance(1000);
  }
  // Opens at 0 .. 5 s; now 6 s.
  EXPECT_EQ(Call(page, "openDockModule", R"(["today"])").error, "floating_module_rate_limited");
  EXPECT_EQ(Call(other, "openDockModule", R"(["chat"])").error, "floating_module_window_failed");
  // At 10 s the first open is exactly ten seconds old and still counts; a refusal records nothing.
  clock.Advance(4000);
  EXPECT_EQ(Call(page, "openDockModule", R"(["social"])").error, "floating_module_rate_limited");
  clock.Advance(1);
  EXPECT_EQ(Call(page, "openDockModule", R"(["social"])").error, "floating_module_window_failed");
  EXPECT_EQ(Call(page, "openDockModule", R"(["lomari"])").error, "floating_module_rate_limited");
  // Without a calling browser the opens count for id 0.
  EXPECT_EQ(Call(nullptr, "openDockModule", R"(["email"])").error, "floating_module_window_failed");
  SetDockOpenClockForTest(nullptr);
  g_clock = nullptr;
}

TEST(DockModuleTest, WithoutADockWindowDismissAndStateAnswerEmpty) {
  CefRefPtr<CefBrowser> page = Page(3, "https://example.org/");
  EXPECT_EQ(Call(page, "dismissDockWorkspace", "[1]").value,
            R"({"contract":"pavix.global-dock.v1","hidden":true,"reason":"homepage-click"})");
  EXPECT_EQ(DockWorkspaceWindowId(), 0u);
  CefRefPtr<CefBrowser> workspace = Page(4, kWorkspacePage);
  EXPECT_EQ(Call(workspace, "getDockWorkspaceState", "[]").value,
            R"({"exists":false,"expanded":false,"landscape":false,"quick_glance":false,"url":"","visible":false,)"
            R"("window_height":0,"window_id":0,"window_left":0,"window_top":0,"window_width":0})");
  for (const char* function : {"hideDockWorkspace", "expandDockWorkspace", "rotateDockWorkspace", "beginWindowDrag"}) {
    EXPECT_EQ(Call(workspace, function, "[]").error,
              "dock workspace controls are restricted to the dock workspace window");
  }
  EXPECT_EQ(Call(workspace, "beginWindowResize", R"(["Top"])").error,
            "dock workspace controls are restricted to the dock workspace window");
}

class QuickGlanceTest : public ::testing::Test {
 protected:
  // A browser core whose only window shell is the current one.
  struct ShellCore : BrowserCore {
    AppShell* shell = nullptr;
    AppShell* GetAppShell() override { return shell; }
  };
  void SetUp() override {
    WindowRegistry::Instance().ResetForTest();
    BrowserCore::Install(&core_);
  }
  void TearDown() override {
    WindowRegistry::Instance().ResetForTest();
    BrowserCore::Install(nullptr);
  }
  ShellCore core_;
  CefRefPtr<CefBrowser> workspace_ = Page(5, kWorkspacePage);
};

TEST_F(QuickGlanceTest, NeedsAShellAndABooleanAndReportsTheBossKey) {
  EXPECT_EQ(Call(workspace_, "getQuickGlanceMode", "[]").error, "native shell is unavailable");
  FakeAppShellForTest shell;
  core_.shell = &shell;  // the caller's window is unknown: the current shell serves
  for (const char* args : {"[]", "[1]", R"(["true"])", "[null]"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Call(workspace_, "setQuickGlanceMode", args).error, "setQuickGlanceMode requires a boolean");
  }
  EXPECT_FALSE(shell.quick_glance);
  // Keys in the writer's (sorted) order; "minimized" only where the function reports it.
  auto reply = [](bool enabled, const char* minimized) {
    return std::string(R"({"boss_key_contract":"pavix.boss-key.v1","boss_key_error_code":"boss_key_not_initialized","boss_key_global":false,)") +
           R"("boss_key_hidden":false,"boss_key_registration":"uninitialized","boss_key_shortcut":"Control+Alt+Shift+J",)" +
           R"("enabled":)" + (enabled ? "true" : "false") + (minimized ? std::string(R"(,"minimized":)") + minimized : "") +
           "}";
  };
  EXPECT_EQ(Call(workspace_, "setQuickGlanceMode", "[true]").value, reply(true, nullptr));
  EXPECT_TRUE(shell.quick_glance);
  // Setting the current value again succeeds.
  EXPECT_EQ(Call(workspace_, "setQuickGlanceMode", "[true]").value, reply(true, nullptr));
  EXPECT_EQ(Call(workspace_, "getQuickGlanceMode", "[]").value, reply(true, "false"));
  EXPECT_EQ(Call(workspace_, "quickHideWindow", "[]").value, reply(true, "true"));
  EXPECT_TRUE(shell.minimized);
  // A trusted internal page is no workspace page.
  EXPECT_EQ(Call(Page(6, "pavix://settings/"), "quickHideWindow", "[]").error,
            "quick-glance window controls are restricted to the trusted workspace");
}

}  // namespace
}  // namespace pavix
