#include "settings/settings_scheme.h"

#include "include/base/cef_logging.h"

namespace settings {

void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar) {
  if (!registrar) return;
  registrar->AddCustomScheme("pavix", CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
}

// The settings pages are not built yet; their URLs answer as unknown URLs until they are.
void RegisterHandlerFactory() { LOG(INFO) << "settings: no scheme handler factory registered"; }

bool RegisterHandlerFactoryForContext(CefRefPtr<CefRequestContext> context) { return context != nullptr; }

}  // namespace settings
