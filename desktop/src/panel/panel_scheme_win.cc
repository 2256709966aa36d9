// The scheme handler factory of "pavix-extension://workspace" and its registrations.
#include <string>

#include "include/base/cef_logging.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "panel/panel_scheme.h"

namespace panel {

namespace {

// Holds no state, so each registration simply creates its own instance; CEF's reference counting
// then owns it.
class PanelSchemeHandlerFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    // A null request becomes an empty URL, so a handler is still created and null is never
    // dereferenced.
    return CreatePanelResourceHandlerForUrl(request ? request->GetURL().ToString() : std::string());
  }

 private:
  IMPLEMENT_REFCOUNTING(PanelSchemeHandlerFactory);
};

}  // namespace

// The outcome is only logged, as callers get no result. Separate request contexts are not covered
// and need the function below.
void RegisterHandlerFactory() {
  const bool ok = CefRegisterSchemeHandlerFactory(panel_resources::kPanelScheme, panel_resources::kPanelExtensionId,
                                                  new PanelSchemeHandlerFactory);
  LOG(INFO) << "panel: RegisterHandlerFactory ok=" << (ok ? 1 : 0);
}

bool RegisterHandlerFactoryForContext(CefRefPtr<CefRequestContext> context) {
  // Returns before the log line, so a null context leaves no "ok=0" entry; that entry means CEF
  // refused the registration.
  if (!context) return false;
  const bool ok = context->RegisterSchemeHandlerFactory(panel_resources::kPanelScheme,
                                                        panel_resources::kPanelExtensionId, new PanelSchemeHandlerFactory);
  LOG(INFO) << "panel: RegisterHandlerFactoryForContext ok=" << (ok ? 1 : 0);
  return ok;
}

}  // namespace panel
