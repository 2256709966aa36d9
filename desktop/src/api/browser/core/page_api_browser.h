#pragma once

// The browser object as the page API core sees it. The Windows build has the engine's browser; the
// host build (sanitizer runs, benchmarks) has no browser windows, so it declares only the operations
// the core uses, and its tests supply their own browsers.
#include "include/cef_base.h"
#include "include/cef_frame.h"

#if defined(_WIN32)
#include "include/cef_browser.h"
#else
class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual int GetIdentifier() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& identifier) = 0;
};
#endif
