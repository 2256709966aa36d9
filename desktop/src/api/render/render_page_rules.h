#pragma once

// Which page contexts get which part of the page API: the trust test on a URL, dock eligibility
// and the dock workspace page. Pure functions of the URL and the configured endpoints.
#include <string>

namespace pavix::render_rules {

struct RenderPageConfig {
  std::string workspace_origin;       // "https://" and host[:port], no trailing slash
  std::string answer_service_origin;  // likewise
  std::string maker_domain;           // a host name without a port
};

// The scheme is "pavix" or "pavix-extension", or the origin is the workspace origin or the answer
// service's origin. False for an empty or unparsable URL.
bool IsTrustedPageUrl(const std::string& url, const RenderPageConfig& config);
// An http(s) URL outside the maker's domain (and every host below it) and outside the answer
// service's sidecar path. Whether the frame is the main frame is the caller's test.
bool IsDockEligibleUrl(const std::string& url, const RenderPageConfig& config);
// The dock workspace page prefix: the workspace origin followed by "/workspace/".
std::string DockWorkspaceUrl(const RenderPageConfig& config);
bool IsDockWorkspaceUrl(const std::string& url, const RenderPageConfig& config);

}  // namespace pavix::render_rules
