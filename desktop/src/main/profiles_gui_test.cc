// The profile menu's account commands on a running browser: a profile switch rebuilds the window in
// the new profile's context (cookies never cross), the guest window lives in memory only, and the
// sign-in and Google account commands reach the right tab.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/browser/profiles/profile_manager.h"
#include "app/app_shell_win.h"
#include "include/cef_cookie.h"
#include "include/engine_network_testing.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"
#include "main/client_private.h"
#include "main/sign_in_script.h"
#include "platform/utf8_path.h"
#include "testing/http_server_testing_win.h"

namespace {

namespace fs = std::filesystem;
using browser_testing::Windows;
using pavix::ProfileManager;
using pavix::profile_menu::Action;

constexpr char kPage[] = "https://page.example/";

class ProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "/set?v=X" sets the cookie who=X; "/check" sets nothing.
    server_.Route("/set", [](const pavix::testing::ServedRequest& request, pavix::testing::ServerConnection& c) {
      const std::string value = request.target.substr(request.target.find("v=") + 2);
      c.Send(pavix::testing::HttpAnswer(200, "OK", "<html><head><title>set</title></head></html>",
                                        "Content-Type: text/html\r\nSet-Cookie: who=" + value +
                                            "; Max-Age=86400; Path=/\r\n"));
    });
    server_.Route("/check", [](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
      c.Send(pavix::testing::HttpAnswer(200, "OK", "<html><head><title>check</title></head></html>",
                                        "Content-Type: text/html\r\n"));
    });
    browser_testing::ServePage(kPage, "Page");
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    run_.AddSwitch("pavix-no-session-restore");
    run_.AddSwitch("url", kPage);
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    window_ = Windows()[0].id;
  }
  void TearDown() override {
    EXPECT_TRUE(run_.Stop());
    server_.Stop();
  }

  // The menu entry as the window's shell reports it.
  void Choose(Action action, const std::string& profile = std::string()) {
    auto* shell = static_cast<AppShellWin*>(pavix::WindowRegistry::Instance().ShellForWindow(window_));
    ASSERT_TRUE(shell && shell->profile_menu_action_requested);
    shell->profile_menu_action_requested(action, profile.c_str());
  }

  pavix::WindowSnapshot Window() {
    for (const pavix::WindowSnapshot& w : Windows()) {
      if (w.id == window_) return w;
    }
    return {};
  }

  CefRefPtr<CefBrowser> ActiveTab() { return PavixClient::FindBrowserById(Window().active_main_browser); }

  // Loads |path| in the window's active tab and returns the Cookie header the server got for it.
  std::optional<std::string> CookieSentFrom(const std::string& path) {
    CefRefPtr<CefBrowser> tab = ActiveTab();
    if (!tab) return std::nullopt;
    tab->GetMainFrame()->LoadURL(server_.Url(path));
    std::optional<std::string> cookie;
    engine::testing::RunUntil([&] {
      for (const pavix::testing::ServedRequest& request : server_.requests()) {
        if (request.target == path) cookie = request.Header("cookie");
      }
      return cookie.has_value();
    });
    return cookie;
  }

  void SetCookie(const std::string& value) {
    CefRefPtr<CefBrowser> tab = ActiveTab();
    ASSERT_TRUE(tab);
    CefRefPtr<CefRequestContext> context = tab->GetHost()->GetRequestContext();
    tab->GetMainFrame()->LoadURL(server_.Url("/set?v=" + value));
    ASSERT_TRUE(engine::testing::RunUntil([&] {
      return engine::testing::CookieHeaderFor(context, server_.Url("/")).find("who=" + value) != std::string::npos;
    }));
  }

  // Waits until the window shows one tab and a sidecar, none of them in |old|, and the program tracks
  // |tracked| browsers in all.
  bool WaitForReplacement(const std::vector<int>& old, size_t tracked = 2) {
    return engine::testing::RunUntil([&] {
      pavix::WindowSnapshot w = Window();
      auto is_old = [&](int id) { return std::find(old.begin(), old.end(), id) != old.end(); };
      return w.main_browsers.size() == 1 && !is_old(w.main_browsers[0]) && w.sidecar_browser != 0 &&
             !is_old(w.sidecar_browser) && w.auxiliary_browsers.empty() &&
             PavixClient::browsers_.size() == tracked;
    });
  }

  std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
      files.insert(platform::PathToUtf8(it->path()));
    }
    return files;
  }

  // The files once the program's writes have settled: an atomic write in progress (a cookie flush
  // after a response, say) shows as its temporary beside the file for a moment.
  std::set<std::string> SettledFilesUnder(const fs::path& root) {
    std::set<std::string> files;
    EXPECT_TRUE(engine::testing::RunUntil([&] {
      files = FilesUnder(root);
      for (const std::string& file : files) {
        if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".tmp") == 0) return false;
      }
      return true;
    })) << "a write did not end";
    return files;
  }

  pavix::testing::TestHttpServer server_;
  browser_testing::BrowserRun run_;
  uint64_t window_ = 0;
};

TEST_F(ProfilesTest, SwitchingRebuildsTheWindowInTheNewProfilesContextAndCookiesStayApart) {
  SetCookie("home");
  ASSERT_NE(PavixClient::CreateMainTab(kPage), 0);
  ASSERT_NE(PavixClient::CreateMainTab(kPage), 0);
  const std::string work = ProfileManager::Instance().CreateProfile("Work").id;
  ASSERT_FALSE(work.empty());

  std::vector<int> old = Window().main_browsers;
  ASSERT_EQ(old.size(), 3u);
  old.push_back(Window().sidecar_browser);
  Choose(Action::kSwitchProfile, work);
  ASSERT_TRUE(WaitForReplacement(old));
  EXPECT_EQ(Window().profile_id, work);
  EXPECT_EQ(ProfileManager::Instance().GetActiveProfile().id, work);
  CefRefPtr<CefBrowser> tab = ActiveTab();
  ASSERT_TRUE(tab);
  EXPECT_TRUE(engine::testing::RunUntil(
      [&] { return browser_testing::FrameUrl(tab->GetIdentifier()) == browser_testing::kHomeUrl; }));
  CefRefPtr<CefRequestContext> work_context = tab->GetHost()->GetRequestContext();
  EXPECT_FALSE(work_context->IsGlobal());
  EXPECT_EQ(work_context->GetCachePath().ToString(),
            platform::PathToUtf8(run_.DataDir() / ("PavixProfile-" + work)));
  CefRefPtr<CefBrowser> sidecar = PavixClient::FindBrowserById(Window().sidecar_browser);
  ASSERT_TRUE(sidecar);
  EXPECT_TRUE(sidecar->GetHost()->GetRequestContext()->IsSame(work_context));

  std::optional<std::string> sent = CookieSentFrom("/check?from=work");
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, "");
  SetCookie("work");

  // And back: the default profile's own cookie, never the other one.
  old = Window().main_browsers;
  old.push_back(Window().sidecar_browser);
  Choose(Action::kSwitchProfile, pavix::kDefaultProfileId);
  ASSERT_TRUE(WaitForReplacement(old));
  EXPECT_EQ(Window().profile_id, pavix::kDefaultProfileId);
  EXPECT_TRUE(ActiveTab()->GetHost()->GetRequestContext()->IsGlobal());
  sent = CookieSentFrom("/check?from=home");
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, "who=home");
}

TEST_F(ProfilesTest, ASwitchFromAPopupRebuildsItsOpenerAndLeavesThePopup) {
  ASSERT_TRUE(engine::testing::SimulatePopup(ActiveTab(), kPage));
  std::optional<pavix::WindowSnapshot> popup;
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    for (const pavix::WindowSnapshot& w : Windows()) {
      if (w.popup && !w.popup_browsers.empty()) popup = w;
    }
    return popup.has_value();
  }));
  ASSERT_TRUE(pavix::WindowRegistry::Instance().ActivateWindow(popup->id));
  const std::string work = ProfileManager::Instance().CreateProfile("Work").id;

  std::vector<int> old = Window().main_browsers;
  old.push_back(Window().sidecar_browser);
  Choose(Action::kSwitchProfile, work);
  ASSERT_TRUE(WaitForReplacement(old, 3));
  EXPECT_EQ(Window().profile_id, work);
  bool popup_kept = false;
  for (const pavix::WindowSnapshot& w : Windows()) {
    if (w.id == popup->id) popup_kept = w.popup_browsers == popup->popup_browsers && w.main_browsers.empty();
  }
  EXPECT_TRUE(popup_kept);
}

TEST_F(ProfilesTest, ChoosingTheActiveProfileOrAFailedSwitchKeepsTheWindow) {
  engine::testing::LogCapture log(cef::logging::LOG_ERROR);
  const pavix::WindowSnapshot before = Window();
  Choose(Action::kSwitchProfile, pavix::kDefaultProfileId);
  Choose(Action::kSwitchProfile, "");
  Choose(Action::kSwitchProfile, "profile_missing");
  engine::testing::RunFor(300);
  EXPECT_EQ(Window(), before);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "profiles: native profile-menu switch failed for profile_missing"));

  // The replacement tab cannot be made: the old browsers and the old profile stay.
  const std::string work = ProfileManager::Instance().CreateProfile("Work").id;
  engine::testing::FailBrowserCreation(1);
  Choose(Action::kSwitchProfile, work);
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return log.Contains(cef::logging::LOG_ERROR, "profiles: failed to create replacement main browser"); }));
  engine::testing::RunFor(300);
  EXPECT_EQ(Window(), before);
}

TEST_F(ProfilesTest, TheGuestWindowIsItsOwnInMemoryAndLeavesNoFiles) {
  SetCookie("home");
  // The home profile's cookie file is written once now, so that the flush which any Set-Cookie
  // brings later adds no file of its own to the comparison.
  class Flushed : public CefCompletionCallback {
   public:
    void OnComplete() override { done = true; }
    bool done = false;
    IMPLEMENT_REFCOUNTING(Flushed);
  };
  CefRefPtr<Flushed> flushed = new Flushed();
  ASSERT_TRUE(CefCookieManager::GetGlobalManager(nullptr)->FlushStore(flushed));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return flushed->done; }));
  const std::vector<pavix::WindowSnapshot> windows = Windows();
  const std::set<std::string> files_before = SettledFilesUnder(run_.DataDir().parent_path());
  const size_t tracked = PavixClient::browsers_.size();
  Choose(Action::kOpenGuestProfile);
  ASSERT_TRUE(engine::testing::RunUntil([] { return PavixClient::guest_browsers_.size() == 1; }));
  CefRefPtr<CefBrowser> guest = PavixClient::guest_browsers_[0];
  EXPECT_EQ(PavixClient::browsers_.size(), tracked + 1);
  EXPECT_EQ(Windows(), windows);  // in no registry window, no tab strip
  EXPECT_FALSE(pavix::WindowRegistry::Instance().WindowForBrowser(guest->GetIdentifier()));

  HWND top = GetAncestor(guest->GetHost()->GetWindowHandle(), GA_ROOT);
  wchar_t title[64] = {};
  GetWindowTextW(top, title, 64);
  EXPECT_STREQ(title, L"Guest Profile");
  EXPECT_EQ(GetParent(top), nullptr);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return browser_testing::FrameUrl(guest->GetIdentifier()) == browser_testing::kHomeUrl; }));

  CefRefPtr<CefRequestContext> context = guest->GetHost()->GetRequestContext();
  EXPECT_FALSE(context->IsGlobal());
  EXPECT_EQ(context->GetCachePath().ToString(), "");
  // Its cookies are its own both ways.
  EXPECT_EQ(engine::testing::CookieHeaderFor(context, server_.Url("/")), "");
  guest->GetMainFrame()->LoadURL(server_.Url("/set?v=guest"));
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    return engine::testing::CookieHeaderFor(context, server_.Url("/")) == "who=guest";
  }));
  EXPECT_EQ(engine::testing::CookieHeaderFor(nullptr, server_.Url("/")), "who=home");

  // A guest may not download or open popups.
  EXPECT_FALSE(engine::testing::SimulateDownload(guest, server_.Url("/check")));
  EXPECT_FALSE(engine::testing::SimulatePopup(guest, server_.Url("/check")));

  guest->GetHost()->CloseBrowser(true);
  guest = nullptr;
  context = nullptr;
  ASSERT_TRUE(engine::testing::RunUntil([] { return PavixClient::guest_browsers_.empty(); }));
  EXPECT_EQ(PavixClient::browsers_.size(), tracked);
  EXPECT_EQ(SettledFilesUnder(run_.DataDir().parent_path()), files_before);
  EXPECT_EQ(Windows(), windows);
}

TEST_F(ProfilesTest, TheGoogleAccountEntryOpensTheSignInPageAsANewTab) {
  const std::string url = pavix::client::GoogleAccountSignInUrl();
  EXPECT_EQ(url, "https://accounts.google.example/ServiceLogin?continue=https%3A%2F%2Fmyaccount.google.example%2F");
  browser_testing::ServePage(url, "Account");
  Choose(Action::kGoogleAccount);
  ASSERT_EQ(Window().main_browsers.size(), 2u);
  const int tab = Window().main_browsers[1];
  EXPECT_EQ(Window().active_main_browser, tab);
  EXPECT_TRUE(engine::testing::RunUntil([&] { return browser_testing::FrameUrl(tab) == url; }));
}

// The sign-in click: at once on the home page, after the home page's load end elsewhere.
TEST_F(ProfilesTest, SignInClicksOnTheHomePageLoadingItFirstWhenNeeded) {
  auto executed = [](int id) {
    const std::vector<std::string> scripts =
        engine::testing::ExecutedScripts(PavixClient::FindBrowserById(id)->GetMainFrame());
    return std::count(scripts.begin(), scripts.end(), std::string(pavix::kOpenSignInScript));
  };
  const int tab = Window().active_main_browser;
  ASSERT_TRUE(engine::testing::RunUntil([&] { return browser_testing::FrameUrl(tab) == kPage; }));
  engine::testing::RunUntilQuiescent();

  // Another site: the home page is loaded, and the click waits for its load end.
  EXPECT_TRUE(PavixClient::OpenSignIn());
  EXPECT_TRUE(pavix::client::SignInPendingForTest());
  // The tab's main-frame load end on the home page consumes the flag; the click follows 300 ms later.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !pavix::client::SignInPendingForTest(); }));
  EXPECT_EQ(browser_testing::FrameUrl(tab), browser_testing::kHomeUrl);
  EXPECT_EQ(executed(tab), 0);
  EXPECT_TRUE(engine::testing::RunUntil([&] { return executed(tab) == 1; }));
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab);

  // On the home page already (the toolbar's account button): only the click, 300 ms later.
  auto* shell = static_cast<AppShellWin*>(pavix::WindowRegistry::Instance().ShellForWindow(window_));
  ASSERT_TRUE(shell->account_requested);
  shell->account_requested();
  EXPECT_FALSE(pavix::client::SignInPendingForTest());
  EXPECT_TRUE(engine::testing::RunUntil([&] { return executed(tab) == 2; }));
  EXPECT_EQ(browser_testing::FrameUrl(tab), browser_testing::kHomeUrl);

  // The menu's product sign-in does the same.
  Choose(Action::kSignIn);
  EXPECT_TRUE(engine::testing::RunUntil([&] { return executed(tab) == 3; }));

  // A pending sign-in is not consumed by a tab that shows another site or by the sidecar.
  browser->GetMainFrame()->LoadURL(kPage);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return browser_testing::FrameUrl(tab) == kPage; }));
  engine::testing::RunUntilQuiescent();
  EXPECT_TRUE(PavixClient::OpenSignIn());
  pavix::client::MaybeOpenPendingSignIn(PavixClient::FindBrowserById(Window().sidecar_browser));
  EXPECT_TRUE(pavix::client::SignInPendingForTest());
}

}  // namespace
