#pragma once

// Custom schemes.

#include <string>
#include <vector>

#include "include/cef_base.h"
#include "include/internal/cef_types_wrappers.h"

// Handed to CefApp::OnRegisterCustomSchemes; valid only during that call.
class CefSchemeRegistrar {
 public:
  virtual ~CefSchemeRegistrar() = default;
  // |options| is a combination of cef_scheme_options_t. False for a scheme name that is empty, not
  // a valid scheme, a built-in scheme or already registered.
  virtual bool AddCustomScheme(const CefString& scheme_name, int options) = 0;
};
