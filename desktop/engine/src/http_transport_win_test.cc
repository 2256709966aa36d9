/*
 * Runs HttpTransport against local HTTP and TLS servers and checks what its delegate is told. Most
 * tests register canned answers by path on a TestHttpServer, call Fetch, and then compare the
 * Recorder's event list, body, error and last response with what those answers should produce. The
 * transport calls the delegate while the test thread waits, so Recorder guards its shared state
 * with a mutex and signals completion through a condition variable. Timeouts and the trusted
 * certificate are set through free functions rather than per request, so they must be in place
 * before the fetch they affect.
 */
#include "src/http_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>

#include "testing/http_server_testing_win.h"
#include "testing/network_peers_testing_win.h"

namespace engine_internal {
namespace {

using pavix::testing::HttpAnswer;
using pavix::testing::ServedRequest;
using pavix::testing::ServerConnection;
using pavix::testing::TestHttpServer;

// Delegate that turns callbacks into comparable strings, such as "redirect 302 <url>", so that a
// test can check their order with one vector comparison. Body data is counted and appended but
// leaves no event, because the number of pieces it arrives in is not fixed.
class Recorder : public HttpTransportDelegate {
 public:
  void OnUploadProgress(int64_t current, int64_t total) override {
    Add("upload " + std::to_string(current) + "/" + std::to_string(total));
  }
  void OnRedirect(const HttpResponseInfo& response, const std::string& new_url) override {
    Add("redirect " + std::to_string(response.status) + " " + new_url);
  }
  bool GetCredentials(const HttpAuthChallenge& challenge, std::string* user, std::string* password) override {
    Add("auth " + challenge.scheme + " " + challenge.realm);
    // With no credentials set the challenge is declined. The optional is read without the lock, so
    // a test has to fill it before starting the request.
    if (!credentials) return false;
    *user = credentials->first;
    *password = credentials->second;
    return true;
  }
  void OnResponseStarted(const HttpResponseInfo& r) override {
    {
      // The lock is confined to this block because Add takes the same non-recursive mutex; holding
      // it across that call would deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      response = r;
    }
    Add("response " + std::to_string(r.status));
  }
  void OnData(const char* data, size_t size, int64_t received, int64_t total) override {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body.append(data, size);
      ++data_calls;
      last_received = received;
      last_total = total;
      // The hook is copied under the lock and called after the lock is released, since a hook may
      // call Body(), which locks the same mutex.
      hook = on_data;
    }
    if (hook) hook();
  }
  void OnComplete(int e) override {
    // The event goes in before completions is raised, so a test woken by WaitForCompletion finds
    // "complete" already in the list. Add must also run before the lock below is taken, as it
    // locks the mutex itself.
    Add("complete " + std::to_string(e));
    std::lock_guard<std::mutex> lock(mutex_);
    error = e;
    ++completions;
    cv_.notify_all();
  }

  // Returns false if the timeout passes first. The predicate tests the counter, so a completion
  // that came before the call is noticed at once, and a timeout of 0 simply asks whether the
  // request is already over.
  bool WaitForCompletion(int timeout_ms = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return completions > 0; });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events;
  }
  std::string Body() {
    std::lock_guard<std::mutex> lock(mutex_);
    return body;
  }

  std::optional<std::pair<std::string, std::string>> credentials;
  // Set before the request starts; runs after each piece of data has been added to the body.
  std::function<void()> on_data;
  HttpResponseInfo response;
  // Starts at 1, which is neither success (0) nor a failure (negative), so a request that never
  // completed fails both kinds of check.
  int error = 1;
  int completions = 0;
  int data_calls = 0;
  int64_t last_received = 0;
  int64_t last_total = 0;

 private:
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(e);
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events;
  std::string body;
};

// Starts one request and blocks until it completes, which lets callers read the recorder's public
// fields without locking. Pass a recorder in when credentials or a data hook must be ready
// beforehand; otherwise a new one is made. A timeout is reported as a test failure, but the
// recorder is still returned.
std::shared_ptr<Recorder> Fetch(const std::string& url, const std::string& method = "GET",
                                const std::string& body = "", HttpHeaders headers = {},
                                std::shared_ptr<HttpCookieJar> jar = nullptr,
                                std::shared_ptr<Recorder> recorder = nullptr) {
  if (!recorder) recorder = std::make_shared<Recorder>();
  HttpRequestInfo request;
  request.url = url;
  request.method = method;
  request.body = body;
  request.headers = std::move(headers);
  HttpTransport::Start(request, recorder, std::move(jar));
  EXPECT_TRUE(recorder->WaitForCompletion()) << url;
  // OnComplete is the last call: nothing may follow it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(recorder->completions, 1);
  return recorder;
}

// Builds a complete chunked answer. Each chunk is its size in hexadecimal, a line break, the bytes
// and another line break, so "one " becomes "4\r\none \r\n". An empty string in the list would be
// written as size 0 and end the body early.
std::string Chunked(const std::vector<std::string>& chunks) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n";
  for (const auto& c : chunks) {
    char size[16];
    snprintf(size, sizeof size, "%zx", c.size());
    out += std::string(size) + "\r\n" + c + "\r\n";
  }
  out += "0\r\n\r\n";
  return out;
}

TEST(HttpTransportTest, StatusesAndBodiesComeBackAsResponses) {
  TestHttpServer server;
  struct Case {
    const char* path;
    std::string answer;
    int status;
    std::string body;
    // Expected length as reported to the delegate; -1 where the answer gives no length, as with
    // chunked or close-delimited bodies.
    int64_t content_length;
  };
  const std::vector<Case> cases = {
      {"/length", HttpAnswer(200, "OK", "hello world", "Content-Type: text/plain; charset=utf-8\r\n"), 200,
       "hello world", 11},
      {"/chunked", Chunked({"one ", "two ", "three"}), 200, "one two three", -1},
      {"/empty", HttpAnswer(204, "No Content", ""), 204, "", 0},
      {"/missing", HttpAnswer(404, "Not Found", "nothing here"), 404, "nothing here", 12},
      {"/broken", HttpAnswer(500, "Internal Server Error", "oops"), 500, "oops", 4},
      {"/close-delimited", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", 200, "until the end", -1},
  };
  for (const auto& c : cases) {
    // The handler captures its own copy of the answer, because server is declared before cases and
    // so outlives it.
    std::string answer = c.answer;
    // This answer has neither a length nor chunks, so closing the connection is what marks the end
    // of its body.
    bool close = std::string(c.path) == "/close-delimited";
    server.Route(c.path, [answer, close](const ServedRequest&, ServerConnection& conn) {
      conn.Send(answer);
      if (close) conn.Close();
    });
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Fetch(server.Url(c.path));
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(r->response.status, c.status);
    EXPECT_EQ(r->Body(), c.body);
    EXPECT_EQ(r->response.content_length, c.content_length);
    EXPECT_EQ(r->response.url, server.Url(c.path));
    // last_total is written by OnData alone, so with an empty body it says nothing about the
    // transport.
    if (!c.body.empty()) {
      EXPECT_EQ(r->last_total, c.content_length);
    }
  }
  auto r = Fetch(server.Url("/length"));
  ASSERT_NE(FindHttpHeader(r->response.headers, "content-type"), nullptr);
  EXPECT_EQ(*FindHttpHeader(r->response.headers, "content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r->response.status_text, "OK");
  EXPECT_EQ(r->Events(), (std::vector<std::string>{"response 200", "complete 0"}));
}

// The server holds back the second half until the client has reported the first. A transport that
// collected the whole body before calling OnData would never trigger the release, and the second
// half would not be sent.
TEST(HttpTransportTest, BodyIsDeliveredWhileItStillArrives) {
  TestHttpServer server;
  const std::string first(300000, 'a'), second(300000, 'b');
  server.Route("/slow", [&](const ServedRequest&, ServerConnection& conn) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first.size() + second.size()) +
              "\r\n\r\n" + first);
    // The rest only once the client has seen the first part.
    if (server.WaitForRelease(15000)) conn.Send(second);
  });
  auto recorder = std::make_shared<Recorder>();
  // Capturing by reference matters: a copy of the shared_ptr stored inside the recorder's own hook
  // would keep the recorder alive forever.
  recorder->on_data = [&] {
    // Compares the total received so far, since the first 300000 bytes may come in several pieces.
    if (recorder->Body().size() >= first.size()) server.Release();
  };
  auto r = Fetch(server.Url("/slow"), "GET", "", {}, nullptr, recorder);
  EXPECT_EQ(r->error, 0);
  EXPECT_EQ(r->Body(), first + second);
  EXPECT_GT(r->data_calls, 1);
  EXPECT_EQ(r->last_received, 600000);
}

TEST(HttpTransportTest, DroppedResponsesFail) {
  TestHttpServer server;
  server.Route("/short", [](const ServedRequest&, ServerConnection& conn) {
    // Announces 100 bytes but sends 16 before closing, so the transport must report the missing
    // rest as an error and not as a short success.
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly fifty bytes");
    conn.Close();
  });
  server.Route("/nothing", [](const ServedRequest&, ServerConnection& conn) { conn.Close(); });
  // A chunked body cut before its last chunk is not in this table: Wine's WinHTTP reports it as a
  // normal end of the body, so it cannot be checked here.
  for (const char* path : {"/short", "/nothing"}) {
    SCOPED_TRACE(path);
    auto r = Fetch(server.Url(path));
    EXPECT_LT(r->error, 0);
  }
  // Nothing was answered at all: no response either.
  auto r = Fetch(server.Url("/nothing"));
  EXPECT_EQ(r->Events(), (std::vector<std::string>{"complete " + std::to_string(r->error)}));
}

TEST(HttpTransportTest, UnreachableServerFailsWithoutResponse) {
  int port;
  {
    TestHttpServer closed;
    port = closed.port();
  }
  auto r = Fetch("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_LT(r->error, 0);
  // OnComplete adds one event itself, so a single event means that no response was reported.
  EXPECT_EQ(r->Events().size(), 1u);
  auto bad = Fetch("ftp://127.0.0.1/");
  EXPECT_EQ(bad->error, -300);
}

// The three hops from /a cover an absolute path, a relative reference and a full URL. "c" resolves
// against /dir/b?x=1 to /dir/c, dropping the query. /final echoes method and body, which shows
// what survived the redirects.
TEST(HttpTransportTest, FollowsRedirectChains) {
  TestHttpServer server;
  server.Route("/a", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(302, "Found", "", "Location: /dir/b?x=1\r\n"));
  });
  server.Route("/dir/b", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(301, "Moved Permanently", "", "Location: c\r\n"));
  });
  server.Route("/dir/c", [&](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(307, "Temporary Redirect", "", "Location: " + server.Url("/final") + "\r\n"));
  });
  server.Route("/final", [](const ServedRequest& req, ServerConnection& conn) {
    conn.Send(HttpAnswer(200, "OK", req.method + ":" + req.body));
  });
  server.Route("/see-other", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(303, "See Other", "", "Location: /final\r\n"));
  });
  server.Route("/keep", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(308, "Permanent Redirect", "", "Location: /final\r\n"));
  });
  server.Route("/loop", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(302, "Found", "", "Location: /loop\r\n"));
  });
  server.Route("/elsewhere", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(302, "Found", "", "Location: file:///C:/windows/win.ini\r\n"));
  });

  auto r = Fetch(server.Url("/a"));
  EXPECT_EQ(r->error, 0);
  EXPECT_EQ(r->Body(), "GET:");
  EXPECT_EQ(r->response.url, server.Url("/final"));
  EXPECT_EQ(r->Events(), (std::vector<std::string>{"redirect 302 " + server.Url("/dir/b?x=1"),
                                                   "redirect 301 " + server.Url("/dir/c"),
                                                   "redirect 307 " + server.Url("/final"),
                                                   "response 200", "complete 0"}));

  struct Case {
    const char* path;
    const char* body;
  };
  // A 303 turns the POST into a GET without a body, while a 308 repeats it unchanged. From /a the
  // first 302 already makes it a GET, so the later 307 preserves that GET and the payload is gone.
  for (const Case& c : {Case{"/see-other", "GET:"}, Case{"/keep", "POST:payload"}, Case{"/a", "GET:"}}) {
    SCOPED_TRACE(c.path);
    auto post = Fetch(server.Url(c.path), "POST", "payload", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(post->Body(), c.body);
  }

  // /loop points at itself, so the transport has to give up by its own limit. /elsewhere leads to
  // a file URL, which must be refused and not opened.
  EXPECT_EQ(Fetch(server.Url("/loop"))->error, kErrTooManyRedirects);
  EXPECT_EQ(Fetch(server.Url("/elsewhere"))->error, kErrUnsafeRedirect);
}

TEST(HttpTransportTest, AuthenticationChallenge) {
  TestHttpServer server;
  server.Route("/private", [](const ServedRequest& req, ServerConnection& conn) {
    // "user:secret"
    if (req.Header("authorization") == "Basic dXNlcjpzZWNyZXQ=") {
      conn.Send(HttpAnswer(200, "OK", "welcome"));
    } else {
      conn.Send(HttpAnswer(401, "Unauthorized", "denied", "WWW-Authenticate: Basic realm=\"vault\"\r\n"));
    }
  });
  auto refused = Fetch(server.Url("/private"));
  // A declined challenge is not a transport error: the 401 arrives as an ordinary response with
  // its body.
  EXPECT_EQ(refused->error, 0);
  EXPECT_EQ(refused->response.status, 401);
  EXPECT_EQ(refused->Body(), "denied");
  EXPECT_EQ(refused->Events().front(), "auth basic vault");

  auto recorder = std::make_shared<Recorder>();
  recorder->credentials = std::make_pair(std::string("user"), std::string("secret"));
  auto given = Fetch(server.Url("/private"), "GET", "", {}, nullptr, recorder);
  EXPECT_EQ(given->response.status, 200);
  EXPECT_EQ(given->Body(), "welcome");
}

TEST(HttpTransportTest, SendsMethodHeadersAndBodyWithUploadProgress) {
  TestHttpServer server;
  server.Route("/echo", [](const ServedRequest& req, ServerConnection& conn) {
    conn.Send(HttpAnswer(200, "OK", req.method + " " + req.Header("x-custom") + " " + req.Header("content-type") +
                                        " " + std::to_string(req.body.size())));
  });
  const std::string body(200000, 'p');
  auto r = Fetch(server.Url("/echo"), "PUT", body, {{"X-Custom", "yes"}, {"Content-Type", "application/json"}});
  EXPECT_EQ(r->Body(), "PUT yes application/json 200000");
  auto events = r->Events();
  // Must stop the test when it fails, because the size is unsigned and size() - 3 would wrap
  // around for a shorter list.
  ASSERT_GE(events.size(), 3u);
  // Counted from the end, before the response and completion events, because the number of earlier
  // progress reports is not fixed.
  EXPECT_EQ(events[events.size() - 3], "upload 200000/200000");
  EXPECT_EQ(server.requests().back().body, body);
}

TEST(HttpTransportTest, ServerThatNeverAnswers) {
  TestHttpServer server;
  server.Route("/hang", [&](const ServedRequest&, ServerConnection&) { server.WaitForRelease(60000); });

  SetNetworkTimeoutForTesting(1000);
  auto timed_out = Fetch(server.Url("/hang"));
  SetNetworkTimeoutForTesting(0);
  EXPECT_EQ(timed_out->error, -7);
  EXPECT_EQ(timed_out->Events().size(), 1u);

  // Cancelled while waiting: completes as aborted, nothing else.
  SetNetworkTimeoutForTesting(2000);
  auto recorder = std::make_shared<Recorder>();
  HttpRequestInfo request;
  request.url = server.Url("/hang");
  auto transport = HttpTransport::Start(request, recorder, nullptr);
  // Gives the request time to reach the server, yet stays well below the 2000 ms timeout, so the
  // result is the cancellation's -3 and not the timeout's -7.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  transport->Cancel();
  EXPECT_TRUE(recorder->WaitForCompletion(10000));
  SetNetworkTimeoutForTesting(0);
  EXPECT_EQ(recorder->error, -3);
  EXPECT_EQ(recorder->Events(), (std::vector<std::string>{"complete -3"}));
}

TEST(HttpTransportTest, TheShutdownEndsEveryRequestAndWaitsForItsThread) {
  TestHttpServer server;
  server.Route("/hang", [&](const ServedRequest&, ServerConnection&) { server.WaitForRelease(60000); });
  // A receive blocked in the network client ends only at its timeout, which here is within the
  // shutdown's bound.
  SetNetworkTimeoutForTesting(1000);
  std::vector<std::shared_ptr<Recorder>> recorders;
  for (int i = 0; i < 2; ++i) {
    recorders.push_back(std::make_shared<Recorder>());
    HttpRequestInfo request;
    request.url = server.Url("/hang");
    // The transport object is not kept: its thread alone keeps the request going.
    HttpTransport::Start(request, recorders.back(), nullptr);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EndTransportsForShutdown();
  SetNetworkTimeoutForTesting(0);
  // Over when it returns: each request completed as aborted and its thread let go of the delegate.
  for (const auto& recorder : recorders) {
    // A timeout of 0 does not wait, so this proves that the completion came before
    // EndTransportsForShutdown returned.
    EXPECT_TRUE(recorder->WaitForCompletion(0));
    EXPECT_EQ(recorder->Events(), (std::vector<std::string>{"complete -3"}));
    // The vector holds the one remaining reference. The loop variable has to be a reference too,
    // since a copy would raise the count to 2.
    EXPECT_EQ(recorder.use_count(), 1);
  }
  // Lets the handlers return now instead of sitting out their 60 second wait.
  server.Release();
}

// Jar that logs each call and hands out the last cookie it was given, whatever the URL. With a=1
// and b=2 stored in that order it answers "b=2".
class FakeJar : public HttpCookieJar {
 public:
  std::string CookieHeaderFor(const std::string& url) override {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back(url);
    return value;
  }
  void StoreFromResponse(const std::string& url, const std::vector<std::string>& set_cookie) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& c : set_cookie) stored.push_back(url + " " + c);
    if (!set_cookie.empty()) value = set_cookie.back();
  }
  std::mutex mutex;
  std::string value;
  std::vector<std::string> asked, stored;
};

TEST(HttpTransportTest, CookieJarAppliesToEveryHop) {
  TestHttpServer server;
  server.Route("/login", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(302, "Found", "", "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nLocation: /home\r\n"));
  });
  server.Route("/home", [](const ServedRequest& req, ServerConnection& conn) {
    conn.Send(HttpAnswer(200, "OK", "cookie=" + req.Header("cookie")));
  });
  auto jar = std::make_shared<FakeJar>();
  // A Cookie header of the caller does not bypass the jar.
  auto r = Fetch(server.Url("/login"), "GET", "", {{"Cookie", "forged=1"}}, jar);
  // The cookies of the redirect answer must be stored before the jar is asked for the next hop;
  // otherwise /home would not see b=2.
  EXPECT_EQ(r->Body(), "cookie=b=2");
  EXPECT_EQ(jar->asked, (std::vector<std::string>{server.Url("/login"), server.Url("/home")}));
  EXPECT_EQ(jar->stored, (std::vector<std::string>{server.Url("/login") + " a=1", server.Url("/login") + " b=2"}));
  EXPECT_EQ(server.requests().front().Header("cookie"), "");
}

TEST(HttpTransportTest, TlsWithTheTestCertificateOnly) {
  const auto peer = pavix::testing::ReadTlsPeer();
  // The port and certificate hash come from a peer set up outside this test, so nothing below can
  // work without them.
  ASSERT_TRUE(peer.ok()) << "the network_peers fixture did not run";
  const std::string url = "https://127.0.0.1:" + std::to_string(peer.port);

  SetTrustedTestCertificateForTesting("");
  auto untrusted = Fetch(url + "/");
  EXPECT_EQ(untrusted->error, kErrCertAuthorityInvalid);
  // Just the completion: the handshake fails before any response exists.
  EXPECT_EQ(untrusted->Events().size(), 1u);

  SetTrustedTestCertificateForTesting(std::string(64, '0'));
  EXPECT_EQ(Fetch(url + "/")->error, kErrCertAuthorityInvalid);

  // Trusts the peer by the hash it published; the three fetches that follow depend on this
  // setting.
  SetTrustedTestCertificateForTesting(peer.sha256);
  auto ok = Fetch(url + "/");
  EXPECT_EQ(ok->error, 0);
  EXPECT_EQ(ok->response.status, 200);
  EXPECT_EQ(ok->Body(), "secure hello");
  auto chunked = Fetch(url + "/chunked");
  EXPECT_EQ(chunked->error, 0);
  EXPECT_EQ(chunked->Body(), "secure chunked body");
  auto redirected = Fetch(url + "/redirect");
  EXPECT_EQ(redirected->error, 0);
  EXPECT_EQ(redirected->response.url, url + "/");
  EXPECT_EQ(redirected->Body(), "secure hello");

  // Connections made while the test certificate was trusted are not reused afterwards.
  SetTrustedTestCertificateForTesting("");
  EXPECT_EQ(Fetch(url + "/")->error, kErrCertAuthorityInvalid);
}

}  // namespace
}  // namespace engine_internal
