#pragma once

// URL requests outside any browser, over the network client of a request context.
//
// Create on an engine thread (UI or IO); every client callback then runs on that thread, later,
// never inside Create: OnUploadProgress (with UR_FLAG_REPORT_UPLOAD_PROGRESS), GetAuthCredentials,
// OnDownloadData (chunks in order) and OnDownloadProgress (total -1 when unknown), and
// OnRequestComplete exactly once, last. The engine keeps the request and its client until then.
// HTTP errors are responses (UR_SUCCESS with the status); network failures are UR_FAILED without
// a response.

#include <cstdint>

#include "include/cef_auth_callback.h"
#include "include/cef_base.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

class CefRequestContext;
class CefURLRequestClient;

class CefURLRequest : public virtual CefBaseRefCounted {
 public:
  typedef cef_urlrequest_status_t Status;
  typedef cef_errorcode_t ErrorCode;

  // |request_context| null: the global context. Null when called outside an engine thread or
  // without a request or client. |request| becomes read-only.
  static CefRefPtr<CefURLRequest> Create(CefRefPtr<CefRequest> request,
                                         CefRefPtr<CefURLRequestClient> client,
                                         CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefRequest> GetRequest() = 0;
  // Null once OnRequestComplete has run.
  virtual CefRefPtr<CefURLRequestClient> GetClient() = 0;
  virtual Status GetRequestStatus() = 0;
  virtual ErrorCode GetRequestError() = 0;
  // Null until the response headers arrived, and for requests that failed before.
  virtual CefRefPtr<CefResponse> GetResponse() = 0;
  virtual bool ResponseWasCached() = 0;
  // Ends a pending request: OnRequestComplete follows with UR_CANCELED.
  virtual void Cancel() = 0;
};

class CefURLRequestClient : public virtual CefBaseRefCounted {
 public:
  virtual void OnRequestComplete(CefRefPtr<CefURLRequest> request) = 0;
  virtual void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64_t current, int64_t total) = 0;
  virtual void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64_t current, int64_t total) = 0;
  virtual void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t data_length) = 0;
  // True to answer through |callback| (now or later); false leaves the 401 or 407 as the response.
  virtual bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                                  const CefString& scheme, CefRefPtr<CefAuthCallback> callback) = 0;
};
