// Page loads of http URLs that no canned response covers go through the real HTTP client; these
// tests serve them from a loopback server.

#include "testing/http_server_testing_win.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"
#include "include/engine_testing.h"
#include "include/engine_network_testing.h"
#include "testing/pavix_testing.h"

namespace {

using engine::testing::RunUntil;
using pavix::testing::HttpAnswer;
using pavix::testing::ServedRequest;
using pavix::testing::ServerConnection;
using pavix::testing::TestHttpServer;

// Turns the load and display callbacks into lines of text in `events`, in the order they arrive,
// so that a test can compare a whole load with a list of strings. It also holds the open browsers,
// which tests and the fixture watch to learn when closing has finished.
class LoadRecorder final : public CefClient, public CefLifeSpanHandler, public CefLoadHandler, public CefDisplayHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    // Recorded before the browser leaves the list, so whoever waits for `browsers` to become empty
    // finds this event already there.
    events.push_back("closed");
    for (auto it = browsers.begin(); it != browsers.end(); ++it) {
      if ((*it)->IsSame(browser)) {
        // The erase makes `it` invalid, so the loop has to end here. It also drops the recorder's
        // reference to the browser.
        browsers.erase(it);
        break;
      }
    }
  }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool, bool) override {
    events.push_back(std::string("loading ") + (loading ? "1" : "0"));
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
    events.push_back("load_end " + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t code, const CefString& text,
                   const CefString& url) override {
    // A canceled load, for example, gives "error -3 net::ERR_ABORTED" followed by the URL.
    events.push_back("error " + std::to_string(code) + " " + text.ToString() + " " + url.ToString());
  }
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override {
    events.push_back("address " + url.ToString());
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
    events.push_back("title " + title.ToString());
  }
  void OnFaviconURLChange(CefRefPtr<CefBrowser>, const std::vector<CefString>& urls) override {
    // All URLs of one change go into a single line, separated by spaces; an empty list gives just
    // "favicon".
    std::string line = "favicon";
    for (const auto& u : urls) line += " " + u.ToString();
    events.push_back(line);
  }

  std::vector<std::string> events;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  IMPLEMENT_REFCOUNTING(LoadRecorder);
};

// Starts the engine for each test on a cache directory of its own and checks at the end that no
// browser object and no extra reference to the client is left. A test that shuts the engine down
// itself starts it again, so that TearDown has a running one to end.
class NetworkPageLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::testing::InitializeForTest(nullptr, LOGSEVERITY_WARNING, cache_dir_));
  }
  void TearDown() override {
    // Walks a copy, because OnBeforeClose erases from client_->browsers and would upset a loop
    // over the list itself.
    for (auto& b : std::vector<CefRefPtr<CefBrowser>>(client_->browsers)) b->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000));
    CefShutdown();
    // Counted after CefShutdown, when the engine should have let go of its browsers; a reference
    // that a test leaked would show up here.
    EXPECT_EQ(engine::testing::LiveBrowserObjects(), 0);
    // The fixture's own reference must be the last one.
    EXPECT_TRUE(client_->HasOneRef());
  }

  // A null context stands for the global one. The client is the shared recorder, so the events of
  // all browsers a test opens land in the same list.
  CefRefPtr<CefBrowser> Open(const std::string& url, CefRefPtr<CefRequestContext> context = nullptr) {
    CefWindowInfo info;
    info.SetAsPopup(nullptr, "page");
    info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
    return CefBrowserHost::CreateBrowserSync(info, client_, url, CefBrowserSettings(), nullptr, context);
  }
  // The events of one load, from its start to "loading 0".
  std::vector<std::string> LoadAndRecord(CefRefPtr<CefBrowser> browser, const std::string& url) {
    // Without this the "loading 0" of an earlier load would satisfy the wait below at once.
    client_->events.clear();
    browser->GetMainFrame()->LoadURL(url);
    bool done = RunUntil([&] { return !client_->events.empty() && client_->events.back() == "loading 0"; }, 10000);
    // A timeout is reported but does not stop the test; the caller gets the events recorded so
    // far, which helps to show where the load got stuck.
    EXPECT_TRUE(done) << url;
    return client_->events;
  }

  std::string cache_dir_ = pavix::testing::MakeTempDir("cache").string();
  CefRefPtr<LoadRecorder> client_ = new LoadRecorder;
};

// Extra headers are joined straight onto the Content-Type line, so each must end with its own
// "\r\n".
std::string Html(int status, const std::string& reason, const std::string& body, const std::string& headers = "") {
  return HttpAnswer(status, reason, body, "Content-Type: text/html; charset=utf-8\r\n" + headers);
}

TEST_F(NetworkPageLoadTest, ServedPagesRedirectsAndHttpErrorsLoadAsPages) {
  TestHttpServer server;
  server.Route("/page", [](const ServedRequest&, ServerConnection& c) {
    // The title holds an entity and the icon an unquoted relative address; the expected events
    // have the decoded "&" and the full URL.
    c.Send(Html(200, "OK", "<html><head><title>Served &amp; real</title><link rel=icon href=/i.png></head>hi</html>"));
  });
  server.Route("/moved", [](const ServedRequest&, ServerConnection& c) {
    c.Send(HttpAnswer(302, "Found", "", "Location: /there\r\n"));
  });
  server.Route("/there", [](const ServedRequest&, ServerConnection& c) {
    c.Send(Html(200, "OK", "<title>There</title>"));
  });
  server.Route("/missing", [](const ServedRequest&, ServerConnection& c) {
    c.Send(Html(404, "Not Found", "<title>No such page</title>"));
  });
  server.Route("/broken", [](const ServedRequest&, ServerConnection& c) {
    c.Send(Html(500, "Internal Server Error", "<title>Broken</title>"));
  });
  // A 404 or 500 answer is still a page: it commits its address and title and ends with "load_end"
  // and its status, with no "error" line. The redirect shows only the address it ends at. All
  // cases load in one browser, so the checks after the loop depend on /broken being last and on
  // the earlier pages being in the history.
  struct Case {
    std::string path;
    std::vector<std::string> events;
  } cases[] = {
      {"/page",
       {"loading 1", "address " + server.Url("/page"), "title Served & real", "favicon " + server.Url("/i.png"),
        "load_end 200", "loading 0"}},
      {"/moved", {"loading 1", "address " + server.Url("/there"), "title There", "load_end 200", "loading 0"}},
      {"/missing", {"loading 1", "address " + server.Url("/missing"), "title No such page", "load_end 404", "loading 0"}},
      {"/broken", {"loading 1", "address " + server.Url("/broken"), "title Broken", "load_end 500", "loading 0"}},
  };
  CefRefPtr<CefBrowser> b = Open("");
  ASSERT_TRUE(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LoadAndRecord(b, server.Url(c.path)), c.events);
  }
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), server.Url("/broken"));
  EXPECT_TRUE(b->CanGoBack());
}

// The User-Agent of CefSettings reaches the wire; without one the engine's default goes out.
TEST_F(NetworkPageLoadTest, SettingsUserAgentReachesRequestsAndTheDebuggingPortIsRecorded) {
  // Guards `agents`, which the server's handler fills while the test body reads it.
  std::mutex mutex;
  std::vector<std::string> agents;
  TestHttpServer server;
  server.Route("/page", [&](const ServedRequest& r, ServerConnection& c) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      agents.push_back(r.Header("user-agent"));
    }
    c.Send(Html(200, "OK", "<title>UA</title>"));
  });
  auto last_agent = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return agents.empty() ? std::string() : agents.back();
  };
  // The first start, made by SetUp, asks for no debugging port.
  EXPECT_EQ(engine::testing::RemoteDebuggingPort(), 0);
  {
    CefRefPtr<CefBrowser> b = Open("");
    ASSERT_TRUE(b);
    LoadAndRecord(b, server.Url("/page"));
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the default text open.
    EXPECT_EQ(last_agent().rfind("Mozilla/5.0 (Windows NT 10.0; Win64; x64) ", 0), 0u) << last_agent();
    b->GetHost()->CloseBrowser(true);
    // The browser has to be gone before the engine is shut down for the second start.
    ASSERT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000));
  }
  CefShutdown();

  // The second start goes through CefInitialize itself, to pass the user agent and the port in a
  // CefSettings of its own. TearDown ends this engine instead of the first.
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.log_severity = LOGSEVERITY_WARNING;
  CefString(&settings.user_agent) = "PavixTest/1.0 (engine; settings)";
  settings.remote_debugging_port = 9333;
  ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, nullptr, nullptr));
  EXPECT_EQ(engine::testing::RemoteDebuggingPort(), 9333);
  CefRefPtr<CefBrowser> b = Open("");
  ASSERT_TRUE(b);
  LoadAndRecord(b, server.Url("/page"));
  EXPECT_EQ(last_agent(), "PavixTest/1.0 (engine; settings)");
}

TEST_F(NetworkPageLoadTest, NetworkFailuresAreLoadErrors) {
  // The server is there only to obtain a port number. It is destroyed at the end of the block, so
  // nothing should be listening when the page is loaded and the connection is refused.
  int port;
  {
    TestHttpServer closed;
    port = closed.port();
  }
  std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/";
  CefRefPtr<CefBrowser> b = Open("");
  ASSERT_TRUE(b);
  // The failure commits an error page at the failed URL.
  EXPECT_EQ(LoadAndRecord(b, refused),
            (std::vector<std::string>{"loading 1", "error -102 net::ERR_CONNECTION_REFUSED " + refused,
                                      "address " + refused, "title " + refused, "load_end 0", "loading 0"}));
  // The frame reports the URL that failed, not one belonging to the error page.
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), refused);

  // A canned response still wins over the network.
  engine::testing::CannedResponse canned;
  canned.body = "<title>Canned</title>";
  engine::testing::ServeResponse(refused, canned);
  EXPECT_EQ(LoadAndRecord(b, refused),
            (std::vector<std::string>{"loading 1", "address " + refused, "title Canned", "load_end 200", "loading 0"}));
  engine::testing::ClearResponses();
}

TEST_F(NetworkPageLoadTest, StopCancelsTheRequest) {
  TestHttpServer server;
  // Holds the request without an answer until Release or for 30 seconds at most, so the load is
  // still under way when the test stops it.
  server.Route("/hang", [&server](const ServedRequest&, ServerConnection&) { server.WaitForRelease(30000); });
  CefRefPtr<CefBrowser> b = Open("");
  ASSERT_TRUE(b);
  client_->events.clear();
  b->GetMainFrame()->LoadURL(server.Url("/hang"));
  // Waits until the server has the request, so that StopLoad meets one in flight and not one still
  // to be sent.
  ASSERT_TRUE(RunUntil([&] { return !server.requests().empty(); }, 10000));
  b->StopLoad();
  ASSERT_TRUE(RunUntil([&] { return !client_->events.empty() && client_->events.back() == "loading 0"; }, 5000));
  // Unlike a refused connection, a stopped load commits no error page: there is no address, title
  // or "load_end" line.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"loading 1", "error -3 net::ERR_ABORTED " + server.Url("/hang"),
                                                       "loading 0"}));
  // Nothing of the canceled load arrives later.
  engine::testing::RunUntil([] { return false; }, 300);
  // The wait above has a condition that never holds, so it just runs the loop for 300 ms; a late
  // event would make this more than three.
  EXPECT_EQ(client_->events.size(), 3u);

  // Closing the browser cancels its request too: nothing follows OnBeforeClose.
  client_->events.clear();
  b->GetMainFrame()->LoadURL(server.Url("/hang"));
  // The stopped request is still counted, so the second one brings the total to two.
  ASSERT_TRUE(RunUntil([&] { return server.requests().size() == 2; }, 10000));
  b->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000));
  engine::testing::RunUntil([] { return false; }, 300);
  ASSERT_FALSE(client_->events.empty());
  // Checks only the last line, since what the canceled load reports before the close is left open.
  EXPECT_EQ(client_->events.back(), "closed");
  // Lets the waiting handlers return now instead of after their 30 seconds.
  server.Release();
}

// Two browsers share one context and a third has another: a cookie set through the first must
// reach the second and stay away from the third.
TEST_F(NetworkPageLoadTest, CookiesStayInTheirRequestContext) {
  TestHttpServer server;
  server.Route("/login", [](const ServedRequest&, ServerConnection& c) {
    c.Send(Html(200, "OK", "<title>in</title>", "Set-Cookie: session=abc; Path=/\r\n"));
  });
  server.Route("/who", [](const ServedRequest& r, ServerConnection& c) {
    // Puts the Cookie header it received into the title, so the title event shows what the browser
    // sent.
    c.Send(Html(200, "OK", "<title>cookie=" + r.Header("cookie") + "</title>"));
  });
  CefRefPtr<CefRequestContext> first = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  CefRefPtr<CefRequestContext> second = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  CefRefPtr<CefBrowser> a = Open("", first);
  CefRefPtr<CefBrowser> a2 = Open("", first);
  CefRefPtr<CefBrowser> b = Open("", second);
  ASSERT_TRUE(a && a2 && b);
  LoadAndRecord(a, server.Url("/login"));
  // Compares whole lines, so "title cookie=" below matches only when no cookie was sent at all.
  auto has = [](const std::vector<std::string>& events, const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
  };
  EXPECT_TRUE(has(LoadAndRecord(a, server.Url("/who")), "title cookie=session=abc"));
  EXPECT_TRUE(has(LoadAndRecord(a2, server.Url("/who")), "title cookie=session=abc"));
  EXPECT_TRUE(has(LoadAndRecord(b, server.Url("/who")), "title cookie="));
  // The context's cookie manager sees what the page set.
  EXPECT_EQ(engine::testing::CookieHeaderFor(first, server.Url("/")), "session=abc");
}

// A page under an international host name: the name takes its ASCII form before the request,
// the server sees that form, and the page's cookies (a nameless one too) are kept under it.
TEST_F(NetworkPageLoadTest, InternationalHostNamesLoadAndKeepCookiesUnderTheAsciiForm) {
  TestHttpServer server;
  server.Route("/", [](const ServedRequest& r, ServerConnection& c) {
    // The title gives back the Host header. The second cookie has no "=", so "bare" is its value
    // and its name is empty; it is later sent as "bare" alone.
    c.Send(Html(200, "OK", "<title>host=" + r.Header("host") + "</title>",
                "Set-Cookie: visit=1; Path=/\r\nSet-Cookie: bare; Path=/\r\n"));
  });
  const std::string ascii = "xn--fsqu00a.xn--0zwm56d";  // 例子.测试
  // Maps the made-up name to the loopback server, so the test needs no DNS. The ASCII form is the
  // one to map, because the lookup comes after the conversion.
  engine::testing::ResolveHostTo(ascii, "127.0.0.1");
  const std::string port = std::to_string(server.port());
  CefRefPtr<CefBrowser> b = Open("");
  ASSERT_TRUE(b);
  // Typed with an ideographic full stop.
  std::vector<std::string> events =
      LoadAndRecord(b, "http://\xE4\xBE\x8B\xE5\xAD\x90\xE3\x80\x82\xE6\xB5\x8B\xE8\xAF\x95:" + port + "/");
  auto has = [&](const std::string& line) { return std::find(events.begin(), events.end(), line) != events.end(); };
  EXPECT_TRUE(has("address http://" + ascii + ":" + port + "/"));
  // The Host header carries the port because it is not the default one for http.
  EXPECT_TRUE(has("title host=" + ascii + ":" + port));
  EXPECT_TRUE(has("load_end 200"));
  // Open was given no context, so the page's cookies went to the global one.
  CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
  EXPECT_EQ(engine::testing::CookieHeaderFor(global, "http://" + ascii + ":" + port + "/"), "visit=1; bare");
  // The same server under its own address gets nothing: cookies belong to the host name, not to
  // the machine that answers.
  EXPECT_EQ(engine::testing::CookieHeaderFor(global, server.Url("/")), "");
  engine::testing::ClearHostResolutions();
}

}  // namespace

namespace {

// A cookie a page set is on disk once the engine has shut down, with no flush asked for (closing the
// last window closes its browsers without one), and the next start sends it.
TEST_F(NetworkPageLoadTest, CookiesAPageSetSurviveShutdownWithoutAFlush) {
  TestHttpServer server;
  server.Route("/set", [](const ServedRequest&, ServerConnection& c) {
    // Max-Age makes the cookie persistent instead of one for the session. With no Path attribute
    // the default comes from the request path, which for "/set" is "/", so the request for "/" at
    // the end matches it.
    c.Send(Html(200, "OK", "<title>Set</title>", "Set-Cookie: kept=1; Max-Age=3600\r\n"));
  });
  CefRefPtr<CefBrowser> b = Open("");
  ASSERT_TRUE(b);
  LoadAndRecord(b, server.Url("/set"));
  b->GetHost()->CloseBrowser(true);
  // Gives up the test's own reference before the engine shuts down.
  b = nullptr;
  ASSERT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000));
  CefShutdown();

  // Read while no engine is running, so the text can only come from what shutdown or an earlier
  // step wrote. Name and value stand at the end of their line, set apart by tabs.
  const std::string file = pavix::testing::ReadFileForTest(std::filesystem::path(cache_dir_) / "Cookies");
  EXPECT_NE(file.find("\tkept\t1\n"), std::string::npos) << file;
  // The same cache directory as before, so this start can find the file; it also gives TearDown an
  // engine to shut down.
  ASSERT_TRUE(engine::testing::InitializeForTest(nullptr, LOGSEVERITY_WARNING, cache_dir_));
  // No page has been loaded since the restart, so the cookie must have come from disk.
  EXPECT_EQ(engine::testing::CookieHeaderFor(CefRequestContext::GetGlobalContext(), server.Url("/")), "kept=1");
}

}  // namespace
