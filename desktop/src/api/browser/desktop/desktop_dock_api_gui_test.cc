// The dock from page script in the running browser: an ordinary page opens and dismisses the dock
// workspace window with its dock token, the workspace page inside the dock hides, expands and rotates
// its own window, and nothing else reaches those controls.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "api/browser/desktop/desktop_api.h"
#include "include/cef_parser.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"
#include "main/dock_workspace.h"

namespace {

using browser_testing::FrameUrl;
using browser_testing::Windows;

constexpr char kPage[] = "https://example.org/article";
constexpr char kMakerPage[] = "https://www.pavix.example/news";
constexpr char kToday[] = "https://workspace.pavix.example/workspace/?presentation=floating";
constexpr char kWorkspacePage[] = "https://workspace.pavix.example/workspace/";
constexpr char kRestricted[] = "dock workspace controls are restricted to the dock workspace window";

std::string Error(const std::string& text) { return "[{\"message\":\"" + text + "\"}]"; }
std::string Q(const std::string& s) { return "\"" + s + "\""; }

class DockApiGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* url : {browser_testing::kHomeUrl, kPage, kMakerPage, kToday, kWorkspacePage}) {
      browser_testing::ServePage(url, "Page");
    }
    run_.AddSwitch("url", kPage);
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    owner_ = Windows()[0].id;
    page_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(Loaded(page_, kPage));
  }

  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  static bool Loaded(int tab, const std::string& url) {
    return engine::testing::RunUntil([&] { return FrameUrl(tab) == url && !PavixClient::main_loading_[tab]; });
  }

  // The dock token the renderer bound into the tab's current document; empty when it has none.
  static std::string TokenOf(int tab) {
    static const std::regex kToken("var TOKEN = '([0-9a-f]{32})';");
    CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab);
    std::string token;
    std::smatch m;
    for (const std::string& s : engine::testing::ExecutedScripts(browser->GetMainFrame())) {
      if (std::regex_search(s, m, kToken)) token = m[1];
    }
    return token;
  }

  // The callback's arguments as JSON, or what kept the call from being made.
  static std::string Call(int tab, const std::string& function, const std::string& args = "[]") {
    CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab);
    if (!browser) return "(no browser)";
    auto r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavixDesktop." + function, args);
    if (!r.found) return "(not found)";
    if (r.threw) return "(threw)";
    return r.called_back ? r.callback_arguments : "(no callback)";
  }

  // A call handed to the browser-side handler directly for a real browser.
  static std::string Direct(int tab, const std::string& function, const std::string& args = "[]") {
    std::string out = "(no answer)";
    CefRefPtr<CefValue> list = CefParseJSON(args, JSON_PARSER_RFC);
    pavix::HandleDemo(PavixClient::FindBrowserById(tab), function, list->GetList(),
                      [&out](CefRefPtr<CefValue> value, const std::string& error) {
                        out = error.empty() ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : error;
                      });
    return out;
  }

  int OpenTab(const std::string& url) {
    const int tab = PavixClient::CreateMainTabForWindow(owner_, url, PavixClient::RequestContextForMainTab(page_), true);
    EXPECT_TRUE(Loaded(tab, url));
    return tab;
  }

  browser_testing::BrowserRun run_;
  uint64_t owner_ = 0;
  int page_ = 0;
};

TEST_F(DockApiGuiTest, APageOpensTheDockWithItsTokenAndTheDockPageControlsItsOwnWindow) {
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !TokenOf(page_).empty(); }));
  const std::string token = TokenOf(page_);
  // Without the token the renderer refuses the call before it leaves the page.
  EXPECT_EQ(Call(page_, "openDockModule", R"(["today"])"), "(threw)");
  EXPECT_TRUE(Windows().size() == 1u);
  // The controls are not the page's; the browser refuses them to it as well.
  EXPECT_EQ(Call(page_, "expandDockWorkspace"), "(not found)");
  EXPECT_EQ(Direct(page_, "expandDockWorkspace"), kRestricted);

  const std::string opened = Call(page_, "openDockModule", "[\"today\"," + Q(token) + "]");
  const uint64_t dock = GetPavixDockWorkspaceState().window_id;
  ASSERT_NE(dock, 0u);
  EXPECT_EQ(opened, R"([{"contract":"pavix.global-dock.v1","entry":"global-dock","module_id":"today",)"
                    R"("toggled_hidden":false,"window_id":)" + std::to_string(dock) + "}]");
  EXPECT_EQ(pavix::DockWorkspaceWindowId(), dock);
  const int dock_tab = pavix::WindowRegistry::Instance().ActiveMainBrowser(dock);
  ASSERT_TRUE(Loaded(dock_tab, kToday));

  const DockWorkspaceState start = GetPavixDockWorkspaceState();
  EXPECT_EQ(Call(dock_tab, "expandDockWorkspace"), R"([{"expanded":true}])");
  EXPECT_EQ(GetPavixDockWorkspaceState().window_width, 440);
  EXPECT_EQ(GetPavixDockWorkspaceState().window_height, 929);
  EXPECT_EQ(Call(dock_tab, "expandDockWorkspace"), R"([{"expanded":false}])");
  EXPECT_EQ(GetPavixDockWorkspaceState().window_height, start.window_height);
  EXPECT_EQ(Call(dock_tab, "rotateDockWorkspace"), R"([{"landscape":true}])");
  const pavix::dock::Size landscape = pavix::dock::RotatedSize(true, start.window_height);
  EXPECT_EQ(GetPavixDockWorkspaceState().window_width, landscape.width);
  EXPECT_EQ(GetPavixDockWorkspaceState().window_height, landscape.height);
  EXPECT_EQ(Call(dock_tab, "rotateDockWorkspace"), R"([{"landscape":false}])");

  for (const char* args : {R"(["Top"])", R"(["middle"])", R"([""])", R"([7])", R"(["top","left"])", "[]"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Call(dock_tab, "beginWindowResize", args), Error("dock workspace resize edge is invalid"));
  }

  CefRefPtr<CefValue> state = CefParseJSON(Call(dock_tab, "getDockWorkspaceState"), JSON_PARSER_RFC);
  ASSERT_TRUE(state && state->GetType() == VTYPE_LIST);
  CefRefPtr<CefDictionaryValue> d = state->GetList()->GetDictionary(0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetSize(), 11u);
  EXPECT_TRUE(d->GetBool("exists"));
  EXPECT_TRUE(d->GetBool("visible"));
  EXPECT_TRUE(d->GetBool("quick_glance"));
  EXPECT_EQ(d->GetInt("window_id"), static_cast<int>(dock));
  EXPECT_EQ(d->GetString("url").ToString(), kToday);

  EXPECT_EQ(Call(dock_tab, "hideDockWorkspace"), R"([{"hidden":true}])");
  EXPECT_FALSE(GetPavixDockWorkspaceState().visible);
  EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(GetAppShellForWindow(dock)->NativeContentView())));

  // Opened again, then dismissed by a click on the page.
  EXPECT_NE(Call(page_, "openDockModule", "[\"today\"," + Q(token) + "]").find(R"("toggled_hidden":false)"),
            std::string::npos);
  EXPECT_TRUE(GetPavixDockWorkspaceState().visible);
  EXPECT_EQ(Call(page_, "dismissDockWorkspace", "[" + Q(token) + "]"),
            R"([{"contract":"pavix.global-dock.v1","hidden":true,"reason":"homepage-click"}])");
  EXPECT_FALSE(GetPavixDockWorkspaceState().visible);
  // Dismissing a hidden dock answers the same and changes nothing.
  EXPECT_EQ(Call(page_, "dismissDockWorkspace", "[" + Q(token) + "]"),
            R"([{"contract":"pavix.global-dock.v1","hidden":true,"reason":"homepage-click"}])");
  // Asked for the module it shows while visible, the dock hides instead.
  Call(page_, "openDockModule", "[\"today\"," + Q(token) + "]");
  EXPECT_NE(Call(page_, "openDockModule", "[\"today\"," + Q(token) + "]").find(R"("toggled_hidden":true)"),
            std::string::npos);
  EXPECT_FALSE(GetPavixDockWorkspaceState().visible);

  // The workspace page in an ordinary window, and another page inside the dock, are refused.
  const int workspace = OpenTab(kWorkspacePage);
  for (const char* function : {"hideDockWorkspace", "expandDockWorkspace", "beginWindowDrag"}) {
    EXPECT_EQ(Call(workspace, function), Error(kRestricted));
  }
  EXPECT_EQ(Call(workspace, "beginWindowResize", R"(["Top"])"), Error(kRestricted));
  EXPECT_NE(Call(workspace, "getDockWorkspaceState").find(R"("exists":true)"), std::string::npos);
  PavixClient::FindBrowserById(dock_tab)->GetMainFrame()->LoadURL(kPage);
  ASSERT_TRUE(Loaded(dock_tab, kPage));
  EXPECT_EQ(Direct(dock_tab, "rotateDockWorkspace"), kRestricted);
}

TEST_F(DockApiGuiTest, TheMakersOwnDomainNeverGetsTheDock) {
  const int maker = OpenTab(kMakerPage);
  engine::testing::RunFor(200);
  EXPECT_EQ(TokenOf(maker), "");
  EXPECT_EQ(Call(maker, "openDockModule", R"(["today"])"), "(not found)");
  EXPECT_EQ(Call(maker, "getDockUiState"), "(not found)");
  EXPECT_FALSE(GetPavixDockWorkspaceState().exists);
  // The ordinary page beside it has both.
  EXPECT_FALSE(TokenOf(page_).empty());
}

}  // namespace
