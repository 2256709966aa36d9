#pragma once

// The cookies of one request context: set from Set-Cookie headers, sent in Cookie headers, kept
// in memory and written to a file under the context's cache path on flush. Portable.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "src/http_transport.h"

namespace engine_internal {

struct StoredCookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  std::string path;
  bool host_only = true;  // no Domain attribute: only the exact host
  bool secure = false;
  bool http_only = false;
  std::string same_site;  // as given, lower case
  int64_t creation = 0;   // microseconds since 1970, unique within a store
  int64_t expiry = 0;     // seconds since 1970; 0 for a session cookie
};

class CookieStore : public HttpCookieJar {
 public:
  // |file| empty: memory only. Otherwise the cookies of an earlier flush are read from it.
  CookieStore(std::filesystem::path file, bool persist_session_cookies);

  // HttpCookieJar, at the current time.
  std::string CookieHeaderFor(const std::string& url) override;
  void StoreFromResponse(const std::string& url, const std::vector<std::string>& set_cookie_values) override;

  // False when the header was refused (malformed, foreign domain, Secure over http, ...).
  bool SetFromHeader(const std::string& url, const std::string& set_cookie, int64_t now_seconds);
  std::string CookieHeaderAt(const std::string& url, int64_t now_seconds);
  std::vector<StoredCookie> Cookies() const;

  // Writes the cookies to the file (replacing it whole); expired ones and, unless persisting them
  // was asked for, session cookies are left out. True for a memory-only store.
  bool Flush(std::string* error);

  const std::filesystem::path& file() const { return file_; }

  static int64_t NowSeconds();

 private:
  void Load();
  void Evict(const std::string& domain, int64_t now);

  const std::filesystem::path file_;
  const bool persist_session_cookies_;
  mutable std::mutex mutex_;
  std::mutex flush_mutex_;  // one flush writes the file at a time
  std::vector<StoredCookie> cookies_;
  int64_t last_creation_ = 0;
};

// Parses a cookie date (RFC 6265 5.1.1) into seconds since 1970; false when it is no date.
bool ParseCookieDate(const std::string& text, int64_t* seconds);

}  // namespace engine_internal
