#pragma once

// Request contexts as browsers see them.
// TODO(merge): CefRequestContext moves into cef_request_context.h with the network layer's
// cookie manager; this file then keeps CefRequestContextHandler only.

#include "include/cef_base.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefRequestContext;

struct CefRequestContextSettings {
  size_t size = sizeof(CefRequestContextSettings);
  // Below CefSettings::root_cache_path; empty keeps the context in memory.
  CefString cache_path;
  int persist_session_cookies = 0;
  CefString accept_language_list;
  CefString cookieable_schemes_list;
  int cookieable_schemes_exclude_defaults = 0;
};

class CefRequestContextHandler : public virtual CefBaseRefCounted {
 public:
  // Posted to the UI thread after CefRequestContext::CreateContext has returned.
  virtual void OnRequestContextInitialized(CefRefPtr<CefRequestContext> request_context) {}
};

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  // The context of browsers created without one; null before CefInitialize.
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  // A new context with its own storage, returned at once; |handler|'s
  // OnRequestContextInitialized follows on the UI thread. A cache path outside the root cache
  // path is refused with an error and the context is kept in memory.
  static CefRefPtr<CefRequestContext> CreateContext(const CefRequestContextSettings& settings,
                                                    CefRefPtr<CefRequestContextHandler> handler);
  virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsGlobal() = 0;
  // Where the context keeps its data; empty for a context in memory.
  virtual CefString GetCachePath() = 0;
};

#pragma GCC diagnostic pop
