#pragma once

// Custom schemes.

#include <string>
#include <vector>

#include "include/cef_base.h"
#include "include/cef_request.h"
#include "include/cef_resource_handler.h"
#include "include/internal/cef_types_wrappers.h"

// Handed to CefApp::OnRegisterCustomSchemes; valid only during that call.
class CefSchemeRegistrar : public CefBaseScoped {
 public:
  // |options| is a combination of cef_scheme_options_t. CEF_SCHEME_OPTION_STANDARD makes URLs of
  // the scheme parse as hierarchical (host, path, canonical form); the other options are recorded
  // (engine::testing::RegisteredSchemeOptions) as the engine has no page script that fetches. A
  // scheme not registered here is unknown to the browser. False for a scheme name that is empty,
  // not a valid scheme, a built-in scheme or already registered.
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

// Registers on the global request context: requests of browsers in the global context use it when
// the context has no factory of its own for the scheme and host; browsers of other contexts
// (CefRequestContext::CreateContext) never do, they need their context's own registration. A custom
// scheme must also be registered in OnRegisterCustomSchemes, or its URLs fail with
// ERR_UNKNOWN_URL_SCHEME before any factory is asked. An empty |domain_name| matches every host; a
// factory for the exact host wins over it. A null factory removes the registration.
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
bool CefClearSchemeHandlerFactories();
