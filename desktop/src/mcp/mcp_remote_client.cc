#include "mcp/mcp_remote_client.h"

#include <utility>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_parser.h"
#include "include/cef_request.h"
#include "include/cef_request_context.h"
#include "include/cef_task.h"
#include "include/cef_urlrequest.h"
#include "include/wrapper/cef_closure_task.h"

namespace pavix {
namespace {

// A body that is the JSON-RPC response itself (after any white space) rather than an event stream;
// an event stream starts with a field name or a comment, never with a JSON value.
bool IsPlainJson(const std::string& body) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (body[first] == '{' || body[first] == '[');
}

// The text of every "data: " field up to its line end (one CR before it dropped), or the whole plain
// JSON body, in order.
std::vector<std::string> ExtractRpcTexts(const std::string& body) {
  if (IsPlainJson(body)) return {body};
  std::vector<std::string> texts;
  for (size_t data = body.find("data: "); data != std::string::npos;) {
    const size_t begin = data + 6;
    const size_t newline = body.find('\n', begin);
    std::string text = body.substr(begin, newline == std::string::npos ? std::string::npos : newline - begin);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    texts.push_back(std::move(text));
    data = newline == std::string::npos ? newline : body.find("data: ", newline + 1);
  }
  return texts;
}

// Collects one response body and answers the call when the request completes. The engine calls it on
// the thread that made the request, so nothing here needs a lock.
class RemoteCallClient : public CefURLRequestClient {
 public:
  explicit RemoteCallClient(ApiResultCallback callback) : callback_(std::move(callback)) {}

  // Answers a call still waiting with the time-out error and ends its request.
  void TimeOut(CefRefPtr<CefURLRequest> request) {
    ApiResultCallback callback = std::move(callback_);
    callback_ = nullptr;
    if (!callback) return;
    std::string().swap(body_);
    too_large_ = true;  // nothing more is kept
    request->Cancel();
    callback(nullptr, kMcpRemoteTimedOut);
  }

  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    ApiResultCallback callback = std::move(callback_);
    callback_ = nullptr;
    if (!callback) return;
    if (too_large_) {
      callback(nullptr, kMcpRemoteTooLarge);
      return;
    }
    CefRefPtr<CefResponse> response = request->GetResponse();
    McpRemoteOutcome outcome = InterpretMcpRemoteResponse(request->GetRequestStatus() == UR_SUCCESS,
                                                          response ? response->GetStatus() : 0, body_);
    body_.clear();
    callback(outcome.result, outcome.error);
  }
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t data_length) override {
    if (too_large_) return;
    if (data_length > kMcpRemoteMaxBodyBytes - body_.size()) {
      // Stop reading: the rest would only be thrown away.
      too_large_ = true;
      std::string().swap(body_);
      request->Cancel();
      return;
    }
    body_.append(static_cast<const char*>(data), data_length);
  }
  // No credentials are ever given: a challenge ends as its 401 or 407 response.
  bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    return false;
  }

 private:
  ApiResultCallback callback_;
  std::string body_;
  bool too_large_ = false;
  IMPLEMENT_REFCOUNTING(RemoteCallClient);
};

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
  // The server may send notifications about the request (progress, log lines) on the same stream
  // before the response: the first event holding a "result" or an "error" is the response.
  bool parsed_any = false;
  for (const std::string& text : ExtractRpcTexts(body)) {
    CefRefPtr<CefValue> value = CefParseJSON(CefString(text), JSON_PARSER_ALLOW_TRAILING_COMMAS);
    if (!value) continue;
    parsed_any = true;
    if (value->GetType() != VTYPE_DICTIONARY) continue;
    CefRefPtr<CefDictionaryValue> response = value->GetDictionary();
    if (response->HasKey("error")) {
      return {nullptr, "remote rpc error: " +
                           CefWriteJSON(response->GetValue("error"), JSON_WRITER_DEFAULT).ToString()};
    }
    if (response->HasKey("result")) return {response->GetValue("result")->Copy(), ""};
  }
  if (!parsed_any) return {nullptr, "unparseable SSE frame"};
  return {CefValue::Create(), "no result in rpc response"};
}

McpRemoteClient::McpRemoteClient(std::string url) : url_(std::move(url)) {}

void McpRemoteClient::Call(const std::string& method, const std::string& paramsJson,
                           ApiResultCallback callback) const {
  if (!callback) return;
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url_);
  request->SetMethod("POST");
  request->SetHeaderByName("Content-Type", kMcpRemoteContentType, true);
  request->SetHeaderByName("Accept", kMcpRemoteAccept, true);
  const std::string text = BuildMcpRemoteRequestBody(method, paramsJson);
  CefRefPtr<CefPostData> post_data = CefPostData::Create();
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  element->SetToBytes(text.size(), text.data());
  post_data->AddElement(element);
  request->SetPostData(post_data);
  CefRefPtr<RemoteCallClient> client = new RemoteCallClient(callback);
  if (CefRefPtr<CefURLRequest> started = CefURLRequest::Create(request, client, nullptr)) {
    // A server that never answers, or stalls in the middle of a body, must not hold the call for good.
    CefPostDelayedTask(TID_UI, base::BindOnce([](CefRefPtr<RemoteCallClient> c,
                                                 CefRefPtr<CefURLRequest> r) { c->TimeOut(r); },
                                              client, started),
                       kMcpRemoteTimeoutMs);
    return;
  }
  // The engine refused the request (not on an engine thread, or shutting down): answer as a
  // request that failed before any response, still later and on the UI thread.
  auto fail = [](ApiResultCallback cb) { cb(nullptr, "remote http status 0"); };
  if (!CefPostTask(TID_UI, base::BindOnce(fail, callback))) fail(std::move(callback));
}

}  // namespace pavix
