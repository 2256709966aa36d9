// What a browser's window shows: the page's text drawn in its own window, scrolling, link clicks,
// and the frame's text matching what is drawn.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_browser.h"
#include "include/engine_testing.h"
#include "src/engine_view_testing_win.h"

namespace {

using engine::testing::RunUntil;
using engine::testing::ViewText;
using engine_view_test::ViewTest;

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

std::string FrameText(CefRefPtr<CefFrame> frame) {
  CefRefPtr<TextVisitor> v = new TextVisitor;
  frame->GetText(v);
  EXPECT_TRUE(RunUntil([&] { return v->visits == 1; }));
  return v->text;
}

// The view's pieces joined into lines by their top edge.
std::vector<std::string> ViewLines(const std::vector<ViewText>& pieces, bool skip_title) {
  std::vector<std::string> lines;
  int top = -1000000;
  for (const ViewText& t : pieces) {
    if (skip_title && t.style == "title") continue;
    if (t.text == "\xE2\x80\xA2") continue;  // a list item's bullet
    if (t.y != top) {
      lines.emplace_back();
      top = t.y;
    }
    lines.back() += t.text;
  }
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return lines;
}

// The piece that shows |text| (a space after it aside).
const ViewText* Find(const std::vector<ViewText>& pieces, const std::string& text) {
  for (const ViewText& t : pieces) {
    if (t.text == text || t.text == text + " ") return &t;
  }
  return nullptr;
}

const char kPage[] =
    "<html><head><title>Reading list</title><style>h1{color:red}</style></head><body>"
    "<h1>Books</h1><p>Start with the <a href='/guide.html'>guide</a> today.</p>"
    "<ul><li>One</li><li>Two &amp; three</li></ul>"
    "<pre>\nline 1\n  indented</pre><script>var hidden = 1;</script></body></html>";

TEST_F(ViewTest, TheWindowShowsThePageAndTheFrameTextIsTheSame) {
  engine::testing::ServeResponse("https://view.test/dir/list.html", [] {
    engine::testing::CannedResponse r;
    r.body = kPage;
    return r;
  }());
  CefRefPtr<CefBrowser> b = CreateSync("https://view.test/dir/list.html", 480, 360);
  ASSERT_TRUE(WaitFor("load_end 200"));

  std::vector<ViewText> pieces = engine::testing::VisiblePageText(b);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces[0].text, "Reading list");
  EXPECT_EQ(pieces[0].style, "title");
  const ViewText* heading = Find(pieces, "Books");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->style, "heading1");
  const ViewText* link = Find(pieces, "guide");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->href, "https://view.test/guide.html");
  EXPECT_EQ(link->style, "text");
  const ViewText* indented = Find(pieces, "  indented");
  ASSERT_TRUE(indented);
  EXPECT_EQ(indented->style, "preformatted");
  // Blocks go down the page in document order.
  EXPECT_LT(pieces[0].y, heading->y);
  EXPECT_LT(heading->y, link->y);
  EXPECT_LT(link->y, indented->y);

  std::string text = FrameText(b->GetMainFrame());
  EXPECT_EQ(text, "Books\nStart with the guide today.\nOne\nTwo & three\nline 1\n  indented");
  std::string drawn;
  for (const std::string& line : ViewLines(pieces, true)) drawn += (drawn.empty() ? "" : "\n") + line;
  EXPECT_EQ(drawn, text);
}

TEST_F(ViewTest, LongTextWrapsToTheWindowWidth) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  engine::testing::CannedResponse page;
  page.body = "<title>Words</title><p>" + words + "</p>";
  engine::testing::ServeResponse("https://view.test/words.html", page);
  CefRefPtr<CefBrowser> b = CreateSync("https://view.test/words.html", 300, 400);
  ASSERT_TRUE(WaitFor("load_end 200"));
  std::vector<ViewText> pieces = engine::testing::VisiblePageText(b);
  std::vector<std::string> lines = ViewLines(pieces, true);
  EXPECT_GT(lines.size(), 3u);
  for (const ViewText& t : pieces) EXPECT_LE(t.x + t.width, 300 - 12 + 8) << t.text;  // a word's trailing space may overhang
  std::string joined;
  for (const std::string& line : lines) joined += line + " ";
  EXPECT_EQ(joined, words);
}

TEST_F(ViewTest, WheelAndKeysScrollWithinThePage) {
  std::string html = "<title>Long</title>";
  for (int i = 0; i < 80; ++i) html += "<p>Paragraph " + std::to_string(i) + "</p>";
  CefRefPtr<CefBrowser> b = CreateSync("data:text/html," + html, 320, 240);
  ASSERT_TRUE(WaitFor("load_end 200"));
  HWND hwnd = b->GetHost()->GetWindowHandle();
  EXPECT_EQ(engine::testing::PageScrollOffset(b), 0);
  int first_top = Find(engine::testing::VisiblePageText(b), "Paragraph 0")->y;

  // One notch down moves the text up by three lines; a notch up at the top stays at the top.
  SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  int after_wheel = engine::testing::PageScrollOffset(b);
  EXPECT_GT(after_wheel, 0);
  const ViewText* p0 = Find(engine::testing::VisiblePageText(b), "Paragraph 0");
  ASSERT_TRUE(p0);
  EXPECT_EQ(p0->y, first_top - after_wheel);
  SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * 4), 0);
  EXPECT_EQ(engine::testing::PageScrollOffset(b), 0);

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
  SendMessageW(hwnd, WM_KEYDOWN, VK_NEXT, 1);
  EXPECT_EQ(engine::testing::PageScrollOffset(b), 0);

  // A new document starts at the top.
  client_->consume_keys = false;
  SendMessageW(hwnd, WM_KEYDOWN, VK_NEXT, 1);
  EXPECT_GT(engine::testing::PageScrollOffset(b), 0);
  b->GetMainFrame()->LoadURL("data:text/html," + html + "<p>again</p>");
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
  auto at = [](const ViewText* t, int dx = 0) {
    return MAKELPARAM(t->x + t->width / 2 + dx, t->y + t->height / 2);
  };

  // Pressed on plain text, or pressed on the link and released elsewhere: nothing.
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(plain));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, at(plain));
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(link));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, at(plain));
  engine::testing::RunFor(100);
  EXPECT_EQ(client_->Count("address https://view.test/next.html"), 0u);

  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(link));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, at(link));
  ASSERT_TRUE(WaitFor("address https://view.test/next.html"));
  ASSERT_TRUE(WaitFor("load_end 200", 2));
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), "https://view.test/next.html");
  EXPECT_TRUE(Find(engine::testing::VisiblePageText(b), "arrived"));
}

}  // namespace
