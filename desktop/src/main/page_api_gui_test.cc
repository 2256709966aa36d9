// The page API as the real program wires it: page script of a trusted page calls through the
// renderer side, the client hands the message to the dispatcher and the answer comes back to the
// page's callback; an ordinary web page sees no page API at all.
#include <gtest/gtest.h>

#include <string>

#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;

TEST(PageApiTest, ATrustedPageGetsItsAnswerAndAWebPageSeesNoApi) {
  BrowserRun run;
  browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
  run.AddSwitch("url", "pavix://settings/about");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  const int tab = Windows()[0].main_browsers[0];
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return FrameUrl(tab) == "pavix://settings/about" && !PavixClient::main_loading_[tab]; }));
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab);
  ASSERT_TRUE(browser);

  auto r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavix.system.getProductVersion", "[]");
  ASSERT_TRUE(r.found);
  EXPECT_FALSE(r.threw) << r.exception;
  ASSERT_TRUE(r.called_back);
  EXPECT_NE(r.callback_arguments.find("\"productVersion\":"), std::string::npos) << r.callback_arguments;

  browser->GetMainFrame()->LoadURL(browser_testing::kHomeUrl);
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return FrameUrl(tab) == browser_testing::kHomeUrl && !PavixClient::main_loading_[tab]; }));
  r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavix.system.getProductVersion", "[]");
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(run.Stop());
}

}  // namespace
