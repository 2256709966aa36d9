#pragma once

// The "pavix" scheme of the internal settings pages.
#include "include/cef_request_context.h"
#include "include/cef_scheme.h"

namespace settings {

// Registers "pavix" as a standard, CORS-enabled scheme; in every process.
void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar);
// Registers the scheme handler factory of "pavix://settings" on the global context.
void RegisterHandlerFactory();
// The same factory on one request context; false for a null context or a refused registration.
bool RegisterHandlerFactoryForContext(CefRefPtr<CefRequestContext> context);

}  // namespace settings
