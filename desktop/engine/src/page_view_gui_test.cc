// What a browser's window shows: the page's text drawn in its own window, scrolling, link clicks,
// and the frame's text matching what is drawn.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_browser.h"
#include "include/engine_page_testing.h"
#include "include/engine_testing.h"
#include "src/browser_win.h"
#include "src/engine_view_testing_win.h"
#include "src/png_writer.h"

namespace {

using engine::testing::RunUntil;
using engine::testing::ViewText;
using engine_view_test::ViewTest;

// Receives the text that CefFrame::GetText hands over through a callback. The count of visits
// tells an empty text apart from a callback that has not come yet.
class TextVisitor final : public CefStringVisitor {
 public:
  void Visit(const CefString& s) override {
    text = s.ToString();
    ++visits;
  }
  std::string text;
  int visits = 0;
  IMPLEMENT_REFCOUNTING(TextVisitor);
};

// Asks for the frame's text and waits in RunUntil until the visitor has been called exactly once.
// The check is an EXPECT because gtest's ASSERT macros need a function returning void; when the
// wait fails, the test is marked failed and an empty string comes back.
std::string FrameText(CefRefPtr<CefFrame> frame) {
  CefRefPtr<TextVisitor> v = new TextVisitor;
  frame->GetText(v);
  EXPECT_TRUE(RunUntil([&] { return v->visits == 1; }));
  return v->text;
}

// The view's pieces joined into lines by their top edge.
std::vector<std::string> ViewLines(const std::vector<ViewText>& pieces) {
  std::vector<std::string> lines;
  // A top edge that no piece has, so the first piece always opens a line and lines.back() is valid
  // below.
  int top = -1000000;
  for (const ViewText& t : pieces) {
    // The frame's text has no bullets, so they are left out to make the two comparable. The
    // numbers of ordered items are not skipped, so a page compared with its frame text should use
    // unordered lists.
    if (t.text == "\xE2\x80\xA2") continue;  // a list item's bullet
    // Pieces on one line share their top edge and arrive in the order they were laid out, so a
    // change of y is enough to find the next line.
    if (t.y != top) {
      lines.emplace_back();
      top = t.y;
    }
    lines.back() += t.text;
  }
  // A wrapped line keeps the space after its last word in the piece, while the frame's text ends
  // its lines without one.
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return lines;
}

// The piece that shows |text| (a space after it aside).
const ViewText* Find(const std::vector<ViewText>& pieces, const std::string& text) {
  // The result points into |pieces| and is valid just as long as that vector lives unchanged. The
  // first match wins, so a test should look for words that occur once.
  for (const ViewText& t : pieces) {
    if (t.text == text || t.text == text + " ") return &t;
  }
  return nullptr;
}

// What the view draws, with the detail the testing API's text leaves out.
std::vector<engine::browser::PageView::Piece> Drawn(CefRefPtr<CefBrowser> b) {
  // ViewOf also gives the window, which VisiblePieces needs for the client size. Without a view
  // the list is empty, and the lookups that follow then fail their own checks.
  HWND hwnd = nullptr;
  engine::browser::PageView* view = engine::browser::ViewOf(b, &hwnd);
  return view ? view->VisiblePieces(hwnd) : std::vector<engine::browser::PageView::Piece>();
}

const engine::browser::PageView::Piece* FindDrawn(const std::vector<engine::browser::PageView::Piece>& pieces,
                                                  const std::string& text) {
  // A piece holds UTF-16 text, so it is converted to UTF-8 before it is compared with the test's
  // literals.
  for (const auto& p : pieces) {
    std::string t = CefString(p.text).ToString();
    if (t == text || t == text + " ") return &p;
  }
  return nullptr;
}

// The title, the style sheet and the script each hold text that must not be drawn. The link starts
// with a slash while the page is served from /dir/, so resolving it against the directory instead
// of the root would show.
const char kPage[] =
    "<html><head><title>Reading list</title><style>h1{color:red}</style></head><body>"
    "<h1>Books</h1><p>Start with the <a href='/guide.html'>guide</a> today.</p>"
    "<ul><li>One</li><li>Two &amp; three</li></ul>"
    "<pre>\nline 1\n  indented</pre><script>var hidden = 1;</script></body></html>";

TEST_F(ViewTest, TheWindowShowsThePageAndTheFrameTextIsTheSame) {
  // The lambda is called on the spot, just to build the response inside the argument. The response
  // has to be registered before the browser is created, since creating it starts the load.
  engine::testing::ServeResponse("https://view.test/dir/list.html", [] {
    engine::testing::CannedResponse r;
    r.body = kPage;
    return r;
  }());
  CefRefPtr<CefBrowser> b = CreateSync("https://view.test/dir/list.html", 480, 360);
  ASSERT_TRUE(WaitFor("load_end 200"));

  std::vector<ViewText> pieces = engine::testing::VisiblePageText(b);
  ASSERT_FALSE(pieces.empty());
  // The title belongs to the tab and caption: the page starts with its own heading.
  EXPECT_FALSE(Find(pieces, "Reading list"));
  const ViewText* heading = Find(pieces, "Books");
  ASSERT_TRUE(heading);
  // The heading being the very first piece proves that nothing, the title included, is drawn
  // before it.
  EXPECT_EQ(heading, &pieces[0]);
  EXPECT_EQ(heading->style, "heading1");
  const ViewText* link = Find(pieces, "guide");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->href, "https://view.test/guide.html");
  EXPECT_EQ(link->style, "text");
  // The two leading spaces are part of the text looked for, because preformatted text keeps them.
  const ViewText* indented = Find(pieces, "  indented");
  ASSERT_TRUE(indented);
  EXPECT_EQ(indented->style, "preformatted");
  // Blocks go down the page in document order.
  EXPECT_LT(heading->y, link->y);
  EXPECT_LT(link->y, indented->y);

  std::string text = FrameText(b->GetMainFrame());
  EXPECT_EQ(text, "Books\nStart with the guide today.\nOne\nTwo & three\nline 1\n  indented");
  // Joins the drawn lines with "\n" to match the frame's form of one line per block. This works
  // because no paragraph on this page is long enough to wrap at a width of 480.
  std::string drawn;
  for (const std::string& line : ViewLines(pieces)) drawn += (drawn.empty() ? "" : "\n") + line;
  EXPECT_EQ(drawn, text);
}

TEST_F(ViewTest, ListsEmphasisButtonsTabsAndHiddenElements) {
  engine::testing::CannedResponse page;
  page.body =
      "<title>Marks</title><ol><li>first</li><li>second</li></ol><ul><li>dot</li></ul>"
      "<p>a <em>slanted</em> and <strong>heavy</strong> word</p>"
      "<div class=row><button>Restore pages</button><button>Start fresh</button></div>"
      "<pre>a\tb\n12345678\tc</pre><div style='display:none'><p>secret</p></div><p>last</p>";
  // The page must be served before CreateSync asks for it.
  engine::testing::ServeResponse("https://view.test/marks.html", page);
  CefRefPtr<CefBrowser> b = CreateSync("https://view.test/marks.html", 480, 400);
  ASSERT_TRUE(WaitFor("load_end 200"));
  std::vector<ViewText> pieces = engine::testing::VisiblePageText(b);
  std::vector<engine::browser::PageView::Piece> drawn = Drawn(b);

  // Ordered items carry their numbers, unordered ones a bullet, each before the item's text.
  struct Marker {
    const char* marker;
    const char* item;
  } markers[] = {{"1.", "first"}, {"2.", "second"}, {"\xE2\x80\xA2", "dot"}};
  for (const Marker& m : markers) {
    SCOPED_TRACE(m.item);
    const ViewText* marker = Find(pieces, m.marker);
    const ViewText* item = Find(pieces, m.item);
    ASSERT_TRUE(marker && item);
    // The marker and its item are separate pieces on one line: the same top edge, with the marker
    // ending before the text begins.
    EXPECT_EQ(marker->y, item->y);
    EXPECT_LT(marker->x + marker->width, item->x);
  }

  struct Emphasis {
    const char* text;
    bool bold, italic;
  } emphasis[] = {{"a", false, false}, {"slanted", false, true}, {"heavy", true, false}};
  for (const Emphasis& e : emphasis) {
    SCOPED_TRACE(e.text);
    // "a" is found although the paragraph goes on, because a change of emphasis ends a piece: the
    // plain run before <em> is the piece "a ", and the lookup allows for its space.
    const auto* t = FindDrawn(drawn, e.text);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->bold, e.bold);
    EXPECT_EQ(t->italic, e.italic);
  }

  // Two buttons side by side are two boxes with room between them.
  const auto* restore = FindDrawn(drawn, "Restore pages");
  const auto* fresh = FindDrawn(drawn, "Start fresh");
  ASSERT_TRUE(restore && fresh);
  EXPECT_TRUE(restore->button && fresh->button);
  EXPECT_EQ(restore->rect.top, fresh->rect.top);
  // A strict comparison, so boxes that merely touch would fail.
  EXPECT_GT(fresh->rect.left, restore->rect.right);

  // Tabs in preformatted text move on to the next multiple of eight columns.
  EXPECT_TRUE(Find(pieces, "a       b"));
  // "a" fills one column, so its tab becomes seven spaces. "12345678" already ends on a tab stop,
  // so its tab becomes eight and "c" lands in column 16.
  EXPECT_TRUE(Find(pieces, "12345678        c"));

  for (const ViewText& t : pieces) EXPECT_EQ(t.text.find("secret"), std::string::npos);
  EXPECT_TRUE(Find(pieces, "last"));
}

TEST_F(ViewTest, PicturesAreDrawnOrTheirAltTextShown) {
  // A 40 x 30 picture of one colour.
  std::vector<uint8_t> rows(40 * 30 * 4);
  // Four bytes a pixel in the order blue, green, red; the fourth stays 0. The same three values
  // are looked for in the rendered page at the end of the test.
  for (size_t i = 0; i < rows.size(); i += 4) {
    rows[i] = 40;       // blue
    rows[i + 1] = 30;   // green
    rows[i + 2] = 200;  // red
  }
  engine::testing::CannedResponse png;
  png.mime_type = "image/png";
  // The last argument is the length of a row in bytes: 40 pixels of 4 bytes.
  png.body = engine::image::EncodePngFromBgrx(40, 30, rows.data(), 40 * 4);
  engine::testing::ServeResponse("https://view.test/img/pic.png", png);
  engine::testing::CannedResponse broken;
  broken.mime_type = "image/png";
  broken.body = "not a picture";
  engine::testing::ServeResponse("https://view.test/img/broken.png", broken);
  // missing.png is named by the page but never served, so its load fails, while broken.png loads
  // and then cannot be decoded. Both ways must end in the alt text.
  engine::testing::CannedResponse page;
  page.body =
      "<title>Pictures</title><p>before <img src='pic.png' alt='a red box'> after</p>"
      "<p><img src='pic.png' width=80 alt=big></p><p><img src=broken.png alt='broken one'></p>"
      "<p><img src=missing.png alt='missing one'></p>";
  engine::testing::ServeResponse("https://view.test/img/page.html", page);
  CefRefPtr<CefBrowser> b = CreateSync("https://view.test/img/page.html", 480, 400);
  ASSERT_TRUE(WaitFor("load_end 200"));
  // Which pieces are pictures and which are alt text depends on the image loads, so these have to
  // settle before the view is read.
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());

  std::vector<ViewText> pieces = engine::testing::VisiblePageText(b);
  std::vector<engine::browser::PageView::Piece> drawn = Drawn(b);
  // These pointers refer to elements of |drawn|, which must not change while they are in use.
  std::vector<const engine::browser::PageView::Piece*> pictures;
  for (const auto& p : drawn) {
    if (!p.image.empty()) pictures.push_back(&p);
  }
  // Two of the four images can be decoded, and both come from the same URL. The other two must not
  // leave a picture piece behind.
  ASSERT_EQ(pictures.size(), 2u);
  for (const auto* p : pictures) EXPECT_EQ(p->image, "https://view.test/img/pic.png");
  auto size = [](const engine::browser::PageView::Piece* p) {
    // RECT holds LONG values; the casts make the pair's type match the pairs of int it is compared
    // with.
    return std::make_pair(static_cast<int>(p->rect.right - p->rect.left), static_cast<int>(p->rect.bottom - p->rect.top));
  };
  // Its own size, or the width asked for with the height in proportion.
  EXPECT_EQ(size(pictures[0]), std::make_pair(40, 30));
  // The picture is 40 x 30, so a width of 80 gives a height of 30 * 80 / 40 = 60.
  EXPECT_EQ(size(pictures[1]), std::make_pair(80, 60));
  EXPECT_FALSE(Find(pieces, "a red box"));
  // In the line, between the words around it.
  const ViewText* before = Find(pieces, "before");
  const ViewText* after = Find(pieces, " after");
  ASSERT_TRUE(before && after);
  EXPECT_LE(before->x + before->width, pictures[0]->rect.left);  // "before " with its space
  EXPECT_LE(pictures[0]->rect.right, after->x);
  // What cannot be shown, undecodable or not loaded, shows its alt text.
  EXPECT_TRUE(Find(pieces, "broken one"));
  EXPECT_TRUE(Find(pieces, "missing one"));

  // Drawn as the window shows it: the picture's own pixels.
  HWND hwnd = nullptr;
  engine::browser::PageView* view = engine::browser::ViewOf(b, &hwnd);
  ASSERT_TRUE(view);
  RECT client{0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  // Rendering at the client size keeps the layout the same as the one VisiblePieces reported, so
  // the rectangles above can be used as positions in the image.
  const int width = client.right, height = client.bottom;
  std::vector<uint8_t> bgrx;
  ASSERT_TRUE(view->Render(width, height, &bgrx));
  for (const auto* p : pictures) {
    // The middle of the picture is sampled, away from edges that scaling might blend with the
    // background.
    int x = (p->rect.left + p->rect.right) / 2, y = (p->rect.top + p->rect.bottom) / 2;
    // Keeps the index below inside the buffer if a picture should lie partly outside the window.
    ASSERT_TRUE(x < width && y < height);
    const uint8_t* px = &bgrx[(static_cast<size_t>(y) * width + x) * 4];
    EXPECT_EQ(std::vector<int>({px[0], px[1], px[2]}), std::vector<int>({40, 30, 200})) << p->rect.left << "," << p->rect.top;
  }
}

// Emoji outside the Basic Multilingual Plane and Chinese are drawn as glyphs: two different
// characters never look alike, as missing-glyph boxes (one per UTF-16 half, under Wine) would.
TEST_F(ViewTest, EmojiAndChineseAreDrawnAsGlyphs) {
  engine::testing::CannedResponse page;
  page.body =
      "<title>Glyphs</title><p>\xF0\x9F\x9A\x80</p><p>\xF0\x9F\x91\x8D</p>"
      "<p>\xE5\x8A\xA9</p><p>\xE6\x89\x8B</p>";
  engine::testing::ServeResponse("https://view.test/glyphs.html", page);
  CefRefPtr<CefBrowser> b = CreateSync("https://view.test/glyphs.html", 300, 300);
  ASSERT_TRUE(WaitFor("load_end 200"));
  std::vector<ViewText> pieces = engine::testing::VisiblePageText(b);
  HWND hwnd = nullptr;
  engine::browser::PageView* view = engine::browser::ViewOf(b, &hwnd);
  ASSERT_TRUE(view);
  RECT client{0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  std::vector<uint8_t> bgrx;
  ASSERT_TRUE(view->Render(client.right, client.bottom, &bgrx));
  // The pixels of a piece's line from its left edge, 40 wide.
  auto cell = [&](const ViewText& t) {
    // Collects blue, green and red row by row and leaves out the fourth byte. Both loops stop at
    // the client area, so the index never leaves the buffer.
    std::vector<uint8_t> out;
    for (int y = t.y; y < t.y + t.height && y < client.bottom; ++y) {
      for (int x = t.x; x < t.x + 40 && x < client.right; ++x) {
        const uint8_t* px = &bgrx[(static_cast<size_t>(y) * client.right + x) * 4];
        out.insert(out.end(), px, px + 3);
      }
    }
    return out;
  };
  const struct {
    const char* name;
    std::string first;
    std::string second;
  } cases[] = {{"rocket and thumbs up", "\xF0\x9F\x9A\x80", "\xF0\x9F\x91\x8D"},
               {"Han", "\xE5\x8A\xA9", "\xE6\x89\x8B"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewText* first = Find(pieces, c.first);
    const ViewText* second = Find(pieces, c.second);
    ASSERT_TRUE(first && second);
    // Equal heights make the two samples the same size. Otherwise vectors of different length
    // would count as different glyphs without a single pixel being compared.
    EXPECT_EQ(first->height, second->height);
    const std::vector<uint8_t> a = cell(*first);
    ASSERT_FALSE(a.empty());
    // A sample that is 0xFF throughout is bare white background, which means that no glyph was
    // drawn at all.
    EXPECT_NE(a, std::vector<uint8_t>(a.size(), 0xFF)) << "nothing drawn";
    EXPECT_NE(a, cell(*second));
  }
}

TEST_F(ViewTest, LongTextWrapsToTheWindowWidth) {
  std::string words;
  // Every word is different, so a lost, repeated or swapped word changes the joined text compared
  // at the end.
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  engine::testing::CannedResponse page;
  page.body = "<title>Words</title><p>" + words + "</p>";
  engine::testing::ServeResponse("https://view.test/words.html", page);
  CefRefPtr<CefBrowser> b = CreateSync("https://view.test/words.html", 300, 400);
  ASSERT_TRUE(WaitFor("load_end 200"));
  std::vector<ViewText> pieces = engine::testing::VisiblePageText(b);
  std::vector<std::string> lines = ViewLines(pieces);
  EXPECT_GT(lines.size(), 3u);
  // The window is 300 wide with a margin of 12, so words must end by 288; the other 8 allow for
  // the space that stays in the last piece of a line.
  for (const ViewText& t : pieces) EXPECT_LE(t.x + t.width, 300 - 12 + 8) << t.text;  // a word's trailing space may overhang
  std::string joined;
  // ViewLines strips the space at the end of each line. Putting one back per line must give the
  // source again, final space included, which shows that lines break just between words.
  for (const std::string& line : lines) joined += line + " ";
  EXPECT_EQ(joined, words);
}

TEST_F(ViewTest, WheelAndKeysScrollWithinThePage) {
  // Eighty paragraphs are far taller than a window of 240, so there is room to scroll by wheel,
  // line and page.
  std::string html = "<title>Long</title>";
  for (int i = 0; i < 80; ++i) html += "<p>Paragraph " + std::to_string(i) + "</p>";
  CefRefPtr<CefBrowser> b = CreateSync("data:text/html," + html, 320, 240);
  ASSERT_TRUE(WaitFor("load_end 200"));
  HWND hwnd = b->GetHost()->GetWindowHandle();
  EXPECT_EQ(engine::testing::PageScrollOffset(b), 0);
  int first_top = Find(engine::testing::VisiblePageText(b), "Paragraph 5")->y;

  // One notch down moves the text up by three lines; a notch up at the top stays at the top.
  SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  int after_wheel = engine::testing::PageScrollOffset(b);
  EXPECT_GT(after_wheel, 0);
  const ViewText* p0 = Find(engine::testing::VisiblePageText(b), "Paragraph 5");
  ASSERT_TRUE(p0);
  EXPECT_EQ(p0->y, first_top - after_wheel);
  // Four notches up after one down go well past the top, so this checks that the offset stops at
  // 0.
  SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * 4), 0);
  EXPECT_EQ(engine::testing::PageScrollOffset(b), 0);

  // The order matters, as each key starts from where the last one left the page: up needs the
  // earlier moves to have room, and the page-down after END must change nothing.
  struct Step {
    WPARAM key;
    const char* expect;  // "more", "less", "top", "end"
  } steps[] = {{VK_DOWN, "more"}, {VK_NEXT, "more"}, {VK_UP, "less"}, {VK_END, "end"},
               {VK_NEXT, "end"},  {VK_PRIOR, "less"}, {VK_HOME, "top"}};
  int end = -1;
  for (const Step& s : steps) {
    int before = engine::testing::PageScrollOffset(b);
    SendMessageW(hwnd, WM_KEYDOWN, s.key, 1);
    int now = engine::testing::PageScrollOffset(b);
    SCOPED_TRACE(std::to_string(s.key) + " " + s.expect);
    std::string e = s.expect;
    if (e == "more") {
      EXPECT_GT(now, before);
    } else if (e == "less") {
      EXPECT_LT(now, before);
    } else if (e == "top") {
      EXPECT_EQ(now, 0);
    }
    if (e == "end") {
      // The first END records the furthest offset, and later "end" steps must land on exactly
      // that.
      if (end < 0) end = now;
      EXPECT_EQ(now, end);
    }
  }
  // At the end the last paragraph is in view and nothing lies below it.
  SendMessageW(hwnd, WM_KEYDOWN, VK_END, 1);
  std::vector<ViewText> at_end = engine::testing::VisiblePageText(b);
  ASSERT_FALSE(at_end.empty());
  EXPECT_EQ(at_end.back().text, "Paragraph 79");
  EXPECT_LE(at_end.back().y + at_end.back().height, 240);

  // A key the page's handler takes does not scroll.
  SendMessageW(hwnd, WM_KEYDOWN, VK_HOME, 1);
  client_->consume_keys = true;
  // The page is at the top here, so a page-down that got through to the view would move it and be
  // noticed.
  SendMessageW(hwnd, WM_KEYDOWN, VK_NEXT, 1);
  EXPECT_EQ(engine::testing::PageScrollOffset(b), 0);

  // A new document starts at the top.
  client_->consume_keys = false;
  // Scrolls away from the top first; otherwise an offset of 0 after the new load would prove
  // nothing.
  SendMessageW(hwnd, WM_KEYDOWN, VK_NEXT, 1);
  EXPECT_GT(engine::testing::PageScrollOffset(b), 0);
  b->GetMainFrame()->LoadURL("data:text/html," + html + "<p>again</p>");
  // Waits for the second load_end, as the first document has already reported one.
  ASSERT_TRUE(WaitFor("load_end 200", 2));
  EXPECT_EQ(engine::testing::PageScrollOffset(b), 0);
}

TEST_F(ViewTest, ClickingALinkNavigates) {
  engine::testing::CannedResponse next;
  next.body = "<title>Next</title><p>arrived</p>";
  engine::testing::ServeResponse("https://view.test/next.html", next);
  CefRefPtr<CefBrowser> b =
      CreateSync("data:text/html,<p>plain words</p><p>go <a href='https://view.test/next.html'>there</a></p>");
  ASSERT_TRUE(WaitFor("load_end 200"));
  HWND hwnd = b->GetHost()->GetWindowHandle();
  std::vector<ViewText> pieces = engine::testing::VisiblePageText(b);
  const ViewText* link = Find(pieces, "there");
  const ViewText* plain = Find(pieces, "plain words");
  ASSERT_TRUE(link && plain);
  // The point is the middle of the piece, in client coordinates as mouse messages carry them.
  auto at = [](const ViewText* t, int dx = 0) {
    return MAKELPARAM(t->x + t->width / 2 + dx, t->y + t->height / 2);
  };

  // Pressed on plain text, or pressed on the link and released elsewhere: nothing.
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(plain));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, at(plain));
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(link));
  // The press was on the link but the release is on plain text, so the click is given up.
  SendMessageW(hwnd, WM_LBUTTONUP, 0, at(plain));
  // That nothing happens cannot be waited for, so the message loop runs for a while to give an
  // unwanted navigation time to show up.
  engine::testing::RunFor(100);
  EXPECT_EQ(client_->Count("address https://view.test/next.html"), 0u);

  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(link));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, at(link));
  ASSERT_TRUE(WaitFor("address https://view.test/next.html"));
  // The first page's load_end is already recorded, so the linked page's is the second.
  ASSERT_TRUE(WaitFor("load_end 200", 2));
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), "https://view.test/next.html");
  EXPECT_TRUE(Find(engine::testing::VisiblePageText(b), "arrived"));
}

}  // namespace
