// Popups opened by pages: each lands in a popup window of its opener's window, an aborted one
// leaves nothing behind, picture-in-picture is the engine's own and guests may open none.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "main/browser_gui_testing.h"
#include "testing/http_server_testing_win.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::Windows;

// Drives popup requests through a browser running inside the test process and checks what they
// leave in the window registry and in PavixClient's static lists. The fixture starts one window
// with one tab, and most tests use that tab as the opener for SimulatePopup. A popup's window is
// prepared at once, while its browser is bound later, so tests wait with RunUntil before they look
// at the result. Between those two moments the request is remembered in pending_popups_, which has
// to be empty again after success and failure alike. Every test ends by dropping its browser
// references before the run is stopped.
constexpr char kPage[] = "https://page.example/";

class PopupsTest : public ::testing::Test {
 protected:
  // The route and the pages are set up before Start, because the start URL is loaded right away.
  // Windows()[0] can be read only after WaitForTabs has succeeded.
  void SetUp() override {
    server_.Route("/popup", [](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
      c.Send(pavix::testing::HttpAnswer(200, "OK", "<html><head><title>Popup</title></head></html>",
                                        "Content-Type: text/html\r\n"));
    });
    browser_testing::ServePage(kPage, "Page");
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    run_.AddSwitch("url", kPage);
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    window_ = Windows()[0].id;
    tab_ = PavixClient::FindBrowserById(Windows()[0].main_browsers[0]);
    ASSERT_TRUE(tab_);
  }
  void TearDown() override {
    // The reference goes first, since CEF wants browser references released before it shuts down.
    // The server stops last, so it can still answer while the browser is closing.
    tab_ = nullptr;
    EXPECT_TRUE(run_.Stop());
    server_.Stop();
  }

  // The popup window once its browser is bound.
  std::optional<pavix::WindowSnapshot> WaitForPopupWindow() {
    std::optional<pavix::WindowSnapshot> found;
    // The result of RunUntil is dropped: after a time-out found is still empty, and callers must
    // check for that.
    engine::testing::RunUntil([&] {
      for (const pavix::WindowSnapshot& w : Windows()) {
        // When several popup windows are bound, the last one in the list is returned.
        if (w.popup && !w.popup_browsers.empty()) found = w;
      }
      return found.has_value();
    });
    return found;
  }

  // Compares the whole target including the query, so a request for "/popup?blank" does not count
  // as one for "/popup".
  size_t RequestsFor(const std::string& target) {
    size_t count = 0;
    for (const pavix::testing::ServedRequest& request : server_.requests()) count += request.target == target;
    return count;
  }

  // Members are destroyed in reverse order: the tab reference, then the run, then the server they
  // load from.
  pavix::testing::TestHttpServer server_;
  BrowserRun run_;
  uint64_t window_ = 0;
  CefRefPtr<CefBrowser> tab_;
};

TEST_F(PopupsTest, APopupOfATabGetsItsOwnWindowAndClosingItRaisesTheTabsWindow) {
  // A window newer than the tab's: without the opener rule the newest window would be made active.
  ASSERT_TRUE(CreatePavixWindow(kPage));
  // Counts tabs over all windows: the fixture's one and the new window's one.
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  const uint64_t newer = Windows()[1].id;
  const std::string url = server_.Url("/popup");
  ASSERT_TRUE(engine::testing::SimulatePopup(tab_, url));
  std::optional<pavix::WindowSnapshot> popup = WaitForPopupWindow();
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->opener, window_);
  EXPECT_EQ(popup->profile_id, Windows()[0].profile_id);
  EXPECT_TRUE(popup->main_browsers.empty());  // never a tab
  EXPECT_EQ(popup->sidecar_browser, 0);
  EXPECT_EQ(Windows()[0].main_browsers.size(), 1u);
  EXPECT_NE(popup->id, newer);
  // The entry made when the popup was requested is gone once its browser is bound.
  EXPECT_TRUE(PavixClient::pending_popups_.empty());

  const int popup_id = popup->popup_browsers[0];
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(popup_id);
  ASSERT_TRUE(browser);
  // It fills the popup window's main view, in the opener's request context.
  AppShell* shell = pavix::WindowRegistry::Instance().ShellForWindow(popup->id);
  ASSERT_TRUE(shell);
  // The browser's native window must be a direct child of the shell's main view.
  EXPECT_EQ(GetParent(browser_testing::BrowserWindow(popup_id)), static_cast<HWND>(shell->NativeMainView()));
  EXPECT_TRUE(browser->GetHost()->GetRequestContext()->IsSame(tab_->GetHost()->GetRequestContext()));

  // The page navigated by itself: the completion 100 ms later does not load it a second time.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return browser_testing::FrameUrl(popup_id) == url; }));
  // 300 ms is well past the 100 ms completion, so a second load would have reached the server by
  // now.
  engine::testing::RunFor(300);
  EXPECT_EQ(RequestsFor("/popup"), 1u);

  // The popup has to be active before it closes; otherwise the check at the end would not show
  // that closing it moved activation to the opener.
  EXPECT_EQ(pavix::WindowRegistry::Instance().ActiveWindowId(), popup->id);
  browser->GetHost()->CloseBrowser(true);
  browser = nullptr;
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return !pavix::WindowRegistry::Instance().ContainsWindow(popup->id); }));
  EXPECT_EQ(pavix::WindowRegistry::Instance().ActiveWindowId(), window_);
}

TEST_F(PopupsTest, APopupLeftOnItsEmptyDocumentIsSentToItsTarget) {
  const std::string url = server_.Url("/popup?blank");
  // With false as the last argument the simulated page does not navigate the popup itself, so the
  // one request counted below comes from the browser's own load.
  ASSERT_TRUE(engine::testing::SimulatePopup(tab_, url, CEF_WOD_NEW_POPUP, false));
  std::optional<pavix::WindowSnapshot> popup = WaitForPopupWindow();
  ASSERT_TRUE(popup);
  const int popup_id = popup->popup_browsers[0];
  EXPECT_TRUE(engine::testing::RunUntil([&] { return browser_testing::FrameUrl(popup_id) == url; }));
  EXPECT_EQ(RequestsFor("/popup?blank"), 1u);
}

// What a page could not open itself never becomes the browser's own load: a popup to a network
// share is refused outright, and other targets that are not http(s) stay on the empty document.
TEST_F(PopupsTest, OnlyWebTargetsAreReissuedAndNetworkSharesGetNoPopup) {
  // The share is spelled two ways: with the host after two slashes, and with an empty host and the
  // share in a path after four.
  for (const char* share : {"file://attacker.example/share/x.html", "file:////attacker/share/x.html"}) {
    SCOPED_TRACE(share);
    EXPECT_FALSE(engine::testing::SimulatePopup(tab_, share, CEF_WOD_NEW_POPUP, false));
    // The refusal comes before any window is prepared, so there is nothing to wait for.
    EXPECT_EQ(Windows().size(), 1u);
  }
  // Collects the ids in window order. The checks below rely on this being the order of opening:
  // ids[i] belongs to kept_blank[i] and the last id to the web target.
  const auto popup_browsers = [] {
    std::vector<int> ids;
    for (const pavix::WindowSnapshot& w : Windows()) {
      if (w.popup) ids.insert(ids.end(), w.popup_browsers.begin(), w.popup_browsers.end());
    }
    return ids;
  };
  const char* const kept_blank[] = {"data:text/html,<title>X</title>", "file:///C:/windows/win.ini",
                                    "pavix://settings/", "javascript:alert(1)"};
  for (const char* target : kept_blank) {
    SCOPED_TRACE(target);
    const size_t before = popup_browsers().size();
    ASSERT_TRUE(engine::testing::SimulatePopup(tab_, target, CEF_WOD_NEW_POPUP, false));
    // Waits for each popup to be bound before opening the next, which keeps the ids in step with
    // the targets.
    ASSERT_TRUE(engine::testing::RunUntil([&] { return popup_browsers().size() == before + 1; }));
  }
  // A web target opened last is completed after every earlier popup's turn has passed.
  const std::string web = server_.Url("/popup?blank");
  ASSERT_TRUE(engine::testing::SimulatePopup(tab_, web, CEF_WOD_NEW_POPUP, false));
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    const std::vector<int> ids = popup_browsers();
    // Four blank popups and the web one make five; only the last may have reached its target.
    return ids.size() == std::size(kept_blank) + 1 && browser_testing::FrameUrl(ids.back()) == web;
  }));
  const std::vector<int> ids = popup_browsers();
  for (size_t i = 0; i < std::size(kept_blank); ++i) {
    const std::string shown = browser_testing::FrameUrl(ids[i]);
    // An empty URL and about:blank both mean that the popup never left its empty document.
    EXPECT_TRUE(shown.empty() || shown == "about:blank") << kept_blank[i] << " became " << shown;
  }
}

TEST_F(PopupsTest, APopupOfTheSidecarBelongsToTheSidecarsWindow) {
  CefRefPtr<CefBrowser> sidecar = PavixClient::FindBrowserById(Windows()[0].sidecar_browser);
  ASSERT_TRUE(sidecar);
  // Asks for a foreground tab, yet the result must still be a popup window and the tab count below
  // must stay at one.
  ASSERT_TRUE(engine::testing::SimulatePopup(sidecar, server_.Url("/popup"), CEF_WOD_NEW_FOREGROUND_TAB));
  std::optional<pavix::WindowSnapshot> popup = WaitForPopupWindow();
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->opener, window_);
  EXPECT_EQ(Windows()[0].main_browsers.size(), 1u);
}

// Creation fails after the window was prepared, or the opener closes before the popup exists:
// either way the empty popup window goes and nothing stays remembered.
TEST_F(PopupsTest, AnAbortedPopupLeavesNothingBehind) {
  const size_t tracked = PavixClient::browsers_.size();
  engine::testing::FailBrowserCreation(1);
  // The request itself still succeeds; the failure strikes only when the browser is created, after
  // the window was prepared.
  ASSERT_TRUE(engine::testing::SimulatePopup(tab_, server_.Url("/popup")));
  ASSERT_EQ(Windows().size(), 2u);  // prepared at once
  EXPECT_EQ(PavixClient::pending_popups_.size(), 1u);
  // The prepared window goes away later, not within the call, so its removal has to be waited for.
  ASSERT_TRUE(engine::testing::RunUntil([] { return Windows().size() == 1u; }));
  EXPECT_TRUE(PavixClient::pending_popups_.empty());
  EXPECT_EQ(PavixClient::browsers_.size(), tracked);
  EXPECT_EQ(pavix::WindowRegistry::Instance().ActiveWindowId(), window_);

  // The engine asks, and the opener closes before the popup browser exists.
  const int second = PavixClient::CreateMainTab(kPage);
  // A second tab serves as opener so that closing it leaves the window and its first tab in place.
  ASSERT_NE(second, 0);
  CefRefPtr<CefBrowser> opener = PavixClient::FindBrowserById(second);
  CefWindowInfo info;
  CefRefPtr<CefClient> client = opener->GetHost()->GetClient();
  CefBrowserSettings settings;
  CefRefPtr<CefDictionaryValue> extra;
  bool no_javascript = false;
  // Calls the handler directly, so no popup browser ever follows. False tells CEF to go ahead with
  // the popup; the handler has by then swapped client for the popup's own and filled in info.
  ASSERT_FALSE(static_cast<PavixClient*>(client.get())
                   ->OnBeforePopup(opener, opener->GetMainFrame(), 7, server_.Url("/popup"), "", CEF_WOD_NEW_POPUP,
                                   true, CefPopupFeatures(), info, client, settings, extra, &no_javascript));
  EXPECT_EQ(static_cast<PavixClient*>(client.get())->role(), PavixClient::kPopup);
  EXPECT_EQ(info.style, 0x56010000u);
  EXPECT_EQ(info.runtime_style, CEF_RUNTIME_STYLE_ALLOY);
  EXPECT_EQ(Windows().size(), 2u);
  // The key pairs the opener's browser id with the popup id, here the 7 passed above.
  ASSERT_EQ(PavixClient::pending_popups_.count({second, 7}), 1u);
  client = nullptr;
  opener->GetHost()->CloseBrowser(true);
  opener = nullptr;
  // Two browsers remain, the first tab and the sidecar; the prepared popup window must go with its
  // opener.
  EXPECT_TRUE(engine::testing::RunUntil([] { return Windows().size() == 1u && PavixClient::browsers_.size() == 2u; }))
      << Windows().size() << " windows, " << PavixClient::browsers_.size() << " browsers";
  EXPECT_TRUE(PavixClient::pending_popups_.empty());
  EXPECT_EQ(Windows()[0].main_browsers.size(), 1u);
}

TEST_F(PopupsTest, PictureInPictureIsLeftToTheEngine) {
  const size_t tracked = PavixClient::browsers_.size();
  // The engine's count of live browsers is the only sign of this popup, as the program's own list
  // must not change.
  const int live = engine::testing::LiveBrowserObjects();
  ASSERT_TRUE(engine::testing::SimulatePopup(tab_, server_.Url("/popup"), CEF_WOD_NEW_PICTURE_IN_PICTURE));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return engine::testing::LiveBrowserObjects() > live; }));
  // Gives a late window or list entry time to appear before the checks that there is none.
  engine::testing::RunFor(200);
  EXPECT_EQ(Windows().size(), 1u);
  EXPECT_EQ(PavixClient::browsers_.size(), tracked);
  EXPECT_TRUE(PavixClient::pending_popups_.empty());
}

// The guest gets a top-level window of its own that is not in the registry, so its popup has no
// opener window to belong to.
TEST_F(PopupsTest, ABrowserWithoutAWindowMayOpenNoPopup) {
  // Capturing starts before the popup is tried, so the refusal's message is caught.
  engine::testing::LogCapture log(cef::logging::LOG_ERROR);
  CefWindowInfo info;
  info.style = WS_OVERLAPPEDWINDOW;
  info.bounds = CefRect(0, 0, 200, 200);
  CefRefPtr<CefBrowser> guest = CefBrowserHost::CreateBrowserSync(info, new PavixClient(PavixClient::kGuest, 0),
                                                                  kPage, CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(guest);
  EXPECT_FALSE(engine::testing::SimulatePopup(guest, server_.Url("/popup")));
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "pavix: blocking popup without a registered opener"));
  EXPECT_EQ(Windows().size(), 1u);
  EXPECT_TRUE(PavixClient::pending_popups_.empty());
  guest->GetHost()->CloseBrowser(true);
  guest = nullptr;
  // The list is static, so the test waits for the closed guest to leave it before the run is
  // stopped.
  EXPECT_TRUE(engine::testing::RunUntil([] { return PavixClient::guest_browsers_.empty(); }));
}

}  // namespace
