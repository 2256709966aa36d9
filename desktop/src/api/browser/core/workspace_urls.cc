#include "api/browser/core/workspace_urls.h"

#include <cstdint>
#include <vector>

#include "api/browser/storage/system_settings.h"
#include "include/cef_parser.h"

namespace pavix {

namespace {

struct HttpsParts {
  std::string host;
  std::string path;
};

// The host and path of an https URL on the default port without user info.
bool ParsePlainHttps(const std::string& url, HttpsParts* out) {
  CefURLParts parts;
  if (url.empty() || !CefParseURL(url, parts)) return false;
  if (CefString(&parts.scheme).ToString() != "https") return false;
  if (!CefString(&parts.username).empty() || !CefString(&parts.password).empty()) return false;
  const std::string port = CefString(&parts.port).ToString();
  if (!port.empty() && port != "443") return false;
  out->host = CefString(&parts.host).ToString();
  out->path = CefString(&parts.path).ToString();
  return !out->host.empty();
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == separator) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// Addresses that name this machine or a network that is not the public internet.
bool IsSpecialIpv4(uint32_t a) {
  const auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
         in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0A80000, 16) ||
         in(0xC6120000, 15) || in(0xE0000000, 3);
}

bool IsPublicHost(const std::string& host) {
  if (host == "localhost" || (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0)) {
    return false;
  }
  if (host.front() == '[') {
    // IPv6: loopback, unspecified, IPv4-compatible and -mapped forms all begin with "::"; then
    // unique-local fc00::/7 and link-local fe80::/10.
    const std::string inner = host.substr(1);
    if (inner.compare(0, 2, "::") == 0) return false;
    if (inner.size() >= 2 && (inner.compare(0, 2, "fc") == 0 || inner.compare(0, 2, "fd") == 0)) return false;
    if (inner.size() >= 3 && inner.compare(0, 2, "fe") == 0 && inner[2] >= '8' && inner[2] <= 'b') return false;
    return true;
  }
  std::string name = host;
  if (name.back() == '.') name.pop_back();
  const std::vector<std::string> labels = Split(name, '.');
  const std::string& last = labels.back();
  const bool numeric = AllDigits(last) || (last.size() > 1 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'));
  if (!numeric) return true;
  // A numeric host is an address; only the plain dotted form is read, anything else is refused.
  if (labels.size() != 4) return false;
  uint32_t address = 0;
  for (const std::string& label : labels) {
    if (!AllDigits(label) || label.size() > 3 || (label.size() > 1 && label[0] == '0')) return false;
    const int value = std::stoi(label);
    if (value > 255) return false;
    address = (address << 8) | static_cast<uint32_t>(value);
  }
  return !IsSpecialIpv4(address);
}

}  // namespace

bool IsPlainHttpsArticleUrl(const std::string& url) {
  HttpsParts parts;
  return ParsePlainHttps(url, &parts) && IsPublicHost(parts.host);
}

std::string ResolveRedirectLocation(const std::string& base, const std::string& location) {
  if (location.empty()) return std::string();
  CefURLParts parts;
  if (location.find("://") != std::string::npos && CefParseURL(location, parts)) {
    return CefString(&parts.spec).ToString();
  }
  CefURLParts base_parts;
  if (!CefParseURL(base, base_parts)) return std::string();
  const std::string scheme = CefString(&base_parts.scheme).ToString();
  std::string origin = CefString(&base_parts.origin).ToString();
  if (origin.empty()) return std::string();
  origin.pop_back();  // the trailing '/'
  std::string joined;
  if (location.compare(0, 2, "//") == 0) {
    joined = scheme + ":" + location;
  } else if (location[0] == '/') {
    joined = origin + location;
  } else if (location[0] == '?') {
    joined = origin + CefString(&base_parts.path).ToString() + location;
  } else if (location[0] == '#') {
    const std::string query = CefString(&base_parts.query).ToString();
    joined = origin + CefString(&base_parts.path).ToString() + (query.empty() ? "" : "?" + query) + location;
  } else {
    const std::string path = CefString(&base_parts.path).ToString();
    joined = origin + path.substr(0, path.rfind('/') + 1) + location;
  }
  if (!CefParseURL(joined, parts)) return std::string();
  return CefString(&parts.spec).ToString();
}

bool IsAllowedOAuthAuthorizationUrl(const std::string& url) {
  HttpsParts parts;
  if (!ParsePlainHttps(url, &parts)) return false;
  const system_settings::SystemSettings settings = system_settings::Get();
  return (parts.host == settings.google_oauth_host && parts.path == "/o/oauth2/v2/auth") ||
         (parts.host == settings.microsoft_oauth_host && parts.path == "/common/oauth2/v2.0/authorize");
}

}  // namespace pavix
