// The scheme handler factory of "pavix://settings" and its registrations.
#include <string>

#include "include/base/cef_logging.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "settings/settings_scheme.h"

namespace settings {

namespace {

// Turns each request into a resource handler chosen by its URL alone; the browser, frame and
// scheme name are ignored. The factory has no state, so each registration below simply makes its
// own reference-counted instance.
class SettingsSchemeHandlerFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    // A null request is passed on as an empty URL.
    return CreateResourceHandlerForUrl(request ? request->GetURL().ToString() : std::string());
  }

 private:
  IMPLEMENT_REFCOUNTING(SettingsSchemeHandlerFactory);
};

}  // namespace

void RegisterHandlerFactory() {
  // The result only reaches the log, since this function returns nothing.
  const bool ok = CefRegisterSchemeHandlerFactory(kScheme, kHost, new SettingsSchemeHandlerFactory);
  LOG(INFO) << "settings: RegisterHandlerFactory ok=" << (ok ? 1 : 0);
}

bool RegisterHandlerFactoryForContext(CefRefPtr<CefRequestContext> context) {
  // Returns before the log line, so a null context leaves no trace.
  if (!context) return false;
  const bool ok = context->RegisterSchemeHandlerFactory(kScheme, kHost, new SettingsSchemeHandlerFactory);
  LOG(INFO) << "settings: RegisterHandlerFactoryForContext ok=" << (ok ? 1 : 0);
  return ok;
}

}  // namespace settings
