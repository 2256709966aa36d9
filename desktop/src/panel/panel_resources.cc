/*
 * Maps panel URLs to files below one root folder, and builds the URLs at which the panels open.
 * ResolveUrlToFile accepts a URL by its prefix, turns the rest into a relative route, joins that
 * to the root and makes the result absolute before checking that it still lies inside. The check
 * has to come last, because only then have ".." segments been resolved. The root override is the
 * one piece of changeable state here, and a mutex guards it.
 */
#include "panel/panel_resources.h"

#include <cctype>
#include <map>
#include <mutex>

#include "app/workspace_shell_policy.h"
#include "include/cef_parser.h"
#include "panel/panel_platform.h"

namespace panel_resources {

namespace {

using platform_detail::CanonicalPath;

std::mutex g_root_mutex;
std::string g_root_for_test;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string Root() {
  {
    // The override is copied while the lock is held; the default folder is looked up after the
    // lock is released.
    std::lock_guard<std::mutex> lock(g_root_mutex);
    if (!g_root_for_test.empty()) return g_root_for_test;
  }
  return platform_detail::DefaultPanelResourceRoot();
}

// The containment form of a path: one kind of separator, no trailing separator. Letter case is kept:
// on a case-sensitive file system (Wine on Linux) a differently cased folder next to the root is
// another folder, and a route that climbs out of the root and back in needs no case changes.
std::string ComparablePath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// A dot in the last segment marks a file request, which gets no fallback. "workspace/chat/42"
// gives "workspace/index.html", while "workspace/app.js" gives an empty string.
std::string SpaEntrypointForRoute(const std::string& route) {
  const size_t slash = route.find_last_of('/');
  const std::string last = slash == std::string::npos ? route : route.substr(slash + 1);
  if (last.find('.') != std::string::npos) return std::string();
  for (const char* prefix : {"workspace/", "home/", "sidecar/"}) {
    if (StartsWith(route, prefix)) return std::string(prefix) + "index.html";
  }
  return std::string();
}

std::string PanelUrl(const char* mode) {
  return PanelHttpsOrigin() + "/" + WorkspaceShellRelativePath(CurrentWorkspaceShellMode()) + mode;
}

}  // namespace

std::string PanelHttpsOrigin() { return platform_detail::ConfiguredOrigins().workspace; }
std::string TarnoSidecarHttpsOrigin() { return platform_detail::ConfiguredOrigins().answer_service; }
std::string StaticAssetHttpsOrigin() { return platform_detail::ConfiguredOrigins().answer_assets; }

bool IsHttpsPanelUrl(const std::string& url) {
  const platform_detail::Origins origins = platform_detail::ConfiguredOrigins();
  // The "/" added in the test below keeps a longer name from matching: "/workspace/x" passes,
  // "/workspace2" does not.
  for (const std::string& base : {origins.workspace + "/workspace", origins.answer_service + "/sidecar"}) {
    if (url == base || StartsWith(url, base + "/")) return true;
  }
  return false;
}

std::string SidecarUrl() { return TarnoSidecarHttpsOrigin() + "/sidecar/"; }
std::string VoiceAssistantUrl() { return PanelUrl("?mode=voice"); }
std::string InlineAssistantUrl() { return PanelUrl("?mode=inline"); }

std::string ResolveUrlToFile(const std::string& url) {
  // 1. Route.
  const std::string scheme_prefix = std::string(kPanelScheme) + "://" + kPanelExtensionId + "/";
  // The query is cut off before the escapes are decoded, so an escaped "%3F" becomes part of the
  // file name and does not start a query.
  std::string route;
  if (StartsWith(url, scheme_prefix)) {
    route = url.substr(scheme_prefix.size());
  } else if (IsHttpsPanelUrl(url)) {
    const platform_detail::Origins origins = platform_detail::ConfiguredOrigins();
    if (StartsWith(url, origins.workspace + kPanelHttpsPathPrefix)) {
      // The "+ 1" drops the slash after the origin, so a path of "/workspace/a.js" gives the route
      // "workspace/a.js", the same form as under the panel scheme.
      route = url.substr(origins.workspace.size() + 1);
    } else if (StartsWith(url, origins.answer_service + kPanelHttpsPathPrefix)) {
      route = url.substr(origins.answer_service.size() + 1);
    } else {
      return std::string();
    }
  } else {
    return std::string();
  }
  // 2. Query and fragment play no part.
  route = route.substr(0, route.find_first_of("?#"));
  // 3. Escapes decoded, spaces included; escaped slashes and backslashes stay escaped.
  route = CefURIDecode(route, false,
                       static_cast<cef_uri_unescape_rule_t>(UU_SPACES | UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS))
              .ToString();
  if (route.find('\0') != std::string::npos) return std::string();
  // 4. Directory defaults.
  if (!route.empty()) {
    if (route[0] == '/') route.erase(0, 1);
    if (route == "workspace" || route == "sidecar") {
      route += "/index.html";
    } else if (!route.empty() && route.back() == '/') {
      route += "index.html";
    }
  }
  // 5. Root.
  std::string root = Root();
  if (root.empty()) return std::string();
  if (root.back() != '/') root += '/';
  // 6, 7. Candidate, with the single-page entry when the path has no absolute form.
  std::string candidate = CanonicalPath(root + route);
  // The root goes through the same function as the candidate, so both have the same form when they
  // are compared.
  const std::string canonical_root = CanonicalPath(root);
  // A file that is merely missing does not lead here, since nothing is looked up on disk.
  if (candidate.empty()) {
    const std::string entry = SpaEntrypointForRoute(route);
    if (!entry.empty()) candidate = CanonicalPath(root + entry);
  }
  if (candidate.empty()) return std::string();
  // 8, 9. Containment: strictly inside the root.
  if (canonical_root.empty()) return std::string();
  // The added "/" makes the match end at a folder boundary. With the root "/opt/panel",
  // "/opt/panel-old/a.js" fails, and so does the root itself, because its trailing slash has been
  // removed.
  if (!StartsWith(ComparablePath(candidate), ComparablePath(canonical_root) + "/")) return std::string();
  return candidate;
}

std::string MimeTypeFor(const std::string& path) {
  static const std::map<std::string, std::string> kMime = {
      {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},           {"json", "application/json"},
      {"map", "application/json"},  {"svg", "image/svg+xml"},      {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/x-icon"},       {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},           {"otf", "font/otf"},
      {"txt", "text/plain"},        {"xml", "application/xml"},    {"wasm", "application/wasm"},
  };
  const size_t dot = path.find_last_of('.');
  // A name without a dot, or with nothing behind its last one, has no extension to look up.
  if (dot == std::string::npos || dot + 1 == path.size()) return "application/octet-stream";
  // The last dot may belong to a folder: "v1.2/readme" gives "2/readme", which is not in the table
  // and so gets the default type.
  std::string extension = path.substr(dot + 1);
  // The cast matters because tolower is undefined for negative values, which bytes of non-ASCII
  // names can be where char is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = kMime.find(extension);
  return it == kMime.end() ? "application/octet-stream" : it->second;
}

void SetPanelResourceRootForTest(const std::string& root) {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  g_root_for_test = root;
}

}  // namespace panel_resources
