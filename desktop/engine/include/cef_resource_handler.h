#pragma once

// Serving a request's response from the application, on TID_IO.

#include <cstdint>

#include "include/cef_base.h"
#include "include/cef_callback.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

class CefResourceSkipCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(int64_t bytes_skipped) = 0;
};

class CefResourceReadCallback : public virtual CefBaseRefCounted {
 public:
  // > 0 bytes were written to the buffer given to Read, 0 ends the response, < 0 is an error.
  virtual void Continue(int bytes_read) = 0;
};

class CefResourceHandler : public virtual CefBaseRefCounted {
 public:
  // true with |handle_request| true: go on now; true with false: wait for |callback|; false with
  // |handle_request| true: cancel. false with false falls back to ProcessRequest.
  virtual bool Open(CefRefPtr<CefRequest> /*request*/, bool& handle_request, CefRefPtr<CefCallback> /*callback*/) {
    handle_request = false;
    return false;
  }
  // Older form of Open: true waits for |callback|, false cancels.
  virtual bool ProcessRequest(CefRefPtr<CefRequest> /*request*/, CefRefPtr<CefCallback> /*callback*/) { return false; }
  // |response_length| -1 when unknown; a non-empty |redirectUrl| redirects.
  virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                  CefString& redirectUrl) = 0;
  virtual bool Skip(int64_t /*bytes_to_skip*/, int64_t& bytes_skipped, CefRefPtr<CefResourceSkipCallback> /*callback*/) {
    bytes_skipped = -2;
    return false;
  }
  // true with |bytes_read| > 0: data; false with 0: the end; false with < 0: an error; true with
  // 0: wait for |callback| (the buffer stays valid until then).
  virtual bool Read(void* /*data_out*/, int /*bytes_to_read*/, int& bytes_read,
                    CefRefPtr<CefResourceReadCallback> /*callback*/) {
    bytes_read = -2;
    return false;
  }
  // Older form of Read: true with data, true with 0 waits for |callback|, false ends.
  virtual bool ReadResponse(void* /*data_out*/, int /*bytes_to_read*/, int& bytes_read,
                            CefRefPtr<CefCallback> /*callback*/) {
    bytes_read = 0;
    return false;
  }
  // The request was stopped before it completed.
  virtual void Cancel() = 0;
};
