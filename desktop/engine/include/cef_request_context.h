#pragma once

// Request contexts: the network state (cookies, cache path) that browsers and URL requests share.
// The global context exists from CefInitialize to CefShutdown; others are made with CreateContext.

#include "include/cef_base.h"
#include "include/cef_callback.h"
#include "include/cef_cookie.h"
#include "include/cef_values.h"

// Users of these include their own headers (cef_request_context_handler.h, cef_scheme.h).
class CefRequestContextHandler;
class CefSchemeHandlerFactory;

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  // The context of browsers and requests created without one; null before CefInitialize.
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  // A new context with its own storage, returned at once; |handler|'s
  // OnRequestContextInitialized follows on the UI thread. A cache path outside the root cache
  // path is refused with an error and the context is kept in memory. Contexts on the same cache
  // path share one cookie store. Null before CefInitialize.
  static CefRefPtr<CefRequestContext> CreateContext(const CefRequestContextSettings& settings,
                                                    CefRefPtr<CefRequestContextHandler> handler);

  virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsGlobal() = 0;
  // Where the context keeps its data; empty for a context in memory.
  virtual CefString GetCachePath() = 0;
  // |callback|, when given, runs later on the UI thread once the store is ready.
  virtual CefRefPtr<CefCookieManager> GetCookieManager(CefRefPtr<CefCompletionCallback> callback) = 0;
  // A factory for this context's requests, asked first; only the global context then falls back to
  // the process-wide registrations (CefRegisterSchemeHandlerFactory). An empty |domain_name|
  // matches every host; a null factory removes the registration.
  virtual bool RegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                            CefRefPtr<CefSchemeHandlerFactory> factory) = 0;
  virtual bool ClearSchemeHandlerFactories() = 0;
};
