#pragma once

// Engine-side helpers around CefRequest and CefResponse.

#include <atomic>

#include "include/cef_request.h"
#include "include/cef_response.h"
#include "src/http_transport.h"

namespace engine_internal {

class ReadOnlyFlag {
 public:
  virtual ~ReadOnlyFlag() = default;
  virtual void MakeReadOnly() { read_only_ = true; }
  bool read_only() const { return read_only_; }

 private:
  std::atomic<bool> read_only_{false};
};

// Marks a request, post data, element or response (and what it holds) read-only.
void MakeReadOnly(CefBaseRefCounted* object);

// A read-only response made from what the network client received.
CefRefPtr<CefResponse> MakeResponse(const HttpResponseInfo& info, cef_errorcode_t error);

// What the network client sends for |request|: byte elements of the post data, concatenated.
HttpRequestInfo ToHttpRequest(CefRefPtr<CefRequest> request);

}  // namespace engine_internal
