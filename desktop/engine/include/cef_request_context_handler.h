#pragma once

// Request contexts as browsers see them.
// TODO(merge): CefRequestContext moves into cef_request_context.h with the network layer's
// cookie manager; this file then keeps CefRequestContextHandler only.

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

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  // The context of browsers created without one; null before CefInitialize.
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsGlobal() = 0;
  // Where the context keeps its data; empty for a context in memory.
  virtual CefString GetCachePath() = 0;
};

#pragma GCC diagnostic pop
