/*
 * Lets a caller read a history entry's URLs, title, HTTP status and SSL status; it has getters
 * only, so entries cannot be edited through it.
 */
#pragma once

#include "include/cef_base.h"
#include "include/cef_ssl_status.h"

// A snapshot of one back/forward list entry.
class CefNavigationEntry : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetDisplayURL() = 0;
  virtual CefString GetOriginalURL() = 0;
  virtual CefString GetTitle() = 0;
  virtual int GetHttpStatusCode() = 0;
  virtual CefRefPtr<CefSSLStatus> GetSSLStatus() = 0;
};
