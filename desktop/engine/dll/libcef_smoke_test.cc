// The engine inside our libcef.dll, driven as any CEF application drives it: the distribution's
// headers, its libcef_dll_wrapper, the DLL's import library. Start-up, one browser on a data: page
// whose title and URL come back through the wrapper (and a method the engine does not model, which
// fails safely), closing, shutdown. In this Debug build the
// glue of both sides asserts that nothing is called after CefShutdown; the client's reference counts
// must come back to one.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_parser.h"

namespace {

const char kUrl[] = "data:text/html,<title>Smoke page</title><p>hello";

class SmokeClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler, public CefDisplayHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    ++created;
    browser_ = browser;
    identifier = browser->GetIdentifier();
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { titles.push_back(title.ToString()); }
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading, bool, bool) override {
    if (is_loading || closing_) return;
    // Each call hands over a new wrapper object: the same browser is recognised by IsSame.
    same_browser = browser_ && browser->IsSame(browser_);
    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    if (frame) main_frame_url = frame->GetURL().ToString();
    // A method the engine does not model: its generated default fails safely, and says so once.
    for (int i = 0; i < 2; ++i) can_zoom = can_zoom || browser->GetHost()->CanZoom(CEF_ZOOM_COMMAND_IN);
    closing_ = true;
    browser->GetHost()->CloseBrowser(true);
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    ++closed;
    browser_ = nullptr;
    CefQuitMessageLoop();
  }

  int created = 0;
  int closed = 0;
  int identifier = 0;
  bool same_browser = false;
  bool can_zoom = false;
  std::string main_frame_url;
  std::vector<std::string> titles;

 private:
  CefRefPtr<CefBrowser> browser_;
  bool closing_ = false;
  IMPLEMENT_REFCOUNTING(SmokeClient);
};

class SmokeApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override { ++context_initialized; }
  int context_initialized = 0;

 private:
  IMPLEMENT_REFCOUNTING(SmokeApp);
};

TEST(LibcefSmoke, BrowserOpensReportsItsPageClosesAndShutsDown) {
  CefMainArgs args(GetModuleHandleW(nullptr));
  CefRefPtr<SmokeApp> app = new SmokeApp();
  ASSERT_EQ(CefExecuteProcess(args, app, nullptr), -1);
  CefSettings settings;
  settings.no_sandbox = true;
  ASSERT_TRUE(CefInitialize(args, settings, app, nullptr));
  EXPECT_EQ(app->context_initialized, 1);

  // The engine's own code behind a global function the glue calls.
  CefRefPtr<CefValue> parsed = CefParseJSON("{\"a\":[1,2]}", JSON_PARSER_RFC);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->GetDictionary()->GetList("a")->GetSize(), 2u);
  parsed = nullptr;

  CefRefPtr<SmokeClient> client = new SmokeClient();
  CefWindowInfo window;
  // A hidden top-level window: no focus taken from what else runs on the display.
  window.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  const bool posted = CefBrowserHost::CreateBrowser(window, client, kUrl, CefBrowserSettings(), nullptr, nullptr);
  EXPECT_TRUE(posted);
  testing::internal::CaptureStderr();
  if (posted) CefRunMessageLoop();
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(client->created, 1);
  EXPECT_EQ(client->closed, 1);
  EXPECT_GT(client->identifier, 0);
  EXPECT_TRUE(client->same_browser);
  EXPECT_EQ(client->main_frame_url, kUrl);
  EXPECT_NE(std::find(client->titles.begin(), client->titles.end(), "Smoke page"), client->titles.end())
      << ::testing::PrintToString(client->titles);
  EXPECT_FALSE(client->can_zoom);
  const std::string line = "not implemented: CefBrowserHost::CanZoom";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  if (at != std::string::npos) {
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  }

  CefShutdown();
  // Every reference the library took to client objects is given back.
  EXPECT_TRUE(client->HasOneRef());
  EXPECT_TRUE(app->HasOneRef());
}

}  // namespace
