#pragma once

// The "pavix-extension" scheme of the local panel files.
#include <string>

#include "include/cef_request_context.h"
#include "include/cef_scheme.h"

namespace panel {

// Registers "pavix-extension" as a standard, CORS-enabled scheme; in every process.
void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar);
// Registers the scheme handler factory of "pavix-extension://workspace" on the global context.
void RegisterHandlerFactory();
// The same factory on one request context; false for a null context or a refused registration.
bool RegisterHandlerFactoryForContext(CefRefPtr<CefRequestContext> context);

}  // namespace panel

namespace panel_resources {

// The sidecar page: the answer service's configured origin followed by "/sidecar".
std::string SidecarUrl();

}  // namespace panel_resources
