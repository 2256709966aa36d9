#include "src/page_model.h"

#include <gtest/gtest.h>

namespace engine::browser {
namespace {

TEST(PageModelTest, ResolvesIconLinksAgainstThePage) {
  struct Case {
    const char* base;
    const char* href;
    const char* expected;
  } cases[] = {
      {"https://a.test/dir/page.html?q=1", "i.png", "https://a.test/dir/i.png"},
      {"https://a.test/dir/page.html", "/i.png", "https://a.test/i.png"},
      {"https://a.test", "i.png", "https://a.test/i.png"},
      {"https://a.test/dir/", "//cdn.test/i.png", "https://cdn.test/i.png"},
      {"https://a.test/dir/", "data:image/png;base64,AA==", "data:image/png;base64,AA=="},
      {"https://a.test/dir/", "sub/x:y.png", "https://a.test/dir/sub/x:y.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.href);
    EXPECT_EQ(ResolveUrl(c.base, c.href), c.expected);
  }
  std::string html =
      "<HEAD><Link REL='Shortcut Icon' HREF=\"/a.ico\"><link rel=stylesheet href=s.css>"
      "<link href=b.png rel=icon><link rel=\"apple-touch-icon\" href=c.png><link rel=icon></HEAD>";
  EXPECT_EQ(ExtractIconUrls(html, "http://h.test/p/"),
            (std::vector<std::string>{"http://h.test/a.ico", "http://h.test/p/b.png"}));
}

TEST(PageModelTest, TitleAndTextOfADocument) {
  std::string html =
      "<html><head><title>\n  Tom &amp; Jerry  </title><style>p{}</style></head>"
      "<body><script>var t = '<b>';</script><p>One&nbsp;<b>two</b></p>\n<p>three &lt;4&gt;</p></body></html>";
  EXPECT_EQ(ExtractTitle(html), "Tom & Jerry");
  EXPECT_EQ(ExtractText(html), "One two three <4>");
  EXPECT_EQ(ExtractTitle("<p>no title</p>"), "");
  EXPECT_EQ(ExtractTitle("<title>unclosed"), "");
}

TEST(PageModelTest, FetchesBuiltInSchemes) {
  struct Case {
    const char* url;
    int error;
    const char* mime;
    const char* body;
  } cases[] = {
      {"about:blank", 0, "text/html", ""},
      {"about:other", -300, "", ""},
      {"data:text/html,<b>%41</b>", 0, "text/html", "<b>A</b>"},
      {"data:;base64,aGVsbG8=", 0, "text/plain", "hello"},
      {"data:text/plain;base64,!!", -300, "", ""},
      {"data:nocomma", -300, "", ""},
      {"https://nothing-served.test/", -105, "", ""},
      {"gopher://x/", -302, "", ""},
      {"file://server/share/x.html", -6, "", ""},
      {"nocolon", -300, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Resource r = Fetch(c.url);
    EXPECT_EQ(r.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(r.mime_type, c.mime);
      EXPECT_EQ(r.body, c.body);
    }
  }
  Canned canned;
  canned.status = 404;
  canned.body = "missing";
  SetCanned("https://served.test/x", canned);
  Resource r = Fetch("https://served.test/x");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "missing");
  ClearCanned();
  EXPECT_EQ(Fetch("https://served.test/x").error, -105);
}

}  // namespace
}  // namespace engine::browser
