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
  EXPECT_EQ(ExtractText(html), "One two\nthree <4>");
  EXPECT_EQ(ExtractTitle("<p>no title</p>"), "");
  EXPECT_EQ(ExtractTitle("<title>unclosed"), "");
}

TEST(PageModelTest, BlocksOfADocument) {
  using K = BlockKind;
  struct Case {
    const char* html;
    std::vector<std::pair<K, std::string>> blocks;  // kind and text
  } cases[] = {
      {"<h1>Top</h1><h3>Sub</h3><p>a <i>b</i>c</p>", {{K::kHeading, "Top"}, {K::kHeading, "Sub"}, {K::kParagraph, "a bc"}}},
      {"<ul><li>one</li><li><p>two</p></li></ul>after", {{K::kListItem, "one"}, {K::kListItem, "two"}, {K::kParagraph, "after"}}},
      {"<pre>\n  x = 1;\n\n  y &lt; 2\n</pre>", {{K::kPreformatted, "  x = 1;\n\n  y < 2"}}},
      {"<div>first<br>second</div><!-- <p>hidden</p> --><div>   </div>", {{K::kParagraph, "first"}, {K::kParagraph, "second"}}},
      {"<p>caf&#233; &#x2192; 1 < 2</p>", {{K::kParagraph, "caf\xC3\xA9 \xE2\x86\x92 1 < 2"}}},
      {"<head><title>t</title></head><noscript>n</noscript><table><tr><td>a</td><td>b</td></tr></table>",
       {{K::kParagraph, "a b"}}},
      {"<!DOCTYPE html><?xml version=\"1.0\"?><p>body</p>", {{K::kParagraph, "body"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    std::vector<Block> blocks = ExtractBlocks(c.html, "https://h.test/");
    std::vector<std::pair<K, std::string>> got;
    for (const Block& b : blocks) got.push_back({b.kind, b.Text()});
    EXPECT_EQ(got, c.blocks);
  }
  std::vector<Block> h = ExtractBlocks("<h2>x</h2><h6>y</h6>", "");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].level, 2);
  EXPECT_EQ(h[1].level, 6);

  // Links are runs of their own with an absolute URL; the spaces around them are not part of them.
  std::vector<Block> links = ExtractBlocks("<p>see <a href='x.html'>the  guide</a> or <a href=https://o.test/>o</a></p>",
                                           "https://h.test/dir/page.html");
  ASSERT_EQ(links.size(), 1u);
  std::vector<std::pair<std::string, std::string>> runs;
  for (const TextRun& r : links[0].runs) runs.push_back({r.text, r.href});
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, std::string>>{{"see ", ""},
                                                                    {"the guide", "https://h.test/dir/x.html"},
                                                                    {" or ", ""},
                                                                    {"o", "https://o.test/"}}));
  EXPECT_EQ(BlocksText(links), "see the guide or o");
}

TEST(PageModelTest, SubresourcesOfADocument) {
  std::string html =
      "<link rel=stylesheet href=a.css><LINK REL='Stylesheet alternate' HREF='/b.css'><link rel=icon href=i.png>"
      "<script src=' s.js '></script><script>document.write('<img src=fake.png>')</script><style>x{}</style>"
      "<!-- <img src=commented.png> --><img alt=x src=\"https://cdn.test/p.png\"><img src=data:image/png;base64,AA>"
      "<img src=''><img src=a.css><script src=javascript:void(0)></script><img>";
  EXPECT_EQ(ExtractSubresourceUrls(html, "https://h.test/dir/page.html"),
            (std::vector<std::string>{"https://h.test/dir/a.css", "https://h.test/b.css", "https://h.test/dir/s.js",
                                      "https://cdn.test/p.png"}));
  EXPECT_TRUE(ExtractSubresourceUrls("<p>text only</p>", "https://h.test/").empty());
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
      // The host spelled inside the path is a network share all the same.
      {"file:////server/share/x.html", -6, "", ""},
      {"file://///server/share/x.html", -6, "", ""},
      {"file:///\\server\\share\\x.html", -6, "", ""},
      {"file:///%2F%2Fserver/share/x.html", -6, "", ""},
      {"file:///%5C%5Cserver/share/x.html", -6, "", ""},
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
