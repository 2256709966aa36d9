#include "api/browser/core/workspace_urls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ArticleUrlTest, OnlyPlainHttpsToPublicHostsOnTheDefaultPort) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://news.gravlo.example/2024/story?id=1#top", true},
      {"https://news.gravlo.example:443/a", true},
      {"https://NEWS.gravlo.example/a", true},
      {"https://93.184.216.34/a", true},
      {"https://[2001:db8::1]/a", true},
      {"http://news.gravlo.example/a", false},
      {"https://news.gravlo.example:8443/a", false},
      {"https://user:pw@news.gravlo.example/a", false},
      {"https://user@news.gravlo.example/a", false},
      {"https://", false},
      {"https://:443/a", false},
      {"news.gravlo.example/a", false},
      {"not a url", false},
      {"", false},
      {"ftp://news.gravlo.example/a", false},
      {"file:///C:/secret.txt", false},
      // This machine and networks that are not the public internet.
      {"https://localhost/a", false},
      {"https://app.localhost/a", false},
      {"https://127.0.0.1/a", false},
      {"https://127.8.9.10/a", false},
      {"https://0.0.0.0/a", false},
      {"https://10.1.2.3/a", false},
      {"https://172.16.0.1/a", false},
      {"https://172.31.255.255/a", false},
      {"https://192.168.1.1/a", false},
      {"https://169.254.169.254/latest/meta-data", false},
      {"https://100.64.0.1/a", false},
      {"https://[::1]/a", false},
      {"https://[::ffff:127.0.0.1]/a", false},
      {"https://[fd00::1]/a", false},
      {"https://[fe80::1]/a", false},
      {"https://[febf::1]/a", false},
      // A trailing dot names the same host.
      {"https://localhost./", false},
      {"https://LOCALHOST./x", false},
      {"https://foo.localhost./", false},
      {"https://local%68ost./", false},
      {"https://127.0.0.1./a", false},
      {"https://news.gravlo.example./a", true},
      // IPv6 ranges that lead to IPv4 or private networks: NAT64, 6to4, site-local.
      {"https://[64:ff9b::7f00:1]/a", false},
      {"https://[64:ff9b::a00:1]/a", false},
      {"https://[2002:7f00:1::]/a", false},
      {"https://[2002::1]/a", false},
      {"https://[fec0::1]/a", false},
      {"https://[feff::1]/a", false},
      {"https://[0:0:0:0:0:0:0:1]/a", false},
      // Their neighbours stay public.
      {"https://[64:ff9c::1]/a", true},
      {"https://[64:ff9b:0:1::1]/a", true},
      {"https://[2003::1]/a", true},
      {"https://[fe7f::1]/a", true},
      // Numeric forms that name loopback without looking like it.
      {"https://2130706433/a", false},
      {"https://0x7f000001/a", false},
      {"https://0177.0.0.1/a", false},
      {"https://127.1/a", false},
      // Neighbours of the private ranges stay public.
      {"https://172.32.0.1/a", true},
      {"https://11.0.0.1/a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pavix::IsPlainHttpsArticleUrl(c.url), c.allowed) << c.url;
  }
}

// The check of the address a fetch actually connected to: only literal addresses, by the same ranges.
TEST(ArticleUrlTest, ConnectedAddressesArePublicOnlyAsLiteralsOutsideTheSpecialRanges) {
  struct Case {
    const char* address;
    bool is_public;
  } cases[] = {
      {"93.184.216.34", true},
      {"[2606:4700:0:0:0:0:0:1]", true},
      {"[2606:4700::1]", true},
      {"127.0.0.1", false},
      {"10.1.2.3", false},
      {"192.168.0.1", false},
      {"[0:0:0:0:0:0:0:1]", false},
      {"[0:0:0:0:0:ffff:7f00:1]", false},
      {"[64:ff9b:0:0:0:0:7f00:1]", false},
      {"[2002:7f00:1:0:0:0:0:0]", false},
      {"[fec0:0:0:0:0:0:0:1]", false},
      // Names and other spellings are no connected address.
      {"news.gravlo.example", false},
      {"2130706433", false},
      {"93.184.216", false},
      {"93.184.216.34.", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pavix::IsPublicIpAddress(c.address), c.is_public) << c.address;
}

TEST(FileUrlTest, EverySpellingOfANetworkFileUrlIsRecognised) {
  struct Case {
    const char* url;
    bool names_host;
  } cases[] = {
      {"file://attacker.example/share/x.html", true},
      {"FILE://attacker.example/share/x.html", true},
      {"file://ATTACKER/share", true},
      {"file:////attacker/share/x.html", true},
      {"file://///attacker/share/x.html", true},
      {"file:\\\\attacker\\share\\x.html", true},
      {"file:/\\attacker/share", true},
      {"file:\\/attacker/share", true},
      {"  file://attacker/share", true},
      {"fi\tle://attacker/share", true},
      {"file:\n//attacker/share", true},
      {"file://127.0.0.1/c$/x", true},
      {"file://%61ttacker/share", true},
      // Local files and everything else; "localhost" is this machine and the parser drops it.
      {"file://localhost/C:/x", false},
      {"file:///C:/Users/a/x.html", false},
      {"file:///c:/x", false},
      {"file:/C:/x", false},
      {"https://attacker.example/share", false},
      {"about:blank", false},
      {"files://attacker/share", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pavix::IsHostNamingFileUrl(c.url), c.names_host) << c.url;
}

TEST(ArticleUrlTest, RedirectLocationsAreReadAgainstTheAnsweringUrl) {
  const std::string base = "https://news.gravlo.example/a/b/story?x=1";
  struct Case {
    const char* location;
    const char* expected;
  } cases[] = {
      {"https://mirror.gravlo.example/c", "https://mirror.gravlo.example/c"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"//other.gravlo.example/d", "https://other.gravlo.example/d"},
      {"/root?y=2", "https://news.gravlo.example/root?y=2"},
      {"next", "https://news.gravlo.example/a/b/next"},
      {"../up", "https://news.gravlo.example/a/up"},
      {"?y=2", "https://news.gravlo.example/a/b/story?y=2"},
      {"/go?to=https://x.example/", "https://news.gravlo.example/go?to=https://x.example/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pavix::ResolveRedirectLocation(base, c.location), c.expected) << c.location;
  }
}

TEST(OAuthAllowListTest, OnlyTheConfiguredAuthorizationEndpoints) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://accounts.google.example/o/oauth2/v2/auth", true},
      {"https://accounts.google.example/o/oauth2/v2/auth?client_id=a&redirect_uri=https%3A%2F%2Fx#f", true},
      {"https://accounts.google.example:443/o/oauth2/v2/auth?scope=openid", true},
      {"https://login.microsoftonline.example/common/oauth2/v2.0/authorize?client_id=b", true},
      {"https://ACCOUNTS.Google.example/o/oauth2/v2/auth", true},
      // Not the endpoint.
      {"http://accounts.google.example/o/oauth2/v2/auth", false},
      {"https://accounts.google.example:444/o/oauth2/v2/auth", false},
      {"https://accounts.google.example/o/oauth2/v2/auth/", false},
      {"https://accounts.google.example/o/oauth2/v2/token", false},
      {"https://accounts.google.example/common/oauth2/v2.0/authorize", false},
      {"https://login.microsoftonline.example/o/oauth2/v2/auth", false},
      {"https://login.microsoftonline.example/contoso/oauth2/v2.0/authorize", false},
      {"", false},
      {"accounts.google.example/o/oauth2/v2/auth", false},
      // Look-alike hosts.
      {"https://accounts.google.example.evil.example/o/oauth2/v2/auth", false},
      {"https://evilaccounts.google.example/o/oauth2/v2/auth", false},
      {"https://x.accounts.google.example/o/oauth2/v2/auth", false},
      {"https://accounts-google.example/o/oauth2/v2/auth", false},
      // User info that puts another host in front or behind.
      {"https://accounts.google.example@evil.example/o/oauth2/v2/auth", false},
      {"https://evil.example@accounts.google.example/o/oauth2/v2/auth", false},
      {"https://user:pass@accounts.google.example/o/oauth2/v2/auth", false},
      {"https://evil.example\\@accounts.google.example/o/oauth2/v2/auth", false},
      // Other schemes.
      {"javascript:alert(1)//accounts.google.example/o/oauth2/v2/auth", false},
      {"file://accounts.google.example/o/oauth2/v2/auth", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pavix::IsAllowedOAuthAuthorizationUrl(c.url), c.allowed) << c.url;
  }
}

}  // namespace
