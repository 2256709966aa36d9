/*
 * Carries one browser request from its URL to a finished Resource as a chain of steps on the IO
 * thread. Begin asks the client, PickHandler chooses who answers, and the body gathers in result
 * until Complete or Fail hands it to done. A step that has to wait simply returns, and a callback
 * object later posts a task that resumes the chain. Callbacks hold the Load weakly, so the list
 * behind g_live_mutex is what keeps a waiting Load alive. The finished flag turns steps that
 * arrive late into no-ops.
 */
#include "src/resource_load_win.h"

#include "src/scheme_factories.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/cef_request.h"
#include "include/cef_resource_request_handler.h"
#include "include/cef_response.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/http_transport.h"
#include "src/request_context_impl.h"
#include "src/url_internal.h"

namespace engine::browser::resources {
namespace {

// The 20th redirect is still followed and the 21st fails, since Headers raises the count before
// comparing.
constexpr int kMaxRedirects = 20;
constexpr int kReadSize = 64 * 1024;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Both parts come out in lower case, which is how RegisterFactory stores its keys. An authority of
// "u@Host:81" gives "host"; a URL without "://" after its scheme gives an empty host.
void SplitUrl(const std::string& url, std::string* scheme, std::string* host) {
  size_t colon = url.find(':');
  *scheme = colon == std::string::npos ? std::string() : Lower(url.substr(0, colon));
  host->clear();
  if (colon != std::string::npos && url.compare(colon, 3, "://") == 0) {
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    size_t port = authority.rfind(':');
    // A bracketed IPv6 literal has colons of its own, so an authority containing ']' is not cut at
    // its last colon.
    if (port != std::string::npos && authority.find(']') == std::string::npos) authority = authority.substr(0, port);
    *host = Lower(authority);
  }
}

}  // namespace

// A shared_ptr must own the object before Begin runs, because the callbacks are built from
// weak_from_this. The steps share these fields without a lock and rely on running on TID_IO.
class Load : public std::enable_shared_from_this<Load> {
 public:
  CefRefPtr<CefBrowser> browser;
  CefRefPtr<CefFrame> frame;
  CefRefPtr<CefClient> client;
  CefRefPtr<CefRequestContext> context;
  std::function<void(Resource)> done;
  CefRefPtr<CefRequest> request;
  CefRefPtr<CefResourceRequestHandler> rrh;
  CefRefPtr<CefResourceHandler> handler;
  CefRefPtr<CefResponse> response;
  Resource result;
  // A member and not a local, because a handler may fill it after Read has returned. It must stay
  // in place until the callback reports the byte count.
  std::string buffer;
  int redirects = 0;
  bool finished = false;
  std::shared_ptr<engine_internal::HttpTransport> transport;
  RequestKind kind;

  // Runs once per hop: a redirect from a handler comes back here, builds a fresh GET request and
  // asks the client for a resource request handler again.
  void Begin(const std::string& url) {
    if (Lower(url) == "about:blank") {
      // The empty document is made in place: no request, no handler hears of it.
      rrh = nullptr;
      result = Fetch(url);
      if (result.url.empty()) result.url = url;  // there is no request to take it from
      Complete(UR_SUCCESS);
      return;
    }
    std::string scheme, host;
    SplitUrl(url, &scheme, &host);
    if (!engine::url::IsBuiltInScheme(scheme) && engine::url::CustomSchemeOptions(scheme) < 0) {
      // A scheme nobody registered is handed out of the browser: no request is made.
      request = CefRequest::Create();
      request->SetURL(url);
      Fail(ERR_UNKNOWN_URL_SCHEME);
      return;
    }
    request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod("GET");
    rrh = nullptr;
    if (client) {
      if (CefRefPtr<CefRequestHandler> rh = client->GetRequestHandler()) {
        bool disable_default = false;
        rrh = rh->GetResourceRequestHandler(browser, frame, request, kind.is_navigation, kind.is_download,
                                            kind.initiator, disable_default);
      }
    }
    if (!rrh) {
      PickHandler();
      return;
    }
    CefRefPtr<CefCallback> cb = MakeCallback([](std::shared_ptr<Load> l, bool go) {
      if (go) l->PickHandler(); else l->Fail(ERR_ABORTED);
    });
    // Any result other than cancel or continue leaves the load waiting until |cb| is used.
    cef_return_value_t rv = rrh->OnBeforeResourceLoad(browser, frame, request, cb);
    if (rv == RV_CANCEL) {
      Fail(ERR_ABORTED);
    } else if (rv == RV_CONTINUE) {
      PickHandler();
    }
  }

  // Takes the URL from the request and not from Begin, since OnBeforeResourceLoad was given the
  // request and may have changed it. The client's own handler comes first, then a scheme factory,
  // then the network for http and https, and Fetch for what is left.
  void PickHandler() {
    if (finished) return;
    std::string url = request->GetURL().ToString();
    if (rrh) handler = rrh->GetResourceHandler(browser, frame, request);
    std::string scheme, host;
    SplitUrl(url, &scheme, &host);
    if (!handler) {
      if (CefRefPtr<CefSchemeHandlerFactory> f = FindFactory(context.get(), scheme, host))
        handler = f->Create(browser, frame, scheme, request);
    }
    // A factory registered for http or https has been asked by now, so it can replace the network
    // for its host.
    if (!handler && (scheme == "http" || scheme == "https") && !HasCanned(url)) {
      StartNetwork(url);
      return;
    }
    if (!handler) {
      result = Fetch(url);
      response = CefResponse::Create();
      response->SetStatus(result.status);
      response->SetMimeType(result.mime_type);
      response->SetURL(url);
      if (result.error) response->SetError(static_cast<cef_errorcode_t>(result.error));
      Complete(result.error == 0 ? UR_SUCCESS : UR_FAILED);
      return;
    }
    bool handle_request = false;
    CefRefPtr<CefCallback> cb = MakeCallback([](std::shared_ptr<Load> l, bool go) {
      if (go) l->Headers(); else l->Fail(ERR_ABORTED);
    });
    // True with handle_request set goes on at once, and true without it waits for |cb|. False with
    // it set fails the load, while false without it means the handler only knows the older
    // ProcessRequest.
    if (handler->Open(request, handle_request, cb)) {
      if (handle_request) Headers();
      return;  // else |cb| goes on
    }
    if (handle_request) {
      Fail(ERR_ABORTED);
      return;
    }
    if (!handler->ProcessRequest(request, cb)) Fail(ERR_ABORTED);
  }

  void Headers() {
    if (finished) return;
    response = CefResponse::Create();
    int64_t length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    if (!redirect.empty()) {
      if (++redirects > kMaxRedirects) {
        Fail(-310);  // ERR_TOO_MANY_REDIRECTS
        return;
      }
      // PickHandler looks for a factory only when handler is null, so the redirecting handler must
      // be dropped or it could answer for the new URL too.
      handler = nullptr;
      Begin(engine::url::Canonicalize(redirect.ToString()));
      return;
    }
    if (response->GetError() != ERR_NONE) {
      Fail(response->GetError());
      return;
    }
    result = Resource();
    result.status = response->GetStatus();
    result.mime_type = response->GetMimeType().ToString();
    ReadMore();
  }

  // Loops for as long as the handler delivers at once. True with 100 bytes appends and reads
  // again, true with 0 waits for |cb|, false with 0 is the end of the body, and false with a
  // negative count is an error code.
  void ReadMore() {
    while (!finished) {
      buffer.assign(kReadSize, '\0');
      int bytes_read = -2;
      std::weak_ptr<Load> weak = weak_from_this();
      CefRefPtr<CefResourceReadCallback> cb(new ReadCallback(weak));
      bool more = handler->Read(buffer.data(), kReadSize, bytes_read, cb);
      // A count still at -2 after a false return shows that Read did not serve the request, so the
      // older ReadResponse is tried instead.
      if (!more && bytes_read == -2) {
        LegacyRead();
        return;
      }
      if (more && bytes_read > 0) {
        result.body.append(buffer.data(), bytes_read);
        continue;
      }
      if (more) return;  // |cb| goes on
      if (bytes_read < 0) {
        Fail(bytes_read);
        return;
      }
      Complete(UR_SUCCESS);
      return;
    }
  }

  void ReadContinued(int bytes_read) {
    if (finished) return;
    if (bytes_read > 0) {
      // The count comes from the handler, so it is held to the buffer: 70000 would append 65536
      // bytes.
      result.body.append(buffer.data(), std::min<size_t>(bytes_read, buffer.size()));
      ReadMore();
    } else if (bytes_read == 0) {
      Complete(UR_SUCCESS);
    } else {
      Fail(bytes_read);
    }
  }

  // Here false means the end of the body, and true with no bytes means wait. Continue then calls
  // this again to ask for the data, where ReadContinued is told that the buffer is already filled.
  void LegacyRead() {
    while (!finished) {
      buffer.assign(kReadSize, '\0');
      int bytes_read = 0;
      CefRefPtr<CefCallback> cb = MakeCallback([](std::shared_ptr<Load> l, bool go) {
        if (go) l->LegacyRead(); else l->Fail(ERR_ABORTED);
      });
      if (!handler->ReadResponse(buffer.data(), kReadSize, bytes_read, cb)) {
        Complete(UR_SUCCESS);
        return;
      }
      if (bytes_read <= 0) return;  // |cb| goes on
      result.body.append(buffer.data(), bytes_read);
    }
  }

  // The real HTTP client, on a thread of its own; what it gives comes back to TID_IO whole.
  void StartNetwork(const std::string& url) {
    engine_internal::HttpRequestInfo info;
    info.method = request->GetMethod().empty() ? "GET" : request->GetMethod().ToString();
    info.url = url;
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    for (const auto& [name, value] : headers) info.headers.push_back({name.ToString(), value.ToString()});
    // Stays null when no context can be resolved, as before the engine has started; the request
    // then goes out without a cookie store.
    std::shared_ptr<engine_internal::HttpCookieJar> cookies;
    if (CefRefPtr<engine_internal::CefRequestContextImpl> impl = engine_internal::ResolveRequestContext(context))
      cookies = impl->cookie_store();
    transport = engine_internal::HttpTransport::Start(std::move(info), std::make_shared<NetworkReader>(weak_from_this()),
                                                      std::move(cookies));
  }

  // Reached through a posted task, so the load may have been aborted meanwhile. An HTTP error
  // status is not a failure here: a 404 with its page completes as UR_SUCCESS, and only a
  // transport error goes to Fail.
  void NetworkDone(int error, const engine_internal::HttpResponseInfo& info, std::string body) {
    if (finished) return;
    transport.reset();
    if (error != 0) {
      Fail(error);
      return;
    }
    std::string content_type;
    if (const std::string* ct = engine_internal::FindHttpHeader(info.headers, "Content-Type")) content_type = Lower(*ct);
    // 'Text/HTML; charset="UTF-8"' yields the type text/html and the charset utf-8. A missing or
    // blank header leaves mime empty, and the trimming copes with that because npos + 1 wraps to
    // 0.
    std::string mime = content_type.substr(0, content_type.find(';'));
    mime.erase(0, mime.find_first_not_of(" \t"));
    mime.erase(mime.find_last_not_of(" \t") + 1);
    std::string charset;
    size_t cs = content_type.find("charset=");
    if (cs != std::string::npos) {
      charset = content_type.substr(cs + 8);
      charset = charset.substr(0, charset.find_first_of("; "));
      charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
    }
    if (mime.empty()) mime = "text/html";
    response = CefResponse::Create();
    response->SetStatus(info.status);
    response->SetStatusText(info.status_text);
    response->SetMimeType(mime);
    response->SetCharset(charset);
    response->SetURL(info.url);
    CefResponse::HeaderMap map;
    // HeaderMap is a multimap, so repeated headers such as Set-Cookie keep each of their values.
    for (const auto& h : info.headers) map.insert({h.name, h.value});
    response->SetHeaderMap(map);
    result = Resource();
    result.status = info.status;
    result.mime_type = mime;
    result.body = std::move(body);
    // Set from the response so that Complete does not fall back to the URL that was first
    // requested.
    result.url = engine::url::Canonicalize(info.url);
    Complete(UR_SUCCESS);
  }

  // Replaces result as a whole, so a body read in part is dropped and the client is told of 0
  // bytes. ERR_ABORTED is reported as canceled, other errors as failed.
  void Fail(int error) {
    if (finished) return;
    result = Resource();
    result.error = error;
    if (!response) response = CefResponse::Create();
    response->SetError(static_cast<cef_errorcode_t>(error));
    Complete(error == ERR_ABORTED ? UR_CANCELED : UR_FAILED);
  }

  // The client hears of the end before |done| does, and both come after finished is set, so a call
  // back into this load from either has no effect.
  void Complete(cef_urlrequest_status_t status) {
    if (finished) return;
    finished = true;
    // A handler that set no status counts as a plain success.
    if (result.error == 0 && result.status == 0 && handler) result.status = 200;
    if (result.error == 0 && result.url.empty() && request) result.url = request->GetURL().ToString();  // after redirects
    if (rrh) rrh->OnResourceLoadComplete(browser, frame, request, response, status, static_cast<int64_t>(result.body.size()));
    // Moved to a local because |done| takes the load off the live list, which may free this object
    // while the function is still running. No member may be touched after the call.
    auto d = std::move(done);
    Release();
    if (d) d(std::move(result));
  }

  // Ends the load without running |done|. Taking it off the live list is left to the caller, as
  // Abort and AbortAll do.
  void AbortNow(bool notify) {
    if (finished) return;
    // Set before Cancel, so that a handler answering from inside Cancel finds the load already
    // over.
    finished = true;
    if (handler) handler->Cancel();
    if (transport) transport->Cancel();
    transport.reset();
    if (notify && rrh) rrh->OnResourceLoadComplete(browser, frame, request, response, UR_CANCELED, 0);
    done = nullptr;
    Release();
  }

  // Lets go of the client's objects at once, so a caller that keeps the finished load does not
  // keep the browser or handler alive with it.
  void Release() {
    handler = nullptr;
    rrh = nullptr;
    browser = nullptr;
    frame = nullptr;
    client = nullptr;
    context = nullptr;
  }

 private:
  using Step = void (*)(std::shared_ptr<Load>, bool);

  // Continue and Cancel from any thread come back to TID_IO; only the first counts.
  class StepCallback final : public CefCallback {
   public:
    StepCallback(std::weak_ptr<Load> load, Step step) : load_(std::move(load)), step_(step) {}
    void Continue() override { Post(true); }
    void Cancel() override { Post(false); }

   private:
    void Post(bool go) {
      // exchange returns the old value, so of two racing calls just one sees false and posts.
      if (used_.exchange(true)) return;
      CefPostTask(TID_IO, base::BindOnce([](std::weak_ptr<Load> w, Step s, bool g) {
                    // The locked pointer keeps the load alive for the whole step, even if the step
                    // removes it from the live list.
                    if (auto l = w.lock()) s(l, g);
                  }, load_, step_, go));
    }
    std::weak_ptr<Load> load_;
    Step step_;
    std::atomic<bool> used_{false};
    IMPLEMENT_REFCOUNTING(StepCallback);
  };

  class ReadCallback final : public CefResourceReadCallback {
   public:
    explicit ReadCallback(std::weak_ptr<Load> load) : load_(std::move(load)) {}
    // The sign of |bytes_read| travels with it: ReadContinued takes 0 as the end and a negative
    // value as an error.
    void Continue(int bytes_read) override {
      CefPostTask(TID_IO, base::BindOnce([](std::weak_ptr<Load> w, int n) {
                    if (auto l = w.lock()) l->ReadContinued(n);
                  }, load_, bytes_read));
    }

   private:
    std::weak_ptr<Load> load_;
    IMPLEMENT_REFCOUNTING(ReadCallback);
  };

  // Runs on the transport's thread; keeps only a weak hold on the load, so a stopped or closed
  // browser's late answer is dropped.
  class NetworkReader final : public engine_internal::HttpTransportDelegate {
   public:
    explicit NetworkReader(std::weak_ptr<Load> load) : load_(std::move(load)) {}
    void OnResponseStarted(const engine_internal::HttpResponseInfo& response) override { response_ = response; }
    void OnData(const char* data, size_t size, int64_t, int64_t) override { body_.append(data, size); }
    // Moves the gathered headers and body into the task, so the two threads never share them and
    // no lock is needed.
    void OnComplete(int error) override {
      CefPostTask(TID_IO, base::BindOnce([](std::weak_ptr<Load> w, int e, engine_internal::HttpResponseInfo r,
                                            std::string b) {
                    if (auto l = w.lock()) l->NetworkDone(e, r, std::move(b));
                  }, load_, error, std::move(response_), std::move(body_)));
    }

   private:
    std::weak_ptr<Load> load_;
    engine_internal::HttpResponseInfo response_;
    std::string body_;
  };

  // Step is a plain function pointer, so the lambdas passed here cannot capture and get the load
  // as an argument.
  CefRefPtr<CefCallback> MakeCallback(Step step) { return new StepCallback(weak_from_this(), step); }
};

namespace {
// Loads waiting for a callback are kept here until they finish.
std::mutex g_live_mutex;
// g_live_mutex must be held for as long as the returned reference is used.
std::vector<std::shared_ptr<Load>>& LiveLoads() {
  static std::vector<std::shared_ptr<Load>> loads;
  return loads;
}
// Does nothing for a load that is no longer listed. The caller's own reference keeps the load from
// being destroyed under the mutex.
void Forget(const std::shared_ptr<Load>& load) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  auto& v = LiveLoads();
  v.erase(std::remove(v.begin(), v.end(), load), v.end());
}
}  // namespace

std::shared_ptr<Load> Start(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                            CefRefPtr<CefRequestContext> context, const std::string& url,
                            std::function<void(Resource)> done) {
  return StartRequest(browser, frame, client, context, url, RequestKind(), std::move(done));
}

std::shared_ptr<Load> StartRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context,
                                   const std::string& url, const RequestKind& kind,
                                   std::function<void(Resource)> done) {
  auto load = std::make_shared<Load>();
  load->kind = kind;
  load->browser = browser;
  load->frame = frame;
  load->client = client;
  load->context = context;
  // The load owns |done|, so a strong pointer in the lambda would be a cycle that keeps the load
  // alive.
  std::weak_ptr<Load> weak = load;
  load->done = [weak, done](Resource r) {
    if (auto l = weak.lock()) Forget(l);
    done(std::move(r));
  };
  {
    // Must come before Begin, which can finish on the spot; Forget would then find nothing, and
    // the load would be listed afterwards for good.
    std::lock_guard<std::mutex> lock(g_live_mutex);
    LiveLoads().push_back(load);
  }
  // |done| may already have run when the caller receives the pointer, as it has for about:blank.
  load->Begin(url);
  return load;
}

void Abort(const std::shared_ptr<Load>& load, bool notify) {
  if (!load) return;
  load->AbortNow(notify);
  Forget(load);
}

size_t LiveLoadCount() {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  return LiveLoads().size();
}

void AbortAll() {
  std::vector<std::shared_ptr<Load>> all;
  {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    // The list is emptied under the lock but the loads are stopped outside it, because Cancel runs
    // handler code that might come back to this mutex.
    all.swap(LiveLoads());
  }
  for (auto& l : all) l->AbortNow(false);
}

}  // namespace engine::browser::resources
