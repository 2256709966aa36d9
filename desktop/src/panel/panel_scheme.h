#pragma once

// The "pavix-extension://workspace/" scheme: the local panel files as responses. The same handlers
// answer the secure panel URLs that the request filter keeps off the network.
#include <string>

#include "include/cef_request_context.h"
#include "include/cef_resource_handler.h"
#include "include/cef_scheme.h"
#include "panel/panel_resources.h"

namespace panel {

// Registers "pavix-extension" as a standard, CORS-enabled scheme; in every process. A null
// registrar does nothing.
void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar);
// Registers the panel file factory for "pavix-extension://workspace" on the global request context.
void RegisterHandlerFactory();
// The same on one (profile) request context; false for a null context or a refused registration.
bool RegisterHandlerFactoryForContext(CefRefPtr<CefRequestContext> context);

// The handler for |url|: its file (404 without a body when the file is missing or unreadable), or
// the not-found page when the URL resolves to no file. Never null.
CefRefPtr<CefResourceHandler> CreatePanelResourceHandlerForUrl(const std::string& url);

// Points the answer service's static-asset references ("<asset origin>/_...") in served HTML at the
// answer service's own origin ("<origin>/..."); returns the number of replacements.
int RewriteBundledAssetUrls(std::string* html);

}  // namespace panel
