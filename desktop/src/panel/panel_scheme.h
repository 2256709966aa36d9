#pragma once

// The "pavix-extension" scheme of the local panel files.
#include <string>

#include "include/cef_scheme.h"
#include "panel/panel_resources.h"

namespace panel {

// Registers "pavix-extension" as a standard, CORS-enabled scheme; in every process.
void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar);
// Registers the scheme handler factory of "pavix-extension://workspace" on the global context.
void RegisterHandlerFactory();

}  // namespace panel
