#pragma once

#include <cstddef>
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "include/cef_values.h"

namespace pavix {

// A reply body larger than this is dropped and the call fails with kMcpRemoteTooLarge: tool results
// are small JSON texts, and the whole body is held in memory until the request ends.
inline constexpr size_t kMcpRemoteMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr char kMcpRemoteTooLarge[] = "remote response too large";

// A call still unanswered this long after it was sent ends with kMcpRemoteTimedOut.
inline constexpr int kMcpRemoteTimeoutMs = 60000;
inline constexpr char kMcpRemoteTimedOut[] = "remote request timed out";

// What a remote MCP call sends: one POST with these headers and a JSON-RPC request with id 1.
inline constexpr char kMcpRemoteContentType[] = "application/json";
// Both types, event stream first: MCP's HTTP transport requires a client to accept both.
inline constexpr char kMcpRemoteAccept[] = "text/event-stream, application/json";

// The request text, put together as text: paramsJson is passed unchanged; "{}" and "" send no
// "params" member except for "tools/list" and "initialize", which get an empty object.
std::string BuildMcpRemoteRequestBody(const std::string& method, const std::string& paramsJson);

// The answer a completed request gives to its caller: (result, "") or (null, error text).
struct McpRemoteOutcome {
  CefRefPtr<CefValue> result;
  std::string error;
};

// Reads a finished response. request_succeeded is false for a failed or cancelled request; the
// body is a server-sent-events text whose first "data: " line with a "result" or an "error" holds the
// JSON-RPC response (notifications may come first), or that response as plain JSON.
McpRemoteOutcome InterpretMcpRemoteResponse(bool request_succeeded, int http_status,
                                            const std::string& body);

// One remote MCP server, given by its endpoint URL. Each Call is one self-contained POST with request
// id 1: no handshake, no session, nothing kept between calls. The object may go away as soon as Call
// returns; the request in flight needs nothing of it.
class McpRemoteClient {
 public:
  explicit McpRemoteClient(std::string url);

  // On the UI thread. Returns at once; the callback is answered exactly once, later, on the UI
  // thread, with the reply's "result" or an error text, within kMcpRemoteTimeoutMs.
  void Call(const std::string& method, const std::string& paramsJson, ApiResultCallback callback) const;

 private:
  std::string url_;
};

}  // namespace pavix
