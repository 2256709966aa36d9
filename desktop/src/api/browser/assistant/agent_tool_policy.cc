/*
 * Filters URLs and tabs for the agent tools and turns loosely typed request values into bounded
 * ones. IsBlocked lower-cases an address, cuts out its host and compares it through DomainMatches,
 * which passes both names through AsciiHost so that mixed-case, Unicode and "xn--" spellings meet
 * in one form. The request readers treat a null dictionary or a wrongly typed value as absent
 * instead of failing. No state is kept between calls; IsBlocked depends on its policy's two lists,
 * which have to be filled in lower case beforehand.
 */
#include "api/browser/assistant/agent_tool_policy.h"

#include <cmath>
#include <cstdint>

namespace pavix {

namespace {

// These tables are compared with lower-cased URLs, so an entry with a capital would never match.
constexpr const char* kBlockedPrefixes[] = {"chrome://", "pavix://", "chrome-extension://", "pavix-extension://"};
constexpr const char* kFilePrefixes[] = {"file://", "view-source:file://"};
// The dot is part of each entry, so a file merely named "mypdf" does not pass as a PDF.
constexpr const char* kAllowedFileExtensions[] = {".pdf", ".docx", ".xlsx",    ".pptx", ".png", ".jpg", ".jpeg",
                                                  ".webp", ".svg", ".gif",     ".bmp",  ".ico", ".html", ".htm",
                                                  ".md",  ".markdown", ".mp4", ".mov",  ".avi", ".mp3", ".wav"};

// Touches A to Z only, whatever the locale, so the bytes of UTF-8 characters come through intact.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Decodes UTF-8 into code points; false for a malformed sequence.
bool DecodeUtf8(const std::string& text, std::vector<uint32_t>* out) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the last byte this character needs; a text ending earlier is refused before the
    // loop reads past it.
    if (extra > 0 && i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: for C3 BC, 0x03 shifted by six with 0x3C gives 0xFC,
      // the letter ü.
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin refuses overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must reach.
    // Surrogates and values past the Unicode range are refused too.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out->push_back(cp);
    i += 1 + extra;
  }
  return true;
}

char PunycodeDigit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Punycode's bias adaptation: scales the last delta down so that the next one is written in few
// digits. The first delta is damped much harder because it is usually far larger than the rest.
uint32_t Adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / 700 : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((36 - 1) * 26) / 2) {
    delta /= 36 - 1;
    k += 36;
  }
  return k + (36 * delta) / (delta + 38);
}

// The label's "xn--" form; the label itself when it is ASCII or not valid UTF-8.
std::string AsciiLabel(const std::string& label) {
  std::vector<uint32_t> points;
  if (!DecodeUtf8(label, &points)) return label;
  std::string basic;
  for (uint32_t& cp : points) {
    // Letters of the Latin-1 range have their lower case 32 above, as ASCII's.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;
    if (cp < 0x80) basic.push_back(static_cast<char>(cp));
  }
  // An all-ASCII label is returned untouched, so one already in "xn--" form is not encoded twice.
  if (basic.size() == points.size()) return label;
  std::string out = basic;
  // The hyphen separates the ASCII letters from the digits: "bücher" starts as "bcher-". A label
  // without ASCII letters gets none.
  if (!basic.empty()) out.push_back('-');
  uint32_t n = 0x80, delta = 0, bias = 72;
  uint32_t handled = static_cast<uint32_t>(basic.size());
  const uint32_t basic_count = handled;
  while (handled < points.size()) {
    uint32_t m = UINT32_MAX;
    for (uint32_t cp : points) {
      if (cp >= n && cp < m) m = cp;
    }
    // Delta counts the insertion steps a decoder would make: every skipped code point costs one
    // step per position. For "bücher", (0xFC - 0x80) * 6 = 744, and the "b" before the ü makes it
    // 745.
    delta += (m - n) * (handled + 1);
    n = m;
    for (uint32_t cp : points) {
      if (cp < n) ++delta;
      if (cp != n) continue;
      uint32_t q = delta;
      // Writes delta as a variable-length number, lowest digit first; a digit below the threshold
      // t ends it. With bias 72, 745 gives 10, 21 and 0, that is "kva", hence "xn--bcher-kva".
      for (uint32_t k = 36;; k += 36) {
        const uint32_t t = k <= bias ? 1 : (k >= bias + 26 ? 26 : k - bias);
        if (q < t) break;
        out.push_back(PunycodeDigit(t + (q - t) % (36 - t)));
        q = (q - t) / (36 - t);
      }
      out.push_back(PunycodeDigit(q));
      bias = Adapt(delta, handled + 1, handled == basic_count);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return "xn--" + out;
}

}  // namespace

std::string AsciiHost(const std::string& host) {
  std::string lower = AsciiLower(host);
  // Removed before the split; otherwise the empty last label would put the dot back.
  if (!lower.empty() && lower.back() == '.') lower.pop_back();
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t dot = lower.find('.', start);
    out += AsciiLabel(lower.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    out.push_back('.');
    start = dot + 1;
  }
  return out;
}

bool DomainMatches(const std::string& host_in, const std::string& domain_in) {
  const std::string host = AsciiHost(host_in);
  const std::string domain = AsciiHost(domain_in);
  if (domain.empty()) return false;
  if (host.size() == domain.size()) return host == domain;
  // The 2 stands for the dot and at least one character before it: ".example.com" has 12
  // characters where 13 are needed. The size test also keeps the index in range.
  return host.size() >= domain.size() + 2 && EndsWith(host, domain) && host[host.size() - domain.size() - 1] == '.';
}

bool SearchUrlPolicy::IsBlocked(const std::string& url_in) const {
  const std::string url = AsciiLower(url_in);
  for (const char* prefix : kBlockedPrefixes) {
    if (StartsWith(url, prefix)) return true;
  }
  for (const char* prefix : kFilePrefixes) {
    if (!StartsWith(url, prefix)) continue;
    // Cuts off query and fragment so that "report.pdf?page=2" is judged by ".pdf".
    const std::string path = url.substr(0, url.find_first_of("?#"));
    bool allowed = false;
    for (const char* extension : kAllowedFileExtensions) allowed = allowed || EndsWith(path, extension);
    if (!allowed) return true;
    // An allowed file is not yet accepted: it still has to pass the host and hidden-entry tests
    // below.
    break;
  }
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const size_t at = url.find('@', start);
  const size_t delimiter = url.find_first_of("/?#", start);
  if (at != std::string::npos && (delimiter == std::string::npos || at < delimiter)) start = at + 1;
  const size_t end = url.find_first_of("#/:?", start);
  const std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (!host.empty()) {
    for (const std::string& domain : blocked_domains) {
      if (DomainMatches(host, domain)) return true;
    }
  }
  // An entry works as a plain URL prefix or as a domain. Empty entries must not get in here: every
  // URL starts with an empty prefix, so one would block everything.
  for (const std::string& entry : hidden_entries) {
    if (StartsWith(url, entry)) return true;
    if (!host.empty() && DomainMatches(host, entry)) return true;
  }
  return false;
}

std::vector<std::string> HiddenSiteEntries(const std::string& value) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= value.size()) {
    // The carriage return is no separator, but the trim below removes it, so text with CRLF line
    // ends splits cleanly.
    const size_t end = value.find_first_of("\n,;", start);
    std::string piece = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t first = piece.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      piece = piece.substr(first, piece.find_last_not_of(" \t\r\n") - first + 1);
      entries.push_back(AsciiLower(piece));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

bool MatchesToolQueries(const MainTabInfo& tab, const std::vector<std::string>& queries) {
  if (queries.empty()) return true;
  const std::string text = AsciiLower(tab.title + "\n" + tab.url);
  for (const std::string& query : queries) {
    if (query.empty() || text.find(AsciiLower(query)) != std::string::npos) return true;
  }
  return false;
}

bool SourceEnabled(const std::vector<std::string>& sources, const std::string& name) {
  if (sources.empty()) return true;
  for (const std::string& source : sources) {
    if (source == name) return true;
  }
  return false;
}

std::vector<std::string> StringList(CefRefPtr<CefDictionaryValue> request, const std::string& key) {
  std::vector<std::string> out;
  if (!request || request->GetType(key) != VTYPE_LIST) return out;
  CefRefPtr<CefListValue> list = request->GetList(key);
  // Elements of other types are skipped, so positions in the result can differ from those in the
  // list.
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (list->GetType(i) == VTYPE_STRING) out.push_back(list->GetString(i).ToString());
  }
  return out;
}

namespace {

std::optional<double> NumberIn(const CefRefPtr<CefDictionaryValue>& request, const std::string& key) {
  if (!request) return std::nullopt;
  if (request->GetType(key) == VTYPE_INT) return request->GetInt(key);
  if (request->GetType(key) == VTYPE_DOUBLE) {
    const double number = request->GetDouble(key);
    // A NaN would fail both range tests in MaxResults and reach its cast to size_t, which is
    // undefined for it.
    if (std::isnan(number)) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

}  // namespace

size_t MaxResults(CefRefPtr<CefDictionaryValue> request, const std::string& key) {
  const std::optional<double> number = NumberIn(request, key);
  if (!number) return kDefaultToolResults;
  if (*number <= 0) return 0;
  // Both limits are tested before the cast, so 1e12 and infinity never reach it; 2.9 becomes 2 and
  // 0.5 becomes 0.
  if (*number >= static_cast<double>(kMaxToolResults)) return kMaxToolResults;
  return static_cast<size_t>(*number);
}

std::optional<double> OptionalNonnegativeNumber(CefRefPtr<CefDictionaryValue> request, const std::string& key) {
  std::optional<double> number = NumberIn(request, key);
  if (number && *number < 0) number = 0.0;
  return number;
}

std::string CutUtf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Back off the continuation bytes of a character the cut would split, and its lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace pavix
