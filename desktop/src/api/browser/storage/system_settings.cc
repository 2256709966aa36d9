/*
 * Turns stored preference values into settings. Resolve starts from the defaults and overwrites a
 * field only when its stored value passes the check for its kind, so a refused value costs a
 * warning and nothing else. Hosts are stored in the form NormaliseHost returns, while the account
 * page URL is checked but kept as written. Warnings follow the order in which the keys are
 * handled.
 */
#include "api/browser/storage/system_settings.h"

#include <string_view>

namespace pavix::system_settings {

namespace {

// Upper case is refused, not folded. Bytes of UTF-8 sequences fall outside the ranges whether char
// is signed or not.
bool IsLabelByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      if (!IsLabelByte(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The URL must be https on a valid host, with printable ASCII and no spaces after it.
bool IsHttpsUrl(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() > 2048 || std::string_view(url).substr(0, kScheme.size()) != kScheme) return false;
  const std::string rest = url.substr(kScheme.size());
  const size_t end = rest.find_first_of("/?#");
  // Without a "/", "?" or "#" the whole rest is the host. User-info such as "a@b" fails here
  // because "@" is no label byte.
  if (!NormaliseHost(rest.substr(0, end), true)) return false;
  for (const char c : rest) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
    // otherwise they fail the second.
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> NormaliseHost(const std::string& host, bool allowPort) {
  // Splits at the first colon, so "[::1]:8080" leaves "[" as the host and is refused.
  const size_t colon = host.find(':');
  if (colon == std::string::npos) {
    if (!IsHostName(host)) return std::nullopt;
    return host;
  }
  if (!allowPort || !IsHostName(std::string_view(host).substr(0, colon))) return std::nullopt;
  const std::string_view port = std::string_view(host).substr(colon + 1);
  // At most five digits keep the value at 99999 or less, so the sum below cannot overflow.
  // Refusing a leading zero also rules out port 0.
  if (port.empty() || port.size() > 5 || port.front() == '0') return std::nullopt;
  int value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  if (value == 443) return host.substr(0, colon);
  return host;
}

SystemSettings Resolve(const StoredValues& stored, std::vector<std::string>* warnings) {
  SystemSettings settings;
  auto refuse = [&](const std::string& key, const std::string& value, const std::string& fallback) {
    if (warnings) {
      warnings->push_back("ignored setting " + key + " = \"" + value + "\"; using " + fallback);
    }
  };
  auto host = [&](const char* key, bool allow_port, std::string* field) {
    // An empty function counts as an absent key; calling it would throw.
    const std::optional<std::string> value = stored.string ? stored.string(key) : std::nullopt;
    if (!value) return;
    if (auto normalised = NormaliseHost(*value, allow_port)) {
      *field = *normalised;
    } else {
      // The field still holds its default here, so the warning names the value really in use.
      refuse(key, *value, *field);
    }
  };
  host(kWorkspaceHostKey, true, &settings.workspace_host);
  host(kHomeHostKey, true, &settings.home_host);
  host(kSearchHostKey, true, &settings.search_host);
  host(kAnswerServiceHostKey, true, &settings.answer_service_host);
  host(kAnswerAssetHostKey, true, &settings.answer_asset_host);
  host(kMakerDomainKey, false, &settings.maker_domain);
  // The authorization allow-list compares bare hosts on the default https port.
  host(kGoogleOAuthHostKey, false, &settings.google_oauth_host);
  host(kMicrosoftOAuthHostKey, false, &settings.microsoft_oauth_host);
  host(kGoogleAccountsHostKey, true, &settings.google_accounts_host);

  if (auto page = stored.string ? stored.string(kGoogleAccountPageUrlKey) : std::nullopt) {
    if (IsHttpsUrl(*page)) {
      settings.google_account_page_url = *page;
    } else {
      refuse(kGoogleAccountPageUrlKey, *page, settings.google_account_page_url);
    }
  }
  if (auto port = stored.integer ? stored.integer(kRemoteDebuggingPortKey) : std::nullopt) {
    if (*port >= 1024 && *port <= 65535) {
      settings.remote_debugging_port = *port;
    } else {
      refuse(kRemoteDebuggingPortKey, std::to_string(*port),
             std::to_string(settings.remote_debugging_port));
    }
  }
  return settings;
}

}  // namespace pavix::system_settings
