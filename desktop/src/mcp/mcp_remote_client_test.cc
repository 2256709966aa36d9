/*
 * Checks the two plain functions behind the remote client, the request text builder and the
 * response reader, with no server and no Call. The tests are tables: a row holds the input and the
 * exact text expected, and SCOPED_TRACE names the row that failed. Requests are compared as raw
 * text, because the builder joins strings and does not parse. Results are compared after
 * CefWriteJSON turns them back into text, so the expected JSON has to follow that writer's spacing
 * and key order.
 */
#include "mcp/mcp_remote_client.h"

#include <gtest/gtest.h>

#include "include/cef_parser.h"

namespace pavix {
namespace {

// The method matters only when params is "" or "{}". For "tools/list" and "initialize" both
// spellings become "params":{}, while "tools/call" with "{}" leaves the member out. Other params
// are pasted in as they are, which is why "not json" yields a body that is not valid JSON.
TEST(McpRemoteRequestTest, BodyCarriesParamsAsTheMethodNeeds) {
  struct Case {
    const char* method;
    const char* params;
    const char* body;
  } cases[] = {
      {"tools/list", "{}", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})"},
      {"tools/list", "", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})"},
      {"initialize", "", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"},
      {"tools/call", "{}", R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"},
      {"tools/call", R"({"name":"echo","arguments":{"message":"hi"}})",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"message":"hi"}}})"},
      // Not checked here; the server's answer decides.
      {"tools/call", "not json", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":not json})"},
  };
  // The comparison is byte for byte, so a changed member order or an added space in the builder
  // fails these rows even though the JSON would mean the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    EXPECT_EQ(BuildMcpRemoteRequestBody(c.method, c.params), c.body);
  }
}

// The status is judged before the body: 199 and 300 fail although their bodies hold a result, and
// 299 still passes. For "data: x\ndata: {"result":4}" the text "x" does not parse and is skipped,
// so the second line gives 4. A body whose first visible character is a brace is parsed whole, so
// the "data: x" inside its string is not mistaken for a field.
TEST(McpRemoteResponseTest, ReadsTheFirstEventOrAPlainJsonBody) {
  struct Case {
    bool succeeded;
    int status;
    std::string body;
    const char* result;  // JSON of the result; null: no value at all
    const char* error;
  } cases[] = {
      {false, 0, "", nullptr, "remote http status 0"},
      {true, 404, "data: {\"result\":1}\n", nullptr, "remote http status 404"},
      {true, 199, "data: {\"result\":1}\n", nullptr, "remote http status 199"},
      {true, 300, "data: {\"result\":1}\n", nullptr, "remote http status 300"},
      {true, -5, "", nullptr, "remote http status -5"},
      {true, 204, "", nullptr, "unparseable SSE frame"},
      {true, 200, "event: message\n\n", nullptr, "unparseable SSE frame"},
      {true, 200, "data: not json\n", nullptr, "unparseable SSE frame"},
      {true, 200, "data: \n", nullptr, "unparseable SSE frame"},
      {true, 200, "event: message\ndata: {\"result\":{\"a\":1},\"jsonrpc\":\"2.0\",\"id\":1}\n\n",
       R"({"a":1})", ""},
      {true, 299, "event: message\r\ndata: {\"result\":{\"a\":1}}\r\n\r\n", R"({"a":1})", ""},
      {true, 200, "data: {\"result\":2}", "2", ""},
      {true, 200, "data: {\"result\":2}\r", "2", ""},
      {true, 200, "data: {\"result\":1}\n\ndata: {\"result\":2}\n\n", "1", ""},
      // Notifications before the response, and an event that is not JSON, are passed over.
      {true, 200,
       "event: message\ndata: {\"method\":\"notifications/progress\",\"params\":{\"progress\":1}}\n\n"
       "data: not json\n\nevent: message\ndata: {\"result\":3,\"id\":1}\n\n",
       "3", ""},
      {true, 200, "data: {\"method\":\"notifications/message\"}\n\ndata: {\"error\":{\"code\":2}}\n", nullptr,
       R"(remote rpc error: {"code":2})"},
      {true, 200, "data: {\"method\":\"notifications/message\"}\n\ndata: [1]\n", "null",
       "no result in rpc response"},
      {true, 200, "data: x\ndata: {\"result\":4}", "4", ""},
      {true, 200, "data: {\"result\":[1,2,],}\n", "[1,2]", ""},
      {true, 200, "data: {\"result\":null}\n", "null", ""},
      {true, 200, "data: {\"error\":{\"code\":-1,\"message\":\"x\"},\"result\":1}\n", nullptr,
       R"(remote rpc error: {"code":-1,"message":"x"})"},
      {true, 200, "data: {\"id\":1}\n", "null", "no result in rpc response"},
      {true, 200, "data: [1]\n", "null", "no result in rpc response"},
      // Plain JSON answers, also one whose text holds what looks like an event field.
      {true, 200, "{\"result\":{\"tools\":[]},\"jsonrpc\":\"2.0\",\"id\":1}", R"({"tools":[]})", ""},
      {true, 200, "\r\n {\"result\":{\"text\":\"data: x\"}}\n", R"({"text":"data: x"})", ""},
      {true, 200, "{\"error\":{\"code\":-32600}}", nullptr, R"(remote rpc error: {"code":-32600})"},
      {true, 200, "{\"result\":", nullptr, "unparseable SSE frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    McpRemoteOutcome outcome = InterpretMcpRemoteResponse(c.succeeded, c.status, c.body);
    EXPECT_EQ(outcome.error, c.error);
    // A null pointer expects no value object. The text "null" expects an object of type null,
    // which comes both from a reply with "result":null and from one without any result; only the
    // error text tells these two apart.
    if (!c.result) {
      EXPECT_FALSE(outcome.result);
    } else {
      // Stops the test here, as the writer below needs a value.
      ASSERT_TRUE(outcome.result);
      EXPECT_EQ(CefWriteJSON(outcome.result, JSON_WRITER_DEFAULT).ToString(), c.result);
    }
  }
}

// Bodies as the MCP SDK's Streamable HTTP server transport (stateless) sends them, in its event
// stream and its plain JSON form (scripts/mcp-remote-peer.mjs).
TEST(McpRemoteResponseTest, ReadsTheSdkServersBodies) {
  // "text" stands before "type" although the bodies below send "type" first: the expected text
  // follows the writer's key order, not the server's.
  const std::string echo_result = R"({"content":[{"text":"Echo: hi","type":"text"}]})";
  const std::string unknown_tool = R"(remote rpc error: {"code":-32603,"message":"Unknown tool: nope"})";
  struct Case {
    std::string body;
    std::string result;
    std::string error;
  } cases[] = {
      {"event: message\ndata: {\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"Echo: hi\"}]},"
       "\"jsonrpc\":\"2.0\",\"id\":1}\n\n",
       echo_result, ""},
      {"{\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"Echo: hi\"}]},\"jsonrpc\":\"2.0\",\"id\":1}",
       echo_result, ""},
      {"event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32603,\"message\":"
       "\"Unknown tool: nope\"}}\n\n",
       "", unknown_tool},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32603,\"message\":\"Unknown tool: nope\"}}", "",
       unknown_tool},
  };
  // Both reply forms must give the same outcome, so each expected text serves one event stream row
  // and one plain JSON row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    McpRemoteOutcome outcome = InterpretMcpRemoteResponse(true, 200, c.body);
    EXPECT_EQ(outcome.error, c.error);
    // A missing result counts as empty text, which no JSON value is written as, so the error rows
    // also prove that no value came back.
    EXPECT_EQ(outcome.result ? CefWriteJSON(outcome.result, JSON_WRITER_DEFAULT).ToString() : "", c.result);
  }
  // The same server refuses a client that accepts the event stream alone.
  EXPECT_EQ(InterpretMcpRemoteResponse(true, 406,
                                       "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32000,\"message\":\"Not "
                                       "Acceptable: Client must accept both application/json and "
                                       "text/event-stream\"},\"id\":null}")
                .error,
            "remote http status 406");
}

}  // namespace
}  // namespace pavix
