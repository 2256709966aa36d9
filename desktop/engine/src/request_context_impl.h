#pragma once

// The engine side of request contexts; the browser layer extends CefRequestContextImpl.

#include <memory>
#include <string>

#include "include/cef_request_context.h"
#include "src/cookie_store.h"
#include "src/implements.h"

namespace engine_internal {

class CefRequestContextImpl : public ::engine::Implements<CefRequestContext> {
 public:
  CefRequestContextImpl(const CefRequestContextSettings& settings, bool global);

  bool IsSame(CefRefPtr<CefRequestContext> other) override;
  bool IsGlobal() override { return global_; }
  CefString GetCachePath() override { return CefString(&settings_.cache_path); }
  CefRefPtr<CefCookieManager> GetCookieManager(CefRefPtr<CefCompletionCallback> callback) override;
  bool RegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                    CefRefPtr<CefSchemeHandlerFactory> factory) override;
  bool ClearSchemeHandlerFactories() override;
  ~CefRequestContextImpl() override;

  const CefRequestContextSettings& settings() const { return settings_; }
  const std::shared_ptr<CookieStore>& cookie_store() const { return cookies_; }

 private:
  const CefRequestContextSettings settings_;
  const bool global_;
  std::shared_ptr<CookieStore> cookies_;
  CefRefPtr<CefCookieManager> manager_;
  IMPLEMENT_REFCOUNTING(CefRequestContextImpl);
};

// The request context a request or browser uses: |context| itself, or the global one for null
// (null itself before the engine started).
CefRefPtr<CefRequestContextImpl> ResolveRequestContext(CefRefPtr<CefRequestContext> context);

// CefInitialize: contexts can be made from now on; the global one has |global| settings, and other
// contexts' cache paths must lie below |root_cache_path| (when not empty).
void StartRequestContexts(const CefRequestContextSettings& global, const std::string& root_cache_path);
// CefShutdown: the global context goes, and no context is made until the next start.
void StopRequestContexts();
// Writes every persistent cookie store that is still alive to its folder, as the framework does when
// it shuts down: cookies a page set since the last flush are not lost when the program exits.
// FlushStore writes still under way are waited for first (bounded).
void FlushCookieStoresForShutdown();
// FlushStore writes still under way.
int CookieFlushesRunning();

}  // namespace engine_internal
