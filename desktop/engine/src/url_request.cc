#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "include/base/cef_logging.h"
#include "include/cef_request_context.h"
#include "include/cef_task.h"
#include "include/cef_urlrequest.h"
#include "src/http_transport.h"
#include "src/request_context_impl.h"
#include "src/request_impl.h"
#include "src/threads.h"

namespace engine_internal {
namespace {

// An answer to a credentials question, handed between the request thread and the creating thread.
struct CredentialsAnswer {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool given = false;
  std::string user, password;

  void Give(bool given_credentials, std::string u = {}, std::string p = {}) {
    std::lock_guard<std::mutex> lock(mutex);
    if (done) return;
    done = true;
    given = given_credentials;
    user = std::move(u);
    password = std::move(p);
    cv.notify_all();
  }
};

class AuthCallbackImpl : public CefAuthCallback {
 public:
  explicit AuthCallbackImpl(std::shared_ptr<CredentialsAnswer> answer) : answer_(std::move(answer)) {}
  // Dropped unanswered: no credentials.
  ~AuthCallbackImpl() override { answer_->Give(false); }
  void Continue(const CefString& username, const CefString& password) override {
    answer_->Give(true, username.ToString(), password.ToString());
  }
  void Cancel() override { answer_->Give(false); }

 private:
  std::shared_ptr<CredentialsAnswer> answer_;
  IMPLEMENT_REFCOUNTING(AuthCallbackImpl);
};

class URLRequestImpl : public CefURLRequest {
 public:
  URLRequestImpl(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client, CefThreadId thread)
      : request_(request), client_(client), thread_(thread), flags_(request->GetFlags()) {}

  CefRefPtr<CefRequest> GetRequest() override { return request_; }
  CefRefPtr<CefURLRequestClient> GetClient() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return client_;
  }
  Status GetRequestStatus() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }
  ErrorCode GetRequestError() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  CefRefPtr<CefResponse> GetResponse() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return response_;
  }
  bool ResponseWasCached() override { return false; }

  void Cancel() override {
    std::shared_ptr<HttpTransport> transport;
    std::shared_ptr<CredentialsAnswer> pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (status_ != UR_IO_PENDING) return;
      status_ = UR_CANCELED;
      error_ = ERR_ABORTED;
      transport = transport_;
      pending = pending_answer_;
    }
    if (pending) pending->Give(false);
    if (transport) transport->Cancel();
    // A read blocked in the network client may take until its timeout: complete now.
    Post([self = CefRefPtr<URLRequestImpl>(this)] { self->Complete(ERR_ABORTED); });
  }

  void Start(CefRefPtr<CefRequestContextImpl> context);

  // Delivery on the creating thread.
  void Post(std::function<void()> fn) { engine::threads::PostFunction(thread_, std::move(fn)); }
  bool Active() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_ == UR_IO_PENDING && client_;
  }
  void DeliverUploadProgress(int64_t current, int64_t total) {
    if (Active() && (flags_ & UR_FLAG_REPORT_UPLOAD_PROGRESS)) client_->OnUploadProgress(this, current, total);
  }
  void DeliverResponse(CefRefPtr<CefResponse> response) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_ == UR_IO_PENDING) response_ = response;
  }
  void DeliverData(const std::string& data, int64_t received, int64_t total) {
    if (!Active()) return;
    if (!(flags_ & UR_FLAG_NO_DOWNLOAD_DATA)) client_->OnDownloadData(this, data.data(), data.size());
    if (Active()) client_->OnDownloadProgress(this, received, total);
  }
  void AskCredentials(const HttpAuthChallenge& challenge, std::shared_ptr<CredentialsAnswer> answer) {
    if (!Active()) {
      answer->Give(false);
      return;
    }
    CefRefPtr<CefAuthCallback> callback = new AuthCallbackImpl(answer);
    if (!client_->GetAuthCredentials(challenge.is_proxy, challenge.host, challenge.port, challenge.realm,
                                     challenge.scheme, callback)) {
      answer->Give(false);
    }
  }
  void SetPendingAnswer(std::shared_ptr<CredentialsAnswer> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_answer_ = std::move(answer);
  }

  void Complete(int error) {
    CefRefPtr<CefURLRequestClient> client;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (completed_) return;
      completed_ = true;
      if (status_ == UR_IO_PENDING) {
        status_ = error == 0 ? UR_SUCCESS : (error == ERR_ABORTED ? UR_CANCELED : UR_FAILED);
        error_ = static_cast<ErrorCode>(error);
      }
      client = client_;
      transport_.reset();
    }
    if (client) client->OnRequestComplete(this);
    // The client is held until now and no longer.
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = nullptr;
  }

 private:
  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefURLRequestClient> client_;
  const CefThreadId thread_;
  const int flags_;
  std::mutex mutex_;
  Status status_ = UR_IO_PENDING;
  ErrorCode error_ = ERR_NONE;
  bool completed_ = false;
  CefRefPtr<CefResponse> response_;
  std::shared_ptr<HttpTransport> transport_;
  std::shared_ptr<CredentialsAnswer> pending_answer_;
  IMPLEMENT_REFCOUNTING(URLRequestImpl);
};

// Runs on the request's own thread and hands every event to the creating thread, in order.
class Forwarder : public HttpTransportDelegate {
 public:
  explicit Forwarder(CefRefPtr<URLRequestImpl> request) : request_(request) {}

  void OnUploadProgress(int64_t current, int64_t total) override {
    request_->Post([r = request_, current, total] { r->DeliverUploadProgress(current, total); });
  }
  bool GetCredentials(const HttpAuthChallenge& challenge, std::string* user, std::string* password) override {
    auto answer = std::make_shared<CredentialsAnswer>();
    request_->SetPendingAnswer(answer);
    request_->Post([r = request_, challenge, answer] { r->AskCredentials(challenge, answer); });
    std::unique_lock<std::mutex> lock(answer->mutex);
    // A creating thread that has stopped drops the task, and with it the last reference to the
    // callback, which answers "no".
    answer->cv.wait(lock, [&] { return answer->done; });
    request_->SetPendingAnswer(nullptr);
    *user = answer->user;
    *password = answer->password;
    return answer->given;
  }
  void OnResponseStarted(const HttpResponseInfo& response) override {
    CefRefPtr<CefResponse> r = MakeResponse(response, ERR_NONE);
    request_->Post([req = request_, r] { req->DeliverResponse(r); });
  }
  void OnData(const char* data, size_t size, int64_t received, int64_t total) override {
    request_->Post([r = request_, chunk = std::string(data, size), received, total] {
      r->DeliverData(chunk, received, total);
    });
  }
  void OnComplete(int error) override {
    request_->Post([r = request_, error] { r->Complete(error); });
  }

 private:
  CefRefPtr<URLRequestImpl> request_;
};

void URLRequestImpl::Start(CefRefPtr<CefRequestContextImpl> context) {
  HttpRequestInfo info = ToHttpRequest(request_);
  if (!context) {
    LOG(ERROR) << "URL request without a request context (the engine is not running)";
    Post([self = CefRefPtr<URLRequestImpl>(this)] { self->Complete(ERR_FAILED); });
    return;
  }
  HttpUrlParts parts;
  if (!SplitHttpUrl(info.url, &parts)) {
    const int error = info.url.find(':') == std::string::npos ? ERR_INVALID_URL : ERR_UNKNOWN_URL_SCHEME;
    Post([self = CefRefPtr<URLRequestImpl>(this), error] { self->Complete(error); });
    return;
  }
  std::shared_ptr<HttpCookieJar> cookies;
  if (flags_ & UR_FLAG_ALLOW_STORED_CREDENTIALS) cookies = context->cookie_store();
  auto transport = HttpTransport::Start(std::move(info), std::make_shared<Forwarder>(this), cookies);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!completed_) transport_ = transport;
}

}  // namespace
}  // namespace engine_internal

CefRefPtr<CefURLRequest> CefURLRequest::Create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                               CefRefPtr<CefRequestContext> request_context) {
  if (!request || !client) return nullptr;
  engine::threads::EngineThread* thread = engine::threads::CurrentThread();
  if (!thread) {
    LOG(ERROR) << "CefURLRequest::Create called outside an engine thread";
    return nullptr;
  }
  engine_internal::MakeReadOnly(request.get());
  CefRefPtr<engine_internal::URLRequestImpl> impl = new engine_internal::URLRequestImpl(request, client, thread->id());
  impl->Start(engine_internal::ResolveRequestContext(request_context));
  return impl;
}
