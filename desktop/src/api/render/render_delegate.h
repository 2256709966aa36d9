#pragma once

// The renderer handler of the program: builds the page API into page contexts (chrome.pavix and
// chrome.pavixDesktop for trusted pages, the token-guarded dock for ordinary web pages, the glance
// script for the dock workspace page) and hands the browser's results and events to the one V8
// handler. Renderer main thread only.
#include <cstddef>
#include <memory>
#include <optional>

#include "api/render/pavix_desktop_functions.h"
#include "api/render/pavix_v8_handler.h"
#include "api/render/render_page_rules.h"
#include "include/cef_render_process_handler.h"

namespace pavix {

class PavixRenderDelegate : public CefRenderProcessHandler {
 public:
  // Takes the configured endpoints from the system settings when the first context is made.
  PavixRenderDelegate();
  explicit PavixRenderDelegate(render_rules::RenderPageConfig config);

  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

  CefRefPtr<PavixV8Handler> handler() const { return handler_; }

 private:
  const render_rules::RenderPageConfig& Config();

  std::shared_ptr<DockTokenStore> tokens_;
  CefRefPtr<PavixV8Handler> handler_;
  std::optional<render_rules::RenderPageConfig> config_;
  IMPLEMENT_REFCOUNTING(PavixRenderDelegate);
};

}  // namespace pavix
