#include "api/browser/core/workspace_urls.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// The 16 bytes of a canonical bracketed IPv6 host ("[64:ff9b::7f00:1]"), false when it is none.
bool ParseIpv6(const std::string& host, uint8_t out[16]) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  const std::string inner = host.substr(1, host.size() - 2);
  const size_t gap = inner.find("::");
  if (gap != std::string::npos && inner.find("::", gap + 1) != std::string::npos) return false;
  const auto groups = [](const std::string& text, std::vector<uint16_t>* parsed) {
    if (text.empty()) return true;
    for (const std::string& group : Split(text, ':')) {
      if (group.empty() || group.size() > 4) return false;
      uint16_t value = 0;
      for (char c : group) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = static_cast<uint16_t>(value * 16 + digit);
      }
      parsed->push_back(value);
    }
    return true;
  };
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  if (gap == std::string::npos) {
    if (!groups(inner, &head) || head.size() != 8) return false;
  } else {
    if (!groups(inner.substr(0, gap), &head) || !groups(inner.substr(gap + 2), &tail)) return false;
    if (head.size() + tail.size() > 7) return false;
  }
  std::vector<uint16_t> all = head;
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  for (size_t i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<uint8_t>(all[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(all[i] & 0xFF);
  }
  return true;
}

// IPv6 ranges that reach this machine, a private network, or an IPv4 address through a translator.
bool IsSpecialIpv6(const uint8_t a[16]) {
  static constexpr uint8_t kNat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (a[0] == 0 && a[1] == 0) return true;                                    // ::/16: loopback, mapped, compatible
  if ((a[0] & 0xFE) == 0xFC) return true;                                     // fc00::/7 unique local
  if (a[0] == 0xFE && (a[1] & 0xC0) >= 0x80) return true;                     // fe80::/10 link-local, fec0::/10 site-local
  if (a[0] == 0x20 && a[1] == 0x02) return true;                              // 2002::/16 6to4
  return std::equal(std::begin(kNat64), std::end(kNat64), a);                // 64:ff9b::/96 NAT64
}

bool IsPublicHost(const std::string& host) {
  if (host.front() == '[') {
    uint8_t address[16];
    return ParseIpv6(host, address) && !IsSpecialIpv6(address);
  }
  // "localhost." and "a.localhost." are the same names as without the dot.
  std::string name = host;
  if (name.back() == '.') name.pop_back();
  if (name.empty() || name == "localhost" ||
      (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0)) {
    return false;
  }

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

bool IsPublicIpAddress(const std::string& address) {
  if (address.empty()) return false;
  if (address.front() == '[') return IsPublicHost(address);
  const std::vector<std::string> labels = Split(address, '.');
  if (labels.size() != 4) return false;
  for (const std::string& label : labels) {
    if (!AllDigits(label)) return false;
  }
  return IsPublicHost(address);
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

bool IsHostNamingFileUrl(const std::string& url) {
  CefURLParts parts;
  if (!CefParseURL(url, parts)) {
    // A file: text the parser cannot read is refused too. URL parsing drops tabs and line breaks
    // anywhere and blanks around the text, so the scheme is read the same way.
    std::string scheme;
    for (char c : url) {
      if (c == '\t' || c == '\n' || c == '\r' || (scheme.empty() && static_cast<unsigned char>(c) <= ' ')) continue;
      scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (scheme.size() == 5) break;
    }
    return scheme == "file:";
  }
  if (CefString(&parts.scheme).ToString() != "file") return false;
  if (!CefString(&parts.host).empty()) return true;
  // "file:////host/share" keeps the host in a path that starts with two separators.
  const std::string path = CefString(&parts.path).ToString();
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

bool IsAllowedOAuthAuthorizationUrl(const std::string& url) {
  HttpsParts parts;
  if (!ParsePlainHttps(url, &parts)) return false;
  const system_settings::SystemSettings settings = system_settings::Get();
  return (parts.host == settings.google_oauth_host && parts.path == "/o/oauth2/v2/auth") ||
         (parts.host == settings.microsoft_oauth_host && parts.path == "/common/oauth2/v2.0/authorize");
}

}  // namespace pavix
