#pragma once

// Small portable pieces of HTTP: header lists, URL splitting and redirect targets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine_internal {

struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);

// Case-insensitive; the first match, or null.
const std::string* FindHttpHeader(const HttpHeaders& headers, std::string_view name);
std::vector<std::string> FindAllHttpHeaders(const HttpHeaders& headers, std::string_view name);

// Parses a header block as WinHTTP returns it ("HTTP/1.1 200 OK\r\nName: value\r\n..."): the
// status text of the first line and every header line after it. Folded lines join the previous.
void ParseHttpHeaderBlock(std::string_view block, std::string* status_text, HttpHeaders* headers);

struct HttpUrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets for IPv6
  int port = 0;        // the scheme's default when not given
  std::string path;    // "/" when empty; without query and fragment
  std::string query;   // without '?'
};

// Only http and https URLs with a host; false for anything else.
bool SplitHttpUrl(std::string_view url, HttpUrlParts* out);

// The absolute URL a Location header points at, relative to |base| (RFC 3986 resolution). The
// fragment of |base| is not kept. Empty when |location| cannot be resolved.
std::string ResolveHttpUrl(std::string_view base, std::string_view location);

}  // namespace engine_internal
