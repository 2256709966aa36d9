/*
 * Pins the routing rules and the search encoding with tables of inputs and expected results. Most
 * tests pass rows of Case to Check, which resolves the input with the default search origin,
 * compares kind, error and URL, and then tests the invariants of the record. Tests that need
 * another origin, the trimmed text or very long input call the functions directly. The tests share
 * only constants, so they can run in any order.
 */
#include "app/omnibox_routing.h"

#include <gtest/gtest.h>

#include <string>

namespace pavix {
namespace {

constexpr char kNewTab[] = "https://home.example/newtab";
// Spelled out rather than built from kDefaultOmniboxSearchOrigin, so a change of that default
// fails the encoding tests until this is changed too.
constexpr char kSearchPrefix[] = "https://gravlo.example/?q=";

// One row of a table. The input is a std::string so that it can hold a NUL byte, which needs the
// constructor taking a length, as in the "a\0b" row.
struct Case {
  std::string input;
  OmniboxResolutionKind kind;
  std::string url;  // for kSearch: empty means "the search URL of the trimmed text"
  std::string error = {};
};

// The invariants are derived from the expected kind, so a row that contradicts itself, such as a
// refusal with a URL, fails as well. Pass new_tab_url only when the row depends on it.
void Check(const Case& c, std::string_view new_tab_url = kNewTab) {
  // Names the input in each failure message, since the rows of a table share the same assertion
  // lines.
  SCOPED_TRACE("input: " + c.input);
  OmniboxResolution r = ResolveOmniboxInput(c.input, new_tab_url, kDefaultOmniboxSearchOrigin);
  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(r.error, c.error);
  if (c.kind == OmniboxResolutionKind::kSearch && c.url.empty()) {
    // The expected URL comes from the encoder itself, so such rows prove the routing only; the
    // encoding has its own test below.
    EXPECT_EQ(r.url, BuildOmniboxSearchUrl(r.text, kDefaultOmniboxSearchOrigin));
  } else {
    EXPECT_EQ(r.url, c.url);
  }
  // The invariants of the record.
  bool loads = c.kind == OmniboxResolutionKind::kNavigate || c.kind == OmniboxResolutionKind::kSearch;
  EXPECT_EQ(!r.url.empty(), loads);
  EXPECT_EQ(!r.error.empty(), c.kind == OmniboxResolutionKind::kRejected);
  if (c.kind == OmniboxResolutionKind::kEmpty) {
    EXPECT_TRUE(r.text.empty());
  }
}

constexpr auto kNav = OmniboxResolutionKind::kNavigate;
constexpr auto kSearch = OmniboxResolutionKind::kSearch;
constexpr auto kRej = OmniboxResolutionKind::kRejected;
constexpr auto kEmpty = OmniboxResolutionKind::kEmpty;

// Whitespace at the ends is dropped before the control-byte test, so a tab around example.com is
// harmless while the same tab inside it is refused.
TEST(ResolveOmniboxInput, TrimsAndRefusesUnservableText) {
  // In the 0x7F row the literal is split because a hex escape takes as many hex digits as follow,
  // and the b would become part of it.
  const Case cases[] = {
      {"", kEmpty, ""},
      {" \t\r\n\v\f ", kEmpty, ""},
      {"  example.com  ", kNav, "https://example.com"},
      {"\texample.com\t", kNav, "https://example.com"},
      {"exa\tmple.com", kRej, "", "control-character"},
      {"a\nb", kRej, "", "control-character"},
      {std::string("a\0b", 3), kRej, "", "control-character"},
      {"a\x7f" "b", kRej, "", "control-character"},
      {"http://host/\x01", kRej, "", "control-character"},
  };
  for (const Case& c : cases) Check(c);
  // Check does not compare the text of rows that are not empty, so trimming is asserted here
  // directly.
  OmniboxResolution r = ResolveOmniboxInput("  example.com  ", kNewTab, kDefaultOmniboxSearchOrigin);
  EXPECT_EQ(r.text, "example.com");
}

// With its four spaces the first input has 32772 bytes and is still accepted. It becomes a search
// because one long word without a dot or port is no host.
TEST(ResolveOmniboxInput, SizeLimitCountsTheTrimmedText) {
  std::string at_limit(32768, 'a');
  OmniboxResolution r =
      ResolveOmniboxInput("  " + at_limit + "  ", kNewTab, kDefaultOmniboxSearchOrigin);
  EXPECT_EQ(r.kind, kSearch);
  EXPECT_EQ(r.text, at_limit);

  std::string over = at_limit + "a";
  r = ResolveOmniboxInput(over, kNewTab, kDefaultOmniboxSearchOrigin);
  EXPECT_EQ(r.kind, kRej);
  EXPECT_EQ(r.error, "input-too-large");
  // A refused text is returned whole, not cut to the limit.
  EXPECT_EQ(r.text, over);
  EXPECT_TRUE(r.url.empty());

  // The earliest rule wins: too long and with a control byte is too long.
  r = ResolveOmniboxInput(over + "\x01" + "b", kNewTab, kDefaultOmniboxSearchOrigin);
  EXPECT_EQ(r.error, "input-too-large");
}

// Only two spellings are aliases, in any letter case. With a second slash or a path the text
// counts as an ordinary chrome: URL, and just its scheme is lower-cased.
TEST(ResolveOmniboxInput, NewTabAliases) {
  const Case cases[] = {
      {"chrome://newtab", kNav, kNewTab},
      {"chrome://NewTab/", kNav, kNewTab},
      {"CHROME://NEWTAB", kNav, kNewTab},
      {"chrome://newtab//", kNav, "chrome://newtab//"},
      {"Chrome://newtab/x", kNav, "chrome://newtab/x"},
  };
  for (const Case& c : cases) Check(c);
  // An empty target refuses the alias instead of loading an empty URL.
  Check({"chrome://newtab", kRej, "", "missing-new-tab-target"}, "");
  // The new-tab target is used as given, unchecked.
  Check({"chrome://newtab/", kNav, "not a url"}, "not a url");
}

TEST(ResolveOmniboxInput, Schemes) {
  // The network rows cover each way to lack an authority: no slashes, one slash, nothing after
  // them, or a delimiter straight away. A space is refused in the host but kept in the path. The
  // view-source rows show that the inner URL keeps its letter case.
  const Case cases[] = {
      {"HTTP://Host/Path", kNav, "http://Host/Path"},
      {"https://example.com", kNav, "https://example.com"},
      {"ftp://files.example/x", kNav, "ftp://files.example/x"},
      {"https://h?q", kNav, "https://h?q"},
      {"http://", kRej, "", "network-url-without-authority"},
      {"http:///path", kRej, "", "network-url-without-authority"},
      {"http:host", kRej, "", "network-url-without-authority"},
      {"http:/", kRej, "", "network-url-without-authority"},
      {"https://ex ample.com/", kRej, "", "network-url-without-authority"},
      {"https://#frag", kRej, "", "network-url-without-authority"},
      {"https://host/with space", kNav, "https://host/with space"},
      {"mailto:", kRej, "", "scheme-without-payload"},
      {"about:", kRej, "", "scheme-without-payload"},
      {"view-source:", kRej, "", "scheme-without-payload"},
      {"about:blank", kNav, "about:blank"},
      {"mailto:someone@example.com", kNav, "mailto:someone@example.com"},
      {"FILE:///C:/Temp/A.txt", kNav, "file:///C:/Temp/A.txt"},
      {"data:text/html,<b>Hi</b>", kNav, "data:text/html,<b>Hi</b>"},
      {"pavix://settings/profiles", kNav, "pavix://settings/profiles"},
      {"Pavix-Extension://workspace/x", kNav, "pavix-extension://workspace/x"},
      {"view-source:https://example.com", kNav, "view-source:https://example.com"},
      {"VIEW-SOURCE:HTTP://Example.com", kNav, "view-source:HTTP://Example.com"},
      {"view-source:file:///c:/a", kNav, "view-source:file:///c:/a"},
      {"view-source:DATA:text/plain,x", kNav, "view-source:DATA:text/plain,x"},
      {"view-source:javascript:alert(1)", kRej, "", "unsafe-view-source-target"},
      {"view-source:example.com", kRej, "", "unsafe-view-source-target"},
      {"view-source:view-source:http://a", kRej, "", "unsafe-view-source-target"},
      // Unknown schemes are no schemes: host rules, then a search.
      {"javascript:alert(1)", kSearch, ""},
      {"ws://example.com", kSearch, ""},
      {"1http://x.example", kSearch, ""},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ResolveOmniboxInput, HostsAndPorts) {
  // Ports are tried at both ends, 0 and 65535, and just beyond. Rows with bytes from 0x80 up cover
  // international labels and the three other full stops; their expected URLs repeat those bytes
  // unchanged, because the dots are replaced only for the decision. Two ideographs followed by
  // such a stop are still one label, hence a search.
  const Case cases[] = {
      {"localhost", kNav, "https://localhost"},
      {"LOCALHOST", kNav, "https://LOCALHOST"},
      {"localhost:3000", kNav, "https://localhost:3000"},
      {"localhost:3000/path?x#y", kNav, "https://localhost:3000/path?x#y"},
      {"intranet:8080", kNav, "https://intranet:8080"},
      {"intranet:0", kNav, "https://intranet:0"},
      {"intranet:65535", kNav, "https://intranet:65535"},
      {"intranet:65536", kSearch, ""},
      {"intranet:123456", kSearch, ""},
      {"intranet:80a", kSearch, ""},
      {"intranet:", kSearch, ""},
      {":8080", kSearch, ""},
      {"a:1:2", kSearch, ""},
      {"example.com", kNav, "https://example.com"},
      {"Example.COM/Path", kNav, "https://Example.COM/Path"},
      {"sub.example.co.uk.", kNav, "https://sub.example.co.uk."},
      {"word", kSearch, ""},
      {"word.", kSearch, ""},
      {"example.123", kSearch, ""},
      {"example.1-2", kNav, "https://example.1-2"},
      {"under_score.com", kSearch, ""},
      {"-lead.com", kSearch, ""},
      {"trail-.com", kSearch, ""},
      {"a..com", kSearch, ""},
      {"user@example.com", kSearch, ""},
      {"example.com/a@b", kSearch, ""},
      {"two words.com", kSearch, ""},
      {"m\xc3\xbcnchen.example", kNav, "https://m\xc3\xbcnchen.example"},
      {"\xe4\xbe\x8b\xe5\xad\x90.\xe6\xb5\x8b\xe8\xaf\x95", kNav,
       "https://\xe4\xbe\x8b\xe5\xad\x90.\xe6\xb5\x8b\xe8\xaf\x95"},
      // International names route as typed; the engine gives the URL its ASCII form.
      {"fa\xc3\x9f.example", kNav, "https://fa\xc3\x9f.example"},
      {"\xef\xbc\xa7\xef\xbd\x8f.com", kNav, "https://\xef\xbc\xa7\xef\xbd\x8f.com"},
      {"\xe4\xbe\x8b\xe5\xad\x90\xe3\x80\x82\xe6\xb5\x8b\xe8\xaf\x95", kNav,
       "https://\xe4\xbe\x8b\xe5\xad\x90\xe3\x80\x82\xe6\xb5\x8b\xe8\xaf\x95"},
      {"go\xef\xbc\x8e" "com/x", kNav, "https://go\xef\xbc\x8e" "com/x"},
      {"go\xef\xbd\xa1" "com", kNav, "https://go\xef\xbd\xa1" "com"},
      {"XN--FA-HIA.example", kNav, "https://XN--FA-HIA.example"},
      {"\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xbd\xa0\xe5\xa5\xbd", kSearch, ""},
      {"\xe4\xbd\xa0\xe5\xa5\xbd\xe3\x80\x82", kSearch, ""},
      {"//example.com/x", kNav, "https://example.com/x"},
      {"//", kSearch, ""},
      {"//word", kSearch, ""},
      {"//user@example.com", kSearch, ""},
  };
  for (const Case& c : cases) Check(c);
  // "//" + host: "https:" followed by the text.
  Check({"//example.com", kNav, "https://example.com"});
}

// The limit holds for each label, so the overlong one is tried in front and at the end. The
// 64-byte label makes the whole text a search rather than an error.
TEST(ResolveOmniboxInput, LabelLengths) {
  std::string label63(63, 'a');
  std::string label64(64, 'a');
  Check({label63 + ".com", kNav, "https://" + label63 + ".com"});
  Check({label64 + ".com", kSearch, ""});
  Check({"www." + label64, kSearch, ""});
}

TEST(ResolveOmniboxInput, IpAddresses) {
  // Leading zeros stay in the URL as typed. Four numbers with a trailing dot are refused, although
  // a named host may end in one. IPv6 needs brackets, since its colons would otherwise be read as
  // port separators.
  const Case cases[] = {
      {"192.168.0.1", kNav, "https://192.168.0.1"},
      {"010.001.000.255", kNav, "https://010.001.000.255"},
      {"10.0.0.1:8080", kNav, "https://10.0.0.1:8080"},
      {"256.1.1.1", kSearch, ""},
      {"1.2.3", kSearch, ""},
      {"1.2.3.4.5", kSearch, ""},
      {"1.2.3.4.", kSearch, ""},
      {"1234.1.1.1", kSearch, ""},
      {"[::1]", kNav, "https://[::1]"},
      {"[::1]:8080", kNav, "https://[::1]:8080"},
      {"[2001:db8::ffff:1.2.3.4]/x", kNav, "https://[2001:db8::ffff:1.2.3.4]/x"},
      {"[::1]:65536", kSearch, ""},
      {"[::1]x", kSearch, ""},
      {"[::g]", kSearch, ""},
      {"[1.2.3.4]", kSearch, ""},
      {"[]", kSearch, ""},
      {"[]:80", kSearch, ""},
      {"::1", kSearch, ""},
      {"2001:db8::1", kSearch, ""},
  };
  for (const Case& c : cases) Check(c);
}

TEST(BuildOmniboxSearchUrl, FormEncodesEveryByte) {
  const auto search = [](std::string_view q) {
    return BuildOmniboxSearchUrl(q, kDefaultOmniboxSearchOrigin);
  };
  EXPECT_EQ(search(""), kSearchPrefix);
  // The space becomes '+', the typed '+' becomes %2B and '&' becomes %26; the last character is
  // two UTF-8 bytes and gives two escapes, %C3%A9.
  EXPECT_EQ(search("a b+c&d \xc3\xa9"), std::string(kSearchPrefix) + "a+b%2Bc%26d+%C3%A9");
  // These are the four punctuation marks that stay as they are, with both ends of each letter and
  // digit range.
  EXPECT_EQ(search("-._~AZaz09"), std::string(kSearchPrefix) + "-._~AZaz09");
  EXPECT_EQ(search("/?#=%"), std::string(kSearchPrefix) + "%2F%3F%23%3D%25");
  EXPECT_EQ(BuildOmniboxSearchUrl("q", "https://search.example"), "https://search.example/?q=q");
  EXPECT_EQ(BuildOmniboxSearchUrl("q", "https://search.example/"), "https://search.example/?q=q");
}

TEST(ResolveOmniboxInput, SearchUsesTheGivenOrigin) {
  OmniboxResolution r = ResolveOmniboxInput("  what is this  ", "", "https://ai.example");
  EXPECT_EQ(r.kind, kSearch);
  EXPECT_EQ(r.text, "what is this");
  EXPECT_EQ(r.url, "https://ai.example/?q=what+is+this");
}

}  // namespace
}  // namespace pavix
