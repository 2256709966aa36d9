// The browser with two profiles: each window browses in its profile's request context, cookies a
// loopback server sets in one profile are never sent in the other, and each profile's cookies come
// back from its own folder after a restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/browser/profiles/profile_manager.h"
#include "include/engine_network_testing.h"
#include "include/engine_testing.h"
#include "main/browser_gui_testing.h"
#include "platform/utf8_path.h"
#include "testing/http_server_testing_win.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using browser_testing::Windows;
using pavix::ProfileManager;

class ProfileIsolationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "/set?v=X" sets a lasting cookie and a session cookie, both X; "/check" sets nothing.
    server_.Route("/set", [](const pavix::testing::ServedRequest& request, pavix::testing::ServerConnection& c) {
      const std::string value = request.target.substr(request.target.find("v=") + 2);
      c.Send(pavix::testing::HttpAnswer(200, "OK", "<html><head><title>set</title></head></html>",
                                        "Content-Type: text/html\r\nSet-Cookie: who=" + value +
                                            "; Max-Age=86400; Path=/\r\nSet-Cookie: sess=" + value + "; Path=/\r\n"));
    });
    server_.Route("/check", [](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
      c.Send(pavix::testing::HttpAnswer(200, "OK", "<html><head><title>check</title></head></html>",
                                        "Content-Type: text/html\r\n"));
    });
    run_.AddSwitch("pavix-no-session-restore");
  }
  void TearDown() override {
    run_.Stop();
    server_.Stop();
  }

  // What the server got as the Cookie header of |target|, once it got that request.
  std::optional<std::string> CookieSentWith(const std::string& target) {
    std::optional<std::string> cookie;
    engine::testing::RunUntil([&] {
      for (const pavix::testing::ServedRequest& request : server_.requests()) {
        if (request.target == target) cookie = request.Header("cookie");
      }
      return cookie.has_value();
    });
    return cookie;
  }

  // Opens a window in |profile| (made the active profile) at |path| and returns its tab.
  CefRefPtr<CefBrowser> OpenWindowIn(const std::string& profile, const std::string& path) {
    EXPECT_TRUE(ProfileManager::Instance().SwitchProfile(nullptr, profile));
    const size_t before = Windows().size();
    EXPECT_TRUE(CreatePavixWindow(server_.Url(path)));
    CefRefPtr<CefBrowser> tab;
    engine::testing::RunUntil([&] {
      std::vector<pavix::WindowSnapshot> windows = Windows();
      if (windows.size() != before + 1) return false;
      for (const pavix::WindowSnapshot& w : windows) {
        if (w.profile_id == profile && !w.main_browsers.empty() && w.sidecar_browser != 0 &&
            browser_testing::FrameUrl(w.main_browsers.back()) == server_.Url(path)) {
          tab = PavixClient::FindBrowserById(w.main_browsers.back());
        }
      }
      return tab != nullptr;
    });
    EXPECT_TRUE(tab) << "no window of " << profile << " at " << path;
    return tab;
  }

  // Stops and starts the browser again on the same user data directory, as a new process would.
  void Restart() {
    ASSERT_TRUE(run_.Stop());
    pavix::Prefs::Instance().ResetForTest();
    pavix::system_settings::ResetForTest();
    PavixClient::ResetForTest();
    pavix::WindowRegistry::Instance().ResetForTest();
    ProfileManager::Instance().ResetForTest();
    GetAppShell() = nullptr;
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
  }

  fs::path ProfileFolder(const std::string& id) { return run_.DataDir() / ("PavixProfile-" + id); }

  pavix::testing::TestHttpServer server_;
  browser_testing::BrowserRun run_;
};

TEST_F(ProfileIsolationTest, CookiesStayInTheirProfileAndComeBackFromItsFolderAfterARestart) {
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  const std::string work = ProfileManager::Instance().CreateProfile("Work").id;
  ASSERT_EQ(work, "profile_1");

  CefRefPtr<CefBrowser> work_tab = OpenWindowIn(work, "/set?v=work");
  ASSERT_TRUE(work_tab);
  CefRefPtr<CefRequestContext> work_context = work_tab->GetHost()->GetRequestContext();
  ASSERT_TRUE(work_context);
  EXPECT_FALSE(work_context->IsGlobal());
  EXPECT_EQ(work_context->GetCachePath().ToString(), platform::PathToUtf8(ProfileFolder(work)));
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    return engine::testing::CookieHeaderFor(work_context, server_.Url("/")).find("who=work") != std::string::npos;
  }));

  CefRefPtr<CefBrowser> home_tab = OpenWindowIn(pavix::kDefaultProfileId, "/check?from=home");
  ASSERT_TRUE(home_tab);
  EXPECT_TRUE(home_tab->GetHost()->GetRequestContext()->IsGlobal());
  EXPECT_EQ(CookieSentWith("/check?from=home"), "");
  home_tab->GetMainFrame()->LoadURL(server_.Url("/set?v=home"));
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    return engine::testing::CookieHeaderFor(nullptr, server_.Url("/")).find("who=home") != std::string::npos;
  }));

  work_tab->GetMainFrame()->LoadURL(server_.Url("/check?from=work"));
  std::optional<std::string> sent = CookieSentWith("/check?from=work");
  ASSERT_TRUE(sent);
  EXPECT_NE(sent->find("who=work"), std::string::npos) << *sent;
  EXPECT_EQ(sent->find("home"), std::string::npos) << *sent;

  // The normal exit flushes every profile's cookie store into that profile's own folder.
  work_tab = nullptr;
  home_tab = nullptr;
  work_context = nullptr;
  Restart();
  const std::string work_file = pavix::testing::ReadFileForTest(ProfileFolder(work) / "Cookies");
  const std::string home_file = pavix::testing::ReadFileForTest(run_.DataDir() / "Cookies");
  EXPECT_NE(work_file.find("work"), std::string::npos);
  EXPECT_EQ(work_file.find("home"), std::string::npos);
  EXPECT_NE(home_file.find("home"), std::string::npos);
  EXPECT_EQ(home_file.find("work"), std::string::npos);

  work_tab = OpenWindowIn(work, "/check?from=work-again");
  home_tab = OpenWindowIn(pavix::kDefaultProfileId, "/check?from=home-again");
  sent = CookieSentWith("/check?from=work-again");
  ASSERT_TRUE(sent);
  EXPECT_NE(sent->find("who=work"), std::string::npos) << *sent;
  EXPECT_NE(sent->find("sess=work"), std::string::npos) << *sent;  // session cookies are kept too
  EXPECT_EQ(sent->find("home"), std::string::npos) << *sent;
  sent = CookieSentWith("/check?from=home-again");
  ASSERT_TRUE(sent);
  EXPECT_NE(sent->find("who=home"), std::string::npos) << *sent;
  EXPECT_EQ(sent->find("work"), std::string::npos) << *sent;
  work_tab = nullptr;
  home_tab = nullptr;
}

// Switching, deleting and the page-facing list on a running browser: windows of a deleted profile
// keep running, its folder goes at the next start.
TEST_F(ProfileIsolationTest, ADeletedProfilesFolderInUseGoesAtTheNextStart) {
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  ProfileManager& manager = ProfileManager::Instance();
  const std::string work = manager.CreateProfile("Work").id;
  CefRefPtr<CefBrowser> work_tab = OpenWindowIn(work, "/set?v=work");
  ASSERT_TRUE(work_tab);
  CefRefPtr<CefValue> list = manager.GetProfilesAsValue();
  EXPECT_EQ(list->GetDictionary()->GetList("profiles")->GetDictionary(1)->GetString("context_state").ToString(),
            "ready");
  ASSERT_EQ(manager.GetLoadedRequestContexts().size(), 2u);

  // A file of the profile's folder held open, as the engine of a real browser holds its files.
  const fs::path held = ProfileFolder(work) / "Cookies-journal";
  HANDLE busy = CreateFileW(held.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(manager.DeleteProfile(work));
  EXPECT_EQ(manager.GetActiveProfile().id, pavix::kDefaultProfileId);
  EXPECT_EQ(manager.GetLoadedRequestContexts().size(), 1u);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(PavixClient::FindBrowserById(work_tab->GetIdentifier()));  // its window is not closed here
  CloseHandle(busy);
  work_tab = nullptr;

  Restart();
  EXPECT_FALSE(fs::exists(ProfileFolder(work)));
  EXPECT_EQ(pavix::testing::ReadFileForTest(run_.DataDir() / pavix::kPendingProfileDeletionsFile), "");
  EXPECT_EQ(manager.GetProfiles().size(), 1u);
}

// The engine keeps a context whose folder lies outside its root cache folder in memory only: such a
// context is never handed out as the profile's, and the next request makes a new one.
TEST_F(ProfileIsolationTest, AContextWithoutItsCacheFolderIsNotHandedOut) {
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  ProfileManager& manager = ProfileManager::Instance();
  const std::string work = manager.CreateProfile("Work").id;
  const fs::path elsewhere = pavix::testing::MakeTempDir("elsewhere");
  const std::string data_root = platform::PathToUtf8(run_.DataDir().parent_path());

  std::vector<CefRefPtr<CefRequestContext>> got;
  auto record = [&](CefRefPtr<CefRequestContext> context) { got.push_back(context); };
  {
    engine::testing::LogCapture log(cef::logging::LOG_ERROR);
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", platform::PathToUtf8(elsewhere).c_str());
    manager.GetRequestContextForProfileAsync(work, record);
    manager.GetRequestContextForProfileAsync(work, record);
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", data_root.c_str());
    ASSERT_TRUE(engine::testing::RunUntil([&] { return got.size() == 2; }));
    EXPECT_FALSE(got[0]);
    EXPECT_FALSE(got[1]);
    EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR,
                             "profiles: initialized context has no persistent cache path for " + work + " expected="));
  }
  EXPECT_EQ(manager.GetLoadedRequestContexts().size(), 1u);

  manager.GetRequestContextForProfileAsync(work, record);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return got.size() == 3; }));
  ASSERT_TRUE(got[2]);
  EXPECT_EQ(got[2]->GetCachePath().ToString(), platform::PathToUtf8(ProfileFolder(work)));
}

}  // namespace
