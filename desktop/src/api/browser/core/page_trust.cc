#include "api/browser/core/page_trust.h"

#include "include/cef_parser.h"

namespace pavix {

bool IsTrustedApiPage(const std::string& url, const std::string& workspace_origin,
                      const std::string& answer_service_origin) {
  if (url.empty()) return false;
  CefURLParts parts;
  if (!CefParseURL(url, parts)) return false;
  const std::string scheme = CefString(&parts.scheme).ToString();
  if (scheme == "pavix" || scheme == "pavix-extension") return true;
  const std::string origin = CefString(&parts.origin).ToString();
  if (origin.empty()) return false;
  // The parsed origin ends in '/'; the configured ones do not.
  return origin == workspace_origin + "/" || origin == answer_service_origin + "/";
}

bool IsTrustedApiPage(const std::string& url, const system_settings::SystemSettings& settings) {
  return IsTrustedApiPage(url, settings.WorkspaceOrigin(), settings.AnswerServiceOrigin());
}

bool IsDockMethod(const std::string& method) {
  return method == "pavixDesktop.openDockModule" || method == "pavixDesktop.dismissDockWorkspace" ||
         method == "pavixDesktop.getDockUiState" || method == "pavixDesktop.setDockUiState";
}

}  // namespace pavix
