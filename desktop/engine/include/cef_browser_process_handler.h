#pragma once

#include "include/cef_base.h"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // On the UI thread once the engine (and the global request context) is ready.
  virtual void OnContextInitialized() {}
};
