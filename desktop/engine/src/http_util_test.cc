/*
 * Checks redirect resolution, URL splitting and header block parsing with literal inputs and
 * expected results. Each test calls the functions directly and needs no network or shared fixture.
 */
#include "src/http_util.h"

#include <gtest/gtest.h>

namespace engine_internal {
namespace {

TEST(HttpUtilTest, ResolvesRedirectTargets) {
  // Port, query and fragment are all present so the cases show what survives: the port stays, the
  // query goes when a new path is given, and the fragment is dropped.
  const std::string base = "http://example.test:8080/a/b/c?q=1#frag";
  const struct {
    const char* location;
    const char* expected;
  } cases[] = {
      {"https://other.test/x", "https://other.test/x"},
      {"//cdn.test/y", "http://cdn.test/y"},
      {"/root?z=2", "http://example.test:8080/root?z=2"},
      {"d", "http://example.test:8080/a/b/d"},
      {"../d", "http://example.test:8080/a/d"},
      {"../../../../d", "http://example.test:8080/d"},
      {"./d/./e/../f", "http://example.test:8080/a/b/d/f"},
      {"?only=query", "http://example.test:8080/a/b/c?only=query"},
      {"#x", "http://example.test:8080/a/b/c?q=1#x"},
      {"", "http://example.test:8080/a/b/c?q=1"},
      {"  /trimmed  ", "http://example.test:8080/trimmed"},
      {"file:///etc/passwd", "file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveHttpUrl(base, c.location), c.expected) << c.location;
  }
  // A base without a path is treated as "/".
  EXPECT_EQ(ResolveHttpUrl("http://h.test", "x"), "http://h.test/x");
  EXPECT_EQ(ResolveHttpUrl("not a url", "/x"), "");
}

TEST(HttpUtilTest, SplitsOnlyHttpUrls) {
  HttpUrlParts p;
  ASSERT_TRUE(SplitHttpUrl("HTTPS://User:Pw@Example.TEST/Path/x?a=b#f", &p));
  EXPECT_EQ(p.scheme, "https");
  EXPECT_EQ(p.host, "example.test");
  EXPECT_EQ(p.port, 443);
  EXPECT_EQ(p.path, "/Path/x");
  EXPECT_EQ(p.query, "a=b");
  ASSERT_TRUE(SplitHttpUrl("http://[::1]:81", &p));
  EXPECT_EQ(p.host, "::1");
  EXPECT_EQ(p.port, 81);
  EXPECT_EQ(p.path, "/");
  // Covers a foreign scheme, missing slashes, an empty host, and ports that are zero, above 65535
  // or not numeric.
  for (const char* bad : {"ftp://h/", "http:/h", "http://", "http://h:0/", "http://h:65536/", "http://h:1x/",
                          "http://:80/", "mailto:a@b", "data:text/plain,x"}) {
    EXPECT_FALSE(SplitHttpUrl(bad, &p)) << bad;
  }
}

TEST(HttpUtilTest, ParsesHeaderBlocks) {
  std::string text;
  HttpHeaders headers;
  // The folded line joins X-Long, "Set-Cookie:b=2" has no space after its colon, and "broken line"
  // is skipped, which leaves four headers.
  ParseHttpHeaderBlock(
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nSet-Cookie: a=1\r\nX-Long: one\r\n two\r\n"
      "Set-Cookie:b=2\r\nbroken line\r\n\r\n",
      &text, &headers);
  EXPECT_EQ(text, "Not Found");
  // ASSERT ends the test here on a wrong count, before the lookups below are dereferenced.
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(*FindHttpHeader(headers, "content-type"), "text/html");
  EXPECT_EQ(*FindHttpHeader(headers, "x-long"), "one two");
  EXPECT_EQ(FindAllHttpHeaders(headers, "SET-COOKIE"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(FindHttpHeader(headers, "missing"), nullptr);
}

}  // namespace
}  // namespace engine_internal
