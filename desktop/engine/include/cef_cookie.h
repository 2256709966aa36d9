#pragma once

// The cookie store of a request context.

#include "include/cef_base.h"
#include "include/cef_callback.h"

class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // The global request context's manager. |callback|, when given, runs later on the UI thread
  // once the store is ready.
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

  // Writes the store to disk (under the context's cache path; nothing for an in-memory context).
  // True when the flush was started; |callback|, when given, then runs later on the UI thread.
  virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};
