// The request filter in the running browser, against a loopback server: blacklisted hosts are
// cancelled for page loads and for a page's images before anything reaches the network, and a
// cookie-setting response gets every profile's cookie store written without waiting for the exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "api/browser/profiles/adblock_request_handler.h"
#include "api/browser/profiles/profile_manager.h"
#include "include/engine_testing.h"
#include "main/browser_gui_testing.h"
#include "testing/http_server_testing_win.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using pavix::AdblockRequestHandler;

class AdblockBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AdblockRequestHandler::ResetBlacklistForTest();
    auto page = [](const std::string& body, const std::string& extra = std::string()) {
      return [body, extra](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
        c.Send(pavix::testing::HttpAnswer(200, "OK", body, "Content-Type: text/html\r\n" + extra));
      };
    };
    // The page lives on 127.0.0.1; its "ad" image on localhost, the same server under a name.
    server_.Route("/page", page("<html><head><title>page</title></head><body><img src=\"" +
                                Localhost("/ad.png") + "\"><img src=\"" + server_.Url("/ok.png") +
                                "\"></body></html>"));
    server_.Route("/ad.png", page("png"));
    server_.Route("/ok.png", page("png"));
    server_.Route("/blocked", page("<html><head><title>blocked</title></head></html>"));
    server_.Route("/hidden", page("<html><head><title>hidden</title></head></html>"));
    server_.Route("/allowed", page("<html><head><title>allowed</title></head></html>"));
    server_.Route("/set", page("<html><head><title>set</title></head></html>",
                               "Set-Cookie: who=me; Max-Age=86400; Path=/\r\nSet-Cookie: more=1; Max-Age=86400; Path=/\r\n"));
    run_.AddSwitch("pavix-no-session-restore");
  }
  void TearDown() override {
    run_.Stop();
    server_.Stop();
    AdblockRequestHandler::ResetBlacklistForTest();
  }

  std::string Localhost(const std::string& path) {
    std::string url = server_.Url(path);
    return url.replace(url.find("127.0.0.1"), 9, "localhost");
  }
  void WriteBlacklist(const std::string& json, int seconds_ago) {
    const fs::path file = run_.DataDir() / "blacklist.json";
    pavix::testing::WriteFileForTest(file, json);
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  }
  bool Served(const std::string& target) {
    for (const pavix::testing::ServedRequest& request : server_.requests()) {
      if (request.target == target) return true;
    }
    return false;
  }
  static int Blocked() { return AdblockRequestHandler::GetStats()->GetDictionary()->GetInt("blockedCount"); }
  CefRefPtr<CefBrowser> FirstTab() {
    std::vector<pavix::WindowSnapshot> windows = browser_testing::Windows();
    if (windows.empty() || windows[0].main_browsers.empty()) return nullptr;
    return PavixClient::FindBrowserById(windows[0].main_browsers[0]);
  }

  pavix::testing::TestHttpServer server_;
  browser_testing::BrowserRun run_;
};

TEST_F(AdblockBrowserTest, BlacklistedHostsNeverReachTheNetwork) {
  WriteBlacklist(R"(["localhost"])", 100);
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  CefRefPtr<CefBrowser> tab = FirstTab();
  ASSERT_TRUE(tab);
  const int before = Blocked();

  // The page loads; of its two images only the one from the blacklisted host is cancelled.
  tab->GetMainFrame()->LoadURL(server_.Url("/page"));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Served("/ok.png"); }));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Blocked() == before + 1; }));

  // Page loads to the host, also behind user-info naming an allowed host, are cancelled too.
  tab->GetMainFrame()->LoadURL(Localhost("/blocked"));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Blocked() == before + 2; }));
  std::string hidden = Localhost("/hidden");
  hidden.insert(hidden.find("localhost"), "127.0.0.1:pw@");
  tab->GetMainFrame()->LoadURL(hidden);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Blocked() == before + 3; }));

  // The list changes on disk: the host is allowed at the next request.
  WriteBlacklist(R"(["other.example"])", 50);
  tab->GetMainFrame()->LoadURL(Localhost("/allowed"));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Served("/allowed"); }));
  engine::testing::RunFor(200);
  EXPECT_FALSE(Served("/ad.png"));
  EXPECT_FALSE(Served("/blocked"));
  EXPECT_FALSE(Served("/hidden"));
  EXPECT_EQ(Blocked(), before + 3);
  tab = nullptr;
}

TEST_F(AdblockBrowserTest, ACookieResponseFlushesEveryProfilesStoreOnce) {
  engine::testing::LogCapture log;
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  pavix::ProfileManager& profiles = pavix::ProfileManager::Instance();
  const std::string work = profiles.CreateProfile("Work").id;
  ASSERT_TRUE(profiles.SwitchProfile(nullptr, work));
  ASSERT_TRUE(CreatePavixWindow(server_.Url("/set")));
  CefRefPtr<CefBrowser> home = FirstTab();
  ASSERT_TRUE(home);
  home->GetMainFrame()->LoadURL(server_.Url("/set"));

  // Both stores reach their own folders while the browser runs, in one flush.
  const fs::path work_cookies = run_.DataDir() / ("PavixProfile-" + work) / "Cookies";
  const fs::path home_cookies = run_.DataDir() / "Cookies";
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    return fs::exists(work_cookies) && fs::exists(home_cookies) &&
           pavix::testing::ReadFileForTest(work_cookies).find("who") != std::string::npos &&
           pavix::testing::ReadFileForTest(home_cookies).find("who") != std::string::npos;
  }));
  engine::testing::RunFor(600);
  const size_t flushes = log.Count("pavix: cookie store flush completed after Set-Cookie");
  EXPECT_GE(flushes, 1u);
  EXPECT_LE(flushes, 2u);  // the two responses came within one window, or just across two
  EXPECT_EQ(log.Count("pavix: cookie store unavailable after Set-Cookie"), 0u);
  home = nullptr;
}

}  // namespace
