/*
 * Runs the page model's functions on literal HTML and URL strings and compares the plain values
 * they return, so no window or browser is needed. Most tests are tables: a loop feeds each row to
 * one function, and SCOPED_TRACE puts the row's input into the failure message. The extraction
 * tests go from markup to blocks, runs, titles or URL lists and keep nothing between calls. Fetch
 * is different, since it reads a table of canned responses that outlives a call, so the test that
 * fills that table also empties it.
 */
#include "src/page_model.h"

#include <gtest/gtest.h>

namespace engine::browser {
namespace {

TEST(PageModelTest, ResolvesIconLinksAgainstThePage) {
  // Resolution drops the base's query and everything after its last slash before a relative path
  // is joined, so "/dir/page.html?q=1" plus "i.png" gives "/dir/i.png". A base with no path counts
  // as the root. A colon makes a scheme only before the first slash, which is why "sub/x:y.png"
  // stays relative while "data:" is taken whole.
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
  // Tag names, attribute names and rel words match in either case, and values may be in single
  // quotes, double quotes or none. "Shortcut Icon" counts because one of its words is "icon";
  // "apple-touch-icon" is a single different word and does not. The last link has no href and so
  // adds nothing.
  std::string html =
      "<HEAD><Link REL='Shortcut Icon' HREF=\"/a.ico\"><link rel=stylesheet href=s.css>"
      "<link href=b.png rel=icon><link rel=\"apple-touch-icon\" href=c.png><link rel=icon></HEAD>";
  EXPECT_EQ(ExtractIconUrls(html, "http://h.test/p/"),
            (std::vector<std::string>{"http://h.test/a.ico", "http://h.test/p/b.png"}));
}

TEST(PageModelTest, TitleAndTextOfADocument) {
  // The "<b>" inside the script must be read as script text, not as a tag, or bold text and stray
  // characters would leak into the result. The line break between the two paragraphs must not
  // become a line of its own.
  std::string html =
      "<html><head><title>\n  Tom &amp; Jerry  </title><style>p{}</style></head>"
      "<body><script>var t = '<b>';</script><p>One&nbsp;<b>two</b></p>\n<p>three &lt;4&gt;</p></body></html>";
  EXPECT_EQ(ExtractTitle(html), "Tom & Jerry");
  EXPECT_EQ(ExtractText(html), "One two\nthree <4>");
  EXPECT_EQ(ExtractTitle("<p>no title</p>"), "");
  // A title that is never closed gives an empty title, not the rest of the document.
  EXPECT_EQ(ExtractTitle("<title>unclosed"), "");
}

TEST(PageModelTest, BlocksOfADocument) {
  using K = BlockKind;
  // The rows pin down the edges of block building: one newline right after <pre> and one before
  // its end are dropped while the blank line between stays; a <p> inside an <li> opens no second
  // block; "<" followed by a space is plain text; table cells in a row are joined by a space; a
  // <div> of spaces gives no block.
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
  // ASSERT rather than EXPECT, because the next lines index into the vector and must not run when
  // it is shorter.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].level, 2);
  EXPECT_EQ(h[1].level, 6);

  // Links are runs of their own with an absolute URL; the spaces around them are not part of them.
  std::vector<Block> links = ExtractBlocks("<p>see <a href='x.html'>the  guide</a> or <a href=https://o.test/>o</a></p>",
                                           "https://h.test/dir/page.html");
  ASSERT_EQ(links.size(), 1u);
  std::vector<std::pair<std::string, std::string>> runs;
  // The two spaces in "the  guide" collapse to one, and the spaces outside the tags stay with the
  // plain runs, so an underline or click area would cover just the link's words.
  for (const TextRun& r : links[0].runs) runs.push_back({r.text, r.href});
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, std::string>>{{"see ", ""},
                                                                    {"the guide", "https://h.test/dir/x.html"},
                                                                    {" or ", ""},
                                                                    {"o", "https://o.test/"}}));
  EXPECT_EQ(BlocksText(links), "see the guide or o");
}

TEST(PageModelTest, ListItemsAreNumberedInOrderedLists) {
  struct Item {
    int number;
    int level;
    std::string text;
    // EXPECT_EQ on vectors of Item needs this comparison for the elements.
    bool operator==(const Item& o) const { return number == o.number && level == o.level && text == o.text; }
  };
  // The rows show how numbers are counted: value=9 moves the counter, so the item after it is 10;
  // a nested <ol> counts on its own at level 2 and leaves the outer list as it was; a second <ol>
  // starts again from 1. An <li> outside a list is treated as a bulleted item of level 1.
  struct Case {
    const char* html;
    std::vector<Item> items;
  } cases[] = {
      {"<ol><li>a<li>b</ol>", {{1, 1, "a"}, {2, 1, "b"}}},
      {"<ol start=5><li>a</li><li value=9>b</li><li>c</li></ol>", {{5, 1, "a"}, {9, 1, "b"}, {10, 1, "c"}}},
      {"<ul><li>a<ol><li>x</li><li>y</li></ol></li><li>b</li></ul>",
       {{0, 1, "a"}, {1, 2, "x"}, {2, 2, "y"}, {0, 1, "b"}}},
      {"<ol><li>a</li></ol><ol><li>b</li></ol>", {{1, 1, "a"}, {1, 1, "b"}}},
      {"<li>stray</li>", {{0, 1, "stray"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    std::vector<Item> got;
    for (const Block& b : ExtractBlocks(c.html, "")) {
      EXPECT_EQ(b.kind, BlockKind::kListItem);
      got.push_back({b.number, b.level, b.Text()});
    }
    EXPECT_EQ(got, c.items);
  }
}

// Runs of each block: "b"/"i" for bold and italic text, "buttonN" for the n-th button's label,
// "a" for a link, "img" with the picture's URL, alt text and size.
TEST(PageModelTest, InlineMarkupHiddenElementsAndPictures) {
  // Flags are written in a fixed order, so a bold run inside the second button reads
  // "[bbutton2:fresh]" and a picture inside a link starts with "aimg". Plain text has no flags and
  // reads "[:text]".
  auto describe = [](const std::vector<Block>& blocks) {
    std::vector<std::string> out;
    for (const Block& b : blocks) {
      std::string line;
      for (const TextRun& r : b.runs) {
        std::string flags = std::string(r.bold ? "b" : "") + (r.italic ? "i" : "") +
                            (r.button ? "button" + std::to_string(r.button) : "") + (r.href.empty() ? "" : "a");
        if (!r.image.empty()) {
          flags += "img " + r.image + " " + std::to_string(r.image_width) + "x" + std::to_string(r.image_height);
        }
        line += "[" + flags + ":" + r.text + "]";
      }
      out.push_back(line);
    }
    return out;
  };
  // Bold opened twice stays on past the end of its paragraph until both closing tags are seen,
  // hence the bold "next". A hidden <span> or <div> hides what is nested in it, but a hidden <img>
  // or <br> has no closing tag and must hide itself alone, so "c", "d" and "e" still join into one
  // run.
  struct Case {
    const char* html;
    std::vector<std::string> blocks;
  } cases[] = {
      {"<p>plain <em>it</em> <strong>bo <i>both</i></strong> end</p>",
       {"[:plain ][i:it ][b:bo ][bi:both][: end]"}},
      {"<p><b>un<b>closed</p><p>next</b></b> plain</p>", {"[b:unclosed]", "[b:next][: plain]"}},
      {"<div><button>Restore pages</button><button class=x>Start <b>fresh</b></button></div>",
       {"[button1:Restore pages][button2:Start ][bbutton2:fresh]"}},
      {"<p>a<span style='color:red; Display : None'>x<span>y</span>z</span>b</p>"
       "<div style=display:none><div>in</div></div><p style='display: block'>shown</p>"
       "<p>c<img style='display:none;' src=i.png alt=I>d<br style=display:none>e</p>",
       {"[:ab]", "[:shown]", "[:cde]"}},
      {"<p>see <img src=' p.png ' alt=' A  photo ' width=64 height=32> here</p><p><img alt=noimg></p>"
       "<p><a href=/x><img src=data:image/png;base64,AA></a></p>",
       {"[:see ][img https://h.test/dir/p.png 64x32:A photo][: here]", "[:noimg]",
        "[aimg data:image/png;base64,AA 0x0:]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(describe(ExtractBlocks(c.html, "https://h.test/dir/page.html")), c.blocks);
  }
  // Pictures are not text: the frame's text leaves them out, alt text and all.
  EXPECT_EQ(ExtractText("<p>see <img src=p.png alt=photo> here</p>"), "see  here");
}

TEST(PageModelTest, SubresourcesOfADocument) {
  // Each URL is listed once, so the <img> that names a.css again adds nothing. The <img> written
  // by the script and the one in the comment are not elements of the document. An icon link, an
  // empty src and a missing src give no entry, and spaces around a src are trimmed.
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
  // The rows fix which failure each kind of URL gives: -300 for one that cannot be parsed, -302
  // for an unknown scheme, -105 for an https URL without a canned response and -6 for a file on a
  // network share. A data: URL without a type is "text/plain", and "%41" in its body is decoded to
  // "A".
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
    // The type and body are compared just for loads that succeed.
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
  // An HTTP status such as 404 is still a finished load with a body, so error stays 0 and the
  // status carries the news.
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "missing");
  // The canned table is shared by the whole process, so an entry left behind would be seen by
  // later tests. Fetching the same URL again proves that it is gone.
  ClearCanned();
  EXPECT_EQ(Fetch("https://served.test/x").error, -105);
}

}  // namespace
}  // namespace engine::browser
