/*
 * Turns URL text into canonical parts and decodes percent escapes. CefParseURL drives the parsing:
 * Parse trims the text, splits off scheme, fragment and query, then hands host and path to the
 * Canonical helpers, and the finished parts are joined again into a spec and an origin. A scheme
 * counted as standard gets host, port and path handling, while any other keeps its remainder as
 * one opaque path. That choice reads the custom scheme registry, the mutable state shared between
 * calls and guarded by one mutex, so a custom standard scheme has to be registered before its URLs
 * are parsed. Decoding is a separate path through Unescape, which the caller's rule flags steer
 * and which does not touch the registry.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "include/cef_parser.h"
#include "include/internal/cef_types_wrappers.h"
#include "src/idna.h"
#include "src/url_internal.h"
#include "src/utf.h"

namespace engine::url {
namespace {

// Allocated once and never freed, so the lock stays usable by code that still runs while static
// objects are being destroyed at exit. The mutex is not recursive: a function holding it must not
// call another one here that locks it.
std::mutex& SchemesMutex() {
  static auto* m = new std::mutex();
  return *m;
}
// Registered custom schemes and their cef_scheme_options_t.
std::map<std::string, int>& CustomSchemes() {
  // Leaked on purpose like the mutex. The reference is handed out without locking, so callers take
  // SchemesMutex before touching the map.
  static auto* schemes = new std::map<std::string, int>;
  return *schemes;
}
std::string LowerText(const std::string& text) {
  std::string lower;
  // Changes ASCII letters only and ignores the locale, so bytes of multi-byte characters pass
  // through intact.
  for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return lower;
}

// Expects a lower-case scheme. The -1 matches no port from 0 to 65535, so for schemes without a
// default, such as custom ones, an explicit port is always kept.
int DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked IsHex first; any other byte falls through to the last line and
// gives a meaningless number.
int HexVal(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

enum class Set { kFragment, kQuery, kSpecialQuery, kPath, kUserinfo, kOpaquePath };

// '%' is in none of the sets, so escapes already present are left as they are and escaping a
// canonical text again changes nothing: "a b%20c" becomes "a%20b%20c" and then stays so. Taking
// unsigned char matters, because a signed char would make bytes from 0x80 up look smaller than
// 0x20.
bool NeedsEscape(unsigned char c, Set set) {
  if (c < 0x20 || c >= 0x7F) return true;
  switch (set) {
    case Set::kOpaquePath:
      return false;
    case Set::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::kSpecialQuery:
      // Differs from kQuery only by the single quote, which is escaped in the queries of standard
      // schemes.
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Set::kPath:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}';
    case Set::kUserinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
  }
  return false;
}

// Appends to the output without clearing it. Each escaped byte becomes three characters, high half
// first: 0xE9 gives "%E9", so a two-byte UTF-8 character turns into two escapes.
void AppendEscaped(std::string_view in, Set set, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : in) {
    if (NeedsEscape(c, set)) {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

std::string PercentDecodeBytes(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // Both hex digits must be present, otherwise the '%' is copied literally: "%4" and "%zz" come
    // out unchanged. The output is not scanned again, so "%2541" gives "%41" and not "A".
    if (in[i] == '%' && i + 2 < in.size() && IsHex(in[i + 1]) && IsHex(in[i + 2])) {
      out.push_back(static_cast<char>(HexVal(in[i + 1]) * 16 + HexVal(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// One IPv4 part: decimal, 0x hex or 0-prefixed octal. False when not a number.
bool ParseIpv4Number(std::string_view part, uint64_t* out) {
  if (part.empty()) return false;
  int base = 10;
  // The size test keeps a lone "0" decimal. "0x" with nothing after it loses its prefix, runs no
  // digits and yields 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  uint64_t v = 0;
  for (unsigned char c : part) {
    int d;
    if (base == 16 && IsHex(c)) {
      d = HexVal(c);
    } else if (IsDigit(c) && c - '0' < base) {
      d = c - '0';
    } else {
      return false;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Clamping after each digit keeps the product far below the 64-bit limit however long the part
    // is. The clamped value is still too large for each limit ParseIpv4 tests.
    if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // saturate: too big either way
  }
  *out = v;
  return true;
}

// Always returns at least one part, even for empty input, which lets EndsInNumber call back()
// without a check. The views point into the host, which must outlive them.
std::vector<std::string_view> SplitDots(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  // Drops a single trailing dot, so "1.2.3.4." still has four parts, while "1.." keeps one empty
  // part at its end.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// Decides whether a host must be an IPv4 address. Only the last part counts, so "foo.1" is sent to
// ParseIpv4 and refused there instead of passing as a name, and "1.example" remains a name. A last
// part like "09" also counts, although its octal reading fails later.
bool EndsInNumber(std::string_view host) {
  std::vector<std::string_view> parts = SplitDots(host);
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return IsDigit(c); }))
    return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return std::all_of(last.begin() + 2, last.end(), [](char c) { return IsHex(c); });
  }
  return false;
}

bool ParseIpv4(std::string_view host, std::string* out) {
  std::vector<std::string_view> parts = SplitDots(host);
  if (parts.size() > 4) return false;
  std::vector<uint64_t> nums;
  for (auto p : parts) {
    uint64_t v;
    if (!ParseIpv4Number(p, &v)) return false;
    nums.push_back(v);
  }
  for (size_t i = 0; i + 1 < nums.size(); ++i) {
    if (nums[i] > 255) return false;
  }
  uint64_t limit = 1ull << (8 * (5 - nums.size()));
  if (nums.back() >= limit) return false;
  uint64_t addr = nums.back();
  for (size_t i = 0; i + 1 < nums.size(); ++i) addr += nums[i] << (8 * (3 - i));
  *out = std::to_string((addr >> 24) & 255) + "." + std::to_string((addr >> 16) & 255) + "." +
         std::to_string((addr >> 8) & 255) + "." + std::to_string(addr & 255);
  return true;
}

// |in| is the text between the brackets.
bool ParseIpv6(std::string_view in, std::string* out) {
  // Starts all zero, and the code relies on that: pieces skipped by "::" are never written, and
  // the IPv4 tail accumulates into its pieces.
  std::array<uint16_t, 8> pieces{};
  int index = 0;
  // Index of the first piece after "::", or -1 while none was seen. It also enforces that "::"
  // occurs at most once.
  int compress = -1;
  size_t p = 0;
  if (p < in.size() && in[p] == ':') {
    // A leading colon is valid only as part of "::".
    if (p + 1 >= in.size() || in[p + 1] != ':') return false;
    p += 2;
    index = 1;
    compress = 1;
  }
  while (p < in.size()) {
    if (index == 8) return false;
    // The colon that ended the previous piece is already consumed, so a colon here is the second
    // of a "::". Stepping index leaves one zero piece, which means "::" always stands for at least
    // one.
    if (in[p] == ':') {
      if (compress != -1) return false;
      ++p;
      ++index;
      compress = index;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && p < in.size() && IsHex(in[p])) {
      value = value * 16 + static_cast<uint32_t>(HexVal(in[p]));
      ++p;
      ++length;
    }
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return false;
      // The digits were read as hex before the dot showed that they begin a dotted IPv4 tail, so
      // go back and read them again as decimal.
      p -= length;
      // The IPv4 tail fills two pieces, so at least two must be free.
      if (index > 6) return false;
      int numbers_seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (p >= in.size() || !IsDigit(in[p])) return false;
        while (p < in.size() && IsDigit(in[p])) {
          int number = in[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        // Two decimal numbers share one 16-bit piece: for "1.2" the piece is first 1, then 1 * 256
        // + 2 = 0x0102. That is why index moves on only after the second and fourth number.
        pieces[index] = static_cast<uint16_t>(pieces[index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++index;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (p < in.size() && in[p] == ':') {
      ++p;
      // A single colon at the end promises another piece, so "1:2:" fails; a closing "::" is
      // handled at the top of the loop.
      if (p >= in.size()) return false;
    } else if (p < in.size()) {
      return false;
    }
    if (length == 0) return false;
    pieces[index++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first, leaving the zeros in the gap.
    // For "::1", index is 2 and compress is 1, so one swap exchanges pieces 1 and 7 and the
    // address ends in 1.
    int swaps = index - compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[index], pieces[compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    return false;
  }
  // Serialise: lower-case hex, the first longest run of two or more zero pieces as "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Starting best_len at 1 leaves a lone zero piece written out, and the strict comparison lets
    // the earlier of two equal runs win.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string s = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // After an earlier piece its own trailing colon is already written, so one more completes
      // the "::"; only a run at the very start needs both.
      s += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = pieces[i];
    char buf[5];
    int n = 0;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 15;
      // Skips leading zeros but always writes the last digit, so 0x00a0 gives "a0" and 0 gives
      // "0".
      if (d || started || shift == 0) {
        buf[n++] = kHex[d];
        started = true;
      }
    }
    s.append(buf, static_cast<size_t>(n));
    if (i != 7) s += ':';
  }
  s += ']';
  *out = s;
  return true;
}

// Canonical host of a standard URL; false when it is not a valid host.
bool CanonicalHost(std::string_view raw, bool is_file, std::string* out) {
  if (!raw.empty() && raw.front() == '[') {
    if (raw.size() < 2 || raw.back() != ']') return false;
    return ParseIpv6(raw.substr(1, raw.size() - 2), out);
  }
  // Decoding comes before all the checks below, so an escaped delimiter is judged like a literal
  // one: "a%2Fb" is refused, while "ex%41mple.com" becomes "example.com".
  std::string host = PercentDecodeBytes(raw);
  if (host.empty()) {
    out->clear();
    // Only file URLs may have an empty host.
    return is_file;
  }
  if (NeedsIdna(host)) {
    std::string ascii;
    if (!HostToAscii(host, &ascii) || ascii.empty()) return false;
    host = std::move(ascii);
  }
  // Runs on the IDNA result too, so both routes meet the same rules. A '%' still present after
  // decoding makes the host invalid.
  for (char& ch : host) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return false;
    if (c <= 0x20 || c == 0x7F || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' ||
        c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
        c == '|') {
      return false;
    }
    ch = Lower(ch);
  }
  // Must follow the decoding and IDNA steps, so that numbers written with escapes are also
  // recognised as an address.
  if (EndsInNumber(host)) return ParseIpv4(host, out);
  if (is_file && host == "localhost") host.clear();
  *out = host;
  return true;
}

bool IsSingleDot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// AppendEscaped leaves "%2e" alone, so escaped dots have to be recognised here, in either case, or
// "/a/%2E./b" would not become "/b".
bool IsDoubleDot(std::string_view s) {
  if (s == "..") return true;
  std::string l;
  for (char c : s) l.push_back(Lower(c));
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}
bool IsDriveLetter(std::string_view s) {
  return s.size() == 2 && IsAlpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// |in| starts after the authority (with its leading separator, or empty).
std::string CanonicalPath(std::string_view in, bool is_file) {
  std::vector<std::string_view> segs;
  // Skips the leading separator so that it does not produce an empty first segment. Empty segments
  // further in are kept: "/a//b" stays as it is.
  size_t start = (!in.empty() && (in[0] == '/' || in[0] == '\\')) ? 1 : 0;
  for (size_t i = start; i <= in.size(); ++i) {
    if (i == in.size() || in[i] == '/' || in[i] == '\\') {
      segs.push_back(in.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < segs.size(); ++i) {
    bool last = i + 1 == segs.size();
    if (IsDoubleDot(segs[i])) {
      // At the root there is nothing to remove and ".." is ignored. A file path also keeps its
      // drive: "/C:/.." gives "/C:/".
      if (!out.empty() && !(is_file && out.size() == 1 && IsDriveLetter(out[0]))) out.pop_back();
      // A dot segment at the end names a directory, so an empty segment keeps the closing slash:
      // "/a/b/.." gives "/a/".
      if (last) out.emplace_back();
    } else if (IsSingleDot(segs[i])) {
      if (last) out.emplace_back();
    } else {
      std::string seg;
      AppendEscaped(segs[i], Set::kPath, &seg);
      // Only the first segment of a file path can be a drive; "c|" is rewritten to "C:", so
      // different spellings of a drive give the same path.
      if (is_file && out.empty() && IsDriveLetter(seg)) {
        seg[0] = static_cast<char>(seg[0] >= 'a' ? seg[0] - 'a' + 'A' : seg[0]);
        seg[1] = ':';
      }
      out.push_back(std::move(seg));
    }
  }
  std::string path;
  for (const std::string& s : out) {
    path += '/';
    path += s;
  }
  if (path.empty()) path = "/";
  return path;
}

struct Parsed {
  std::string scheme, username, password, host, port, path, query, fragment;
  bool has_query = false, has_fragment = false, standard = false;
};

// Needs a freshly constructed result, because it appends to the fields without clearing them.
// After a false return some may already be filled, so the caller must discard them.
bool Parse(std::string input, Parsed* r) {
  // Leading and trailing controls and spaces go; tabs and line breaks anywhere go.
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string s;
  s.reserve(e - b);
  for (size_t i = b; i < e; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') s.push_back(input[i]);
  }
  // There is no base URL to resolve against, so text without a scheme, such as "/a/b", is refused.
  if (s.empty() || !IsAlpha(static_cast<unsigned char>(s[0]))) return false;
  size_t colon = 1;
  while (colon < s.size() && (IsAlpha(static_cast<unsigned char>(s[colon])) ||
                              IsDigit(static_cast<unsigned char>(s[colon])) || s[colon] == '+' ||
                              s[colon] == '-' || s[colon] == '.')) {
    ++colon;
  }
  if (colon >= s.size() || s[colon] != ':') return false;
  for (size_t i = 0; i < colon; ++i) r->scheme.push_back(Lower(s[i]));
  // The views from here on point into s, which must not be modified until the function returns.
  std::string_view rest = std::string_view(s).substr(colon + 1);

  // Fragment and query are cut off first.
  size_t hash = rest.find('#');
  // The fragment is cut before the query, so a '?' after '#' belongs to the fragment: "a#b?c" has
  // no query.
  if (hash != std::string_view::npos) {
    r->has_fragment = true;
    AppendEscaped(rest.substr(hash + 1), Set::kFragment, &r->fragment);
    rest = rest.substr(0, hash);
  }
  size_t q = rest.find('?');
  std::string_view query_raw;
  if (q != std::string_view::npos) {
    r->has_query = true;
    query_raw = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }

  r->standard = IsStandardScheme(r->scheme);
  if (!r->standard) {
    AppendEscaped(query_raw, Set::kQuery, &r->query);
    AppendEscaped(rest, Set::kOpaquePath, &r->path);
    return true;
  }
  AppendEscaped(query_raw, Set::kSpecialQuery, &r->query);

  const bool is_file = r->scheme == "file";
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  std::string_view authority;
  bool has_authority = true;
  if (is_file) {
    if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
      rest.remove_prefix(2);
    } else {
      has_authority = false;
    }
  } else {
    while (!rest.empty() && is_sep(rest.front())) rest.remove_prefix(1);
  }
  if (has_authority) {
    size_t end = 0;
    while (end < rest.size() && !is_sep(rest[end])) ++end;
    authority = rest.substr(0, end);
    rest = rest.substr(end);
    if (is_file && IsDriveLetter(authority)) {
      // "file://C:/x" names a drive, not a host.
      r->path = CanonicalPath(std::string("/") + std::string(authority) + std::string(rest), true);
      return true;
    }
  }

  std::string_view hostport = authority;
  // The last '@' ends the credentials. In "a@b@h" the host is "h" and the user name becomes
  // "a%40b".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (is_file) return false;
    std::string_view userinfo = authority.substr(0, at);
    hostport = authority.substr(at + 1);
    size_t c = userinfo.find(':');
    // Without a colon, c is npos and the whole text is the user name. Only the first colon
    // separates, so later ones go into the password as "%3A".
    AppendEscaped(userinfo.substr(0, c), Set::kUserinfo, &r->username);
    if (c != std::string_view::npos) AppendEscaped(userinfo.substr(c + 1), Set::kUserinfo, &r->password);
  }
  std::string_view host_raw = hostport;
  std::string_view port_raw;
  bool has_port = false;
  // Bracketed hosts contain colons themselves, so a port is looked for only after the closing
  // bracket.
  if (!hostport.empty() && hostport.front() == '[') {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    host_raw = hostport.substr(0, close + 1);
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      has_port = true;
      port_raw = after.substr(1);
    }
  } else {
    size_t c = hostport.rfind(':');
    if (c != std::string_view::npos) {
      has_port = true;
      port_raw = hostport.substr(c + 1);
      host_raw = hostport.substr(0, c);
    }
  }
  if (!CanonicalHost(host_raw, is_file, &r->host)) return false;
  if (has_port && !port_raw.empty()) {
    if (is_file) return false;
    uint32_t port = 0;
    for (char c : port_raw) {
      if (!IsDigit(static_cast<unsigned char>(c))) return false;
      port = port * 10 + static_cast<uint32_t>(c - '0');
      // Testing after each digit stops long before the 32-bit value could overflow.
      if (port > 65535) return false;
    }
    if (static_cast<int>(port) != DefaultPort(r->scheme)) r->port = std::to_string(port);
  }
  r->path = CanonicalPath(rest, is_file);
  return true;
}

}  // namespace

void RegisterCustomScheme(const std::string& scheme, int options) {
  // Registering a name again replaces its options. The key is stored in lower case, which matches
  // the lower-case scheme that Parse looks up.
  std::lock_guard<std::mutex> lock(SchemesMutex());
  CustomSchemes()[LowerText(scheme)] = options;
}

// Takes no lock itself, since RegisterCustomScheme does and the mutex cannot be locked twice by
// one thread.
void AddStandardScheme(const std::string& scheme) { RegisterCustomScheme(scheme, CEF_SCHEME_OPTION_STANDARD); }

int CustomSchemeOptions(const std::string& scheme) {
  std::lock_guard<std::mutex> lock(SchemesMutex());
  auto it = CustomSchemes().find(LowerText(scheme));
  // The -1 keeps an unregistered scheme apart from one registered with options 0. Test the sign
  // before testing bits, because -1 has every bit set.
  return it == CustomSchemes().end() ? -1 : it->second;
}

void ClearCustomSchemes() {
  std::lock_guard<std::mutex> lock(SchemesMutex());
  CustomSchemes().clear();
}

// Compares exactly, so the caller must pass the name in lower case.
bool IsBuiltInScheme(const std::string& scheme) {
  static const char* const kBuiltIn[] = {"http", "https", "ws",   "wss",        "ftp",       "file",
                                         "data", "about", "blob", "javascript", "filesystem"};
  for (const char* s : kBuiltIn) {
    if (scheme == s) return true;
  }
  return false;
}

bool IsStandardScheme(const std::string& scheme) {
  static const char* const kBuiltIn[] = {"http", "https", "ws", "wss", "ftp", "file"};
  for (const char* s : kBuiltIn) {
    if (scheme == s) return true;
  }
  // Reached only for names outside the list, so registering "http" with other options cannot make
  // it non-standard. The lookup locks the registry, so this must not be called with the mutex
  // held.
  int options = CustomSchemeOptions(scheme);
  return options >= 0 && (options & CEF_SCHEME_OPTION_STANDARD) != 0;
}

}  // namespace engine::url

// On failure it returns before writing, so parts keeps its earlier contents.
bool CefParseURL(const CefString& url, CefURLParts& parts) {
  engine::url::Parsed r;
  if (!engine::url::Parse(url.ToString(), &r)) return false;
  std::string authority;
  std::string spec = r.scheme + ":";
  std::string origin;
  if (r.standard) {
    // A password without a user name still needs the marker, giving ":pw@" before the host.
    if (!r.username.empty() || !r.password.empty()) {
      authority = r.username;
      if (!r.password.empty()) authority += ":" + r.password;
      authority += "@";
    }
    std::string hostport = r.host + (r.port.empty() ? "" : ":" + r.port);
    spec += "//" + authority + hostport;
    // The origin leaves out the credentials but keeps a non-default port. Non-standard schemes
    // leave it empty.
    origin = r.scheme + "://" + hostport + "/";
  }
  spec += r.path;
  if (r.has_query) spec += "?" + r.query;
  if (r.has_fragment) spec += "#" + r.fragment;
  CefString(&parts.spec) = spec;
  CefString(&parts.scheme) = r.scheme;
  CefString(&parts.username) = r.username;
  CefString(&parts.password) = r.password;
  CefString(&parts.host) = r.host;
  CefString(&parts.port) = r.port;
  CefString(&parts.origin) = origin;
  CefString(&parts.path) = r.path;
  CefString(&parts.query) = r.query;
  CefString(&parts.fragment) = r.fragment;
  return true;
}

namespace engine::url {

std::string Canonicalize(const std::string& url) {
  CefURLParts parts;
  if (!CefParseURL(url, parts)) return url;
  return CefString(&parts.spec).ToString();
}

namespace {

// Decides for one escaped ASCII byte whether it may appear unescaped. Letters, digits and other
// plain characters need no flag, so any rule set but UU_NONE turns "%41" into "A".
bool UnescapeAscii(unsigned char c, int rules) {
  if (c < 0x20 || c == 0x7F) return false;  // control characters always stay escaped
  if (c == ' ') return rules & UU_SPACES;
  if (c == '/' || c == '\\') return rules & UU_PATH_SEPARATORS;
  // Unescaped, these characters could change how a URL splits or, for '%', form a new escape:
  // "%2541" stays as it is unless the flag allows it.
  switch (c) {
    case '#':
    case '%':
    case '&':
    case '+':
    case ',':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      return rules & UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS;
    default:
      return true;
  }
}

// Lists only spaces beyond ASCII, since an escaped ASCII space is settled in UnescapeAscii.
bool IsUnicodeSpace(uint32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Code points that could make an address look like another, or hide part of it.
bool UnescapeCodePoint(uint32_t cp, int rules) {
  if (cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || cp == 0x061C ||
      (cp >= 0x2066 && cp <= 0x2069)) {
    return false;  // bidirectional controls
  }
  if (cp == 0x1F50F || cp == 0x1F510 || cp == 0x1F512 || cp == 0x1F513) return false;  // locks
  if (cp == 0x115F || cp == 0x1160 || cp == 0x3164 || cp == 0xFFA0 || cp == 0x2800 ||
      cp == 0x200B || cp == 0xFEFF || cp == 0x180E) {
    return false;  // blank or invisible characters
  }
  // These follow the same flag as the ASCII space, so "%E3%80%80" (U+3000) is decoded only with
  // UU_SPACES.
  if (IsUnicodeSpace(cp)) return rules & UU_SPACES;
  return true;
}

}  // namespace

// Works in a single pass, so decoded output is never decoded again. An escape that may not be
// decoded is copied with its original spelling, including the case of its hex digits.
std::string Unescape(std::string_view in, int rules) {
  if (rules == UU_NONE) return std::string(in);
  std::string out;
  out.reserve(in.size());
  auto escaped_byte = [&](size_t i, unsigned char* b) {
    if (i + 2 < in.size() && in[i] == '%' && IsHex(in[i + 1]) && IsHex(in[i + 2])) {
      *b = static_cast<unsigned char>(HexVal(in[i + 1]) * 16 + HexVal(in[i + 2]));
      return true;
    }
    return false;
  };
  for (size_t i = 0; i < in.size();) {
    unsigned char b;
    if (!escaped_byte(i, &b)) {
      // Applies to a literal plus only. One that comes from "%2B" is handled further down and
      // never turns into a space.
      if (in[i] == '+' && (rules & UU_REPLACE_PLUS_WITH_SPACE)) {
        out.push_back(' ');
      } else {
        out.push_back(in[i]);
      }
      ++i;
      continue;
    }
    if (b < 0x80) {
      if (UnescapeAscii(b, rules)) {
        out.push_back(static_cast<char>(b));
      } else {
        out.append(in.substr(i, 3));
      }
      i += 3;
      continue;
    }
    // A run of escaped bytes that forms one UTF-8 character is unescaped as a whole.
    size_t need = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    std::string bytes(1, static_cast<char>(b));
    size_t j = i + 3;
    // A lead byte that cannot start a valid character, such as a stray continuation byte or 0xC0,
    // has need 0, skips this loop and stays escaped.
    while (need && bytes.size() < need) {
      unsigned char cb;
      if (!escaped_byte(j, &cb)) break;
      bytes.push_back(static_cast<char>(cb));
      j += 3;
    }
    uint32_t cp = 0;
    bool ok = need && bytes.size() == need && engine::IsValidUtf8(bytes);
    if (ok) {
      auto u = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
      // The masks strip the UTF-8 marker bits: "%C3%A9" gives 3 shifted by 6 plus 0x29, which is
      // U+00E9.
      if (need == 2) cp = ((u(0) & 0x1F) << 6) | (u(1) & 0x3F);
      if (need == 3) cp = ((u(0) & 0x0F) << 12) | ((u(1) & 0x3F) << 6) | (u(2) & 0x3F);
      if (need == 4)
        cp = ((u(0) & 0x07) << 18) | ((u(1) & 0x3F) << 12) | ((u(2) & 0x3F) << 6) | (u(3) & 0x3F);
      ok = UnescapeCodePoint(cp, rules);
    }
    if (ok) {
      out += bytes;
      i = j;
    } else {
      // Only the first escape is copied, and scanning resumes right behind it, so what follows a
      // broken sequence gets its own chance: "%E2%41" gives "%E2A".
      out.append(in.substr(i, 3));
      i += 3;
    }
  }
  return out;
}

}  // namespace engine::url

CefString CefURIDecode(const CefString& text, bool /*convert_to_utf8*/,
                       cef_uri_unescape_rule_t unescape_rule) {
  // Only whole, valid UTF-8 characters are unescaped, so the result is valid UTF-8 either way.
  return CefString(engine::url::Unescape(text.ToString(), unescape_rule));
}
