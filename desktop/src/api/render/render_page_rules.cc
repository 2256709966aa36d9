/*
 * Answers the page questions by comparing a URL with the configured endpoints. The dock rule works
 * by exclusion: scheme, the answer service's sidecar path, an empty host and the maker's domain
 * each stop a URL, and what is left is eligible. The workspace test is a plain prefix comparison
 * on the text.
 */
#include "api/render/render_page_rules.h"

#include "api/browser/core/page_trust.h"
#include "include/cef_parser.h"

namespace pavix::render_rules {

namespace {

// The host of a configured origin, without scheme and port.
std::string OriginHost(const std::string& origin) {
  CefURLParts parts;
  // An origin that cannot be parsed gives an empty host, and the sidecar rule then does not apply.
  if (!CefParseURL(origin, parts)) return std::string();
  return CefString(&parts.host).ToString();
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The length test keeps the subtraction from wrapping around when the suffix is longer than the
  // text.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool IsTrustedPageUrl(const std::string& url, const RenderPageConfig& config) {
  return IsTrustedApiPage(url, config.workspace_origin, config.answer_service_origin);
}

bool IsDockEligibleUrl(const std::string& url, const RenderPageConfig& config) {
  CefURLParts parts;
  if (!CefParseURL(url, parts)) return false;
  const std::string scheme = CefString(&parts.scheme).ToString();
  if (scheme != "http" && scheme != "https") return false;
  const std::string host = CefString(&parts.host).ToString();
  const std::string answer_host = OriginHost(config.answer_service_origin);
  std::string answer_host_bare = answer_host;
  if (answer_host_bare.rfind("www.", 0) == 0) answer_host_bare = answer_host_bare.substr(4);
  if (!answer_host.empty() && (host == answer_host || host == answer_host_bare)) {
    const std::string path = CefString(&parts.path).ToString();
    // Stops "/sidecar" and "/sidecar/thread", but not "/sidecars".
    if (path == "/sidecar" || path.rfind("/sidecar/", 0) == 0) return false;
  }
  if (host.empty()) return false;
  const std::string& domain = config.maker_domain;
  // The added dot lets "a.pavix.example" match the domain "pavix.example" while "notpavix.example"
  // does not.
  if (!domain.empty() && (host == domain || EndsWith(host, "." + domain))) return false;
  return true;
}

std::string DockWorkspaceUrl(const RenderPageConfig& config) { return config.workspace_origin + "/workspace/"; }

bool IsDockWorkspaceUrl(const std::string& url, const RenderPageConfig& config) {
  const std::string prefix = DockWorkspaceUrl(config);
  return url.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace pavix::render_rules
