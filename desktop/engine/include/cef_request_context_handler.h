#pragma once

// The handler that hears when a request context is ready. The context itself is in
// cef_request_context.h, its settings with the other framework structs.

#include "include/cef_base.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefRequestContext;

class CefRequestContextHandler : public virtual CefBaseRefCounted {
 public:
  // Posted to the UI thread after CefRequestContext::CreateContext has returned.
  virtual void OnRequestContextInitialized(CefRefPtr<CefRequestContext> request_context) {}
};

#pragma GCC diagnostic pop
