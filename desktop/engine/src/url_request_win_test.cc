#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_cookie.h"
#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"
#include "include/cef_task.h"
#include "include/cef_urlrequest.h"
#include "include/engine_testing.h"
#include "include/engine_network_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/request_context_impl.h"
#include "testing/http_server_testing_win.h"
#include "testing/network_peers_testing_win.h"
#include "testing/pavix_testing.h"

namespace {

using pavix::testing::HttpAnswer;
using pavix::testing::ServedRequest;
using pavix::testing::ServerConnection;
using pavix::testing::TestHttpServer;

// Records every callback with the thread it ran on.
class Client : public CefURLRequestClient {
 public:
  explicit Client(CefThreadId expected_thread) : thread_(expected_thread) {}

  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    Add("complete");
    status = request->GetRequestStatus();
    error = request->GetRequestError();
    response = request->GetResponse();
    ++completions;
  }
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t current, int64_t total) override {
    Add("upload " + std::to_string(current) + "/" + std::to_string(total));
  }
  void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t current, int64_t total) override {
    Add("progress " + std::to_string(current) + "/" + std::to_string(total));
  }
  void OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t length) override {
    Add("data");
    std::lock_guard<std::mutex> lock(mutex_);
    body.append(static_cast<const char*>(data), length);
    if (on_data) on_data();
  }
  bool GetAuthCredentials(bool is_proxy, const CefString& host, int, const CefString& realm, const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override {
    Add("auth " + std::string(is_proxy ? "proxy " : "") + host.ToString() + " " + realm.ToString() + " " +
        scheme.ToString());
    if (!answer_auth) return false;
    // Answered later, from a task, as a login prompt would.
    CefPostTask(thread_, base::BindOnce([](CefRefPtr<CefAuthCallback> cb) { cb->Continue("user", "secret"); },
                                        callback));
    return true;
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The events without the data and progress lines.
  std::vector<std::string> Milestones() {
    std::vector<std::string> out;
    for (const auto& e : Events()) {
      if (e != "data" && e.rfind("progress", 0) != 0) out.push_back(e);
    }
    return out;
  }

  std::atomic<int> completions{0};
  std::atomic<bool> wrong_thread{false};
  cef_urlrequest_status_t status = UR_UNKNOWN;
  cef_errorcode_t error = ERR_NONE;
  CefRefPtr<CefResponse> response;
  std::string body;
  bool answer_auth = false;
  std::function<void()> on_data;

 private:
  void Add(const std::string& e) {
    if (!CefCurrentlyOn(thread_)) wrong_thread = true;
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  const CefThreadId thread_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  IMPLEMENT_REFCOUNTING(Client);
};

CefRefPtr<CefRequest> MakeRequest(const std::string& url, const std::string& method = "GET", int flags = 0) {
  CefRefPtr<CefRequest> r = CefRequest::Create();
  r->SetURL(url);
  r->SetMethod(method);
  r->SetFlags(flags);
  return r;
}

class URLRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
  }
  void TearDown() override {
    engine::testing::SetNetworkTimeout(0);
    engine::testing::TrustTestCertificate("");
    engine::testing::SetCookieFlushMode(engine::testing::CookieFlushMode::kNormal);
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
  }

  // Runs a request made on the UI thread to its end and checks the rules every request keeps.
  CefRefPtr<Client> Run(CefRefPtr<CefRequest> request, CefRefPtr<CefRequestContext> context = nullptr,
                        CefRefPtr<Client> client = nullptr) {
    if (!client) client = new Client(TID_UI);
    CefRefPtr<CefURLRequest> r = CefURLRequest::Create(request, client, context);
    EXPECT_TRUE(r);
    if (!r) return client;
    EXPECT_EQ(client->Events().size(), 0u) << "no callback inside Create";
    EXPECT_EQ(r->GetRequestStatus(), UR_IO_PENDING);
    EXPECT_TRUE(engine::testing::RunUntil([&] { return client->completions > 0; }, 20000));
    engine::testing::RunFor(50);
    ExpectWellFormed(client);
    EXPECT_FALSE(r->GetClient()) << "the client is released after completion";
    return client;
  }

  static void ExpectWellFormed(CefRefPtr<Client> client) {
    EXPECT_EQ(client->completions, 1);
    EXPECT_FALSE(client->wrong_thread);
    auto events = client->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "complete");
  }

  engine::testing::ScopedEngineThreads threads_;
};

TEST_F(URLRequestTest, HttpAnswersAreResponses) {
  TestHttpServer server;
  struct Case {
    const char* path;
    std::string answer;
    int status;
    std::string body;
    const char* mime;
    const char* charset;
    int64_t total;
  };
  const std::vector<Case> cases = {
      {"/ok", HttpAnswer(200, "OK", "hello", "Content-Type: text/html; charset=UTF-8\r\n"), 200, "hello", "text/html",
       "utf-8", 5},
      {"/chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"
       "2\r\n{}\r\n1\r\n \r\n0\r\n\r\n",
       200, "{} ", "application/json", "", -1},
      {"/missing", HttpAnswer(404, "Not Found", "no such page"), 404, "no such page", "", "", 12},
      {"/error", HttpAnswer(500, "Internal Server Error", "broken"), 500, "broken", "", "", 6},
      {"/private", HttpAnswer(401, "Unauthorized", "login first", "WWW-Authenticate: Basic realm=\"r\"\r\n"), 401,
       "login first", "", "", 11},
  };
  for (const auto& c : cases) {
    std::string answer = c.answer;
    server.Route(c.path, [answer](const ServedRequest&, ServerConnection& conn) { conn.Send(answer); });
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto client = Run(MakeRequest(server.Url(c.path)));
    EXPECT_EQ(client->status, UR_SUCCESS);
    EXPECT_EQ(client->error, ERR_NONE);
    ASSERT_TRUE(client->response);
    EXPECT_EQ(client->response->GetStatus(), c.status);
    EXPECT_EQ(client->response->GetMimeType().ToString(), c.mime);
    EXPECT_EQ(client->response->GetCharset().ToString(), c.charset);
    EXPECT_EQ(client->response->GetURL().ToString(), server.Url(c.path));
    EXPECT_TRUE(client->response->IsReadOnly());
    EXPECT_EQ(client->body, c.body);
    auto events = client->Events();
    ASSERT_GE(events.size(), 3u);
    // Each chunk: its data, then the progress that counts it.
    EXPECT_EQ(events[events.size() - 3], "data");
    EXPECT_EQ(events[events.size() - 2],
              "progress " + std::to_string(c.body.size()) + "/" + std::to_string(c.total));
  }
  // The 401 was put to the client, which answered no.
  auto client = Run(MakeRequest(server.Url("/private")));
  EXPECT_EQ(client->Milestones(), (std::vector<std::string>{"auth 127.0.0.1 r basic", "complete"}));
}

TEST_F(URLRequestTest, NetworkFailuresHaveNoResponse) {
  int port;
  {
    TestHttpServer gone;
    port = gone.port();
  }
  auto client = Run(MakeRequest("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(client->status, UR_FAILED);
  EXPECT_NE(client->error, ERR_NONE);
  EXPECT_FALSE(client->response);
  EXPECT_EQ(client->Events(), (std::vector<std::string>{"complete"}));

  for (const char* url : {"pavix://settings/", "no url"}) {
    SCOPED_TRACE(url);
    auto bad = Run(MakeRequest(url));
    EXPECT_EQ(bad->status, UR_FAILED);
    EXPECT_FALSE(bad->response);
  }

  // Cut off in the middle of the body: failed, with the response that had come.
  TestHttpServer server;
  server.Route("/cut", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome");
    conn.Close();
  });
  auto cut = Run(MakeRequest(server.Url("/cut")));
  EXPECT_EQ(cut->status, UR_FAILED);
  ASSERT_TRUE(cut->response);
  EXPECT_EQ(cut->response->GetStatus(), 200);
}

TEST_F(URLRequestTest, CallbacksFollowTheCreatingThread) {
  TestHttpServer server;
  server.Route("/r", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(302, "Found", "", "Location: /body\r\n"));
  });
  const std::string body(200000, 'z');
  server.Route("/body", [&](const ServedRequest&, ServerConnection& conn) { conn.Send(HttpAnswer(200, "OK", body)); });

  CefRefPtr<Client> client = new Client(TID_IO);
  std::atomic<bool> created{false};
  CefPostTask(TID_IO, base::BindOnce(
                          [](CefRefPtr<Client> c, std::string url, std::atomic<bool>* made) {
                            *made = CefURLRequest::Create(MakeRequest(url), c, nullptr) != nullptr;
                          },
                          client, server.Url("/r"), &created));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return client->completions > 0; }, 20000));
  engine::testing::RunFor(50);
  EXPECT_TRUE(created);
  ExpectWellFormed(client);
  EXPECT_EQ(client->status, UR_SUCCESS);
  EXPECT_EQ(client->body, body);
  EXPECT_EQ(client->response->GetURL().ToString(), server.Url("/body"));

  // Outside the engine's threads there is no thread to call back on.
  CefRefPtr<CefURLRequest> outside;
  std::thread([&] { outside = CefURLRequest::Create(MakeRequest(server.Url("/body")), new Client(TID_UI), nullptr); })
      .join();
  EXPECT_FALSE(outside);
}

TEST_F(URLRequestTest, DataArrivesWhileTheServerIsStillSending) {
  TestHttpServer server;
  server.Route("/slow", [&](const ServedRequest&, ServerConnection& conn) {
    // Wine's WinHTTP hands out a chunk once the next one has arrived, so two come before the pause.
    conn.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n6\r\nsecond\r\n");
    if (server.WaitForRelease(15000)) conn.Send("3\r\nend\r\n0\r\n\r\n");
  });
  CefRefPtr<Client> client = new Client(TID_UI);
  client->on_data = [&] { server.Release(); };
  client = Run(MakeRequest(server.Url("/slow")), nullptr, client);
  EXPECT_EQ(client->body, "firstsecondend");
  auto events = client->Events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0], "data");
  EXPECT_EQ(events[events.size() - 2], "progress 14/-1");
}

TEST_F(URLRequestTest, AServerThatNeverAnswersStaysPendingUntilCancelled) {
  TestHttpServer server;
  server.Route("/hang", [&](const ServedRequest&, ServerConnection&) { server.WaitForRelease(60000); });
  CefRefPtr<Client> client = new Client(TID_UI);
  CefRefPtr<CefURLRequest> r = CefURLRequest::Create(MakeRequest(server.Url("/hang")), client, nullptr);
  ASSERT_TRUE(r);
  // The test's own bound: nothing at all happens in that time.
  engine::testing::RunFor(1500);
  EXPECT_EQ(client->Events().size(), 0u);
  EXPECT_EQ(r->GetRequestStatus(), UR_IO_PENDING);

  r->Cancel();
  EXPECT_EQ(r->GetRequestStatus(), UR_CANCELED);
  EXPECT_EQ(client->completions, 0) << "completion comes later, not inside Cancel";
  ASSERT_TRUE(engine::testing::RunUntil([&] { return client->completions > 0; }, 2000));
  r->Cancel();
  server.Release();
  engine::testing::RunFor(300);
  ExpectWellFormed(client);
  EXPECT_EQ(client->status, UR_CANCELED);
  EXPECT_EQ(client->error, ERR_ABORTED);
  EXPECT_EQ(client->Events(), (std::vector<std::string>{"complete"}));
}

TEST_F(URLRequestTest, PostBodyHeadersAndUploadProgress) {
  TestHttpServer server;
  server.Route("/echo", [](const ServedRequest& req, ServerConnection& conn) {
    conn.Send(HttpAnswer(200, "OK", req.method + "|" + req.Header("content-type") + "|" + req.Header("accept") + "|" +
                                        req.body));
  });
  for (int flags : {0, static_cast<int>(UR_FLAG_REPORT_UPLOAD_PROGRESS)}) {
    SCOPED_TRACE(flags);
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(server.Url("/echo"));
    request->SetFlags(flags);
    request->SetHeaderByName("Content-Type", "text/plain", false);
    request->SetHeaderByName("content-type", "application/json", true);
    request->SetHeaderByName("Accept", "text/event-stream", true);
    CefRefPtr<CefPostData> post = CefPostData::Create();
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    const std::string text = R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})";
    element->SetToBytes(text.size(), text.data());
    post->AddElement(element);
    request->SetPostData(post);
    EXPECT_EQ(request->GetMethod().ToString(), "POST");  // post data makes the default method POST
    auto client = Run(request);
    EXPECT_EQ(client->body, "POST|application/json|text/event-stream|" + text);
    const bool reported = client->Events().front() == "upload " + std::to_string(text.size()) + "/" +
                                                          std::to_string(text.size());
    EXPECT_EQ(reported, flags != 0);
    // Handed to the engine, the request is read-only.
    EXPECT_TRUE(request->IsReadOnly());
    request->SetURL("http://elsewhere.test/");
    EXPECT_EQ(request->GetURL().ToString(), server.Url("/echo"));
    EXPECT_TRUE(element->IsReadOnly());
  }
}

TEST_F(URLRequestTest, CredentialsGivenLater) {
  TestHttpServer server;
  server.Route("/private", [](const ServedRequest& req, ServerConnection& conn) {
    if (req.Header("authorization") == "Basic dXNlcjpzZWNyZXQ=") {
      conn.Send(HttpAnswer(200, "OK", "welcome"));
    } else {
      conn.Send(HttpAnswer(401, "Unauthorized", "denied", "WWW-Authenticate: Basic realm=\"vault\"\r\n"));
    }
  });
  CefRefPtr<Client> client = new Client(TID_UI);
  client->answer_auth = true;
  client = Run(MakeRequest(server.Url("/private")), nullptr, client);
  EXPECT_EQ(client->response->GetStatus(), 200);
  EXPECT_EQ(client->body, "welcome");
}

TEST_F(URLRequestTest, CookiesBelongToTheirContext) {
  TestHttpServer server;
  server.Route("/set", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(302, "Found", "", "Set-Cookie: id=42; Max-Age=3600\r\nLocation: /show\r\n"));
  });
  server.Route("/show", [](const ServedRequest& req, ServerConnection& conn) {
    conn.Send(HttpAnswer(200, "OK", "cookie=" + req.Header("cookie")));
  });
  const int with_cookies = UR_FLAG_ALLOW_STORED_CREDENTIALS;
  CefRefPtr<CefRequestContext> other = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);

  // Without the flag, cookies are neither stored nor sent.
  EXPECT_EQ(Run(MakeRequest(server.Url("/set")))->body, "cookie=");
  EXPECT_EQ(engine::testing::CookieHeaderFor(nullptr, server.Url("/")), "");

  // Set on the redirect, sent on the next hop and on later requests of the same context only.
  EXPECT_EQ(Run(MakeRequest(server.Url("/set"), "GET", with_cookies))->body, "cookie=id=42");
  EXPECT_EQ(Run(MakeRequest(server.Url("/show"), "GET", with_cookies))->body, "cookie=id=42");
  EXPECT_EQ(Run(MakeRequest(server.Url("/show"), "GET", with_cookies), other)->body, "cookie=");
  EXPECT_EQ(engine::testing::CookieHeaderFor(CefRequestContext::GetGlobalContext(), server.Url("/")), "id=42");
  EXPECT_EQ(engine::testing::CookieHeaderFor(other, server.Url("/")), "");
}

class CompletionCounter : public CefCompletionCallback {
 public:
  void OnComplete() override {
    if (!CefCurrentlyOn(TID_UI)) wrong_thread = true;
    ++count;
  }
  std::atomic<int> count{0};
  std::atomic<bool> wrong_thread{false};
  IMPLEMENT_REFCOUNTING(CompletionCounter);
};

// A server whose "/set" sets a persistent and a session cookie, and the settings of a context on a
// folder of its own.
struct CookieFolder {
  CookieFolder() : dir(pavix::testing::MakeTempDir("profile")) {
    server.Route("/set", [](const ServedRequest&, ServerConnection& conn) {
      conn.Send(HttpAnswer(200, "OK", "", "Set-Cookie: kept=1; Max-Age=3600\r\nSet-Cookie: session=1\r\n"));
    });
    CefString(&settings.cache_path) = CefString(dir.wstring());
  }
  TestHttpServer server;
  const std::filesystem::path dir;
  CefRequestContextSettings settings;
};

TEST_F(URLRequestTest, FlushStorePersistsUnderTheCachePath) {
  CookieFolder folder;
  const auto& dir = folder.dir;
  const auto& settings = folder.settings;
  TestHttpServer& server = folder.server;
  {
    CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(settings, nullptr);
    EXPECT_EQ(context->GetCachePath().ToWString(), dir.wstring());
    Run(MakeRequest(server.Url("/set"), "GET", UR_FLAG_ALLOW_STORED_CREDENTIALS), context);
    CefRefPtr<CompletionCounter> ready = new CompletionCounter();
    CefRefPtr<CefCookieManager> manager = context->GetCookieManager(ready);
    ASSERT_TRUE(manager);
    CefRefPtr<CompletionCounter> flushed = new CompletionCounter();
    EXPECT_TRUE(manager->FlushStore(flushed));
    EXPECT_EQ(flushed->count, 0) << "completion is told later";
    ASSERT_TRUE(engine::testing::RunUntil([&] { return flushed->count > 0 && ready->count > 0; }));
    EXPECT_FALSE(flushed->wrong_thread);
    EXPECT_FALSE(ready->wrong_thread);
    EXPECT_TRUE(std::filesystem::exists(dir / "Cookies"));
  }
  // A context made later on the same folder has the persistent cookie, not the session one.
  CefRefPtr<CefRequestContext> again = CefRequestContext::CreateContext(settings, nullptr);
  EXPECT_EQ(engine::testing::CookieHeaderFor(again, server.Url("/")), "kept=1");
  // An in-memory context writes nothing and still completes.
  CefRefPtr<CompletionCounter> memory = new CompletionCounter();
  EXPECT_TRUE(CefCookieManager::GetGlobalManager(nullptr)->FlushStore(memory));
  EXPECT_TRUE(engine::testing::RunUntil([&] { return memory->count > 0; }));
}

TEST_F(URLRequestTest, TheShutdownFlushWaitsForAFlushUnderWay) {
  CookieFolder folder;
  const auto& dir = folder.dir;
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(folder.settings, nullptr);
  Run(MakeRequest(folder.server.Url("/set"), "GET", UR_FLAG_ALLOW_STORED_CREDENTIALS), context);
  CefRefPtr<CompletionCounter> flushed = new CompletionCounter();
  EXPECT_TRUE(context->GetCookieManager(nullptr)->FlushStore(flushed));
  // Two writes of one file at once would fight over its replacement, and the first would outlive
  // the engine.
  engine_internal::FlushCookieStoresForShutdown();
  EXPECT_EQ(engine_internal::CookieFlushesRunning(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "Cookies.tmp"));
  EXPECT_NE(pavix::testing::ReadFileForTest(dir / "Cookies").find("kept\t1"), std::string::npos);
  // The completion was posted before the write counted as ended; it runs on the UI thread.
  EXPECT_EQ(flushed->count, 0);
  EXPECT_TRUE(engine::testing::RunUntil([&] { return flushed->count > 0; }));
}

TEST_F(URLRequestTest, FlushCanBeMadeToFailOrNeverComplete) {
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(manager);

  engine::testing::SetCookieFlushMode(engine::testing::CookieFlushMode::kRefuse);
  CefRefPtr<CompletionCounter> refused = new CompletionCounter();
  EXPECT_FALSE(manager->FlushStore(refused));

  engine::testing::SetCookieFlushMode(engine::testing::CookieFlushMode::kNeverComplete);
  CefRefPtr<CompletionCounter> held = new CompletionCounter();
  EXPECT_TRUE(manager->FlushStore(held));
  engine::testing::RunFor(300);
  EXPECT_FALSE(held->HasOneRef()) << "the engine still holds the callback";

  engine::testing::SetCookieFlushMode(engine::testing::CookieFlushMode::kNormal);
  engine::testing::RunFor(100);
  EXPECT_EQ(refused->count, 0);
  EXPECT_EQ(held->count, 0);
  EXPECT_TRUE(held->HasOneRef()) << "dropped uncalled";
}

TEST_F(URLRequestTest, ContextsAreDistinctAndTellWhenReady) {
  class Handler : public CefRequestContextHandler {
   public:
    void OnRequestContextInitialized(CefRefPtr<CefRequestContext> context) override {
      if (CefCurrentlyOn(TID_UI)) seen = context;
    }
    CefRefPtr<CefRequestContext> seen;
    IMPLEMENT_REFCOUNTING(Handler);
  };
  CefRefPtr<Handler> handler = new Handler();
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContextSettings(), handler);
  EXPECT_FALSE(handler->seen);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return handler->seen != nullptr; }));
  EXPECT_TRUE(handler->seen->IsSame(context));
  EXPECT_FALSE(context->IsGlobal());
  EXPECT_TRUE(CefRequestContext::GetGlobalContext()->IsGlobal());
  EXPECT_TRUE(CefRequestContext::GetGlobalContext()->IsSame(CefRequestContext::GetGlobalContext()));
  EXPECT_FALSE(context->IsSame(CefRequestContext::GetGlobalContext()));
  EXPECT_TRUE(context->GetCachePath().empty());
}

TEST_F(URLRequestTest, TlsOnlyWithTheTestCertificate) {
  const auto peer = pavix::testing::ReadTlsPeer();
  ASSERT_TRUE(peer.ok()) << "the network_peers fixture did not run";
  const std::string base = "https://127.0.0.1:" + std::to_string(peer.port);

  auto refused = Run(MakeRequest(base + "/"));
  EXPECT_EQ(refused->status, UR_FAILED);
  EXPECT_FALSE(refused->response);

  engine::testing::TrustTestCertificate(peer.sha256);
  auto ok = Run(MakeRequest(base + "/redirect", "GET", UR_FLAG_ALLOW_STORED_CREDENTIALS));
  EXPECT_EQ(ok->status, UR_SUCCESS);
  EXPECT_EQ(ok->body, "secure hello");
  EXPECT_EQ(ok->response->GetURL().ToString(), base + "/");

  // Secure cookies travel over TLS.
  Run(MakeRequest(base + "/set-cookie", "GET", UR_FLAG_ALLOW_STORED_CREDENTIALS));
  EXPECT_EQ(Run(MakeRequest(base + "/echo-cookie", "GET", UR_FLAG_ALLOW_STORED_CREDENTIALS))->body,
            "cookie=tls=1; plain=2");
}

}  // namespace
