#pragma once

// Scheme handler factory registrations by (context, scheme, host); any thread. A null context is
// the global table.

#include <string>

#include "include/cef_scheme.h"

class CefRequestContext;

namespace engine::browser::resources {

bool RegisterFactory(CefRequestContext* context, const std::string& scheme, const std::string& domain,
                     CefRefPtr<CefSchemeHandlerFactory> factory);
// The factory for |host| of |scheme|: the context's own (exact host, then any host); for the
// global context (or null) then the process-wide ones the same way. Other contexts never see the
// process-wide registrations, as the framework registers those on the global context.
CefRefPtr<CefSchemeHandlerFactory> FindFactory(CefRequestContext* context, const std::string& scheme,
                                               const std::string& host);
void ClearFactories(CefRequestContext* context);
void ClearAllFactories();

}  // namespace engine::browser::resources
