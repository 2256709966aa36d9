/*
 * Checks how stored values become settings, without a preference store: the tests hand Resolve
 * small functions that answer from a map or a constant. One test covers the defaults, one a
 * mixture of accepted and refused values with their warnings, and one the accepted forms of a
 * host.
 */
#include "api/browser/storage/system_settings.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pavix::system_settings {
namespace {

// The size test comes first, as the subtraction would wrap for a text shorter than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SystemSettings, DefaultsContactNothingOutsideTheExampleDomain) {
  std::vector<std::string> warnings;
  // StoredValues{} holds two empty functions, so this also shows that Resolve works without a
  // source of values.
  const SystemSettings settings = Resolve(StoredValues{}, &warnings);
  EXPECT_TRUE(warnings.empty());
  for (const std::string& host :
       {settings.workspace_host, settings.home_host, settings.search_host,
        settings.answer_service_host, settings.answer_asset_host, settings.maker_domain,
        settings.google_oauth_host, settings.microsoft_oauth_host, settings.google_accounts_host}) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(EndsWith(host, ".example"));
  }
  EXPECT_EQ(settings.google_account_page_url, "https://myaccount.google.example/");
  EXPECT_EQ(settings.remote_debugging_port, 9333);
  EXPECT_EQ(settings.WorkspaceOrigin(), "https://workspace.pavix.example");
  EXPECT_EQ(settings.HomePageUrl(), "https://gravlo.example/");
  EXPECT_EQ(settings.SearchUrlPrefix(), "https://gravlo.example/?q=");
  EXPECT_EQ(settings.AnswerServiceOrigin(), "https://tarno.example");
}

TEST(SystemSettings, StoredValuesReplaceDefaultsAndBadOnesAreRefused) {
  // Accepted and refused values are interleaved, so a refusal must not stop the keys after it from
  // being read.
  const std::map<std::string, std::string> strings = {
      {kWorkspaceHostKey, "127.0.0.1:8443"},
      {kHomeHostKey, "home.test:443"},
      {kSearchHostKey, "Search.Test"},          // refused: origins are compared in lower case
      {kAnswerServiceHostKey, "a.test@evil.test"},  // refused: user-info would move the host
      {kAnswerAssetHostKey, "cdn.test/x"},      // refused: a path
      {kMakerDomainKey, "maker.test"},
      {kGoogleOAuthHostKey, "oauth.test:8443"},  // refused: the allow-list has no ports
      {kMicrosoftOAuthHostKey, ""},              // refused: empty
      {kGoogleAccountsHostKey, "accounts.test:9000"},
      {kGoogleAccountPageUrlKey, "http://account.test/"},  // refused: not https
  };
  StoredValues stored;
  stored.string = [&](const std::string& key) -> std::optional<std::string> {
    auto it = strings.find(key);
    // A missing key gives no value and no warning. That differs from the empty Microsoft host
    // above, which is present and therefore refused with one.
    if (it == strings.end()) return std::nullopt;
    return it->second;
  };
  stored.integer = [](const std::string& key) -> std::optional<int> {
    if (key == kRemoteDebuggingPortKey) return 80;  // refused: below 1024
    return std::nullopt;
  };
  std::vector<std::string> warnings;
  const SystemSettings settings = Resolve(stored, &warnings);
  // Refused fields are compared with a fresh object, so these checks stay valid when a default
  // changes.
  const SystemSettings defaults;
  EXPECT_EQ(settings.workspace_host, "127.0.0.1:8443");
  EXPECT_EQ(settings.WorkspaceOrigin(), "https://127.0.0.1:8443");
  // The stored ":443" is gone, because it is the default port of https and an origin leaves it
  // out.
  EXPECT_EQ(settings.home_host, "home.test");
  EXPECT_EQ(settings.search_host, defaults.search_host);
  EXPECT_EQ(settings.answer_service_host, defaults.answer_service_host);
  EXPECT_EQ(settings.answer_asset_host, defaults.answer_asset_host);
  EXPECT_EQ(settings.maker_domain, "maker.test");
  EXPECT_EQ(settings.google_oauth_host, defaults.google_oauth_host);
  EXPECT_EQ(settings.microsoft_oauth_host, defaults.microsoft_oauth_host);
  EXPECT_EQ(settings.google_accounts_host, "accounts.test:9000");
  EXPECT_EQ(settings.google_account_page_url, defaults.google_account_page_url);
  EXPECT_EQ(settings.remote_debugging_port, 9333);
  // Six refused strings and the port. Fatal, because the lines below index into the list.
  ASSERT_EQ(warnings.size(), 7u);
  // The search host comes first, since the workspace and home hosts handled before it were
  // accepted. The port is handled last and so has index 6.
  EXPECT_EQ(warnings[0],
            "ignored setting pavix.config.searchHost = \"Search.Test\"; using gravlo.example");
  EXPECT_EQ(warnings[6], "ignored setting pavix.config.remoteDebuggingPort = \"80\"; using 9333");
}

TEST(SystemSettings, HostForms) {
  // The rows pair limits with their neighbours: port 65535 passes and 65536 fails, and a label of
  // 63 letters passes where 64 fail. Only "host.test:443" comes back changed; the other accepted
  // hosts return as given.
  struct Case {
    std::string host;
    bool allow_port;
    std::optional<std::string> result;
  } cases[] = {
      {"example.com", false, "example.com"},
      {"a-b.c9.example", false, "a-b.c9.example"},
      {"localhost", true, "localhost"},
      {"host.test:1", true, "host.test:1"},
      {"host.test:65535", true, "host.test:65535"},
      {"host.test:443", true, "host.test"},
      {"host.test:65536", true, std::nullopt},
      {"host.test:0443", true, std::nullopt},
      {"host.test:", true, std::nullopt},
      {"host.test:8080", false, std::nullopt},
      {"", true, std::nullopt},
      {".host.test", true, std::nullopt},
      {"host..test", true, std::nullopt},
      {"host.test.", true, std::nullopt},
      {"-host.test", true, std::nullopt},
      {"host-.test", true, std::nullopt},
      {"Host.test", true, std::nullopt},
      {"host_name.test", true, std::nullopt},
      {"host test", true, std::nullopt},
      {"[::1]:8080", true, std::nullopt},
      {"h\xC3\xA9.test", true, std::nullopt},
      {std::string(64, 'a') + ".test", true, std::nullopt},
      {std::string(63, 'a') + ".test", true, std::string(63, 'a') + ".test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // Compares optionals, so a host accepted by mistake fails the row just as a wrongly normalised
    // one does.
    EXPECT_EQ(NormaliseHost(c.host, c.allow_port), c.result);
  }
}

}  // namespace
}  // namespace pavix::system_settings
