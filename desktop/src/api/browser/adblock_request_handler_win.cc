/*
 * A single shared handler tests each request's URL and either makes a panel resource handler for
 * it or declines with null.
 */
#include "api/browser/adblock_request_handler.h"

#include "include/cef_request.h"
#include "panel/panel_resources.h"
#include "panel/panel_scheme.h"

namespace pavix {

CefRefPtr<AdblockRequestHandler> AdblockRequestHandler::Instance() {
  // The heap-held reference is never deleted, so the handler keeps one reference through static
  // destruction at exit.
  static CefRefPtr<AdblockRequestHandler>* instance = new CefRefPtr<AdblockRequestHandler>(new AdblockRequestHandler);
  return *instance;
}

CefRefPtr<CefResourceHandler> AdblockRequestHandler::GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                        CefRefPtr<CefRequest> request) {
  // A null request is treated as an empty URL, not dereferenced.
  const std::string url = request ? request->GetURL().ToString() : std::string();
  if (!panel_resources::IsHttpsPanelUrl(url)) return nullptr;
  return panel::CreatePanelResourceHandlerForUrl(url);
}

}  // namespace pavix
