#include "mcp/mcp_remote_client.h"

#include "include/cef_parser.h"

namespace pavix {
namespace {

// A body that is the JSON-RPC response itself (after any white space) rather than an event stream;
// an event stream starts with a field name or a comment, never with a JSON value.
bool IsPlainJson(const std::string& body) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (body[first] == '{' || body[first] == '[');
}

// The text of the first "data: " field up to its line end (one CR before it dropped), or the whole
// plain JSON body. False when the body has neither.
bool ExtractRpcText(const std::string& body, std::string* text) {
  if (IsPlainJson(body)) {
    *text = body;
    return true;
  }
  const size_t data = body.find("data: ");
  if (data == std::string::npos) return false;
  const size_t begin = data + 6;
  const size_t newline = body.find('\n', begin);
  *text = body.substr(begin, newline == std::string::npos ? std::string::npos : newline - begin);
  if (!text->empty() && text->back() == '\r') text->pop_back();
  return true;
}

}  // namespace

std::string BuildMcpRemoteRequestBody(const std::string& method, const std::string& paramsJson) {
  std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + method + "\"";
  if (!paramsJson.empty() && paramsJson != "{}") {
    body += ",\"params\":" + paramsJson;
  } else if (method == "tools/list" || method == "initialize") {
    body += ",\"params\":{}";
  }
  body += "}";
  return body;
}

McpRemoteOutcome InterpretMcpRemoteResponse(bool request_succeeded, int http_status,
                                            const std::string& body) {
  if (!request_succeeded || http_status < 200 || http_status > 299) {
    return {nullptr, "remote http status " + std::to_string(http_status)};
  }
  std::string text;
  if (!ExtractRpcText(body, &text)) return {nullptr, "unparseable SSE frame"};
  CefRefPtr<CefValue> value = CefParseJSON(CefString(text), JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (!value) return {nullptr, "unparseable SSE frame"};
  if (value->GetType() == VTYPE_DICTIONARY) {
    CefRefPtr<CefDictionaryValue> response = value->GetDictionary();
    if (response->HasKey("error")) {
      return {nullptr, "remote rpc error: " +
                           CefWriteJSON(response->GetValue("error"), JSON_WRITER_DEFAULT).ToString()};
    }
    if (response->HasKey("result")) return {response->GetValue("result")->Copy(), ""};
  }
  return {CefValue::Create(), "no result in rpc response"};
}

}  // namespace pavix
