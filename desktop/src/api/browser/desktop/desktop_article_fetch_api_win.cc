// fetchArticle: the workspace reads an article of another site through the browser process. One GET
// with a fixed mobile user agent, no cookies or stored credentials, the body capped at 3 MiB (the
// transfer stops there), at most four fetches of one browser at a time, and a 20 s watchdog that
// guarantees an answer. Redirects are followed here, one hop at a time, so that every target passes
// the same URL rule as the first one: the workspace never reaches plain http, another port or this
// machine's network through a redirect.
//
// A public name can still resolve to a private address, or to another one by the time of the
// connect, so on every hop the address actually connected is checked before the answer's status,
// redirect or body is used. The transfer runs on WinHTTP directly, as the embedded engine's request
// API tells nothing about the peer, and without a proxy, whose address would be all there is to
// check.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/workspace_urls.h"
#include "api/browser/desktop/desktop_api.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "platform/win_text.h"

namespace pavix {

namespace {

constexpr size_t kArticleSizeCap = 3145728;
constexpr int64_t kArticleWatchdogMs = 20000;
constexpr int kMaxArticleRedirects = 20;
constexpr size_t kReadChunk = 64 * 1024;
constexpr char kArticleAccept[] = "text/html,application/xhtml+xml";
constexpr char kArticleUserAgent[] =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.5 Mobile/15E148 Safari/604.1";
constexpr char kBadUrlError[] = "article fetch requires a plain https URL";
constexpr char kTooLargeError[] = "article exceeds size cap";
// Each fetch holds a transfer thread and up to the size cap in memory until it answers.
constexpr int kMaxArticleFetchesPerBrowser = 4;

struct TestNetwork {
  std::function<ArticleDialForTesting(const std::string&)> dial;
  std::string trusted_sha256;
};

std::mutex& TestNetworkMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

TestNetwork& TestNetworkState() {
  static TestNetwork* network = new TestNetwork();
  return *network;
}

std::wstring Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// The literal the address rules read: dotted IPv4, or all eight IPv6 groups in brackets.
std::string AddressText(const SOCKADDR_STORAGE& address, int* port) {
  char text[64] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    const auto* b = reinterpret_cast<const unsigned char*>(&in.sin_addr);
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    *port = ntohs(in.sin_port);
    return text;
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    const auto* b = reinterpret_cast<const unsigned char*>(&in6.sin6_addr);
    // An IPv4 peer reached over a dual-stack socket is that IPv4 address.
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(std::begin(kMapped), std::end(kMapped), b)) {
      snprintf(text, sizeof text, "%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
      *port = ntohs(in6.sin6_port);
      return text;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
      snprintf(text, sizeof text, i ? ":%x" : "%x", (b[2 * i] << 8) | b[2 * i + 1]);
      out += text;
    }
    *port = ntohs(in6.sin6_port);
    return out + "]";
  }
  return std::string();
}

std::string CertificateSha256(PCCERT_CONTEXT cert) {
  BYTE digest[32];
  DWORD size = sizeof digest;
  if (!CryptHashCertificate(0, CALG_SHA_256, 0, cert->pbCertEncoded, cert->cbCertEncoded, digest, &size)) {
    return std::string();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (DWORD i = 0; i < size; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What a transfer found: an error for the page, or the final status, URL and body.
struct Outcome {
  static Outcome Failed(std::string text) {
    Outcome outcome;
    outcome.error = std::move(text);
    return outcome;
  }
  std::string error;
  int status = 0;
  std::string final_url;
  std::string body;
};

// One fetch's WinHTTP handles. The transfer thread runs it; the UI thread may stop it at any time,
// which closes the handles and so ends whatever WinHTTP call is waiting on them.
class Transfer {
 public:
  ~Transfer() { Close(true); }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    CloseLocked(true);
  }

  Outcome Run(std::string url) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return Outcome::Failed("article fetch stopped");
      session_ = WinHttpOpen(Wide(kArticleUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
      if (!session_) return Outcome::Failed("article http status 0");
    }
    for (int redirects = 0;; ++redirects) {
      int status = 0;
      std::string location;
      const std::string error = SendHop(url, &status, &location);
      if (!error.empty()) return Outcome::Failed(error);
      if (IsRedirect(status) && !location.empty() && redirects < kMaxArticleRedirects) {
        const std::string target = ResolveRedirectLocation(url, location);
        if (!IsPlainHttpsArticleUrl(target)) return Outcome::Failed(kBadUrlError);
        Close(false);
        url = target;
        continue;
      }
      if (status < 200 || status > 299) return Outcome::Failed("article http status " + std::to_string(status));
      Outcome outcome;
      outcome.error = ReadBody(&outcome.body);
      if (!outcome.error.empty() && outcome.error != kTooLargeError) {
        outcome.error = "article http status " + std::to_string(status);
      }
      outcome.status = status;
      outcome.final_url = url;
      return outcome;
    }
  }

 private:
  void Close(bool session) {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked(session);
  }
  void CloseLocked(bool session) {
    if (request_) WinHttpCloseHandle(request_);
    if (connect_) WinHttpCloseHandle(connect_);
    request_ = connect_ = nullptr;
    if (session && session_) WinHttpCloseHandle(session_);
    if (session) session_ = nullptr;
  }

  // The open request, or null once stopped.
  HINTERNET Request() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_ ? nullptr : request_;
  }

  // Sends one GET and reads its status and Location; an empty answer means the body may be read.
  std::string SendHop(const std::string& url, int* status, std::string* location) {
    CefURLParts parts;
    if (!CefParseURL(url, parts)) return kBadUrlError;
    std::string host = CefString(&parts.host).ToString();
    std::string target = CefString(&parts.path).ToString();
    const std::string query = CefString(&parts.query).ToString();
    if (target.empty()) target = "/";
    if (!query.empty()) target += "?" + query;

    ArticleDialForTesting dial;
    std::string trusted;
    {
      std::lock_guard<std::mutex> lock(TestNetworkMutex());
      if (TestNetworkState().dial) dial = TestNetworkState().dial(host);
      trusted = TestNetworkState().trusted_sha256;
    }
    std::string connect_host = host;
    int connect_port = INTERNET_DEFAULT_HTTPS_PORT;
    if (!dial.endpoint.empty()) {
      const size_t colon = dial.endpoint.rfind(':');
      connect_host = dial.endpoint.substr(0, colon);
      connect_port = atoi(dial.endpoint.c_str() + colon + 1);
    }
    if (connect_host.size() > 2 && connect_host.front() == '[') {
      connect_host = connect_host.substr(1, connect_host.size() - 2);
    }

    HINTERNET request = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return "article fetch stopped";
      connect_ = WinHttpConnect(session_, Wide(connect_host).c_str(), static_cast<INTERNET_PORT>(connect_port), 0);
      if (!connect_) return "article http status 0";
      request_ = WinHttpOpenRequest(connect_, L"GET", Wide(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
      if (!request_) return "article http status 0";
      request = request_;
    }
    // Redirects are ours; no cookies, and never the user's Windows logon.
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
    // A connection let through by the test certificate is never pooled for a later request.
    if (!trusted.empty()) features |= WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
    if (!trusted.empty()) {
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
      WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
    std::string headers = std::string("Accept: ") + kArticleAccept + "\r\n";
    if (!dial.endpoint.empty()) headers += "Host: " + host + "\r\n";
    const std::wstring wide_headers = Wide(headers);
    if (!WinHttpSendRequest(request, wide_headers.c_str(), static_cast<DWORD>(wide_headers.size()),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      return "article http status 0";
    }
    if (!WinHttpReceiveResponse(request, nullptr)) return "article http status 0";
    // Before anything of the answer is used: the peer this request went to must be public.
    if (!ConnectedPeerIsPublic(request, dial)) return kBadUrlError;
    if (!trusted.empty()) {
      PCCERT_CONTEXT cert = nullptr;
      DWORD size = sizeof cert;
      std::string fingerprint;
      if (WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) && cert) {
        fingerprint = CertificateSha256(cert);
        CertFreeCertificateContext(cert);
      }
      if (fingerprint != trusted) return "article http status 0";
    }
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
      return "article http status 0";
    }
    *status = static_cast<int>(code);
    wchar_t buffer[4096];
    size = sizeof buffer;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
      *location = platform::WideToUtf8(std::wstring(buffer, size / sizeof(wchar_t)));
    }
    return std::string();
  }

  static bool ConnectedPeerIsPublic(HINTERNET request, const ArticleDialForTesting& dial) {
    WINHTTP_CONNECTION_INFO info{};
    info.cbSize = sizeof info;
    DWORD size = sizeof info;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) return false;
    int port = 0;
    const std::string peer = AddressText(info.RemoteAddress, &port);
    if (!dial.checked_as.empty() && !peer.empty()) {
      std::string endpoint = peer + ":" + std::to_string(port);
      if (endpoint == dial.endpoint) return IsPublicIpAddress(dial.checked_as);
    }
    return IsPublicIpAddress(peer);
  }

  // The body up to the cap; past it the transfer stops at once.
  std::string ReadBody(std::string* body) {
    std::vector<char> buffer(kReadChunk);
    for (;;) {
      HINTERNET request = Request();
      if (!request) return "article fetch stopped";
      // Only what has arrived, so that a sender that stalls past the cap is still stopped there.
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) return "read failed";
      DWORD read = 0;
      if (available > 0 &&
          !WinHttpReadData(request, buffer.data(), std::min<DWORD>(available, static_cast<DWORD>(buffer.size())),
                           &read)) {
        return "read failed";
      }
      if (read == 0) return std::string();
      if (body->size() + read > kArticleSizeCap) {
        body->clear();
        body->shrink_to_fit();
        Close(false);
        return kTooLargeError;
      }
      body->append(buffer.data(), read);
    }
  }

  std::mutex mutex_;
  bool stopped_ = false;
  HINTERNET session_ = nullptr;
  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
};

// Fetches not yet answered, by the calling browser's id (0 without one). UI thread only.
std::map<int, int>& FetchesInFlight() {
  static std::map<int, int>* in_flight = new std::map<int, int>();
  return *in_flight;
}

class FetchState;

// Fetches not yet answered, so that the end of the run can let go of their callbacks: a transfer
// thread may hold its fetch past it. UI thread only.
std::vector<CefRefPtr<FetchState>>& UnansweredFetches() {
  static std::vector<CefRefPtr<FetchState>>* unanswered = new std::vector<CefRefPtr<FetchState>>();
  return *unanswered;
}

class FetchState : public virtual CefBaseRefCounted {
 public:
  FetchState(int browser, ApiResultCallback cb) : browser_id(browser), callback(std::move(cb)) {
    ++FetchesInFlight()[browser_id];
  }

  // Answers once, on the UI thread; later answers find no callback.
  void Answer(CefRefPtr<CefValue> value, const std::string& error) {
    if (ApiResultCallback answer = Take()) answer(std::move(value), error);
  }

  // Marks the call answered and hands over its callback (empty once taken).
  ApiResultCallback Take() {
    if (!done) {
      auto it = FetchesInFlight().find(browser_id);
      if (it != FetchesInFlight().end() && --it->second <= 0) FetchesInFlight().erase(it);
      std::vector<CefRefPtr<FetchState>>& unanswered = UnansweredFetches();
      unanswered.erase(std::remove_if(unanswered.begin(), unanswered.end(),
                                      [this](const CefRefPtr<FetchState>& state) { return state.get() == this; }),
                       unanswered.end());
    }
    done = true;
    ApiResultCallback taken = std::move(callback);
    callback = nullptr;
    return taken;
  }

  const int browser_id;
  bool done = false;
  ApiResultCallback callback;
  const std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>();

 private:
  IMPLEMENT_REFCOUNTING(FetchState);
};

class FetchWatchdogTask : public CefTask {
 public:
  explicit FetchWatchdogTask(CefRefPtr<FetchState> state) : state_(std::move(state)) {}

  void Execute() override {
    if (state_->done) return;
    state_->Answer(nullptr, "article fetch timed out");
    // The transfer's own outcome then finds the call answered.
    state_->transfer->Stop();
  }

 private:
  CefRefPtr<FetchState> state_;
  IMPLEMENT_REFCOUNTING(FetchWatchdogTask);
};

class FetchOutcomeTask : public CefTask {
 public:
  FetchOutcomeTask(CefRefPtr<FetchState> state, Outcome outcome)
      : state_(std::move(state)), outcome_(std::move(outcome)) {}

  void Execute() override {
    if (state_->done) return;
    if (!outcome_.error.empty()) return state_->Answer(nullptr, outcome_.error);
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetBool("ok", true);
    dict->SetInt("status", outcome_.status);
    dict->SetString("finalUrl", outcome_.final_url);
    dict->SetString("body", outcome_.body);
    state_->Answer(AsValue(dict), "");
  }

 private:
  CefRefPtr<FetchState> state_;
  Outcome outcome_;
  IMPLEMENT_REFCOUNTING(FetchOutcomeTask);
};

}  // namespace

void SetArticleNetworkForTesting(std::function<ArticleDialForTesting(const std::string& host)> dial,
                                 const std::string& trusted_certificate_sha256) {
  std::string hex;
  for (char c : trusted_certificate_sha256) {
    if (c == ':' || c == ' ') continue;
    hex.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::lock_guard<std::mutex> lock(TestNetworkMutex());
  TestNetworkState().dial = std::move(dial);
  TestNetworkState().trusted_sha256 = TestNetworkState().dial ? hex : std::string();
}

void HandleDesktopArticleFetch(CefRefPtr<CefBrowser> browser, const std::string& function,
                               CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  if (function != "fetchArticle") return callback(nullptr, kUnknownDesktopFunctionError + function);
  const std::string url = ArgString(args, 0);
  if (!IsPlainHttpsArticleUrl(url)) return callback(nullptr, kBadUrlError);
  const int browser_id = browser ? browser->GetIdentifier() : 0;
  auto in_flight = FetchesInFlight().find(browser_id);
  if (in_flight != FetchesInFlight().end() && in_flight->second >= kMaxArticleFetchesPerBrowser) {
    return callback(nullptr, "too many article fetches in progress");
  }
  CefRefPtr<FetchState> state = new FetchState(browser_id, std::move(callback));
  UnansweredFetches().push_back(state);
  CefPostDelayedTask(TID_UI, new FetchWatchdogTask(state), kArticleWatchdogMs);
  std::thread([state, url]() mutable {
    Outcome outcome = state->transfer->Run(url);
    // The state goes with the task, so that it ends on the UI thread.
    CefPostTask(TID_UI, new FetchOutcomeTask(std::move(state), std::move(outcome)));
  }).detach();
}

void ReleaseArticleFetchesForShutdown() {
  const std::vector<CefRefPtr<FetchState>> unanswered = UnansweredFetches();
  for (const CefRefPtr<FetchState>& state : unanswered) {
    state->Take();
    state->transfer->Stop();
  }
}

}  // namespace pavix
