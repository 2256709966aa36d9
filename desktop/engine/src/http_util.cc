/*
 * Works on HTTP text held in memory: it parses and searches header lists, splits http and https
 * URLs, and resolves a redirect target against the URL that sent it. The functions share no state;
 * they walk views of the caller's text and copy what they return into strings. Both URL functions
 * begin with SchemeLength, and a path reference is joined to its base before RemoveDotSegments
 * cleans it. Header names are compared through LowerAscii, so a lookup does not depend on the C
 * locale.
 */
#include "src/http_util.h"

#include <cctype>

namespace engine_internal {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A carriage return is dropped at the end, where a CRLF line leaves one, but not at the front.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Length of a leading "scheme:" (RFC 3986), or 0.
size_t SchemeLength(std::string_view s) {
  // The cast matters: std::isalpha is undefined for a negative char, which a UTF-8 byte can be.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return i;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  // Segments move from the front of |in| to |out|. For "/a/b/../c", |out| grows to "/a/b", "/../c"
  // turns into "/c" and cuts |out| back to "/a", and the result is "/a/c".
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      // Two of the three characters go, so the second slash stays to open the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // The last segment leaves together with its slash. With |out| already empty nothing is cut,
      // so surplus ".." segments stop at the root.
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
      if (in.empty()) break;
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from 1 keeps a leading slash with its segment and takes at least one character,
      // so the loop ends.
      size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// The result points into |headers|, so it dangles once the list is destroyed or reallocated.
const std::string* FindHttpHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (EqualsIgnoreCase(h.name, name)) return &h.value;
  }
  return nullptr;
}

// Copies the values in list order, for headers that may repeat, such as Set-Cookie.
std::vector<std::string> FindAllHttpHeaders(const HttpHeaders& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& h : headers) {
    if (EqualsIgnoreCase(h.name, name)) out.push_back(h.value);
  }
  return out;
}

// New headers are appended to whatever |headers| already holds. |status_text| may be null,
// |headers| may not.
void ParseHttpHeaderBlock(std::string_view block, std::string* status_text, HttpHeaders* headers) {
  bool first = true;
  while (!block.empty()) {
    size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    // Without a final newline the rest of the block is the last line, and the empty view ends the
    // loop.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      // "HTTP/1.1 200 OK": the text after the code.
      size_t sp = line.find(' ');
      // A first line with fewer than two spaces, such as "HTTP/1.1 200", gives an empty status
      // text.
      size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
      if (status_text) {
        *status_text = sp2 == std::string_view::npos ? std::string() : std::string(Trim(line.substr(sp2 + 1)));
      }
      continue;
    }
    if (line.empty()) continue;
    if ((line[0] == ' ' || line[0] == '\t') && !headers->empty()) {
      headers->back().value += " " + std::string(Trim(line));
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    headers->push_back({std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
  }
}

// |out| is written after the last check, so a false return leaves it unchanged.
bool SplitHttpUrl(std::string_view url, HttpUrlParts* out) {
  size_t scheme_len = SchemeLength(url);
  if (scheme_len == 0) return false;
  std::string scheme = ToLowerAscii(url.substr(0, scheme_len));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(scheme_len + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  rest = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
  // User info ends at the last '@': "a@b@h" has the host "h".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  // A bracketed IPv6 address contains colons, so its port is looked for after the bracket.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  if (host.empty()) return false;
  int port_number = scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    if (port.size() > 5) return false;
    port_number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      port_number = port_number * 10 + (c - '0');
    }
    if (port_number == 0 || port_number > 65535) return false;
  }
  // The fragment goes first, because a '?' after '#' does not start a query.
  size_t frag = rest.find('#');
  if (frag != std::string_view::npos) rest = rest.substr(0, frag);
  size_t q = rest.find('?');
  std::string_view path = rest.substr(0, q);
  out->scheme = scheme;
  out->host = ToLowerAscii(host);
  out->port = port_number;
  out->path = path.empty() ? "/" : std::string(path);
  out->query = q == std::string_view::npos ? std::string() : std::string(rest.substr(q + 1));
  return true;
}

std::string ResolveHttpUrl(std::string_view base, std::string_view location) {
  location = Trim(location);
  // A location with its own scheme is returned as it stands, whatever the scheme, and its dot
  // segments are kept.
  if (SchemeLength(location) > 0) return std::string(location);
  size_t base_scheme = SchemeLength(base);
  if (base_scheme == 0 || base.substr(base_scheme + 1, 2) != "//") return {};
  size_t frag = base.find('#');
  if (frag != std::string_view::npos) base = base.substr(0, frag);
  std::string_view after_scheme = base.substr(base_scheme + 3);
  size_t auth_end = after_scheme.find_first_of("/?");
  std::string origin(base.substr(0, base_scheme + 3 + (auth_end == std::string_view::npos ? after_scheme.size() : auth_end)));
  std::string_view base_rest = base.substr(origin.size());
  size_t q = base_rest.find('?');
  std::string_view base_path = base_rest.substr(0, q);

  if (location.substr(0, 2) == "//") return std::string(base.substr(0, base_scheme + 1)) + std::string(location);
  if (location.empty()) return std::string(base);
  if (location[0] == '#') return std::string(base) + std::string(location);
  if (location[0] == '?') return origin + std::string(base_path.empty() ? "/" : base_path) + std::string(location);

  // Query and fragment are set aside so that dots inside them are not treated as path segments.
  size_t suffix_at = location.find_first_of("?#");
  std::string_view ref_path = location.substr(0, suffix_at);
  std::string_view suffix = suffix_at == std::string_view::npos ? std::string_view() : location.substr(suffix_at);
  std::string merged;
  if (!ref_path.empty() && ref_path[0] == '/') {
    merged = std::string(ref_path);
  } else {
    // An empty base path counts as "/", so rfind finds a slash. A base path "/a/b/c" keeps
    // "/a/b/", and "d" then gives "/a/b/d".
    std::string dir(base_path.empty() ? std::string_view("/") : base_path);
    dir.erase(dir.rfind('/') + 1);
    merged = dir + std::string(ref_path);
  }
  return origin + RemoveDotSegments(merged) + std::string(suffix);
}

}  // namespace engine_internal
