#include "panel/panel_scheme.h"

#include "api/browser/system_settings.h"
#include "include/base/cef_logging.h"

namespace panel {

void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar) {
  if (!registrar) return;
  registrar->AddCustomScheme("pavix-extension", CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
}

// The panel file handler is not built yet; its pages answer as unknown URLs until it is.
void RegisterHandlerFactory() { LOG(INFO) << "panel: no scheme handler factory registered"; }

bool RegisterHandlerFactoryForContext(CefRefPtr<CefRequestContext> context) { return context != nullptr; }

}  // namespace panel

namespace panel_resources {

std::string SidecarUrl() { return pavix::system_settings::Get().AnswerServiceOrigin() + "/sidecar"; }

}  // namespace panel_resources
