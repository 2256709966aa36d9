#pragma once

#include <string>

#include "include/cef_values.h"

namespace pavix {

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
// body is a server-sent-events text whose first "data: " line holds the JSON-RPC response, or that
// response as plain JSON.
McpRemoteOutcome InterpretMcpRemoteResponse(bool request_succeeded, int http_status,
                                            const std::string& body);

}  // namespace pavix
