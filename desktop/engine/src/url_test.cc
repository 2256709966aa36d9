#include <gtest/gtest.h>

#include "include/cef_parser.h"
#include "src/idna.h"
#include "src/url_internal.h"

namespace {

struct UrlCase {
  const char* in;
  const char* spec;
  const char* scheme;
  const char* username;
  const char* password;
  const char* host;
  const char* port;
  const char* origin;
  const char* path;
  const char* query;
  const char* fragment;
};

// The program registers these as standard schemes at start-up.
void RegisterProgramSchemes() {
  engine::url::AddStandardScheme("pavix");
  engine::url::AddStandardScheme("pavix-extension");
}

TEST(CefParseUrlTest, CanonicalParts) {
  RegisterProgramSchemes();
  const UrlCase cases[] = {
      // Default ports are dropped, others kept; scheme and host lower-cased.
      {"HTTP://Example.COM:80/a", "http://example.com/a", "http", "", "", "example.com", "",
       "http://example.com/", "/a", "", ""},
      {"https://example.com:443", "https://example.com/", "https", "", "", "example.com", "",
       "https://example.com/", "/", "", ""},
      {"https://example.com:8443/x?y#z", "https://example.com:8443/x?y#z", "https", "", "",
       "example.com", "8443", "https://example.com:8443/", "/x", "y", "z"},
      {"http://example.com:0443/", "http://example.com:443/", "http", "", "", "example.com", "443",
       "http://example.com:443/", "/", "", ""},
      {"ws://h:80/", "ws://h/", "ws", "", "", "h", "", "ws://h/", "/", "", ""},
      {"wss://h:443/", "wss://h/", "wss", "", "", "h", "", "wss://h/", "/", "", ""},
      {"ftp://h:21/f", "ftp://h/f", "ftp", "", "", "h", "", "ftp://h/", "/f", "", ""},
      {"http://h:/p", "http://h/p", "http", "", "", "h", "", "http://h/", "/p", "", ""},
      // User info: the host is what follows the last '@'.
      {"https://user:pa%20ss@Bank.example@evil.example/x",
       "https://user:pa%20ss%40Bank.example@evil.example/x", "https", "user", "pa%20ss%40Bank.example",
       "evil.example", "", "https://evil.example/", "/x", "", ""},
      {"http://u@h/", "http://u@h/", "http", "u", "", "h", "", "http://h/", "/", "", ""},
      {"http://:p@h/", "http://:p@h/", "http", "", "p", "h", "", "http://h/", "/", "", ""},
      // IPv6 and IPv4 hosts.
      {"http://[::1]:8080/", "http://[::1]:8080/", "http", "", "", "[::1]", "8080",
       "http://[::1]:8080/", "/", "", ""},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "http", "", "",
       "[2001:db8::1:0:0:1]", "", "http://[2001:db8::1:0:0:1]/", "/", "", ""},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/", "http", "", "", "[::ffff:c0a8:1]",
       "", "http://[::ffff:c0a8:1]/", "/", "", ""},
      {"http://127.1/", "http://127.0.0.1/", "http", "", "", "127.0.0.1", "", "http://127.0.0.1/",
       "/", "", ""},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/", "http", "", "", "127.0.0.1", "",
       "http://127.0.0.1/", "/", "", ""},
      // Custom standard schemes.
      {"pavix://settings", "pavix://settings/", "pavix", "", "", "settings", "",
       "pavix://settings/", "/", "", ""},
      {"PAVIX://Settings/session-recovery", "pavix://settings/session-recovery", "pavix", "", "",
       "settings", "", "pavix://settings/", "/session-recovery", "", ""},
      {"pavix-extension://workspace/a/./b/../c.html?x=1", "pavix-extension://workspace/a/c.html?x=1",
       "pavix-extension", "", "", "workspace", "", "pavix-extension://workspace/", "/a/c.html", "x=1",
       ""},
      // Backslashes are slashes in standard schemes; escapes are kept; dot segments resolved.
      {"http://h\\a\\b", "http://h/a/b", "http", "", "", "h", "", "http://h/", "/a/b", "", ""},
      {"http://h/%2e%2E/a/%2F/b/..", "http://h/a/%2F/", "http", "", "", "h", "", "http://h/",
       "/a/%2F/", "", ""},
      {"http://h/../../x", "http://h/x", "http", "", "", "h", "", "http://h/", "/x", "", ""},
      {"http:h/x", "http://h/x", "http", "", "", "h", "", "http://h/", "/x", "", ""},
      {"http:///h/x", "http://h/x", "http", "", "", "h", "", "http://h/", "/x", "", ""},
      {"  http://h/a b\t\n?c d#e f ", "http://h/a%20b?c%20d#e%20f", "http", "", "", "h", "",
       "http://h/", "/a%20b", "c%20d", "e%20f"},
      {"http://h/\xC3\xA9?\xC3\xA9", "http://h/%C3%A9?%C3%A9", "http", "", "", "h", "", "http://h/",
       "/%C3%A9", "%C3%A9", ""},
      {"http://h/?", "http://h/?", "http", "", "", "h", "", "http://h/", "/", "", ""},
      {"http://h%2Dx/", "http://h-x/", "http", "", "", "h-x", "", "http://h-x/", "/", "", ""},
      // file: URLs.
      {"file:///c:/Users/a%20b/x.pdf", "file:///C:/Users/a%20b/x.pdf", "file", "", "", "", "",
       "file:///", "/C:/Users/a%20b/x.pdf", "", ""},
      {"file://localhost/C:/x", "file:///C:/x", "file", "", "", "", "", "file:///", "/C:/x", "", ""},
      {"file://server/share/x", "file://server/share/x", "file", "", "", "server", "",
       "file://server/", "/share/x", "", ""},
      {"file:///C:/../x", "file:///C:/x", "file", "", "", "", "", "file:///", "/C:/x", "", ""},
      // Schemes that are not standard keep their text.
      {"about:blank", "about:blank", "about", "", "", "", "", "", "blank", "", ""},
      {"data:text/html,<b>a b</b>", "data:text/html,<b>a b</b>", "data", "", "", "", "", "",
       "text/html,<b>a b</b>", "", ""},
      {"javascript:alert(1)", "javascript:alert(1)", "javascript", "", "", "", "", "",
       "alert(1)", "", ""},
      {"mailto:a@b.example?subject=x", "mailto:a@b.example?subject=x", "mailto", "", "", "", "", "",
       "a@b.example", "subject=x", ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.in);
    CefURLParts p;
    ASSERT_TRUE(CefParseURL(c.in, p));
    EXPECT_EQ(CefString(&p.spec).ToString(), c.spec);
    EXPECT_EQ(CefString(&p.scheme).ToString(), c.scheme);
    EXPECT_EQ(CefString(&p.username).ToString(), c.username);
    EXPECT_EQ(CefString(&p.password).ToString(), c.password);
    EXPECT_EQ(CefString(&p.host).ToString(), c.host);
    EXPECT_EQ(CefString(&p.port).ToString(), c.port);
    EXPECT_EQ(CefString(&p.origin).ToString(), c.origin);
    EXPECT_EQ(CefString(&p.path).ToString(), c.path);
    EXPECT_EQ(CefString(&p.query).ToString(), c.query);
    EXPECT_EQ(CefString(&p.fragment).ToString(), c.fragment);
    // The canonical spec is a fixed point.
    CefURLParts again;
    ASSERT_TRUE(CefParseURL(CefString(&p.spec), again));
    EXPECT_EQ(CefString(&again.spec).ToString(), c.spec);
  }
}

TEST(CefParseUrlTest, InvalidUrls) {
  RegisterProgramSchemes();
  const char* cases[] = {
      "",
      "   ",
      "example.com/x",
      "/relative/path",
      "//host/path",
      "1http://h/",
      "http://",
      "http:///",
      "pavix://",
      "http://h:65536/",
      "http://h:8x/",
      "http://h:-1/",
      "http://[::1/",
      "http://[::1]x/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[::1::2]/",
      "http://[g::1]/",
      "http://a b/",
      "http://a<b/",
      "http://a%2Fb/",
      "http://a^b/",
      "http://256.0.0.1/",
      "http://1.2.3.4.5/",
      "http://0x100000000/",
      "file://u@h/x",
      "file://h:80/x",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    CefURLParts p;
    EXPECT_FALSE(CefParseURL(c, p));
  }
}

// International host names take their ASCII form (UTS 46, nontransitional), typed or escaped.
TEST(CefParseUrlTest, InternationalHostsTakeTheirAsciiForm) {
  struct Case {
    const char* what;
    const char* in;
    const char* spec;  // null: refused
  };
  const Case cases[] = {
      {"sharp s is kept", "https://fa\xC3\x9F.example/", "https://xn--fa-hia.example/"},
      {"upper case folds", "https://FA\xC3\x9F.Example/p", "https://xn--fa-hia.example/p"},
      {"percent-encoded snowman", "http://%E2%98%83.net/", "http://xn--n3h.net/"},
      {"snowman as typed", "http://\xE2\x98\x83.net:8080/", "http://xn--n3h.net:8080/"},
      {"chinese single label", "http://\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD/",
       "http://xn--6qqa088eba/"},
      {"full-width letters", "https://\xEF\xBC\xA7\xEF\xBD\x8F.com/", "https://go.com/"},
      {"ideographic full stops", "https://\xE4\xBE\x8B\xE5\xAD\x90\xE3\x80\x82\xE6\xB5\x8B\xE8\xAF\x95/",
       "https://xn--fsqu00a.xn--0zwm56d/"},
      {"full-width full stop", "https://go\xEF\xBC\x8E" "com/", "https://go.com/"},
      {"mixed-case punycode", "https://XN--FA-HIA.Example/", "https://xn--fa-hia.example/"},
      {"punycode kept", "http://xn--n3h.net/", "http://xn--n3h.net/"},
      {"zero width space maps to nothing", "https://ex\xE2\x80\x8B" "ample.com/", "https://example.com/"},
      {"invalid punycode", "https://xn--zz-.com/", nullptr},
      {"punycode of plain ascii", "https://xn--abc-.com/", nullptr},
      {"punycode that is not canonical", "https://xn--fa-hia\xC3\x9F.com/", nullptr},
      {"non-breaking space maps to a forbidden space", "https://a\xC2\xA0" "b.com/", nullptr},
      {"private use code point", "https://\xEE\x80\x80.com/", nullptr},
      {"noncharacter", "https://a\xEF\xBF\xBF.com/", nullptr},
      {"invalid utf-8 escaped", "https://%C3%28.com/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CefURLParts p;
    bool ok = CefParseURL(c.in, p);
    if (!c.spec) {
      EXPECT_FALSE(ok) << CefString(&p.spec).ToString();
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(CefString(&p.spec).ToString(), c.spec);
    EXPECT_EQ(engine::url::Canonicalize(c.in), c.spec);
  }

  // Two spellings of one host share an origin; different hosts never do.
  auto origin = [](const char* url) {
    CefURLParts p;
    return CefParseURL(url, p) ? CefString(&p.origin).ToString() : std::string("(invalid)");
  };
  EXPECT_EQ(origin("https://FA\xC3\x9F.example/a"), origin("https://xn--fa-hia.example/b"));
  EXPECT_EQ(origin("https://\xEF\xBC\xA7\xEF\xBD\x8F.com/"), origin("https://go.com/"));
  EXPECT_EQ(origin("http://%E2%98%83.net/"), origin("http://\xE2\x98\x83.net/"));
  EXPECT_NE(origin("https://fa\xC3\x9F.example/"), origin("https://fass.example/"));
  EXPECT_NE(origin("https://xn--fa-hia.example/"), origin("https://xn--fa-hia.example:8443/"));
}

TEST(PunycodeTest, RoundTripsAndRefusesBadInput) {
  const std::pair<std::u32string, std::string> cases[] = {
      {U"fa\u00DF", "fa-hia"},
      {U"\u2603", "n3h"},
      {U"\u4F60\u597D\u4F60\u597D", "6qqa088eba"},
      {U"b\u00FCcher", "bcher-kva"},
  };
  for (const auto& [text, code] : cases) {
    std::string encoded;
    ASSERT_TRUE(engine::url::PunycodeEncode(text, &encoded));
    EXPECT_EQ(encoded, code);
    std::u32string decoded;
    ASSERT_TRUE(engine::url::PunycodeDecode(code, &decoded));
    EXPECT_TRUE(decoded == text) << code;
  }
  for (const char* bad : {"99999999999", "a-!", "zz-z", "\xC3\xA9-x"}) {
    SCOPED_TRACE(bad);
    std::u32string decoded;
    EXPECT_FALSE(engine::url::PunycodeDecode(bad, &decoded));
  }
}

TEST(CefParseUrlTest, RegisteredSchemesBecomeStandard) {
  CefURLParts p;
  ASSERT_TRUE(CefParseURL("custom-std://Host/a/../b", p));
  EXPECT_EQ(CefString(&p.path).ToString(), "//Host/a/../b");  // opaque before registration
  EXPECT_EQ(CefString(&p.origin).ToString(), "");
  engine::url::AddStandardScheme("Custom-Std");
  ASSERT_TRUE(CefParseURL("custom-std://Host/a/../b", p));
  EXPECT_EQ(CefString(&p.spec).ToString(), "custom-std://host/b");
  EXPECT_EQ(CefString(&p.origin).ToString(), "custom-std://host/");
}

TEST(CefUriDecodeTest, UnescapeRules) {
  struct Case {
    const char* in;
    int rules;
    const char* out;
  };
  const int kSpecial = UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS;
  const Case cases[] = {
      {"a%41%62", UU_NONE, "a%41%62"},
      {"a%41%62", UU_NORMAL, "aAb"},
      // Characters with a meaning in URLs stay escaped unless asked for.
      {"%23%25%26%2B%2C%3A%3B%3D%3F%40", UU_NORMAL, "%23%25%26%2B%2C%3A%3B%3D%3F%40"},
      {"%23%25%26%2B%2C%3A%3B%3D%3F%40", kSpecial, "#%&+,:;=?@"},
      // Path separators only with their own rule.
      {"a%2Fb%5cc", kSpecial, "a%2Fb%5cc"},
      {"a%2Fb%5cc", kSpecial | UU_PATH_SEPARATORS, "a/b\\c"},
      {"a%20b", kSpecial, "a%20b"},
      {"a%20b", UU_SPACES, "a b"},
      {"a+b%2B", kSpecial | UU_REPLACE_PLUS_WITH_SPACE, "a b+"},
      // Control characters never.
      {"%00%0A%0d%1F%7F", kSpecial | UU_SPACES | UU_PATH_SEPARATORS, "%00%0A%0d%1F%7F"},
      // Whole UTF-8 characters only; invalid bytes stay escaped.
      {"%C3%A9%E4%B8%AD", UU_NORMAL, "\xC3\xA9\xE4\xB8\xAD"},
      {"%C3", UU_NORMAL, "%C3"},
      {"%C3%41", UU_NORMAL, "%C3A"},
      {"%FF%FE", kSpecial, "%FF%FE"},
      {"%ED%A0%80", kSpecial, "%ED%A0%80"},
      // Characters that can spoof an address stay escaped.
      {"a%E2%80%AEb", kSpecial, "a%E2%80%AEb"},
      {"%F0%9F%94%92x", kSpecial, "%F0%9F%94%92x"},
      {"%E3%80%80", kSpecial, "%E3%80%80"},
      {"%E3%80%80", kSpecial | UU_SPACES, "\xE3\x80\x80"},
      {"%F0%9F%98%80", kSpecial, "\xF0\x9F\x98\x80"},
      // Malformed escapes are left alone.
      {"100%", kSpecial, "100%"},
      {"%G1%4", kSpecial, "%G1%4"},
      {"%252F", kSpecial, "%2F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto rules = static_cast<cef_uri_unescape_rule_t>(c.rules);
    EXPECT_EQ(CefURIDecode(c.in, false, rules).ToString(), c.out);
    EXPECT_EQ(CefURIDecode(c.in, true, rules).ToString(), c.out);
  }
}

}  // namespace
