#include "panel/panel_scheme.h"

#include "include/base/cef_logging.h"

namespace panel {

void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar) {
  if (!registrar) return;
  registrar->AddCustomScheme("pavix-extension", CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
}

// The panel file handler is not built yet; its pages answer as unknown URLs until it is.
void RegisterHandlerFactory() { LOG(INFO) << "panel: no scheme handler factory registered"; }

}  // namespace panel
