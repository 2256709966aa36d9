/*
 * Turns a line of omnibox text into a URL to load, a search or a refusal. RouteOmniboxText trims
 * the text and tries its rules in a fixed order: size, control bytes, new-tab aliases, known
 * schemes, host shapes, then a search for whatever is left. The Route it returns copies no text,
 * so the input and the new-tab URL must outlive it. ResolveOmniboxInput turns that Route into
 * owned strings, getting the URL from AppendNavigateUrl or BuildOmniboxSearchUrl. Nothing is
 * remembered between calls.
 */
#include "app/omnibox_routing.h"

#include <array>

#include "app/omnibox_route.h"

namespace pavix {
namespace omnibox_detail {

// The result points into s. For text that is all whitespace the first loop runs begin up to end,
// the second then has nothing to do, and the view is empty.
std::string_view TrimAsciiWhitespaceView(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && IsAsciiWhitespace(static_cast<unsigned char>(s[begin]))) ++begin;
  while (end > begin && IsAsciiWhitespace(static_cast<unsigned char>(s[end - 1]))) --end;
  return s.substr(begin, end - begin);
}

// Bytes from 0x80 up do not count, so UTF-8 text passes. The router calls this after trimming, so
// a tab at either end is gone by then, while one inside the text is still found.
bool HasControlByte(std::string_view s) {
  for (char c : s) {
    if (IsControlByte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

void Route::AppendNavigateUrl(std::string* out) const {
  // Lower-casing ASCII keeps the length, so this reservation is exact. Text already in out stays
  // in front.
  out->reserve(out->size() + NavigateUrlSize());
  if (lower_head) {
    for (char c : head) out->push_back(LowerAsciiChar(c));
  } else {
    out->append(head);
  }
  out->append(sep);
  out->append(tail);
}

}  // namespace omnibox_detail

namespace {

using omnibox_detail::IsAsciiWhitespace;
using omnibox_detail::LowerAsciiChar;
using omnibox_detail::Route;

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only a is folded; lower_b must already be lower case, or its capitals can match nothing.
bool EqualsIgnoreCase(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAsciiChar(a[i]) != lower_b[i]) return false;
  }
  return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() && EqualsIgnoreCase(s.substr(0, lower_prefix.size()), lower_prefix);
}

bool HasAsciiWhitespace(std::string_view s) {
  for (char c : s) {
    if (IsAsciiWhitespace(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// One to five digits, nothing else, at most 65535.
bool IsPort(std::string_view s) {
  // The length limit also keeps value at 99999 or less, so the int cannot overflow before the
  // range test. Leading zeros are accepted.
  if (s.empty() || s.size() > 5) return false;
  int value = 0;
  for (char c : s) {
    if (!IsDigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

bool IsDottedQuad(std::string_view n) {
  int groups = 0;
  size_t start = 0;
  while (true) {
    size_t dot = n.find('.', start);
    std::string_view group = n.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (group.empty() || group.size() > 3) return false;
    int value = 0;
    for (char c : group) {
      if (!IsDigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++groups;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return groups == 4;
}

bool IsBracketedIpv6Host(std::string_view h) {
  if (h.size() <= 2 || h[0] != '[') return false;
  size_t close = h.find(']');
  if (close == std::string_view::npos || close < 2) return false;
  std::string_view inner = h.substr(1, close - 1);
  if (inner.find(':') == std::string_view::npos) return false;
  for (char c : inner) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!IsHexDigit(u) && c != ':' && c != '.') return false;
  }
  if (close == h.size() - 1) return true;
  // The bracket is not the last byte here, so close + 1 is a valid index and close + 2 is at most
  // the size. "[::1]:" passes an empty view to IsPort, which refuses it.
  return h[close + 1] == ':' && IsPort(h.substr(close + 2));
}

// The limit of 63 counts bytes, not characters. Bytes from 0x80 up are accepted as they are, which
// lets international names through without decoding them.
bool IsValidLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!IsLetter(u) && !IsDigit(u) && c != '-' && u < 0x80) return false;
  }
  return true;
}

// The text with ideographic and full-width full stops as '.': they separate labels of a typed
// host name as '.' does.
std::string WithAsciiDots(std::string_view s) {
  std::string out(s);
  for (std::string_view stop : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"}) {
    // Each stop is three bytes and becomes one, so the search resumes at at + 1, just behind the
    // new dot.
    for (size_t at = out.find(stop); at != std::string::npos; at = out.find(stop, at + 1)) {
      out.replace(at, stop.size(), ".");
    }
  }
  return out;
}

// Works on a copy with plain dots, and only the verdict leaves the function; the caller builds the
// URL from the text as typed.
bool LooksLikeHost(std::string_view typed) {
  const std::string with_dots = WithAsciiDots(typed);
  std::string_view s = with_dots;
  // An at sign anywhere refuses the text, even in the path: example.com/a@b becomes a search.
  if (s.empty() || HasAsciiWhitespace(s) || s.find('@') != std::string_view::npos) return false;
  std::string_view h = s.substr(0, s.find_first_of("/?#"));
  if (h.empty()) return false;
  if (IsBracketedIpv6Host(h)) return true;

  std::string_view name = h;
  bool has_port = false;
  size_t colon = h.rfind(':');
  if (colon != std::string_view::npos) {
    // Differing first and last colons mean there are several, as in a:1:2 or an IPv6 address
    // without brackets.
    if (colon != h.find(':') || colon == 0 || !IsPort(h.substr(colon + 1))) return false;
    name = h.substr(0, colon);
    has_port = true;
  }
  // This has to come before the label rules, which would refuse a single word without a port.
  if (EqualsIgnoreCase(name, "localhost")) return true;
  if (IsDottedQuad(name)) return true;
  // Digits and dots that are not a dotted quad end here, such as 1.2.3 or 256.1.1.1.
  if (name.find_first_not_of("0123456789.") == std::string_view::npos) return false;

  // One root dot is allowed and does not count as a separator: "word." becomes "word", leaves
  // dotted false and is no host.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  bool dotted = false;
  std::string_view last;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!IsValidLabel(label)) return false;
    last = label;
    if (dot == std::string_view::npos) break;
    dotted = true;
    start = dot + 1;
  }
  bool last_all_digits = last.find_first_not_of("0123456789") == std::string_view::npos;
  // A single label needs a port: intranet:8080 is a host, intranet is not. A last label of digits
  // alone, as in example.123, is refused even with a port.
  return !last_all_digits && (dotted || has_port);
}

// Entries must be lower case, since EqualsIgnoreCase folds only the typed scheme. A scheme not
// listed here goes on to the host rules, so javascript:alert(1) ends as a search.
constexpr std::array<std::string_view, 11> kKnownSchemes = {
    "http", "https", "ftp", "about", "file", "data", "mailto", "chrome", "pavix", "pavix-extension",
    "view-source"};

bool IsKnownScheme(std::string_view scheme) {
  for (std::string_view known : kKnownSchemes) {
    if (EqualsIgnoreCase(scheme, known)) return true;
  }
  return false;
}

// The error pointer is stored, not copied, so it must outlive the Route; the callers pass
// literals.
Route Refuse(std::string_view text, const char* error) {
  Route r;
  r.kind = OmniboxResolutionKind::kRejected;
  r.text = text;
  r.error = error;
  return r;
}

Route Navigate(std::string_view text, std::string_view head, bool lower_head, std::string_view sep,
               std::string_view tail) {
  Route r;
  r.kind = OmniboxResolutionKind::kNavigate;
  r.text = text;
  r.head = head;
  r.lower_head = lower_head;
  r.sep = sep;
  r.tail = tail;
  return r;
}

// The candidate scheme of t, or empty when t has no scheme form.
std::string_view SchemeForm(std::string_view t) {
  if (t.size() < 2 || !IsLetter(static_cast<unsigned char>(t[0]))) return {};
  for (size_t i = 1; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    // The colon is left out. localhost:3000 also has this form and yields "localhost", which is
    // why the caller must still ask IsKnownScheme before treating it as a scheme.
    if (c == ':') return t.substr(0, i);
    if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

OmniboxResolution Rejected(std::string text, std::string error) {
  OmniboxResolution r;
  r.kind = OmniboxResolutionKind::kRejected;
  r.text = std::move(text);
  r.error = std::move(error);
  return r;
}

}  // namespace

namespace omnibox_detail {

Route RouteOmniboxText(std::string_view input, std::string_view new_tab_url) {
  std::string_view t = TrimAsciiWhitespaceView(input);
  if (t.empty()) return Route{};
  if (t.size() > kMaxOmniboxInputBytes) return Refuse(t, "input-too-large");
  if (HasControlByte(t)) return Refuse(t, "control-character");

  if (EqualsIgnoreCase(t, "chrome://newtab") || EqualsIgnoreCase(t, "chrome://newtab/")) {
    if (new_tab_url.empty()) return Refuse(t, "missing-new-tab-target");
    return Navigate(t, new_tab_url, false, {}, {});
  }

  std::string_view scheme = SchemeForm(t);
  if (!scheme.empty() && IsKnownScheme(scheme)) {
    std::string_view payload = t.substr(scheme.size() + 1);
    if (payload.empty()) return Refuse(t, "scheme-without-payload");
    if (EqualsIgnoreCase(scheme, "http") || EqualsIgnoreCase(scheme, "https") ||
        EqualsIgnoreCase(scheme, "ftp")) {
      // A bare "//" has size 2 and is refused here, as are http:host and http:/.
      if (payload.size() <= 2 || payload.substr(0, 2) != "//") {
        return Refuse(t, "network-url-without-authority");
      }
      std::string_view rest = payload.substr(2);
      std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
      if (authority.empty() || HasAsciiWhitespace(authority)) {
        return Refuse(t, "network-url-without-authority");
      }
      return Navigate(t, scheme, true, ":", payload);
    }
    if (EqualsIgnoreCase(scheme, "view-source")) {
      // The target is checked by prefix and kept as typed. A nested view-source: matches none of
      // these and is refused.
      if (StartsWithIgnoreCase(payload, "http://") || StartsWithIgnoreCase(payload, "https://") ||
          StartsWithIgnoreCase(payload, "file://") || StartsWithIgnoreCase(payload, "data:")) {
        return Navigate(t, "view-source:", false, {}, payload);
      }
      return Refuse(t, "unsafe-view-source-target");
    }
    return Navigate(t, scheme, true, ":", payload);
  }

  if (t.size() >= 2 && t.substr(0, 2) == "//" && LooksLikeHost(t.substr(2))) {
    return Navigate(t, "https:", false, {}, t);
  }
  if (LooksLikeHost(t)) return Navigate(t, "https://", false, {}, t);

  Route r;
  r.kind = OmniboxResolutionKind::kSearch;
  r.text = t;
  return r;
}

}  // namespace omnibox_detail

OmniboxResolution ResolveOmniboxInput(std::string_view input, std::string_view new_tab_url,
                                      std::string_view search_origin) {
  Route route = omnibox_detail::RouteOmniboxText(input, new_tab_url);
  switch (route.kind) {
    case OmniboxResolutionKind::kEmpty:
      return OmniboxResolution{};
    case OmniboxResolutionKind::kRejected:
      return Rejected(std::string(route.text), route.error);
    case OmniboxResolutionKind::kNavigate: {
      // The text is copied because route only refers to the caller's buffers.
      OmniboxResolution r;
      r.kind = OmniboxResolutionKind::kNavigate;
      r.text = std::string(route.text);
      route.AppendNavigateUrl(&r.url);
      return r;
    }
    case OmniboxResolutionKind::kSearch: {
      OmniboxResolution r;
      r.kind = OmniboxResolutionKind::kSearch;
      r.text = std::string(route.text);
      r.url = BuildOmniboxSearchUrl(route.text, search_origin);
      return r;
    }
  }
  return OmniboxResolution{};
}

std::string BuildOmniboxSearchUrl(std::string_view query, std::string_view search_origin) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A configured origin written with a trailing slash must not double the path separator.
  if (!search_origin.empty() && search_origin.back() == '/') search_origin.remove_suffix(1);
  std::string out;
  // The 4 is the length of "/?q=", and a byte grows to three characters at most, so the loop does
  // not reallocate.
  out.reserve(search_origin.size() + 4 + query.size() * 3);
  out.append(search_origin);
  out.append("/?q=");
  for (char c : query) {
    // The shift below needs an unsigned value: 0xC3 gives indexes 12 and 3, hence %C3, whereas a
    // negative char would index outside kHex.
    unsigned char u = static_cast<unsigned char>(c);
    if (IsLetter(u) || IsDigit(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      // Since a space becomes '+', a typed '+' has to take the percent branch and becomes %2B.
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0F]);
    }
  }
  return out;
}

}  // namespace pavix
