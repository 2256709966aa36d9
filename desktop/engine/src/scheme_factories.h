#pragma once

// Scheme handler factory registrations by (context, scheme, host); any thread. A null context is
// the global table.

#include <string>

#include "include/cef_scheme.h"

class CefRequestContext;

namespace engine::browser::resources {

bool RegisterFactory(CefRequestContext* context, const std::string& scheme, const std::string& domain,
                     CefRefPtr<CefSchemeHandlerFactory> factory);
// The factory for |host| of |scheme|: the context's own (exact host, then any host), then the
// global ones the same way.
CefRefPtr<CefSchemeHandlerFactory> FindFactory(CefRequestContext* context, const std::string& scheme,
                                               const std::string& host);
void ClearFactories(CefRequestContext* context);
void ClearAllFactories();

}  // namespace engine::browser::resources
