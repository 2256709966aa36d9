/*
 * Read-only view of a connection's security, with the overall verdict, certificate flags and
 * content status queried separately.
 */
#pragma once

#include "include/cef_base.h"
#include "include/internal/cef_types_wrappers.h"

class CefSSLStatus : public virtual CefBaseRefCounted {
 public:
  virtual bool IsSecureConnection() = 0;
  // cef_cert_status_t flags.
  virtual cef_cert_status_t GetCertStatus() = 0;
  virtual cef_ssl_content_status_t GetContentStatus() = 0;
};
