/*
 * Tells which URLs go to the HTTP client and fetches a whole answer in one call. FetchWhole starts
 * a transport with the cookies of the given context and a WholeReader as its delegate; the reader
 * gathers the response head and the body pieces, then hands everything to the callback once the
 * transport completes.
 */
#include "src/network_fetch_win.h"

#include <utility>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/page_model.h"
#include "src/request_context_impl.h"

namespace engine_internal {
namespace {

class WholeReader final : public HttpTransportDelegate {
 public:
  explicit WholeReader(WholeResponseCallback done) : done_(std::move(done)) {}
  void OnResponseStarted(const HttpResponseInfo& response) override { response_ = response; }
  void OnData(const char* data, size_t size, int64_t, int64_t) override { body_.append(data, size); }
  void OnComplete(int error) override {
    // Posting makes the callback run on TID_UI whichever thread the transport reports on. The
    // members are moved out, so the reader is spent after this call.
    CefPostTask(TID_UI, base::BindOnce([](WholeResponseCallback d, int e, HttpResponseInfo r,
                                          std::string b) { d(e, r, std::move(b)); },
                                       std::move(done_), error, std::move(response_), std::move(body_)));
  }

 private:
  WholeResponseCallback done_;
  HttpResponseInfo response_;
  std::string body_;
};

}  // namespace

bool UsesNetwork(const std::string& url) {
  HttpUrlParts parts;
  if (!SplitHttpUrl(url, &parts)) return false;
  return !engine::browser::HasCanned(url);
}

std::shared_ptr<HttpCookieJar> CookiesOf(CefRefPtr<CefRequestContext> context) {
  // An unresolved context gives null, and FetchWhole passes that on as the cookie store.
  if (CefRefPtr<CefRequestContextImpl> impl = ResolveRequestContext(context)) return impl->cookie_store();
  return nullptr;
}

std::shared_ptr<HttpTransport> FetchWhole(const std::string& url, CefRefPtr<CefRequestContext> context,
                                          WholeResponseCallback done) {
  HttpRequestInfo info;
  info.url = url;
  return HttpTransport::Start(std::move(info), std::make_shared<WholeReader>(std::move(done)), CookiesOf(context));
}

}  // namespace engine_internal
