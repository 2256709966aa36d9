// fetchArticle: the workspace reads an article of another site through the browser process. One GET
// over the global request context with a fixed mobile user agent, no cookies, the body capped at
// 3 MiB (the transfer stops there), at most four fetches of one browser at a time, and a 20 s
// watchdog that guarantees an answer. Redirects are followed here, one hop at a
// time, so that every target passes the same URL rule as the first one: the workspace never
// reaches plain http, another port or this machine's network through a redirect.
#include <map>
#include <string>
#include <utility>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/workspace_urls.h"
#include "api/browser/desktop/desktop_api.h"
#include "include/cef_task.h"
#include "include/cef_urlrequest.h"

namespace pavix {

namespace {

constexpr size_t kArticleSizeCap = 3145728;
constexpr int64_t kArticleWatchdogMs = 20000;
constexpr int kMaxArticleRedirects = 20;
constexpr char kArticleAccept[] = "text/html,application/xhtml+xml";
constexpr char kArticleUserAgent[] =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.5 Mobile/15E148 Safari/604.1";
constexpr char kBadUrlError[] = "article fetch requires a plain https URL";
// Each fetch holds a transfer thread and up to the size cap in memory until it answers.
constexpr int kMaxArticleFetchesPerBrowser = 4;

// Fetches not yet answered, by the calling browser's id (0 without one). UI thread only.
std::map<int, int>& FetchesInFlight() {
  static std::map<int, int>* in_flight = new std::map<int, int>();
  return *in_flight;
}

class FetchState : public virtual CefBaseRefCounted {
 public:
  FetchState(int browser, ApiResultCallback cb) : browser_id(browser), callback(std::move(cb)) {
    ++FetchesInFlight()[browser_id];
  }

  // Answers once; later answers find no callback.
  void Answer(CefRefPtr<CefValue> value, const std::string& error) {
    if (!done) {
      auto it = FetchesInFlight().find(browser_id);
      if (it != FetchesInFlight().end() && --it->second <= 0) FetchesInFlight().erase(it);
    }
    done = true;
    request = nullptr;
    if (!callback) return;
    ApiResultCallback answer = std::move(callback);
    callback = nullptr;
    answer(std::move(value), error);
  }

  const int browser_id;
  bool done = false;
  bool too_large = false;
  std::string body;
  ApiResultCallback callback;
  // The hop in flight, so that the watchdog can stop it; cleared on every answer.
  CefRefPtr<CefURLRequest> request;

 private:
  IMPLEMENT_REFCOUNTING(FetchState);
};

class FetchWatchdogTask : public CefTask {
 public:
  explicit FetchWatchdogTask(CefRefPtr<FetchState> state) : state_(std::move(state)) {}

  void Execute() override {
    if (state_->done) return;
    CefRefPtr<CefURLRequest> request = state_->request;
    state_->Answer(nullptr, "article fetch timed out");
    // Its completion then finds the call answered.
    if (request) request->Cancel();
  }

 private:
  CefRefPtr<FetchState> state_;
  IMPLEMENT_REFCOUNTING(FetchWatchdogTask);
};

bool StartHop(const CefRefPtr<FetchState>& state, const std::string& url, int redirects);

class ArticleFetchClient : public CefURLRequestClient {
 public:
  ArticleFetchClient(CefRefPtr<FetchState> state, int redirects) : state_(std::move(state)), redirects_(redirects) {}

  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    if (state_->done) return;
    CefRefPtr<CefResponse> response = request->GetResponse();
    const int status = response ? response->GetStatus() : 0;
    const bool succeeded = request->GetRequestStatus() == UR_SUCCESS;
    if (succeeded && IsRedirect(status) && FollowRedirect(request, response)) return;
    if (state_->too_large) return state_->Answer(nullptr, "article exceeds size cap");
    if (!succeeded || status < 200 || status > 299) {
      return state_->Answer(nullptr, "article http status " + std::to_string(status));
    }
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetBool("ok", true);
    dict->SetInt("status", status);
    dict->SetString("finalUrl", response->GetURL());
    dict->SetString("body", state_->body);
    state_->Answer(AsValue(dict), "");
  }
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t data_length) override {
    if (state_->too_large || state_->done) return;
    if (state_->body.size() + data_length > kArticleSizeCap) {
      state_->too_large = true;
      state_->body.clear();
      state_->body.shrink_to_fit();
      // The rest is never read: answer now and stop the transfer (its completion finds the call
      // answered).
      state_->Answer(nullptr, "article exceeds size cap");
      if (request) request->Cancel();
      return;
    }
    state_->body.append(static_cast<const char*>(data), data_length);
  }
  bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    return false;
  }

 private:
  static bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }

  // True when the redirect was answered or a next hop started; false leaves the 3xx to the status
  // rules (no Location, or too many hops).
  bool FollowRedirect(const CefRefPtr<CefURLRequest>& request, const CefRefPtr<CefResponse>& response) {
    const std::string location = response->GetHeaderByName("Location").ToString();
    if (location.empty() || redirects_ >= kMaxArticleRedirects) return false;
    const std::string base =
        response->GetURL().empty() ? request->GetRequest()->GetURL().ToString() : response->GetURL().ToString();
    const std::string target = ResolveRedirectLocation(base, location);
    if (!IsPlainHttpsArticleUrl(target)) {
      state_->Answer(nullptr, kBadUrlError);
      return true;
    }
    // The redirect's own body is not the article.
    state_->body.clear();
    state_->too_large = false;
    if (!StartHop(state_, target, redirects_ + 1)) state_->Answer(nullptr, "article http status 0");
    return true;
  }

  CefRefPtr<FetchState> state_;
  const int redirects_;
  IMPLEMENT_REFCOUNTING(ArticleFetchClient);
};

bool StartHop(const CefRefPtr<FetchState>& state, const std::string& url, int redirects) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetMethod("GET");
  request->SetHeaderByName("Accept", kArticleAccept, true);
  request->SetHeaderByName("User-Agent", kArticleUserAgent, true);
  // No cookies or stored credentials; redirects come back here to be checked.
  request->SetFlags(UR_FLAG_STOP_ON_REDIRECT);
  state->request = CefURLRequest::Create(request, new ArticleFetchClient(state, redirects), nullptr);
  return state->request != nullptr;
}

}  // namespace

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
  CefPostDelayedTask(TID_UI, new FetchWatchdogTask(state), kArticleWatchdogMs);
  if (!StartHop(state, url, 0)) state->Answer(nullptr, "article http status 0");
}

}  // namespace pavix
