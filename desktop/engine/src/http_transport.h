#pragma once

// HTTP/1.1 and HTTPS requests over WinHTTP (Windows only): redirects followed one hop at a time so
// cookies apply to every hop, bodies streamed to the delegate as they arrive (never buffered
// whole), chunked and length-delimited bodies checked for completeness.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "src/http_util.h"

namespace engine_internal {

// Network error numbers beyond the public cef_errorcode_t list.
constexpr int kErrCertAuthorityInvalid = -202;
constexpr int kErrTooManyRedirects = -310;
constexpr int kErrUnsafeRedirect = -311;
constexpr int kErrContentLengthMismatch = -354;
constexpr int kErrIncompleteChunkedEncoding = -355;

struct HttpRequestInfo {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  bool follow_redirects = true;
};

struct HttpResponseInfo {
  int status = 0;
  std::string status_text;
  std::string url;      // of the hop that answered
  HttpHeaders headers;  // in order; repeated names (Set-Cookie) kept
  int64_t content_length = -1;  // -1 when unknown
};

struct HttpAuthChallenge {
  bool is_proxy = false;
  std::string host;
  int port = 0;
  std::string realm;
  std::string scheme;  // "basic", "digest", ...
};

// Cookies of one request context, applied on every hop.
class HttpCookieJar {
 public:
  virtual ~HttpCookieJar() = default;
  virtual std::string CookieHeaderFor(const std::string& url) = 0;
  virtual void StoreFromResponse(const std::string& url,
                                 const std::vector<std::string>& set_cookie_values) = 0;
};

// Called on the request's own thread, in order: OnUploadProgress while the body is sent,
// OnRedirect for each hop followed, OnResponseStarted once, OnData per chunk, OnComplete once and
// last. OnComplete(0) means the whole body arrived; otherwise it carries a negative error number
// (ERR_* values) and OnResponseStarted may or may not have come before.
class HttpTransportDelegate {
 public:
  virtual ~HttpTransportDelegate() = default;
  virtual void OnUploadProgress(int64_t /*current*/, int64_t /*total*/) {}
  virtual void OnRedirect(const HttpResponseInfo& /*response*/, const std::string& /*new_url*/) {}
  // May block; false leaves the 401 or 407 as the response.
  virtual bool GetCredentials(const HttpAuthChallenge& /*challenge*/, std::string* /*user*/,
                              std::string* /*password*/) {
    return false;
  }
  virtual void OnResponseStarted(const HttpResponseInfo& /*response*/) {}
  virtual void OnData(const char* data, size_t size, int64_t received, int64_t total) = 0;
  virtual void OnComplete(int error) = 0;
};

class HttpTransport {
 public:
  // Starts the request on a thread of its own; that thread keeps the delegate and the cookie jar
  // alive until OnComplete has returned, whether or not the transport object is kept.
  static std::shared_ptr<HttpTransport> Start(HttpRequestInfo request,
                                              std::shared_ptr<HttpTransportDelegate> delegate,
                                              std::shared_ptr<HttpCookieJar> cookies);

  // Ends the request early: no more callbacks but OnComplete(ERR_ABORTED), unless it completed
  // already. A read blocked inside WinHTTP may hold the thread until its timeout; callers that
  // must finish at once (CefURLRequest::Cancel) report the end themselves.
  void Cancel();

  struct State;
  explicit HttpTransport(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// The User-Agent every request sends (CefSettings.user_agent, or the default with
// CefSettings.user_agent_product as its product token). Empty strings keep the defaults. Set by
// CefInitialize, reset by CefShutdown; any thread.
void SetUserAgent(const std::string& user_agent, const std::string& product);

// CefShutdown: cancels every running request and waits (bounded) for their threads to end.
void EndTransportsForShutdown();
std::string UserAgent();

// Test-only: HTTPS servers whose certificate has this SHA-256 fingerprint (hex, any case, colons
// allowed) are accepted although no trusted authority signed it and the name differs. Empty turns
// it off. Nothing else in the program can widen what TLS accepts.
void SetTrustedTestCertificateForTesting(const std::string& sha256_fingerprint);
// Test-only: how long a request waits for a connection, for the server to answer or for more of
// the body. 0 restores WinHTTP's defaults (60 s to connect, 30 s for each read).
void SetNetworkTimeoutForTesting(int milliseconds);
// Where requests to |host| connect instead of its own address; empty |address| removes it.
void ResolveHostForTesting(const std::string& host, const std::string& address);
void ClearHostResolutionsForTesting();

}  // namespace engine_internal
