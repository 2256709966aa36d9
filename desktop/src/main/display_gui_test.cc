// Real page loads through the engine reach the tab's state, its strip entry and the window's
// omnibox; renderer crashes and console lines of a page; the tab records pages see.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/browser/core/page_services.h"
#include "app/app_shell_win.h"
#include "app/png_testing.h"
#include "include/engine_network_testing.h"
#include "main/browser_gui_testing.h"
#include "main/client_private.h"
#include "testing/http_server_testing_win.h"
#include "testing/network_peers_testing_win.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;
using pavix::SecurityIndicator;
using pavix::WindowRegistry;

// Binary mode keeps the PNG bytes and the line ends as they are on disk. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts a browser with one window and one tab on the home page for each test and stops it
// afterwards. Fixed addresses are answered by test hooks, while /page, /other and /icon.png come
// from a local HTTP server.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home page has to be in place before Start, because the url switch below makes the first
    // tab load it at once.
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage("https://tarno.example/sidecar/", "Sidecar");
    std::vector<uint32_t> bits(16 * 16, 0xFF3366CCu);
    const std::filesystem::path icon = run_.DataDir() / "icon.png";
    WritePngForTest(icon, bits.data(), 16, 16);
    icon_ = ReadFile(icon);
    server_.Route("/page", [](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
      c.Send(pavix::testing::HttpAnswer(
          200, "OK", "<html><head><title>Loop Page</title><link rel=\"icon\" href=\"/icon.png\"></head></html>",
          "Content-Type: text/html\r\n"));
    });
    server_.Route("/other", [](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
      c.Send(pavix::testing::HttpAnswer(200, "OK", "<title>Other</title>", "Content-Type: text/html\r\n"));
    });
    server_.Route("/icon.png", [this](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
      c.Send(pavix::testing::HttpAnswer(200, "OK", icon_, "Content-Type: image/png\r\n"));
    });
    run_.AddSwitch("url", browser_testing::kHomeUrl);
    // A fatal failure here skips the test body but not TearDown.
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    window_ = Windows()[0].id;
    tab_ = Windows()[0].main_browsers[0];
    // Waits out the first load, so that its events cannot arrive in the middle of a test.
    ASSERT_TRUE(engine::testing::RunUntil([&] { return !PavixClient::main_loading_[tab_] && FrameUrl(tab_) != ""; }));
  }
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  // Looked up on each call by window id, not by the active window, so it stays with the first
  // window after a second one opens.
  AppShellWin* Shell() const { return static_cast<AppShellWin*>(WindowRegistry::Instance().ShellForWindow(window_)); }
  void Load(const std::string& url) { PavixClient::FindBrowserById(tab_)->GetMainFrame()->LoadURL(url); }
  // Waits for the frame's address, the engine's loading flag and the client's own record of it,
  // since the checks that follow read the client's record. It is true at once when the address is
  // already showing and nothing loads, so a reload of the same page needs another sign that it
  // began. The tab must exist.
  bool Settled(const std::string& url) {
    return engine::testing::RunUntil([&] {
      CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab_);
      return FrameUrl(tab_) == url && !browser->IsLoading() && !PavixClient::main_loading_[tab_];
    });
  }
  // GetMainTabs covers the active window only, so a tab of another window, like an unknown id,
  // gives a default record.
  static PavixClient::MainTabInfo Info(int id) {
    for (const PavixClient::MainTabInfo& info : PavixClient::GetMainTabs()) {
      if (info.browser_id == id) return info;
    }
    return {};
  }

  BrowserRun run_;
  pavix::testing::TestHttpServer server_;
  std::string icon_;
  uint64_t window_ = 0;
  int tab_ = 0;
};

TEST_F(DisplayTest, AWebPageReachesTheTabTheStripAndTheOmnibox) {
  // The home page is the new-tab page: so titled on the strip, so named in the history.
  EXPECT_EQ(PavixClient::main_titles_[tab_], "Home");
  EXPECT_EQ(Shell()->GetOmniboxUiStateForTest().text, "");  // the shell shows the new-tab page empty
  ASSERT_EQ(PavixClient::main_navigation_history_[tab_].size(), 1u);
  EXPECT_EQ(PavixClient::main_navigation_history_[tab_][0].url, "chrome://newtab/");
  EXPECT_EQ(Info(tab_).url, "chrome://newtab/");

  const std::string page = server_.Url("/page");
  Load(page);
  ASSERT_TRUE(Settled(page));
  // The icon is fetched on its own and may come after the page has settled.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return PavixClient::main_has_favicon_[tab_]; }));
  EXPECT_EQ(PavixClient::main_titles_[tab_], "Loop Page");
  EXPECT_EQ(PavixClient::main_urls_[tab_], page);
  EXPECT_EQ(PavixClient::main_favicon_urls_[tab_], server_.Url("/icon.png"));
  EXPECT_EQ(PavixClient::main_security_indicators_[tab_], SecurityIndicator::kInsecure);
  OmniboxUiState omnibox = Shell()->GetOmniboxUiStateForTest();
  EXPECT_EQ(omnibox.text, page);
  EXPECT_EQ(omnibox.security, SecurityIndicator::kInsecure);
  // The page API reads the same omnibox text and window title.
  EXPECT_EQ(pavix::OmniboxMirror(), page);
  EXPECT_EQ(pavix::ShellTitle(), "Loop Page");
  EXPECT_EQ(Shell()->GetTabUiStateForTest().favicon_count, 1);
  EXPECT_FALSE(Shell()->GetNavigationUiStateForTest().loading);
  EXPECT_TRUE(Shell()->GetNavigationUiStateForTest().back_enabled);
  ASSERT_EQ(PavixClient::main_navigation_history_[tab_].size(), 2u);
  EXPECT_EQ(PavixClient::main_navigation_history_[tab_][1].url, page);
  EXPECT_EQ(PavixClient::main_navigation_history_[tab_][1].title, "Loop Page");
  EXPECT_EQ(ReadFile(run_.DataDir() / "last_session_url.txt"), page + "\n");
  // The same address once more (loaded again) leaves the file alone: removed, it stays away.
  auto requests_for_page = [&] {
    size_t count = 0;
    for (const pavix::testing::ServedRequest& request : server_.requests()) count += request.target == "/page";
    return count;
  };
  const size_t page_requests = requests_for_page();
  std::filesystem::remove(run_.DataDir() / "last_session_url.txt");
  Load(page);
  // Settled could hold at once for the address already showing; a new request at the server proves
  // that the second load began.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return requests_for_page() > page_requests; }));
  ASSERT_TRUE(Settled(page));
  EXPECT_FALSE(std::filesystem::exists(run_.DataDir() / "last_session_url.txt"));

  // Another page without icon: the favicon goes; returning shows the remembered title at once.
  Load(server_.Url("/other"));
  ASSERT_TRUE(Settled(server_.Url("/other")));
  EXPECT_FALSE(PavixClient::main_has_favicon_[tab_]);
  EXPECT_EQ(Shell()->GetTabUiStateForTest().favicon_count, 0);
  PavixClient::FindBrowserById(tab_)->GoBack();
  ASSERT_TRUE(Settled(page));
  // The entries are the new-tab page, /page and /other; going back moves the index from 2 to 1 and
  // removes nothing.
  EXPECT_EQ(PavixClient::main_navigation_history_[tab_].size(), 3u);
  EXPECT_EQ(PavixClient::main_navigation_history_indices_[tab_], 1u);
  // The file was removed above and /other was loaded in between, so this content was written on
  // the way back.
  EXPECT_EQ(ReadFile(run_.DataDir() / "last_session_url.txt"), page + "\n");

  // A data URL: a session cannot hold it, so it is recorded as the new-tab page (here the entry
  // right before, so the history takes it for a step back).
  const std::string data = "data:text/html,<title>Inline</title>";
  Load(data);
  ASSERT_TRUE(Settled(data));
  EXPECT_EQ(PavixClient::main_titles_[tab_], "Inline");
  EXPECT_EQ(PavixClient::main_navigation_history_indices_[tab_], 0u);
  EXPECT_EQ(PavixClient::main_navigation_history_[tab_][0].url, "chrome://newtab/");
  EXPECT_EQ(Shell()->GetOmniboxUiStateForTest().security, SecurityIndicator::kNeutral);
  // Only web and file pages are written to the last-URL file.
  EXPECT_EQ(ReadFile(run_.DataDir() / "last_session_url.txt"), page + "\n");
}

TEST_F(DisplayTest, TheActiveTabOwnsThePageMirrorsAndEachWindowCaptionShowsItsOwnTab) {
  const std::string page = server_.Url("/page");
  Load(page);
  ASSERT_TRUE(Settled(page));
  // A tab made this way becomes the active one, so the page mirrors are expected to follow it.
  const int other = PavixClient::CreateMainTab(server_.Url("/other"));
  ASSERT_NE(other, 0);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return pavix::ShellTitle() == "Other"; }));

  // Switching back reports the tab switched to, with no page event in between.
  ASSERT_TRUE(PavixClient::ActivateMainTab(tab_));
  // These checks run without pumping events, so ActivateMainTab must have updated both mirrors by
  // the time it returns.
  EXPECT_EQ(pavix::OmniboxMirror(), page);
  EXPECT_EQ(pavix::ShellTitle(), "Loop Page");
  ASSERT_TRUE(PavixClient::ActivateMainTab(other));
  EXPECT_EQ(pavix::OmniboxMirror(), server_.Url("/other"));
  EXPECT_EQ(pavix::ShellTitle(), "Other");

  // A window in the background still takes its active tab's new title into its caption.
  ASSERT_TRUE(CreatePavixWindow(browser_testing::kHomeUrl));
  // The new window takes over as active, which puts the first one in the background. The check
  // below makes sure of it, or the caption test would prove nothing.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Windows().size() == 2 && !Windows()[1].main_browsers.empty(); }));
  ASSERT_NE(WindowRegistry::Instance().ActiveWindowId(), window_);
  // other was activated last, so it is the tab its window's caption follows.
  PavixClient::FindBrowserById(other)->GetMainFrame()->LoadURL(page);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return PavixClient::main_titles_[other] == "Loop Page"; }));
  wchar_t caption[64] = {};
  // From the main view GA_ROOT climbs to the top-level window, which carries the caption. The 64
  // characters include the ending null.
  GetWindowTextW(GetAncestor(static_cast<HWND>(Shell()->NativeMainView()), GA_ROOT), caption, 64);
  EXPECT_STREQ(caption, L"Loop Page");
}

TEST_F(DisplayTest, AnHttpsPageIsSecureAndAFailedLoadShowsTheError) {
  const pavix::testing::TlsPeer peer = pavix::testing::ReadTlsPeer();
  ASSERT_TRUE(peer.ok()) << "the network_peers fixture did not run";
  // Has to come before the load: the certificate is accepted by its SHA-256 hash, and without that
  // the connection would not count as secure.
  engine::testing::TrustTestCertificate(peer.sha256);
  const std::string secure = "https://127.0.0.1:" + std::to_string(peer.port) + "/";
  Load(secure);
  ASSERT_TRUE(Settled(secure));
  EXPECT_EQ(PavixClient::main_security_indicators_[tab_], SecurityIndicator::kSecure);
  EXPECT_EQ(Shell()->GetOmniboxUiStateForTest().security, SecurityIndicator::kSecure);
  EXPECT_EQ(Info(tab_).security, SecurityIndicator::kSecure);

  // Nothing listens on this port: the load fails.
  engine::testing::LogCapture log(cef::logging::LOG_ERROR);
  const std::string refused = "http://127.0.0.1:1/";
  Load(refused);
  // A refused load still leaves its address on the frame, so the wait ends for it as for a good
  // one.
  ASSERT_TRUE(Settled(refused));
  PavixClient::MainTabInfo info = Info(tab_);
  // The engine's network error codes are negative and 0 means no error, so the check holds
  // whichever code the failure gives.
  EXPECT_LT(info.load_error, 0);
  EXPECT_EQ(info.security, SecurityIndicator::kError);
  EXPECT_EQ(Shell()->GetOmniboxUiStateForTest().security, SecurityIndicator::kError);
  EXPECT_EQ(Shell()->GetOmniboxUiStateForTest().text, refused);
  EXPECT_EQ(PavixClient::main_urls_[tab_], refused);
  EXPECT_EQ(PavixClient::main_navigation_history_[tab_].back().url, refused);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "Load error id=" + std::to_string(tab_) + " code="));

  // The next load starts clean.
  Load(server_.Url("/other"));
  ASSERT_TRUE(Settled(server_.Url("/other")));
  EXPECT_EQ(Info(tab_).load_error, 0);
  EXPECT_EQ(Info(tab_).security, SecurityIndicator::kInsecure);
}

TEST_F(DisplayTest, TabRecordsForPinnedMutedLoadingAndGroupedTabs) {
  engine::testing::CannedResponse slow;
  slow.body = "<title>Slow</title>";
  // Ten minutes, so the tab is still loading through all the checks below.
  slow.delay_ms = 600000;
  engine::testing::ServeResponse("https://slow.example/", slow);
  browser_testing::ServePage("https://a.example/", "A");
  browser_testing::ServePage("https://b.example/", "B");
  const int pinned = PavixClient::CreateMainTab("https://a.example/");
  const int grouped = PavixClient::CreateMainTab("https://b.example/");
  // Made last, so this tab is the active one when the records are read.
  const int loading = PavixClient::CreateMainTab("https://slow.example/");
  ASSERT_TRUE(pinned && grouped && loading);
  // The pages that answer must have arrived and the slow one begun, since the records below differ
  // by exactly that.
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    return FrameUrl(pinned) == "https://a.example/" && FrameUrl(grouped) == "https://b.example/" &&
           PavixClient::main_loading_[loading] && !PavixClient::main_loading_[grouped];
  }));
  // Pinning moves the tab to the front, so the strip becomes pinned, tab_, grouped, loading, the
  // order in which the records are checked.
  ASSERT_TRUE(PavixClient::SetMainTabPinned(pinned, true));
  ASSERT_TRUE(PavixClient::SetMainTabMuted(tab_, true));
  const uint64_t group = WindowRegistry::Instance().CreateTabGroup(window_, {grouped}, "Reading", "green");
  ASSERT_NE(group, 0u);
  ASSERT_TRUE(WindowRegistry::Instance().SetTabGroupCollapsed(group, true));

  std::vector<PavixClient::MainTabInfo> tabs = PavixClient::GetMainTabs();
  ASSERT_EQ(tabs.size(), 4u);
  EXPECT_EQ(tabs[0].browser_id, pinned);
  EXPECT_TRUE(tabs[0].pinned);
  EXPECT_EQ(tabs[0].group_id, 0u);
  EXPECT_EQ(tabs[0].title, "A");
  EXPECT_EQ(tabs[1].browser_id, tab_);
  EXPECT_TRUE(tabs[1].muted);
  EXPECT_EQ(tabs[1].url, "chrome://newtab/");
  EXPECT_EQ(tabs[1].title, "Home");  // the page's own title, not the strip's
  EXPECT_EQ(tabs[2].browser_id, grouped);
  EXPECT_EQ(tabs[2].group_id, group);
  EXPECT_EQ(tabs[2].group_title, "Reading");
  EXPECT_EQ(tabs[2].group_color, "green");
  EXPECT_TRUE(tabs[2].group_collapsed);
  EXPECT_EQ(tabs[2].history_length, 1);
  EXPECT_EQ(tabs[2].history_index, 0);
  EXPECT_EQ(tabs[3].browser_id, loading);
  EXPECT_TRUE(tabs[3].loading);
  EXPECT_TRUE(tabs[3].active);
  EXPECT_EQ(tabs[3].title, "New Tab");
  // No entry is recorded until the page arrives. The index is 0 here as well as for a tab with one
  // entry, so only the length tells the two apart.
  EXPECT_EQ(tabs[3].history_length, 0);
  EXPECT_EQ(tabs[3].history_index, 0);
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(tabs[i].active) << i;

  // Another window active: its tabs only.
  ASSERT_TRUE(CreatePavixWindow("https://a.example/"));
  // Counts the tabs of both windows, four from above and the new one, while GetMainTabs then
  // returns just the new one.
  ASSERT_TRUE(browser_testing::WaitForTabs(5));
  tabs = PavixClient::GetMainTabs();
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].browser_id, Windows()[1].main_browsers[0]);
}

TEST_F(DisplayTest, RendererCrashesAndConsoleLines) {
  const std::string page = server_.Url("/page");
  // The false keeps the new tab in the background, and it shares tab_'s request context. Were it
  // activated, the omnibox checks below would be about the wrong case.
  const int background = PavixClient::CreateMainTabForWindow(window_, page, PavixClient::RequestContextForMainTab(tab_),
                                                             false);
  ASSERT_NE(background, 0);
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return FrameUrl(background) == page && !PavixClient::main_loading_[background]; }));
  const std::string omnibox_before = Shell()->GetOmniboxUiStateForTest().text;
  const SecurityIndicator security_before = Shell()->GetOmniboxUiStateForTest().security;

  // LOG_INFO takes in the error lines as well as the console lines checked at the end.
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  ASSERT_TRUE(engine::testing::SimulateRendererCrash(PavixClient::FindBrowserById(background)));
  // Lets the events that follow the crash run before the tab's state is read.
  engine::testing::RunUntilIdle();
  PavixClient::MainTabInfo info = Info(background);
  // A crash is kept in the same fields as a failed load: a negative load_error, kError and no
  // loading.
  EXPECT_EQ(info.load_error, -2);
  EXPECT_EQ(info.security, SecurityIndicator::kError);
  EXPECT_FALSE(info.loading);
  EXPECT_EQ(Shell()->GetTabUiStateForTest().tab_count, 2);  // the tab stays on the strip
  // A background tab leaves the window's omnibox alone.
  EXPECT_EQ(Shell()->GetOmniboxUiStateForTest().text, omnibox_before);
  EXPECT_EQ(Shell()->GetOmniboxUiStateForTest().security, security_before);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "pavix: renderer terminated id=" + std::to_string(background)));

  // The active tab's crash shows in the omnibox; a reload replaces the error state.
  ASSERT_TRUE(engine::testing::SimulateRendererCrash(PavixClient::FindBrowserById(tab_)));
  engine::testing::RunUntilIdle();
  EXPECT_EQ(Shell()->GetOmniboxUiStateForTest().security, SecurityIndicator::kError);
  EXPECT_FALSE(Shell()->GetNavigationUiStateForTest().loading);
  ASSERT_TRUE(PavixClient::ReloadMainTab());
  // load_error is part of the wait because the loading flag can still be false before the reload
  // has begun.
  ASSERT_TRUE(
      engine::testing::RunUntil([&] { return !PavixClient::main_loading_[tab_] && Info(tab_).load_error == 0; }));
  EXPECT_NE(Info(tab_).security, SecurityIndicator::kError);

  // The sidecar's crash is only logged.
  const int sidecar = Windows()[0].sidecar_browser;
  // The size stands for the tabs that have an error record; were the sidecar treated as a tab, its
  // id would add an entry.
  const size_t tabs_before = PavixClient::main_load_errors_.size();
  ASSERT_TRUE(engine::testing::SimulateRendererCrash(PavixClient::FindBrowserById(sidecar)));
  engine::testing::RunUntilIdle();
  EXPECT_EQ(PavixClient::main_load_errors_.size(), tabs_before);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "pavix: renderer terminated id=" + std::to_string(sidecar)));

  // Console lines go to the log and stay the engine's too.
  ASSERT_TRUE(engine::testing::SimulateConsoleMessage(PavixClient::FindBrowserById(tab_), LOGSEVERITY_WARNING,
                                                      "hello", "https://a.example/app.js", 12));
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "console: \"hello\""));  // not taken from the engine
  // LOGSEVERITY_WARNING is 3, the level in the line; source and line number follow in brackets.
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "pavix: console id=" + std::to_string(tab_) +
                                                           " level=3 hello (https://a.example/app.js:12)"));

  // A message that did not come from a renderer is not taken.
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab_);
  CefRefPtr<PavixClient> client = static_cast<PavixClient*>(browser->GetHost()->GetClient().get());
  // The call names the browser process as the source, and false reports the message as not
  // handled, whatever its name.
  EXPECT_FALSE(client->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_BROWSER,
                                                CefProcessMessage::Create("pavix.api.call")));
}

}  // namespace
