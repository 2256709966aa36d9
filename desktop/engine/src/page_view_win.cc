/*
 * Lays out a document's blocks as positioned pieces and paints, scrolls and hit-tests them.
 * SetDocument and SetImage change the content and mark the layout stale; EnsureLayout then
 * rebuilds the pieces for a given width the next time one is needed. Pieces are kept in page
 * coordinates, with 0 at the top of the document, and scroll_ is applied when painting, testing a
 * click or reporting visible pieces. Painting and measuring share the same text helpers and font
 * cache, so text takes the room that the layout reserved for it.
 */
#include "src/page_view_win.h"

#include <usp10.h>

#include <algorithm>
#include <climits>

#include "include/internal/cef_string.h"
#include "src/image_decode_win.h"

namespace engine::browser {
namespace {

// The values index kStyles and, times four, the font cache in PageView::Font, so a new font has to
// be added in both orders at once.
enum FontId { kTitle, kH1, kH2, kH3, kBody, kPre, kFontCount };
constexpr int kMargin = 12;
constexpr int kListIndent = 28;
constexpr int kTabStop = 8;        // columns of a tab in preformatted text
constexpr int kButtonPadX = 10;    // inside a button's box, each side
constexpr int kButtonGap = 6;      // between a button's box and what stands beside it
constexpr int kLineStep = 40;      // arrow keys
constexpr int kWheelLines = 3;     // per wheel notch
constexpr int kWheelLineHeight = 19;
const COLORREF kTextColor = RGB(0x20, 0x20, 0x20);
const COLORREF kLinkColor = RGB(0x1a, 0x0d, 0xab);
const COLORREF kButtonFace = RGB(0xef, 0xef, 0xef);
const COLORREF kButtonBorder = RGB(0x76, 0x76, 0x76);

std::wstring Wide(const std::string& utf8) { return CefString(utf8).ToWString(); }

int FontFor(const Block& b) {
  // Levels 3 to 6 share the smallest heading font.
  if (b.kind == BlockKind::kHeading) return b.level <= 1 ? kH1 : b.level == 2 ? kH2 : kH3;
  if (b.kind == BlockKind::kPreformatted) return kPre;
  return kBody;
}

int LineHeight(HDC dc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // Two pixels are added to the font's own height and leading to keep lines apart.
  return tm.tmHeight + tm.tmExternalLeading + 2;
}

// A piece of text shaped by Uniscribe with font fallback and linking: GDI's own text calls take each
// UTF-16 half of a surrogate pair on its own under Wine, so an emoji drew as two boxes. The text
// must outlive it.
class ShapedText {
 public:
  // Shapes the text with the font selected in |dc|, so the caller selects that first. An empty
  // string or a failed analysis leaves analysis_ null; ok() must be checked before Width or Draw,
  // which pass it straight to Uniscribe.
  ShapedText(HDC dc, const std::wstring& s) {
    if (s.empty() || s.size() > INT_MAX / 2 - 16) return;
    const int length = static_cast<int>(s.size());
    // The glyph buffer is sized at one and a half times the text plus 16, so 10 characters get
    // room for 31 glyphs. The -1 says that the text is Unicode rather than in a character set.
    if (FAILED(ScriptStringAnalyse(dc, s.c_str(), length, length * 3 / 2 + 16, -1,
                                   SSA_GLYPHS | SSA_FALLBACK | SSA_LINK, 0, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &analysis_))) {
      analysis_ = nullptr;
    }
  }
  // A copy would free the same analysis twice.
  ShapedText(const ShapedText&) = delete;
  ShapedText& operator=(const ShapedText&) = delete;
  ~ShapedText() {
    if (analysis_) ScriptStringFree(&analysis_);
  }
  bool ok() const { return analysis_ != nullptr; }
  int Width() const {
    const SIZE* size = ScriptString_pSize(analysis_);
    return size ? size->cx : 0;
  }
  bool Draw(int x, int y) const { return SUCCEEDED(ScriptStringOut(analysis_, x, y, 0, nullptr, 0, 0, FALSE)); }

 private:
  SCRIPT_STRING_ANALYSIS analysis_ = nullptr;
};

int TextWidth(HDC dc, const std::wstring& s) {
  if (s.empty()) return 0;
  // Measured through Uniscribe first and plain GDI second, the same order in which DrawPieceText
  // draws. Changing one without the other would let the text run out of the space laid out for it.
  const ShapedText shaped(dc, s);
  if (shaped.ok()) return shaped.Width();
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
  return size.cx;
}

void DrawPieceText(HDC dc, int x, int y, const std::wstring& s) {
  if (s.empty()) return;
  const ShapedText shaped(dc, s);
  // When shaping or drawing fails, the text is still drawn with GDI, though without Uniscribe's
  // font fallback.
  if (shaped.ok() && shaped.Draw(x, y)) return;
  TextOutW(dc, x, y, s.c_str(), static_cast<int>(s.size()));
}

// Tabs of a preformatted line as spaces up to the next tab stop.
std::wstring ExpandTabs(const std::wstring& line) {
  std::wstring out;
  for (wchar_t c : line) {
    if (c == L'\t') {
      // Always adds at least one space. After "a" it adds 8 - 1 = 7, and after eight characters it
      // adds 8 - 0 = 8.
      out.append(kTabStop - out.size() % kTabStop, L' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Lays a block out line by line, joining neighbouring words of one style into one piece. Items
// taller than the text (pictures) make their line taller.
class LineWriter {
 public:
  // The block's regular font must already be selected into |dc|, because the line height is
  // measured here. A new writer starts with joinable_ false, so its first text never joins the
  // marker or the previous block's last piece.
  LineWriter(HDC dc, std::vector<PageView::Piece>* out, int left, int right, int y, int font)
      : dc_(dc), out_(out), left_(left), right_(right), x_(left), y_(y), font_(font), height_(LineHeight(dc)),
        line_height_(height_) {}

  // The style of the text that follows; the matching font is selected into the DC.
  void Style(const TextRun& run) {
    // Starting from a fresh Piece also clears the button flag and the image URL.
    style_ = PageView::Piece();
    style_.href = run.href;
    style_.font = font_;
    style_.bold = run.bold;
    style_.italic = run.italic;
  }
  // Word-wrapped text.
  void Words(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find(L' ', i);
      // A token is a word together with the one space after it, so "see the" gives "see " and
      // "the".
      end = end == std::wstring::npos ? text.size() : end + 1;
      std::wstring token = text.substr(i, end - i);
      i = end;
      std::wstring word = token.back() == L' ' ? token.substr(0, token.size() - 1) : token;
      if (word.empty() && x_ == left_) continue;  // no space at the start of a line
      int word_width = TextWidth(dc_, word);
      // The word is measured without its space, so a space alone never forces a new line and may
      // hang past the right edge. A word wider than the whole line is placed at the start of a
      // line and overhangs, since breaking there again would not help.
      if (x_ > left_ && x_ + word_width > right_) NewLine();
      Put(token, TextWidth(dc_, token), height_, true);
    }
  }
  // Text kept as written: a new line only at "\n".
  void Lines(const std::wstring& text) {
    size_t i = 0;
    while (i <= text.size()) {
      size_t nl = text.find(L'\n', i);
      std::wstring line = text.substr(i, nl == std::wstring::npos ? std::wstring::npos : nl - i);
      if (!line.empty()) {
        // Tab stops count from the start of the line, which an earlier run may have begun.
        std::wstring expanded = ExpandTabs(std::wstring(column_, L' ') + line).substr(column_);
        column_ += expanded.size();
        Put(expanded, TextWidth(dc_, expanded), height_, true);
      }
      if (nl == std::wstring::npos) break;
      NewLine();
      i = nl + 1;
    }
  }
  // A button: its label in a box of its own, never broken across lines.
  void Button(const std::wstring& label) {
    int width = TextWidth(dc_, label) + 2 * kButtonPadX;
    // The gap in front is left out at the start of a line. A button also leaves a gap behind it,
    // so two neighbours stand 2 * 6 = 12 pixels apart.
    int gap = x_ > left_ ? kButtonGap : 0;
    if (x_ > left_ && x_ + gap + width > right_) {
      NewLine();
      gap = 0;
    }
    x_ += gap;
    style_.button = true;
    // The box is 6 pixels taller than a line of text; Paint moves the label down by half of that.
    // Passing false keeps text that follows from joining the label's piece.
    Put(label, width, height_ + 6, false);
    style_.button = false;
    x_ += kButtonGap;
  }
  // A picture of |width| x |height|, scaled down to the width of the line.
  void Picture(const std::string& url, int width, int height) {
    int room = std::max(1, right_ - left_);
    if (width > room) {
      // Keeps the proportions: with 296 pixels of room, a 600 x 300 picture becomes 296 x 148. The
      // product is taken in 64 bits so that large sizes do not overflow, and the height never
      // drops to 0.
      height = std::max(1, static_cast<int>(static_cast<int64_t>(height) * room / width));
      width = room;
    }
    if (x_ > left_ && x_ + width > right_) NewLine();
    style_.image = url;
    Put(std::wstring(), width, height, false);
    style_.image.clear();
  }
  void NewLine() {
    x_ = left_;
    column_ = 0;
    // Moves down by the tallest item of the finished line, then resets that height for the next
    // one. The order matters: resetting first would let text overlap a tall picture.
    y_ += line_height_;
    line_height_ = height_;
    // The next piece may start at the same x as the last one ended, so joining has to be barred
    // explicitly across lines.
    joinable_ = false;
  }
  int Bottom() const { return y_ + line_height_; }
  int height() const { return height_; }
  int y() const { return y_; }

 private:
  void Put(const std::wstring& text, int width, int height, bool joinable) {
    // The first part stands in when there is no piece yet, so that the reference is valid; the
    // test below rules out joining in that case.
    PageView::Piece& last = out_->empty() ? style_ : out_->back();
    // Text extends the last piece when link, emphasis and font agree and it starts exactly where
    // that piece ends. Both this item and the one before must allow it, which keeps buttons and
    // pictures as pieces of their own.
    if (joinable && joinable_ && !out_->empty() && last.href == style_.href && last.bold == style_.bold &&
        last.italic == style_.italic && last.font == style_.font && last.rect.right == x_) {
      last.text += text;
      last.rect.right += width;
    } else {
      PageView::Piece p = style_;
      p.text = text;
      p.rect = RECT{x_, y_, x_ + width, y_ + height};
      out_->push_back(std::move(p));
    }
    joinable_ = joinable;
    line_height_ = std::max(line_height_, height);
    x_ += width;
  }

  HDC dc_;
  std::vector<PageView::Piece>* out_;
  const int left_, right_;
  int x_, y_;
  const int font_;
  // Must stay declared before line_height_, which is initialised from it; members are initialised
  // in the order of their declaration.
  const int height_;
  int line_height_;
  bool joinable_ = false;
  size_t column_ = 0;  // characters of preformatted text on this line
  PageView::Piece style_;
};

}  // namespace

PageView::~PageView() {
  // Slots that were never used are null and are skipped. The stock font that Font may return is
  // not stored here, so it is not deleted.
  for (HFONT& f : fonts_) {
    if (f) DeleteObject(f);
    f = nullptr;
  }
}

std::string PageView::FontName(int font) {
  switch (font) {
    case kTitle: return "title";
    case kH1: return "heading1";
    case kH2: return "heading2";
    case kH3: return "heading3";
    case kPre: return "preformatted";
    default: return "text";
  }
}

HFONT PageView::Font(int font, bool bold, bool italic) {
  if (font < 0 || font >= kFontCount) font = kBody;
  // Four slots a font: regular, italic, bold, bold italic. Bold italic body text is 4 * 4 + 2 + 1
  // = 19, and the highest slot is 5 * 4 + 3 = 23, so fonts_ needs 24 entries.
  int slot = font * 4 + (bold ? 2 : 0) + (italic ? 1 : 0);
  if (!fonts_[slot]) {
    struct Style {
      int height;
      int weight;
      const wchar_t* face;
    };
    // One row per FontId, in the same order. A negative height asks for the size of the characters
    // themselves, without the internal leading of the cell.
    static const Style kStyles[kFontCount] = {
        {-22, FW_BOLD, L"Tahoma"}, {-26, FW_BOLD, L"Tahoma"}, {-21, FW_BOLD, L"Tahoma"},
        {-17, FW_BOLD, L"Tahoma"}, {-15, FW_NORMAL, L"Tahoma"}, {-14, FW_NORMAL, L"Courier New"}};
    const Style& s = kStyles[font];
    fonts_[slot] = CreateFontW(s.height, 0, 0, 0, bold ? FW_BOLD : s.weight, italic ? TRUE : FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                               (font == kPre ? FIXED_PITCH : VARIABLE_PITCH) | FF_DONTCARE, s.face);
  }
  // If the font could not be created, its slot stays null and the next call tries again. The cache
  // owns the fonts, so callers must not delete what they get.
  return fonts_[slot] ? fonts_[slot] : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void PageView::SetDocument(const std::string& title, const std::string& html, const std::string& url) {
  (void)title;  // the program shows it in its tab and caption; a browser does not draw it in the page
  html_ = html;
  blocks_ = ExtractBlocks(html, url);
  pictures_.clear();
  for (const Block& b : blocks_) {
    for (const TextRun& r : b.runs) {
      // Indexing creates an entry that is not decoded yet, which is how WantsImage later knows the
      // URL. A picture used several times in the page has a single entry.
      if (!r.image.empty()) pictures_[r.image];
    }
  }
  // No real width is -1, so the next EnsureLayout is sure to rebuild. Dropping the pressed link
  // keeps a press on the old page from being completed on the new one.
  layout_width_ = -1;
  scroll_ = 0;
  pressed_link_.clear();
}

bool PageView::WantsImage(const std::string& url) const { return pictures_.count(url) != 0; }

bool PageView::SetImage(const std::string& url, const std::string& bytes) {
  auto it = pictures_.find(url);
  // Refuses bytes for a URL the page does not use, and a second delivery for one already decoded.
  if (it == pictures_.end() || it->second.decoded) return false;
  Picture p;
  // Decodes into a local Picture, so bytes that cannot be read leave the entry as it was and the
  // alt text stays on show.
  if (!engine::image::DecodeOnWhite(bytes, &p.width, &p.height, &p.bgrx)) return false;
  p.decoded = true;
  it->second = std::move(p);
  // The picture replaces its alt text and may push everything after it, so the page has to be laid
  // out again. No window is known here; returning true tells the caller that what is on screen is
  // out of date.
  layout_width_ = -1;
  return true;
}

void PageView::EnsureLayout(HDC dc, int width) {
  // The width is the key of the cached layout: the height does not matter, and changed content
  // resets the key to -1.
  if (width == layout_width_) return;
  layout_width_ = width;
  pieces_.clear();
  // Text gets a column of at least 80 pixels however narrow the window is; at a width of 60 the
  // right edge is 92, not 48.
  int right = std::max(width - kMargin, kMargin + 80);
  int y = kMargin;
  HGDIOBJ old = SelectObject(dc, Font(kBody));
  for (const Block& b : blocks_) {
    int font = FontFor(b);
    // Has to come before the LineWriter is made and before the marker is measured, as both use the
    // font selected in the DC.
    SelectObject(dc, Font(font));
    int depth = b.kind == BlockKind::kListItem ? std::max(1, b.level) : 0;
    int left = kMargin + depth * kListIndent;
    LineWriter w(dc, &pieces_, left, right, y, font);
    if (b.kind == BlockKind::kListItem) {
      // A bullet, or the item's number right-aligned before the text.
      Piece marker;
      marker.text = b.number ? std::to_wstring(b.number) + L"." : std::wstring(L"\x2022");
      marker.font = font;
      int marker_width = TextWidth(dc, marker.text);
      // For a first-level item the text starts at 12 + 28 = 40, so a number ends at 34 whatever
      // its length, and a bullet starts at 26.
      int marker_left = b.number ? left - 6 - marker_width : left - kListIndent / 2;
      marker.rect = RECT{marker_left, y, marker_left + marker_width, y + w.height()};
      // Goes in ahead of the item's text, so pieces_ stays in reading order.
      pieces_.push_back(marker);
    }
    for (const TextRun& r : b.runs) {
      // Selected for each run, because the writer measures with whatever font the DC holds.
      SelectObject(dc, Font(font, r.bold, r.italic));
      w.Style(r);
      if (!r.image.empty()) {
        auto it = pictures_.find(r.image);
        if (it != pictures_.end() && it->second.decoded) {
          const Picture& pic = it->second;
          int pw = r.image_width, ph = r.image_height;
          // With neither attribute the picture keeps its own size; with one, the other follows in
          // proportion, so 40 x 30 at width 80 gets the height 60. With both, they are used as
          // given even if that distorts it.
          if (pw <= 0 && ph <= 0) {
            pw = pic.width;
            ph = pic.height;
          } else if (pw <= 0) {
            pw = std::max(1, static_cast<int>(static_cast<int64_t>(pic.width) * ph / pic.height));
          } else if (ph <= 0) {
            ph = std::max(1, static_cast<int>(static_cast<int64_t>(pic.height) * pw / pic.width));
          }
          w.Picture(r.image, pw, ph);
          continue;
        }
        // Not (yet) decoded: its alt text stands in for it.
      }
      if (r.button) {
        w.Button(Wide(r.text));
      } else if (b.kind == BlockKind::kPreformatted) {
        w.Lines(Wide(r.text));
      } else {
        w.Words(Wide(r.text));
      }
    }
    int gap = b.kind == BlockKind::kListItem ? 3 : b.kind == BlockKind::kHeading ? 10 : 8;
    y = w.Bottom() + gap;
  }
  // Puts back the DC's earlier font, so none of the cached fonts stays selected in a DC that this
  // class does not own.
  SelectObject(dc, old);
  content_height_ = y + kMargin;
}

void PageView::EnsureLayout(HWND hwnd) {
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  HDC dc = GetDC(hwnd);
  // A client rectangle starts at 0, so its right edge is the width.
  EnsureLayout(dc, rc.right);
  ReleaseDC(hwnd, dc);
}

void PageView::Paint(HDC dc, const RECT& rc) {
  EnsureLayout(dc, rc.right - rc.left);
  int height = rc.bottom - rc.top;
  // The content may have become shorter or the window taller since the last scroll. With 1000
  // pixels of content in a window of 240 the limit is 760; a page that fits is held at 0.
  scroll_ = std::clamp(scroll_, 0, std::max(0, content_height_ - height));
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &rc, white);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, Font(kBody));
  HBRUSH link = CreateSolidBrush(kLinkColor);
  HBRUSH face = CreateSolidBrush(kButtonFace);
  HBRUSH border = CreateSolidBrush(kButtonBorder);
  for (const Piece& p : pieces_) {
    // From page to device coordinates: down by the origin of |rc|, up by the scroll offset. Pieces
    // wholly outside |rc| are skipped on the next line.
    int top = rc.top + p.rect.top - scroll_;
    if (top >= rc.bottom || rc.top + p.rect.bottom - scroll_ <= rc.top) continue;
    RECT box{rc.left + p.rect.left, top, rc.left + p.rect.right, rc.top + p.rect.bottom - scroll_};
    if (!p.image.empty()) {
      auto it = pictures_.find(p.image);
      if (it == pictures_.end() || !it->second.decoded) continue;
      const Picture& pic = it->second;
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
      bi.bmiHeader.biWidth = pic.width;
      bi.bmiHeader.biHeight = -pic.height;  // top-down
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      int old_mode = SetStretchBltMode(dc, HALFTONE);
      StretchDIBits(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, 0, 0, pic.width, pic.height,
                    pic.bgrx.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
      SetStretchBltMode(dc, old_mode);
      continue;
    }
    SelectObject(dc, Font(p.font, p.bold, p.italic));
    SetTextColor(dc, p.href.empty() ? kTextColor : kLinkColor);
    std::wstring text = p.text;
    while (!text.empty() && text.back() == L' ') text.pop_back();
    int text_left = box.left;
    int text_top = top;
    if (p.button) {
      // The frame is made by filling the whole box and then filling it again one pixel smaller on
      // each side.
      FillRect(dc, &box, border);
      RECT inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
      FillRect(dc, &inner, face);
      text_left += kButtonPadX;
      text_top += 3;
    }
    DrawPieceText(dc, text_left, text_top, text);
    if (!p.href.empty()) {
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      // A line one pixel high just below the baseline, as wide as the text actually drawn.
      RECT line{text_left, text_top + tm.tmAscent + 1, text_left + TextWidth(dc, text), text_top + tm.tmAscent + 2};
      FillRect(dc, &line, link);
    }
  }
  DeleteObject(border);
  DeleteObject(face);
  DeleteObject(link);
  SelectObject(dc, old);
}

bool PageView::Render(int width, int height, std::vector<uint8_t>* bgrx) {
  // A bitmap without width or height cannot be created, so sizes of 0 or less become 1.
  int w = width > 0 ? width : 1, h = height > 0 ? height : 1;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  bool ok = false;
  if (dc && bmp && bits) {
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT area{0, 0, w, h};
    // Uses the same path as the window. A different |width| therefore rebuilds the shared layout,
    // and scroll_ may be clamped to |height|; the next call for the window lays the page out again
    // at its own width.
    Paint(dc, area);
    // GDI may hold back drawing calls in a batch, so they must be finished before the bits are
    // read directly.
    GdiFlush();
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    // Rows of 32-bit pixels have no padding, so the image is one block of w * h * 4 bytes, top row
    // first. On failure |bgrx| is left untouched.
    bgrx->assign(p, p + static_cast<size_t>(w) * h * 4);
    // The bitmap must be out of the DC before it can be deleted.
    SelectObject(dc, old);
    ok = true;
  }
  if (bmp) DeleteObject(bmp);
  if (dc) DeleteDC(dc);
  return ok;
}

bool PageView::ScrollTo(HWND hwnd, int y) {
  EnsureLayout(hwnd);
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  // The layout has to be current here, as the limit comes from content_height_. Callers may pass
  // an offset beyond either end and rely on this clamp.
  int target = std::clamp(y, 0, std::max(0, content_height_ - static_cast<int>(rc.bottom)));
  if (target == scroll_) return false;
  scroll_ = target;
  // No background erase is requested, since Paint fills the whole area itself; erasing first would
  // add flicker.
  InvalidateRect(hwnd, nullptr, FALSE);
  return true;
}

bool PageView::OnWheel(HWND hwnd, int delta) {
  // One notch of 120 moves 3 * 19 = 57 pixels, and a positive delta scrolls up. Multiplying before
  // dividing keeps part notches: a delta of 40 still moves 19 pixels.
  ScrollTo(hwnd, scroll_ - delta * kWheelLines * kWheelLineHeight / WHEEL_DELTA);
  return true;
}

bool PageView::OnKey(HWND hwnd, WPARAM key) {
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  // A page step leaves 40 pixels of the old view on screen, so 240 pixels of height move by 200;
  // in very low windows the step is still 40.
  int page = std::max(kLineStep, static_cast<int>(rc.bottom) - kLineStep);
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (key) {
    // The key counts as handled even when the page is already at its end and nothing moves.
    case VK_DOWN: ScrollTo(hwnd, scroll_ + kLineStep); return true;
    case VK_UP: ScrollTo(hwnd, scroll_ - kLineStep); return true;
    case VK_NEXT: ScrollTo(hwnd, scroll_ + page); return true;
    case VK_PRIOR: ScrollTo(hwnd, scroll_ - page); return true;
    case VK_SPACE: ScrollTo(hwnd, scroll_ + (shift ? -page : page)); return true;
    case VK_HOME: ScrollTo(hwnd, 0); return true;
    case VK_END: ScrollTo(hwnd, content_height_); return true;
    default: return false;
  }
}

std::string PageView::LinkAt(HWND hwnd, int x, int y) {
  EnsureLayout(hwnd);
  // Pieces are stored in page coordinates, so the scroll offset is added to the mouse position
  // instead of moving every piece.
  POINT pt{x, y + scroll_};
  for (const Piece& p : pieces_) {
    if (!p.href.empty() && PtInRect(&p.rect, pt)) return p.href;
  }
  return std::string();
}

void PageView::OnButtonDown(HWND hwnd, int x, int y) { pressed_link_ = LinkAt(hwnd, x, y); }

std::string PageView::OnButtonUp(HWND hwnd, int x, int y) {
  std::string pressed;
  // Takes the pressed link and clears it in one step, so each press can complete at most one click
  // wherever the button is released.
  pressed.swap(pressed_link_);
  std::string link = LinkAt(hwnd, x, y);
  // The URLs are compared, not the pieces, so a link wrapped over two lines may be pressed on one
  // and released on the other. An empty result means that there is nothing to follow.
  return !link.empty() && link == pressed ? link : std::string();
}

std::vector<PageView::Piece> PageView::VisiblePieces(HWND hwnd) {
  EnsureLayout(hwnd);
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  // Clamped as in Paint, so the positions reported agree with what would be drawn even before the
  // window is repainted.
  scroll_ = std::clamp(scroll_, 0, std::max(0, content_height_ - static_cast<int>(rc.bottom)));
  std::vector<Piece> out;
  for (const Piece& p : pieces_) {
    Piece v = p;
    // Moves the copy into client coordinates; the stored piece must keep its page position. A
    // piece that is partly in view is returned with its full rectangle.
    OffsetRect(&v.rect, 0, -scroll_);
    if (v.rect.bottom <= 0 || v.rect.top >= rc.bottom) continue;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace engine::browser
