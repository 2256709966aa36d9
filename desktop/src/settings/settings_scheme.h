#pragma once

// The "pavix://settings/" scheme: the internal settings pages, built in memory for every request.
#include <string>

#include "include/cef_request_context.h"
#include "include/cef_resource_handler.h"
#include "include/cef_scheme.h"

namespace settings {

inline constexpr char kScheme[] = "pavix";
inline constexpr char kHost[] = "settings";

// Registers "pavix" as a standard, CORS-enabled scheme; in every process. A null registrar does nothing.
void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar);
// Registers the page factory for "pavix://settings" on the global request context.
void RegisterHandlerFactory();
// The same on one (profile) request context; false for a null context or a refused registration.
bool RegisterHandlerFactoryForContext(CefRefPtr<CefRequestContext> context);

// What the factory answers for a request URL: the page the name after "pavix://settings/" selects
// (query and fragment cut, names compared exactly), or the 404 page. Never null.
CefRefPtr<CefResourceHandler> CreateResourceHandlerForUrl(const std::string& url);

}  // namespace settings
