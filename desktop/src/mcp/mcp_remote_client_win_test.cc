/*
 * Runs McpRemoteClient through the engine's real network code against local servers: peer
 * processes for true MCP replies, and TestHttpServer where a test needs exact bytes, a stall or a
 * broken connection. A call's callback appends to an Answers object while the test pumps the
 * engine's loop with RunUntil. A short RunFor afterwards leaves room for a wrong second answer to
 * appear. The tests thus check the contract of Call, one answer given later on the UI thread,
 * along with the result and error texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "include/cef_parser.h"
#include "include/cef_request_context.h"
#include "include/cef_task.h"
#include "include/engine_testing.h"
#include "include/engine_network_testing.h"
#include "mcp/mcp_remote_client.h"
#include "mcp/mcp_peers_testing.h"
#include "testing/http_server_testing_win.h"

namespace pavix {
namespace {

using engine::testing::RunFor;
using engine::testing::RunUntil;
using pavix::testing::HttpAnswer;
using pavix::testing::ServedRequest;
using pavix::testing::ServerConnection;
using pavix::testing::TestHttpServer;

// The arguments of one callback, plus whether it ran on the UI thread. That has to be noted inside
// the callback, as it cannot be found out afterwards.
struct Answer {
  CefRefPtr<CefValue> result;
  std::string error;
  bool on_ui = false;
};

// Collects every answer a call gives, so a second one shows.
struct Answers {
  std::vector<Answer> got;
  // The callback keeps a pointer to this object, so the object must stay alive and in place until
  // the last answer has come.
  ApiResultCallback Callback() {
    return [this](CefRefPtr<CefValue> result, const std::string& error) {
      got.push_back({result, error, CefCurrentlyOn(TID_UI)});
    };
  }
};

// "<null>" stands for no value object at all, which keeps it apart from "null", the text of a JSON
// null.
std::string Json(CefRefPtr<CefValue> value) {
  return value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "<null>";
}

// The same JSON text as the engine's writer gives it, for comparing values.
std::string Normal(const std::string& json) {
  // Expected and received values go through the same writer, so spacing and key order in the
  // test's literals do not matter. Text that does not parse gives "<null>".
  return Json(CefParseJSON(CefString(json), JSON_PARSER_RFC));
}

// Gives a test running engine threads and a freshly reset global request context.
class McpRemoteClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    // Call passes a null context to CefURLRequest::Create, which selects the global one, so that
    // is the context to reset between tests.
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
  }
  void TearDown() override { engine::testing::ResetGlobalRequestContext(CefRequestContextSettings()); }

  // Makes one call with a client that is gone when Call returns, waits for the answer and checks
  // that it was the only one and came on the UI thread.
  Answer CallOnce(const std::string& url, const std::string& method, const std::string& params) {
    Answers answers;
    McpRemoteClient(url).Call(method, params, answers.Callback());
    // An answer given before Call returns would break the promise that the callback comes later.
    EXPECT_TRUE(answers.got.empty()) << "answered inside Call";
    // The 15 seconds are well under the client's own 60, so a server that hangs fails here and is
    // not taken for one that answered with the time-out error.
    EXPECT_TRUE(RunUntil([&] { return !answers.got.empty(); }, 15000));
    RunFor(50);
    EXPECT_EQ(answers.got.size(), 1u);
    // The checks above do not stop the function, so without this line a missing answer would lead
    // to reading got[0] of an empty vector.
    if (answers.got.empty()) return {};
    EXPECT_TRUE(answers.got[0].on_ui);
    return answers.got[0];
  }

  // A member, so the threads are still running when TearDown resets the context.
  engine::testing::ScopedEngineThreads threads_;
};

// What the peer must list. Key order is evened out by Normal, but array order is not: "echo" has
// to come before "get-sum".
constexpr char kTools[] =
    R"({"tools":[{"name":"echo","description":"Echoes back the input string","inputSchema":{"type":"object",)"
    R"("properties":{"message":{"type":"string"}},"required":["message"]}},{"name":"get-sum","description":)"
    R"("Returns the sum of two numbers","inputSchema":{"type":"object","properties":{"a":{"type":"number"},)"
    R"("b":{"type":"number"}},"required":["a","b"]}}]})";

// One table serves both reply forms, since the caller must not be able to tell an event stream
// from a plain JSON answer.
TEST_F(McpRemoteClientTest, RealPeerAnswersInBothReplyModes) {
  struct Case {
    const char* method;
    const char* params;
    std::string result;
    std::string error;
  } cases[] = {
      {"tools/list", "{}", Normal(kTools), ""},
      {"tools/call", R"({"name":"echo","arguments":{"message":"héllo \"there\""}})",
       Normal(R"({"content":[{"type":"text","text":"Echo: héllo \"there\""}]})"), ""},
      {"tools/call", R"({"name":"get-sum","arguments":{"a":2,"b":3.5}})",
       Normal(R"({"content":[{"type":"text","text":"The sum of 2 and 3.5 is 5.5."}]})"), ""},
      {"tools/call", R"({"name":"nope","arguments":{}})", "<null>",
       R"(remote rpc error: {"code":-32603,"message":"Unknown tool: nope"})"},
      // Sent unchanged; the peer refuses it with a 400.
      {"tools/call", "not json", "<null>", "remote http status 400"},
  };
  for (const char* kind : {"sse", "json"}) {
    const std::string url = mcp_test::RemotePeerUrl(kind);
    // Without a peer there is no URL to call, so the test fails at once with the reason.
    ASSERT_FALSE(url.empty()) << "the mcp_peers fixture did not run";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind) + " " + c.method + " " + c.params);
      Answer answer = CallOnce(url, c.method, c.params);
      EXPECT_EQ(answer.error, c.error);
      EXPECT_EQ(Json(answer.result), c.result);
    }
  }
}

// All eight requests carry id 1, so the id cannot tell the replies apart. They stay separate
// because each call has its own RemoteCallClient with its own body and callback.
TEST_F(McpRemoteClientTest, CallsInFlightTogetherAreAnsweredSeparately) {
  const std::string url = mcp_test::RemotePeerUrl("sse");
  ASSERT_FALSE(url.empty()) << "the mcp_peers fixture did not run";
  // Sized before the first call: the callbacks point at the elements, and growing the vector would
  // move them.
  std::vector<Answers> answers(8);
  for (size_t i = 0; i < answers.size(); ++i) {
    McpRemoteClient(url).Call("tools/call",
                              R"({"name":"echo","arguments":{"message":")" + std::to_string(i) + R"("}})",
                              answers[i].Callback());
  }
  ASSERT_TRUE(RunUntil(
      [&] {
        for (const Answers& a : answers) {
          if (a.got.empty()) return false;
        }
        return true;
      },
      15000));
  RunFor(50);
  for (size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i].got.size(), 1u) << i;
    // Call 3 sends "3" and must get "Echo: 3", which shows that no answer reached another call's
    // callback.
    EXPECT_EQ(Json(answers[i].got[0].result),
              Normal(R"({"content":[{"type":"text","text":"Echo: )" + std::to_string(i) + R"("}]})"));
  }
}

// The example server's HTTP mode keeps sessions and wants an initialize first, which a call that is
// one POST never sends: the call fails at once rather than waiting.
TEST_F(McpRemoteClientTest, SessionServerRefusesACallWithoutInitialize) {
  const std::string url = mcp_test::RemotePeerUrl("session");
  ASSERT_FALSE(url.empty()) << "the mcp_peers fixture did not run";
  Answer answer = CallOnce(url, "tools/list", "{}");
  // A status outside 200 to 299 is reported by its number alone; the body is not read for a
  // message.
  EXPECT_EQ(answer.error, "remote http status 400");
  EXPECT_FALSE(answer.result);
}

TEST_F(McpRemoteClientTest, RequestIsOnePostWithTheHeadersAndTheBody) {
  TestHttpServer server;
  server.Route("/mcp", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send(HttpAnswer(200, "OK", "data: {\"result\":{}}\n\n", "Content-Type: text/event-stream\r\n"));
  });
  Answer answer = CallOnce(server.Url("/mcp"), "tools/call", R"({"name":"echo"})");
  EXPECT_EQ(answer.error, "");
  std::vector<ServedRequest> requests = server.requests();
  // One recorded request means no handshake before the call and no second try after it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/mcp");
  EXPECT_EQ(requests[0].Header("content-type"), "application/json");
  EXPECT_EQ(requests[0].Header("accept"), "text/event-stream, application/json");
  EXPECT_EQ(requests[0].Header("authorization"), "");
  EXPECT_EQ(requests[0].body, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo"}})");
}

TEST_F(McpRemoteClientTest, FailedExchangesGiveTheirTexts) {
  TestHttpServer server;
  // One byte over the limit even before "data: " is put in front, so OnDownloadData must cancel at
  // some point whatever sizes the chunks have.
  const std::string big(kMcpRemoteMaxBodyBytes + 1, 'x');
  struct Case {
    const char* path;
    std::string answer;
    const char* error;
  } cases[] = {
      {"/missing", "", "remote http status 404"},  // no route: the server answers 404
      {"/broken", HttpAnswer(500, "Internal Server Error", "data: {\"result\":{}}\n"), "remote http status 500"},
      {"/login", HttpAnswer(401, "Unauthorized", "", "WWW-Authenticate: Basic realm=\"r\"\r\n"),
       "remote http status 401"},
      {"/empty", "HTTP/1.1 204 No Content\r\n\r\n", "unparseable SSE frame"},
      {"/html", HttpAnswer(200, "OK", "<html>hi</html>"), "unparseable SSE frame"},
      {"/nothing", HttpAnswer(200, "OK", "data: {\"jsonrpc\":\"2.0\",\"id\":1}\r\n\r\n"), "no result in rpc response"},
      {"/huge", HttpAnswer(200, "OK", "data: " + big), kMcpRemoteTooLarge},
  };
  for (const Case& c : cases) {
    // "/missing" has no answer text and gets no route.
    if (!c.answer.empty()) {
      std::string answer = c.answer;
      server.Route(c.path, [answer](const ServedRequest&, ServerConnection& conn) { conn.Send(answer); });
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Answer answer = CallOnce(server.Url(c.path), "tools/list", "");
    EXPECT_EQ(answer.error, c.error);
    // A failure has two shapes: mostly a null pointer, but a value of type null for "/nothing",
    // whose reply parses and holds no result.
    EXPECT_FALSE(answer.result && answer.result->GetType() != VTYPE_NULL);
  }
}

// A server that never answers, or stops in the middle of a body and keeps the connection, ends the
// call with the time-out error; one that hangs up in the middle of a body fails it at once.
TEST_F(McpRemoteClientTest, StalledOrCutExchangesEndInBoundedTime) {
  TestHttpServer server;
  // The handler holds its connection for up to 120 seconds, twice the client's limit, so it is the
  // client that ends the call.
  server.Route("/silent", [&](const ServedRequest&, ServerConnection&) { server.WaitForRelease(120000); });
  // Promises 100 bytes and sends 10, so the engine goes on waiting for the rest.
  server.Route("/stalled", [&](const ServedRequest&, ServerConnection& conn) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100\r\n\r\ndata: {\"re");
    server.WaitForRelease(120000);
  });
  server.Route("/cut", [](const ServedRequest&, ServerConnection& conn) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100\r\n\r\ndata: {\"re");
    conn.Close();
  });
  {
    // Set up before the calls so that their delayed time-out tasks run on it, and the minute
    // passes with one Advance.
    engine::testing::VirtualClock clock;
    Answers silent, stalled;
    McpRemoteClient(server.Url("/silent")).Call("tools/list", "{}", silent.Callback());
    McpRemoteClient(server.Url("/stalled")).Call("tools/list", "{}", stalled.Callback());
    // Both requests must have reached the server first, so that the time-out meets requests in
    // flight.
    ASSERT_TRUE(RunUntil([&] { return server.requests().size() == 2; }, 15000));
    RunFor(200);
    EXPECT_TRUE(silent.got.empty());
    EXPECT_TRUE(stalled.got.empty());
    clock.Advance(kMcpRemoteTimeoutMs);
    RunFor(200);
    for (Answers* answers : {&silent, &stalled}) {
      // Cancelling also completes the request, but TimeOut has already taken the callback, so
      // OnRequestComplete finds none and stays silent.
      ASSERT_EQ(answers->got.size(), 1u);
      EXPECT_EQ(answers->got[0].error, kMcpRemoteTimedOut);
      EXPECT_FALSE(answers->got[0].result);
      EXPECT_TRUE(answers->got[0].on_ui);
    }
    // Lets the two waiting handlers return.
    server.Release();
  }
  Answer cut = CallOnce(server.Url("/cut"), "tools/list", "{}");
  // Only the kind of failure is checked: the text carries whatever status the response had when
  // the connection broke.
  EXPECT_NE(cut.error, "");
  EXPECT_NE(cut.error, kMcpRemoteTimedOut);
  EXPECT_FALSE(cut.result);
}

TEST_F(McpRemoteClientTest, ServerThatIsNotThereGivesStatusZero) {
  std::string url;
  {
    // Lives just long enough to give a URL whose port has no listener afterwards.
    TestHttpServer gone;
    url = gone.Url("/mcp");
  }
  Answer answer = CallOnce(url, "tools/list", "{}");
  EXPECT_EQ(answer.error, "remote http status 0");
  EXPECT_FALSE(answer.result);
}

// The engine makes requests only on its threads; a call from elsewhere still gets one answer, on
// the UI thread.
TEST_F(McpRemoteClientTest, CallOffTheEngineThreadsIsAnsweredOnce) {
  Answers answers;
  // Off the engine's threads CefURLRequest::Create gives null, so Call posts the failure to the UI
  // thread. The join ensures Call has returned before the loop is pumped.
  std::thread([&] { McpRemoteClient("http://127.0.0.1:1/mcp").Call("tools/list", "{}", answers.Callback()); })
      .join();
  ASSERT_TRUE(RunUntil([&] { return !answers.got.empty(); }));
  RunFor(50);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_TRUE(answers.got[0].on_ui);
  EXPECT_EQ(answers.got[0].error, "remote http status 0");
}

}  // namespace
}  // namespace pavix
