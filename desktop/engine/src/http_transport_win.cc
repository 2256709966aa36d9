/*
 * Performs each HTTP request on its own thread with blocking WinHTTP calls. Start registers a
 * State and launches the thread; Run opens a session and calls SendHop for each hop, storing
 * cookies and following redirects until a final response, whose body ReadBody streams to the
 * delegate. One State is shared by the request thread and the cancelling thread, and its mutex
 * guards the flag and the handles. Cancelling sets the flag and closes the hop's handles, and the
 * request thread then reports the end through OnComplete. Shutdown cancels every registered State
 * and waits for the threads.
 */
#include "src/http_transport.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "include/base/cef_logging.h"
#include "src/threads.h"

namespace engine_internal {
namespace {

constexpr char kDefaultPlatform[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
constexpr char kDefaultProduct[] = "Pavix";

std::mutex g_user_agent_mutex;
std::string g_user_agent;  // empty: the default
constexpr int kMaxRedirects = 20;
// Also the upper limit for the data passed to one OnData call.
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kWriteChunk = 64 * 1024;

// Zero leaves WinHTTP's own timeouts in place. It is read when the session opens and again on each
// hop.
std::atomic<int> g_timeout_ms{0};
std::mutex g_resolve_mutex;
std::map<std::string, std::string> g_resolve;  // host -> address to connect to, optionally ":port"

// The address to connect to for |host|: its test mapping, or the host itself.
std::string ConnectHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(g_resolve_mutex);
  auto it = g_resolve.find(host);
  return it == g_resolve.end() ? host : it->second;
}

// Splits a mapped "address:port" (the port replaces the URL's); a bare address keeps |port|.
std::string ConnectAddress(const std::string& mapped, int* port) {
  const size_t colon = mapped.rfind(':');
  // A closing bracket after the last colon means that colon belongs to an IPv6 address such as
  // [::1], so there is no port to split off.
  if (colon == std::string::npos || mapped.find(']', colon) != std::string::npos || colon + 1 == mapped.size()) {
    return mapped;
  }
  int value = 0;
  for (size_t i = colon + 1; i < mapped.size(); ++i) {
    if (mapped[i] < '0' || mapped[i] > '9' || value > 65535) return mapped;
    value = value * 10 + (mapped[i] - '0');
  }
  if (value < 1 || value > 65535) return mapped;
  *port = value;
  return mapped.substr(0, colon);
}
std::mutex g_cert_mutex;
std::string g_trusted_test_cert;  // lower-case hex, no separators

std::wstring Wide(const std::string& s) {
  // The conversion call rejects a length of zero, so empty text is handled here. Otherwise the
  // first call measures and the second fills the buffer.
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* s, size_t len) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
  return out;
}

// Turns a WinHTTP error into the negative number given to OnComplete. The certificate and TLS
// failures listed share one number, so the delegate can't tell an expired certificate from a wrong
// name.
int MapWinHttpError(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_OPERATION_CANCELLED:
    // Cancelling closes the handles while the request thread may be using them, so an invalid
    // handle counts as an abort.
    case ERROR_INVALID_HANDLE:
      return -3;  // ERR_ABORTED
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT:
      return -7;  // ERR_TIMED_OUT
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return -105;  // ERR_NAME_NOT_RESOLVED
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return -102;  // ERR_CONNECTION_REFUSED
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return -101;  // ERR_CONNECTION_RESET
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return -320;  // ERR_INVALID_RESPONSE
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return -300;  // ERR_INVALID_URL
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return kErrCertAuthorityInvalid;
    default:
      return -2;  // ERR_FAILED
  }
}

// Returns 64 lower-case digits, or an empty string if any hashing step fails. SendHop compares the
// result only with a non-empty fingerprint, so a failure never matches.
std::string Sha256Hex(const BYTE* data, DWORD size) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  UCHAR digest[32];
  std::string hex;
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
        BCryptHashData(hash, const_cast<PUCHAR>(data), size, 0) == 0 &&
        BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
      static const char kHex[] = "0123456789abcdef";
      for (UCHAR b : digest) {
        // The high four bits come first: byte 0x3f becomes "3f".
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
      }
    }
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
  }
  return hex;
}

std::string TrustedTestCert() {
  std::lock_guard<std::mutex> lock(g_cert_mutex);
  return g_trusted_test_cert;
}

std::string QueryRawHeaders(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  // The first call is meant to fail: it only reports the needed size in bytes. Any other outcome
  // means there are no headers to read.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           buffer.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // After success size no longer includes the terminator, so the text ends exactly at the last
  // header character.
  return Narrow(buffer.data(), size / sizeof(wchar_t));
}

std::string RealmOf(const std::string* challenge) {
  if (!challenge) return {};
  // The search uses a lower-case copy, but the realm is cut from the original so that its case
  // survives. Lowering ASCII keeps the length, so positions agree in both.
  std::string lower = ToLowerAscii(*challenge);
  size_t at = lower.find("realm=");
  if (at == std::string::npos) return {};
  at += 6;
  // Basic realm="My Site" yields My Site. An unquoted realm ends at the first comma or space, and
  // a missing closing quote takes the rest of the text.
  if (at < challenge->size() && (*challenge)[at] == '"') {
    size_t end = challenge->find('"', at + 1);
    return challenge->substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  size_t end = challenge->find_first_of(", ", at);
  return challenge->substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool IsRedirect(int status) {
  // Other 3xx codes, such as 304, are passed on as ordinary responses.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Everything one request needs, held by both the transport object and the thread. The session
// lasts for all hops, while connect and handle belong to the current hop.
struct HttpTransport::State {
  HttpRequestInfo request;
  std::shared_ptr<HttpTransportDelegate> delegate;
  std::shared_ptr<HttpCookieJar> cookies;

  std::mutex mutex;
  bool cancelled = false;
  HINTERNET session = nullptr;
  HINTERNET connect = nullptr;
  HINTERNET handle = nullptr;

  bool Cancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
  }

  // Handles are closed under the lock, so Cancel and the request thread never close one twice.
  void CloseHop() {
    std::lock_guard<std::mutex> lock(mutex);
    CloseHopLocked();
  }
  // Closing the handles ends WinHTTP calls that are waiting on them.
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    CloseHopLocked();
  }
  // The caller must hold the mutex. Both handles are reset to null, so a second call does nothing.
  void CloseHopLocked() {
    if (handle) WinHttpCloseHandle(handle);
    if (connect) WinHttpCloseHandle(connect);
    handle = connect = nullptr;
  }
  void CloseAll() {
    // CloseHop takes and releases the mutex itself, so it must run before the lock below;
    // std::mutex can't be locked twice by one thread.
    CloseHop();
    std::lock_guard<std::mutex> lock(mutex);
    if (session) WinHttpCloseHandle(session);
    session = nullptr;
  }

  int Run();
  int SendHop(const std::string& url, const std::string& method, const HttpHeaders& headers,
              const std::string& body, HttpResponseInfo* response);
  int ReadBody(const HttpResponseInfo& response, const std::string& method);
};

void HttpTransport::Cancel() { state_->Cancel(); }

namespace {

// Running transfers, so CefShutdown can end them and wait for their threads; never destroyed, as a
// thread left past the bound may still end.
struct Running {
  std::mutex mutex;
  std::set<HttpTransport::State*> states;
  engine::threads::ThreadGroup threads;
};
Running& Transfers() {
  static auto* running = new Running();
  return *running;
}
// A receive already blocked inside WinHTTP is not woken by closing its handles; it ends at its
// timeout. The exit waits this long for such a request, then leaves it.
constexpr int64_t kTransportJoinMs = 2000;

}  // namespace

void EndTransportsForShutdown() {
  {
    // Held only while cancelling. A finishing thread needs this mutex to remove itself, so keeping
    // it during Join would block the very threads being waited for.
    std::lock_guard<std::mutex> lock(Transfers().mutex);
    for (HttpTransport::State* state : Transfers().states) state->Cancel();
  }
  if (!Transfers().threads.Join(kTransportJoinMs)) LOG(WARNING) << "a network request did not end before shutdown";
}

std::shared_ptr<HttpTransport> HttpTransport::Start(HttpRequestInfo request,
                                                    std::shared_ptr<HttpTransportDelegate> delegate,
                                                    std::shared_ptr<HttpCookieJar> cookies) {
  auto state = std::make_shared<State>();
  state->request = std::move(request);
  state->delegate = std::move(delegate);
  state->cookies = std::move(cookies);
  {
    std::lock_guard<std::mutex> lock(Transfers().mutex);
    // Registered before the thread starts, so the thread's own erase can't come first and a
    // shutdown in between still finds the request. The set holds a raw pointer, which stays valid
    // because the thread's lambda owns the State until after the erase.
    Transfers().states.insert(state.get());
  }
  Transfers().threads.Start([state] {
    int error = state->Run();
    state->CloseAll();
    // A cancelled request can fail with various errors, or even finish, before the flag is seen
    // here. The flag decides, so the delegate gets ERR_ABORTED in all those cases.
    if (state->Cancelled()) error = -3;  // ERR_ABORTED
    // No lock is held during the callback, so the delegate may call Cancel from it.
    state->delegate->OnComplete(error);
    std::lock_guard<std::mutex> lock(Transfers().mutex);
    Transfers().states.erase(state.get());
  });
  return std::make_shared<HttpTransport>(state);
}

int HttpTransport::State::Run() {
  {
    // The session is stored under the lock, but a cancel that came earlier is noticed only in
    // SendHop, before it opens a connection.
    std::lock_guard<std::mutex> lock(mutex);
    session = WinHttpOpen(Wide(UserAgent()).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return -2;
    if (int t = g_timeout_ms.load()) WinHttpSetTimeouts(session, t, t, t, t);
  }
  std::string url = request.url;
  std::string method = request.method.empty() ? "GET" : request.method;
  // Working copies, because a redirect may change the method and drop the body and its headers for
  // the hops that follow.
  HttpHeaders headers = request.headers;
  std::string body = request.body;

  for (int hop = 0;; ++hop) {
    HttpResponseInfo response;
    int error = SendHop(url, method, headers, body, &response);
    if (error) return error;
    // Stored before the redirect is considered, so a cookie set by a redirecting response is
    // already available to the next hop.
    if (cookies) cookies->StoreFromResponse(url, FindAllHttpHeaders(response.headers, "Set-Cookie"));

    const std::string* location = FindHttpHeader(response.headers, "Location");
    if (request.follow_redirects && IsRedirect(response.status) && location) {
      // hop starts at 0, so hops 0 to 19 may each lead to another: 20 redirects are followed and
      // the 21st ends the request.
      if (hop >= kMaxRedirects) return kErrTooManyRedirects;
      std::string next = ResolveHttpUrl(url, *location);
      HttpUrlParts parts;
      // A target that can't be split as an HTTP URL fails here, before the delegate is told of the
      // redirect.
      if (!SplitHttpUrl(next, &parts)) return kErrUnsafeRedirect;
      if (Cancelled()) return -3;
      delegate->OnRedirect(response, next);
      // 303, and 301/302 after a POST, continue as a GET without the body.
      if ((response.status == 303 && method != "HEAD") ||
          ((response.status == 301 || response.status == 302) && method == "POST")) {
        // A 307 or 308 doesn't come here and repeats the same method and body.
        method = "GET";
        body.clear();
        headers.erase(std::remove_if(headers.begin(), headers.end(),
                                     [](const HttpHeader& h) {
                                       return EqualsIgnoreCase(h.name, "Content-Type") ||
                                              EqualsIgnoreCase(h.name, "Content-Length");
                                     }),
                      headers.end());
      }
      // SendHop overwrites connect and handle, so the old ones must be closed first or they would
      // leak. The session stays open for the next hop.
      CloseHop();
      url = next;
      continue;
    }
    if (Cancelled()) return -3;
    delegate->OnResponseStarted(response);
    return ReadBody(response, method);
  }
}

// Sends one request and fills in the response head, answering an authentication challenge if the
// delegate has credentials. On success it returns 0 and leaves the handle open for ReadBody. On
// failure it returns an error number and leaves closing the handles to CloseAll.
int HttpTransport::State::SendHop(const std::string& url, const std::string& method,
                                  const HttpHeaders& headers, const std::string& body,
                                  HttpResponseInfo* response) {
  HttpUrlParts parts;
  if (!SplitHttpUrl(url, &parts)) return -300;  // ERR_INVALID_URL
  const bool secure = parts.scheme == "https";
  // Read once, so the flags set on the request and the fingerprint check later use the same value
  // even if the setting changes meanwhile.
  const std::string trusted = secure ? TrustedTestCert() : std::string();
  HINTERNET req;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The flag is checked under the same lock that stores the handles. A cancel therefore either
    // came before and is seen here, or comes after and finds the handles to close.
    if (cancelled) return -3;
    int connect_port = parts.port;
    const std::string address = ConnectAddress(ConnectHost(parts.host), &connect_port);
    connect = WinHttpConnect(session, Wide(address).c_str(), static_cast<INTERNET_PORT>(connect_port), 0);
    if (!connect) return MapWinHttpError(GetLastError());
    std::string target = parts.path + (parts.query.empty() ? "" : "?" + parts.query);
    handle = WinHttpOpenRequest(connect, Wide(method).c_str(), Wide(target).c_str(), nullptr,
                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                secure ? WINHTTP_FLAG_SECURE : 0);
    if (!handle) return MapWinHttpError(GetLastError());
    // A local copy lets the blocking calls below run without the lock; otherwise a cancel would
    // have to wait for them.
    req = handle;
  }
  // Redirects and cookies are ours (the context's store applies to every hop); never log on with
  // the user's Windows credentials.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  // A connection opened without the usual certificate checks must never be pooled, or a later
  // request would reuse it unchecked.
  if (!trusted.empty()) features |= WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  if (int t = g_timeout_ms.load()) {
    WinHttpSetTimeouts(req, t, t, t, t);
    // The wait for the response head has an option of its own, which WinHttpSetTimeouts doesn't
    // cover.
    DWORD wait = static_cast<DWORD>(t);
    WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
  }
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(req, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
  if (!trusted.empty()) {
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    WinHttpSetOption(req, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }

  std::string header_block;
  // With a mapped host WinHTTP would name the connect address in the Host header, so the URL's
  // host is given explicitly. For a.test on port 8080 the line is "Host: a.test:8080"; ports 80
  // for http and 443 for https are left out.
  if (ConnectHost(parts.host) != parts.host) {
    const bool default_port = parts.port == (secure ? 443 : 80);
    header_block += "Host: " + parts.host + (default_port ? "" : ":" + std::to_string(parts.port)) + "\r\n";
  }
  for (const auto& h : headers) {
    // When there is a jar, it alone supplies cookies and the caller's own Cookie header is
    // dropped. Without one, that header is sent as given.
    if (EqualsIgnoreCase(h.name, "Cookie") && cookies) continue;
    header_block += h.name + ": " + h.value + "\r\n";
  }
  if (cookies) {
    std::string cookie = cookies->CookieHeaderFor(url);
    if (!cookie.empty()) header_block += "Cookie: " + cookie + "\r\n";
  }
  const std::wstring wide_headers = Wide(header_block);

  bool credentials_given = false;
  // Runs at most twice: the second pass repeats the request, body included, with credentials. A
  // second 401 or 407 then becomes the response.
  for (;;) {
    // Only the total body length is announced here; the bytes follow in the write loop.
    if (!WinHttpSendRequest(req, wide_headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wide_headers.c_str(),
                            static_cast<DWORD>(wide_headers.size()), WINHTTP_NO_REQUEST_DATA, 0,
                            static_cast<DWORD>(body.size()), 0)) {
      return MapWinHttpError(GetLastError());
    }
    size_t sent = 0;
    while (sent < body.size()) {
      // Progress follows what WinHTTP reports as written. A body of 150000 bytes is offered as
      // 65536, 65536 and 18928 if each write is taken whole.
      DWORD n = static_cast<DWORD>(std::min(kWriteChunk, body.size() - sent));
      DWORD written = 0;
      if (!WinHttpWriteData(req, body.data() + sent, n, &written)) return MapWinHttpError(GetLastError());
      sent += written;
      if (Cancelled()) return -3;
      delegate->OnUploadProgress(static_cast<int64_t>(sent), static_cast<int64_t>(body.size()));
    }
    if (!WinHttpReceiveResponse(req, nullptr)) return MapWinHttpError(GetLastError());

    if (!trusted.empty()) {
      // The test certificate is the only one let through without a trusted authority.
      PCCERT_CONTEXT cert = nullptr;
      DWORD size = sizeof cert;
      std::string fingerprint;
      if (WinHttpQueryOption(req, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) && cert) {
        fingerprint = Sha256Hex(cert->pbCertEncoded, cert->cbCertEncoded);
        CertFreeCertificateContext(cert);
      }
      // While a test certificate is set, this applies to every https hop, so a server with any
      // other certificate is refused. A certificate that couldn't be read leaves the fingerprint
      // empty and is refused too.
      if (fingerprint != trusted) return kErrCertAuthorityInvalid;
    }

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return MapWinHttpError(GetLastError());
    }
    *response = HttpResponseInfo();
    response->status = static_cast<int>(status);
    response->url = url;
    ParseHttpHeaderBlock(QueryRawHeaders(req), &response->status_text, &response->headers);

    if ((status == 401 || status == 407) && !credentials_given) {
      HttpAuthChallenge challenge;
      challenge.is_proxy = status == 407;
      challenge.host = parts.host;
      challenge.port = parts.port;
      const std::string* www = FindHttpHeader(response->headers, challenge.is_proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
      challenge.realm = RealmOf(www);
      // The scheme is the first word: "Basic realm=..." gives "basic". Without a space the whole
      // value is taken.
      if (www) challenge.scheme = ToLowerAscii(www->substr(0, www->find(' ')));
      std::string user, password;
      if (Cancelled()) return -3;
      DWORD supported = 0, first = 0, target = 0;
      // Credentials are asked for first, and this may block. If the delegate declines or WinHTTP
      // can't apply them, the loop ends and the challenge itself is the response.
      if (delegate->GetCredentials(challenge, &user, &password) &&
          WinHttpQueryAuthSchemes(req, &supported, &first, &target)) {
        // Basic is used whenever the server offers it, otherwise the first scheme the server
        // listed.
        DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_BASIC) ? WINHTTP_AUTH_SCHEME_BASIC : first;
        if (WinHttpSetCredentials(req, target, scheme, Wide(user).c_str(), Wide(password).c_str(), nullptr)) {
          credentials_given = true;
          continue;
        }
      }
    }
    break;
  }

  const std::string* length = FindHttpHeader(response->headers, "Content-Length");
  const std::string* encoding = FindHttpHeader(response->headers, "Transfer-Encoding");
  // Chunked coding overrides Content-Length in HTTP, so the length then stays unknown at -1.
  if (length && !(encoding && ToLowerAscii(*encoding).find("chunked") != std::string::npos)) {
    char* end = nullptr;
    long long n = strtoll(length->c_str(), &end, 10);
    // The whole value must be a number that isn't negative; "12abc" leaves the length unknown.
    if (end && *end == '\0' && n >= 0) response->content_length = n;
  }
  // These responses have no body whatever their headers say. A length of 0 makes ReadBody return
  // at once.
  if (method == "HEAD" || response->status == 204 || response->status == 304 ||
      (response->status >= 100 && response->status < 200)) {
    response->content_length = 0;
  }
  return 0;
}

// Streams the body in pieces and returns 0 at its end. Run calls it after OnResponseStarted, so an
// error here reaches a delegate that already has the response head.
int HttpTransport::State::ReadBody(const HttpResponseInfo& response, const std::string& method) {
  if (method == "HEAD" || response.content_length == 0) return 0;
  HINTERNET req;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A cancel since SendHop has closed the handle and set it to null, so it must be fetched again
    // under the lock.
    if (cancelled || !handle) return -3;
    req = handle;
  }
  std::vector<char> buffer(kReadChunk);
  int64_t received = 0;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req, &available)) return MapWinHttpError(GetLastError());
    DWORD read = 0;
    if (available > 0 &&
        !WinHttpReadData(req, buffer.data(), static_cast<DWORD>(std::min<size_t>(available, buffer.size())), &read)) {
      return MapWinHttpError(GetLastError());
    }
    // Nothing available means nothing was read, which marks the end of the body.
    if (read == 0) break;
    received += read;
    // Checked before OnData, so the delegate never receives a piece that goes past the announced
    // length.
    if (response.content_length >= 0 && received > response.content_length) return kErrContentLengthMismatch;
    if (Cancelled()) return -3;
    // The buffer is reused on the next pass, so the delegate must copy whatever it keeps.
    delegate->OnData(buffer.data(), read, received, response.content_length);
  }
  // Catches a connection that ended early: 600 bytes of an announced 1000 is an error. With an
  // unknown length there is nothing to compare.
  if (response.content_length >= 0 && received != response.content_length) return kErrContentLengthMismatch;
  return 0;
}

void SetUserAgent(const std::string& user_agent, const std::string& product) {
  std::string made = user_agent;
  // A full user agent wins over the product. With both empty the stored string is empty too, and
  // UserAgent builds the default.
  if (made.empty() && !product.empty()) made = std::string(kDefaultPlatform) + " " + product;
  std::lock_guard<std::mutex> lock(g_user_agent_mutex);
  g_user_agent = made;
}

// Run reads this once when it opens the session, so a change applies to requests started later and
// not to further hops of a running one.
std::string UserAgent() {
  std::lock_guard<std::mutex> lock(g_user_agent_mutex);
  return g_user_agent.empty() ? std::string(kDefaultPlatform) + " " + kDefaultProduct : g_user_agent;
}

void SetTrustedTestCertificateForTesting(const std::string& sha256_fingerprint) {
  std::string hex;
  // Brings the fingerprint into the form Sha256Hex produces, since the two are compared as plain
  // strings: "AB:CD" becomes "abcd".
  for (char c : sha256_fingerprint) {
    if (c == ':' || c == ' ') continue;
    hex.push_back((c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::lock_guard<std::mutex> lock(g_cert_mutex);
  g_trusted_test_cert = hex;
}

void SetNetworkTimeoutForTesting(int milliseconds) { g_timeout_ms = milliseconds; }

void ResolveHostForTesting(const std::string& host, const std::string& address) {
  // The map is shared with the request threads, which look hosts up on each hop, so a change can
  // affect a redirect still to come.
  std::lock_guard<std::mutex> lock(g_resolve_mutex);
  if (address.empty()) {
    g_resolve.erase(host);
  } else {
    g_resolve[host] = address;
  }
}

void ClearHostResolutionsForTesting() {
  std::lock_guard<std::mutex> lock(g_resolve_mutex);
  g_resolve.clear();
}

}  // namespace engine_internal
