#pragma once

// Settings of request contexts and the handler that hears when one is ready. The context itself is
// in cef_request_context.h.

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

#pragma GCC diagnostic pop
