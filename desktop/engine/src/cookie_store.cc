/*
 * Keeps cookies in a vector, chooses the ones that go with a request and saves them as
 * tab-separated text. A Set-Cookie header is parsed and checked without the lock; then, under
 * mutex_, it replaces the cookie with the same identity or is added, and the limits are applied.
 * Reading filters by time, host, path and scheme, and sorts by path length and creation. The
 * public entry points without a time argument use the system clock, while the others take the time
 * from the caller. Load runs once, in the constructor, and Flush writes a temporary file that is
 * renamed over the old one.
 */
#include "src/cookie_store.h"
#include "src/idna.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace engine_internal {
namespace {

constexpr size_t kMaxCookieSize = 4096;        // name and value together
constexpr size_t kMaxCookiesPerDomain = 180;
constexpr size_t kMaxCookies = 3300;
constexpr int64_t kMaxExpiry = 400LL * 24 * 3600;  // cookies live at most 400 days
// Load compares the first line with this text and ignores the file if it differs, so a changed
// field layout needs a new text here.
constexpr char kFileHeader[] = "cookies 1";

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool HasControl(const std::string& s) {
  // Unsigned, so that UTF-8 bytes from 0x80 up do not become negative and count as below 0x20.
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

// Judges by form: a colon means IPv6, and digits with exactly three dots mean IPv4. The size of
// the numbers is not checked.
bool IsIpAddress(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;  // IPv6
  if (host.empty()) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return !IsIpAddress(host) && host.size() > domain.size() &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// |cookie_path| must not be empty, since back() is read; SetFromHeader and Load both store paths
// that start with '/'.
bool PathMatches(const std::string& request_path, const std::string& cookie_path) {
  if (request_path == cookie_path) return true;
  if (request_path.compare(0, cookie_path.size(), cookie_path) != 0) return false;
  // Here the request path is longer than the cookie path, so the index is in range. For "/p", the
  // path "/p/q" has a slash there and matches, while "/pq" does not.
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

std::string DefaultPath(const std::string& path) {
  // The result is the directory without its last slash: "/dir/page" gives "/dir", and "/page"
  // gives "/".
  if (path.empty() || path[0] != '/') return "/";
  size_t last = path.rfind('/');
  return last == 0 ? "/" : path.substr(0, last);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day comes last and does not shift the months after it.
  y -= m <= 2;
  // An era is 400 years or 146097 days; the adjustment makes the division round down for negative
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For 21 October the month index is 7, (153 * 7 + 2) / 5 is 214, and adding
  // 20 gives 234.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsDelimiter(unsigned char c) {
  // The colon, 0x3A, is left out so that a time stays one token, while '-' splits "21-Oct-15" into
  // three.
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Leading digits (1 to max) of a token; -1 when there are none or too many.
int LeadingNumber(const std::string& token, size_t min, size_t max, size_t* used) {
  size_t n = 0;
  int value = 0;
  while (n < token.size() && token[n] >= '0' && token[n] <= '9') {
    value = value * 10 + (token[n] - '0');
    // A longer run of digits fails instead of being cut, so "2015" is not taken for day 20. The
    // limit also keeps |value| from overflowing.
    if (++n > max) return -1;
  }
  if (n < min) return -1;
  *used = n;
  return value;
}

}  // namespace

// Splits the text into tokens, lets each token fill the first open field it fits, then checks the
// ranges. Unknown tokens such as "Wed" or "GMT" fit nothing and are passed over. |seconds| is
// written only on success.
bool ParseCookieDate(const std::string& text, int64_t* seconds) {
  std::vector<std::string> tokens;
  std::string current;
  for (unsigned char c : text) {
    if (IsDelimiter(c)) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(c));
    }
  }
  if (!current.empty()) tokens.push_back(current);

  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
  int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
  for (const std::string& token : tokens) {
    size_t used = 0;
    // The order of the attempts matters: time, day, month, year. In "21-Oct-15", 21 is taken as
    // the day, so 15 is left for the year.
    if (hour < 0) {
      // hh:mm:ss, one or two digits each.
      int h = LeadingNumber(token, 1, 2, &used);
      if (h >= 0 && used < token.size() && token[used] == ':') {
        std::string rest = token.substr(used + 1);
        int m = LeadingNumber(rest, 1, 2, &used);
        if (m >= 0 && used < rest.size() && rest[used] == ':') {
          std::string last = rest.substr(used + 1);
          int s = LeadingNumber(last, 1, 2, &used);
          if (s >= 0) {
            // Set together, so checking the hour later also shows whether minute and second were
            // found.
            hour = h, minute = m, second = s;
            continue;
          }
        }
      }
    }
    if (day < 0) {
      int d = LeadingNumber(token, 1, 2, &used);
      if (d >= 0 && (used == token.size() || token[used] < '0' || token[used] > '9')) {
        day = d;
        continue;
      }
    }
    if (month < 0 && token.size() >= 3) {
      // Three letters are enough, so "October" counts as "oct".
      std::string prefix = ToLowerAscii(token.substr(0, 3));
      auto it = std::find_if(std::begin(kMonths), std::end(kMonths), [&](const char* m) { return prefix == m; });
      if (it != std::end(kMonths)) {
        month = static_cast<int>(it - std::begin(kMonths)) + 1;
        continue;
      }
    }
    if (year < 0) {
      int y = LeadingNumber(token, 2, 4, &used);
      if (y >= 0 && (used == token.size() || token[used] < '0' || token[used] > '9')) {
        year = y;
        continue;
      }
    }
  }
  // Two-digit years: 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  // A field that was not found is still -1 and fails here too.
  if (day < 1 || day > 31 || month < 1 || hour < 0 || hour > 23 || minute > 59 || second > 59 || year < 1601) {
    return false;
  }
  static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Refuses days that the 1 to 31 check lets through, such as 30 February.
  if (day > kDaysInMonth[month - 1]) return false;
  *seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
             hour * 3600 + minute * 60 + second;
  return true;
}

CookieStore::CookieStore(std::filesystem::path file, bool persist_session_cookies)
    : file_(std::move(file)), persist_session_cookies_(persist_session_cookies) {
  // Needs no lock, as no other thread can know the object yet.
  if (!file_.empty()) Load();
}

int64_t CookieStore::NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string CookieStore::CookieHeaderFor(const std::string& url) { return CookieHeaderAt(url, NowSeconds()); }

void CookieStore::StoreFromResponse(const std::string& url, const std::vector<std::string>& values) {
  // One time for the whole response; a refused header does not stop the ones after it.
  const int64_t now = NowSeconds();
  for (const auto& v : values) SetFromHeader(url, v, now);
}

// Returns true for a deletion as well, so true does not mean that a cookie is now stored.
bool CookieStore::SetFromHeader(const std::string& url, const std::string& header, int64_t now) {
  HttpUrlParts parts;
  if (!SplitHttpUrl(url, &parts)) return false;
  std::vector<std::string> fields;
  std::stringstream in(header);
  for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
  // An empty header yields no field at all, and fields[0] is read below.
  if (fields.empty()) return false;

  StoredCookie c;
  // Without '=' the whole pair is the value of a nameless cookie, as "=value" is.
  size_t eq = fields[0].find('=');
  // Only the first '=' separates, so "a=b=c" has the value "b=c".
  c.name = eq == std::string::npos ? std::string() : Trim(fields[0].substr(0, eq));
  c.value = Trim(eq == std::string::npos ? fields[0] : fields[0].substr(eq + 1));
  if ((c.name.empty() && c.value.empty()) || HasControl(c.name) || HasControl(c.value) ||
      c.name.size() + c.value.size() > kMaxCookieSize) {
    return false;
  }

  // Makes Max-Age win in either order: a later Expires is skipped, and an earlier one is
  // overwritten.
  bool has_max_age = false;
  std::string domain_attr, path_attr;
  for (size_t i = 1; i < fields.size(); ++i) {
    std::string attr = fields[i];
    size_t aeq = attr.find('=');
    std::string key = ToLowerAscii(Trim(attr.substr(0, aeq)));
    std::string value = aeq == std::string::npos ? std::string() : Trim(attr.substr(aeq + 1));
    if (key == "expires") {
      int64_t t;
      // 0 stands for a session cookie, so a date at or before 1970 becomes 1, which counts as
      // expired. An unreadable date changes nothing.
      if (!has_max_age && ParseCookieDate(value, &t)) c.expiry = std::max<int64_t>(t, 1);
    } else if (key == "max-age") {
      const bool negative = !value.empty() && value[0] == '-';
      const std::string digits = negative ? value.substr(1) : value;
      // An invalid Max-Age is skipped before the flag is set, so Expires still counts.
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      has_max_age = true;
      // std::stoll throws on overflow, so more than twelve digits go straight to the maximum.
      const long long seconds = digits.size() > 12 ? kMaxExpiry : std::stoll(digits);
      c.expiry = (negative || seconds == 0) ? 1 : now + std::min<long long>(seconds, kMaxExpiry);
    } else if (key == "domain") {
      // The last Domain counts, an empty one too: it leaves the cookie on its host only.
      domain_attr = value;
    } else if (key == "path") {
      path_attr = value;
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.http_only = true;
    } else if (key == "samesite") {
      c.same_site = ToLowerAscii(value);
    }
  }
  // Limits Expires dates; Max-Age was already capped above.
  if (c.expiry > now + kMaxExpiry) c.expiry = now + kMaxExpiry;

  if (!domain_attr.empty() && domain_attr[0] == '.') domain_attr.erase(0, 1);
  // DomainMatches compares bytes, so case has to be settled first.
  domain_attr = ToLowerAscii(domain_attr);
  // An international domain names the host in its ASCII form, as URLs carry it.
  if (engine::url::NeedsIdna(domain_attr)) {
    std::string ascii;
    if (!engine::url::HostToAscii(domain_attr, &ascii)) return false;
    domain_attr = ascii;
  }
  if (domain_attr.empty()) {
    c.domain = parts.host;
    c.host_only = true;
  } else {
    // Without a public-suffix list, at least a bare top-level name ("com") is refused.
    if (!DomainMatches(parts.host, domain_attr)) return false;
    // A single-label host may still name itself: "localhost" passes for the host "localhost", but
    // "test" fails for "a.test".
    if (domain_attr.find('.') == std::string::npos && domain_attr != parts.host) return false;
    c.domain = domain_attr;
    c.host_only = false;
  }
  c.path = (!path_attr.empty() && path_attr[0] == '/') ? path_attr : DefaultPath(parts.path);
  if (c.secure && parts.scheme != "https") return false;

  std::lock_guard<std::mutex> lock(mutex_);
  // Name, domain, host-only flag and path identify a cookie, so a host-only cookie and a domain
  // cookie of the same name can exist side by side.
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const StoredCookie& o) {
    return o.name == c.name && o.domain == c.domain && o.host_only == c.host_only && o.path == c.path;
  });
  // A page over plain http cannot replace a Secure cookie.
  if (same != cookies_.end() && same->secure && parts.scheme != "https") return false;
  const bool expired = c.expiry != 0 && c.expiry <= now;
  if (same != cookies_.end()) {
    // The replacement keeps its age and with it its place in the Cookie header. Read this before
    // the erase, which invalidates the iterator.
    c.creation = same->creation;
    cookies_.erase(same);
  }
  if (expired) return true;  // a deletion
  if (c.creation == 0) {
    int64_t micros = now * 1000000;
    // Cookies set in the same second would share a time, so each new one gets at least the last
    // value plus one, which keeps the order strict.
    c.creation = std::max(micros, last_creation_ + 1);
    last_creation_ = c.creation;
  }
  cookies_.push_back(std::move(c));
  Evict(cookies_.back().domain, now);
  return true;
}

// Drops expired cookies, then the oldest beyond the limits.
void CookieStore::Evict(const std::string& domain, int64_t now) {
  // The caller holds mutex_. Expired cookies go first so that they do not count against the
  // limits.
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [now](const StoredCookie& c) { return c.expiry != 0 && c.expiry <= now; }),
                 cookies_.end());
  auto oldest_first = [](const StoredCookie& a, const StoredCookie& b) { return a.creation < b.creation; };
  std::vector<size_t> of_domain;
  for (size_t i = 0; i < cookies_.size(); ++i) {
    if (cookies_[i].domain == domain) of_domain.push_back(i);
  }
  if (of_domain.size() > kMaxCookiesPerDomain) {
    std::sort(of_domain.begin(), of_domain.end(),
              [&](size_t a, size_t b) { return oldest_first(cookies_[a], cookies_[b]); });
    size_t drop = of_domain.size() - kMaxCookiesPerDomain;
    std::vector<size_t> victims(of_domain.begin(), of_domain.begin() + static_cast<std::ptrdiff_t>(drop));
    // Highest index first: erasing an element shifts those behind it, so the smaller indexes still
    // to come stay right.
    std::sort(victims.rbegin(), victims.rend());
    for (size_t i : victims) cookies_.erase(cookies_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (cookies_.size() > kMaxCookies) {
    // Reordering the vector is harmless, as lookups scan it and CookieHeaderAt sorts its own
    // matches.
    std::sort(cookies_.begin(), cookies_.end(), oldest_first);
    cookies_.erase(cookies_.begin(), cookies_.begin() + static_cast<std::ptrdiff_t>(cookies_.size() - kMaxCookies));
  }
}

std::string CookieStore::CookieHeaderAt(const std::string& url, int64_t now) {
  HttpUrlParts parts;
  if (!SplitHttpUrl(url, &parts)) return {};
  std::vector<const StoredCookie*> matches;
  // |matches| points into cookies_, so the lock must last until the header is built.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& c : cookies_) {
    // Expired cookies are skipped here but not removed; that happens in Evict.
    if (c.expiry != 0 && c.expiry <= now) continue;
    if (c.host_only ? parts.host != c.domain : !DomainMatches(parts.host, c.domain)) continue;
    if (!PathMatches(parts.path, c.path)) continue;
    if (c.secure && parts.scheme != "https") continue;
    matches.push_back(&c);
  }
  // Longer paths first, then older cookies first.
  std::sort(matches.begin(), matches.end(), [](const StoredCookie* a, const StoredCookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->creation < b->creation;
  });
  std::string header;
  for (const StoredCookie* c : matches) {
    if (!header.empty()) header += "; ";
    // A nameless cookie is sent as its bare value, without '='.
    header += c->name.empty() ? c->value : c->name + "=" + c->value;
  }
  return header;
}

std::vector<StoredCookie> CookieStore::Cookies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookies_;
}

// One cookie per line, tab-separated: names and values never hold tabs or line ends.
bool CookieStore::Flush(std::string* error) {
  if (file_.empty()) return true;
  // Taken before mutex_ and held to the end. mutex_ is held only while the text is built, so
  // requests need not wait for the disk.
  std::lock_guard<std::mutex> flushing(flush_mutex_);
  const int64_t now = NowSeconds();
  std::string text = std::string(kFileHeader) + "\n";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : cookies_) {
      if (c.expiry != 0 && c.expiry <= now) continue;
      if (c.expiry == 0 && !persist_session_cookies_) continue;
      // Load reads these ten fields by position, so both must change together. An empty SameSite
      // is written as "-".
      text += c.domain + "\t" + (c.host_only ? "1" : "0") + "\t" + c.path + "\t" + (c.secure ? "1" : "0") + "\t" +
              (c.http_only ? "1" : "0") + "\t" + (c.same_site.empty() ? "-" : c.same_site) + "\t" +
              std::to_string(c.creation) + "\t" + std::to_string(c.expiry) + "\t" + c.name + "\t" + c.value +
              "\n";
    }
  }
  std::error_code ec;
  // A failure here is not reported by itself; it shows when the temporary file cannot be opened.
  std::filesystem::create_directories(file_.parent_path(), ec);
  // Next to the target, so the rename stays in one directory and the old file remains until the
  // new text is complete.
  std::filesystem::path temp = file_;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    // Covers a failed open as well as a failed write or flush.
    if (!out) {
      if (error) *error = "cannot write " + temp.string();
      // Windows does not delete a file that is still open this way, so close it first.
      out.close();
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::filesystem::rename(temp, file_, ec);
  if (ec) {
    // The message must be built before the remove below, which overwrites |ec|.
    if (error) *error = "cannot replace " + file_.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

void CookieStore::Load() {
  std::ifstream in(file_, std::ios::binary);
  // A missing file is no error: the store starts empty.
  if (!in) return;
  std::string line;
  if (!std::getline(in, line) || line != kFileHeader) return;
  const int64_t now = NowSeconds();
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t start = 0;
    // Keeps empty fields, so a nameless cookie still has ten.
    for (;;) {
      size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() != 10) continue;
    StoredCookie c;
    c.domain = f[0];
    c.host_only = f[1] == "1";
    c.path = f[2];
    c.secure = f[3] == "1";
    c.http_only = f[4] == "1";
    c.same_site = f[5] == "-" ? "" : f[5];
    c.creation = std::strtoll(f[6].c_str(), nullptr, 10);
    c.expiry = std::strtoll(f[7].c_str(), nullptr, 10);
    c.name = f[8];
    c.value = f[9];
    // PathMatches relies on a non-empty path, and this check upholds that for cookies from the
    // file.
    if (c.domain.empty() || c.path.empty() || c.path[0] != '/' || HasControl(c.name) || HasControl(c.value)) continue;
    if (c.expiry != 0 && c.expiry <= now) continue;
    // Later cookies must sort after those read back, even if the clock has been set back since.
    last_creation_ = std::max(last_creation_, c.creation);
    cookies_.push_back(std::move(c));
  }
}

}  // namespace engine_internal
