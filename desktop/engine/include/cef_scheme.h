#pragma once

// Custom schemes.

#include <string>
#include <vector>

#include "include/cef_base.h"
#include "include/cef_request.h"
#include "include/cef_resource_handler.h"
#include "include/internal/cef_types_wrappers.h"

// Handed to CefApp::OnRegisterCustomSchemes; valid only during that call.
class CefSchemeRegistrar {
 public:
  virtual ~CefSchemeRegistrar() = default;
  // |options| is a combination of cef_scheme_options_t. False for a scheme name that is empty, not
  // a valid scheme, a built-in scheme or already registered.
  virtual bool AddCustomScheme(const CefString& scheme_name, int options) = 0;
};

class CefBrowser;
class CefFrame;

// Makes the handler of requests for a scheme (and host), on TID_IO.
class CefSchemeHandlerFactory : public virtual CefBaseRefCounted {
 public:
  // Null lets the request go on as if there were no factory.
  virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                               const CefString& scheme_name, CefRefPtr<CefRequest> request) = 0;
};

// For every context without its own factory for the scheme. An empty |domain_name| matches every
// host; a factory for the exact host wins over it. A null factory removes the registration.
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
bool CefClearSchemeHandlerFactories();
