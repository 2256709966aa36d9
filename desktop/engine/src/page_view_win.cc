#include "src/page_view_win.h"

#include <algorithm>

#include "include/internal/cef_string.h"

namespace engine::browser {
namespace {

enum FontId { kTitle, kH1, kH2, kH3, kBody, kPre, kFontCount };
constexpr int kMargin = 12;
constexpr int kListIndent = 28;
constexpr int kLineStep = 40;      // arrow keys
constexpr int kWheelLines = 3;     // per wheel notch
constexpr int kWheelLineHeight = 19;
const COLORREF kTextColor = RGB(0x20, 0x20, 0x20);
const COLORREF kLinkColor = RGB(0x1a, 0x0d, 0xab);
const COLORREF kRuleColor = RGB(0xc8, 0xc8, 0xc8);

std::wstring Wide(const std::string& utf8) { return CefString(utf8).ToWString(); }

int FontFor(const Block& b) {
  if (b.kind == BlockKind::kHeading) return b.level <= 1 ? kH1 : b.level == 2 ? kH2 : kH3;
  if (b.kind == BlockKind::kPreformatted) return kPre;
  return kBody;
}

int LineHeight(HDC dc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return tm.tmHeight + tm.tmExternalLeading + 2;
}

int TextWidth(HDC dc, const std::wstring& s) {
  SIZE size{0, 0};
  if (!s.empty()) GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
  return size.cx;
}

// Lays text out line by line, joining neighbouring words of one style into one piece.
class LineWriter {
 public:
  LineWriter(HDC dc, std::vector<PageView::Piece>* out, int left, int right, int y, int font)
      : dc_(dc), out_(out), left_(left), right_(right), x_(left), y_(y), font_(font), height_(LineHeight(dc)) {}

  // Word-wrapped text.
  void Words(const std::wstring& text, const std::string& href) {
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find(L' ', i);
      end = end == std::wstring::npos ? text.size() : end + 1;
      std::wstring token = text.substr(i, end - i);
      i = end;
      std::wstring word = token.back() == L' ' ? token.substr(0, token.size() - 1) : token;
      if (word.empty() && x_ == left_) continue;  // no space at the start of a line
      int word_width = TextWidth(dc_, word);
      if (x_ > left_ && x_ + word_width > right_) NewLine();
      Put(token, href, TextWidth(dc_, token));
    }
  }
  // Text kept as written: a new line only at "\n".
  void Lines(const std::wstring& text, const std::string& href) {
    size_t i = 0;
    while (i <= text.size()) {
      size_t nl = text.find(L'\n', i);
      std::wstring line = text.substr(i, nl == std::wstring::npos ? std::wstring::npos : nl - i);
      if (!line.empty()) Put(line, href, TextWidth(dc_, line));
      if (nl == std::wstring::npos) break;
      NewLine();
      i = nl + 1;
    }
  }
  void NewLine() {
    x_ = left_;
    y_ += height_;
    joinable_ = false;
  }
  int Bottom() const { return y_ + height_; }
  int height() const { return height_; }

 private:
  void Put(const std::wstring& text, const std::string& href, int width) {
    if (joinable_ && !out_->empty() && out_->back().href == href && out_->back().rect.right == x_) {
      out_->back().text += text;
      out_->back().rect.right += width;
    } else {
      PageView::Piece p;
      p.text = text;
      p.href = href;
      p.font = font_;
      p.rect = RECT{x_, y_, x_ + width, y_ + height_};
      out_->push_back(std::move(p));
    }
    joinable_ = true;
    x_ += width;
  }

  HDC dc_;
  std::vector<PageView::Piece>* out_;
  const int left_, right_;
  int x_, y_;
  const int font_;
  const int height_;
  bool joinable_ = false;
};

}  // namespace

PageView::~PageView() {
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

HFONT PageView::Font(int font) {
  if (font < 0 || font >= kFontCount) font = kBody;
  if (!fonts_[font]) {
    struct Style {
      int height;
      int weight;
      const wchar_t* face;
    };
    static const Style kStyles[kFontCount] = {
        {-22, FW_BOLD, L"Tahoma"}, {-26, FW_BOLD, L"Tahoma"}, {-21, FW_BOLD, L"Tahoma"},
        {-17, FW_BOLD, L"Tahoma"}, {-15, FW_NORMAL, L"Tahoma"}, {-14, FW_NORMAL, L"Courier New"}};
    const Style& s = kStyles[font];
    fonts_[font] = CreateFontW(s.height, 0, 0, 0, s.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                               (font == kPre ? FIXED_PITCH : VARIABLE_PITCH) | FF_DONTCARE, s.face);
  }
  return fonts_[font] ? fonts_[font] : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void PageView::SetDocument(const std::string& title, const std::string& html, const std::string& url) {
  title_ = title;
  html_ = html;
  blocks_ = ExtractBlocks(html, url);
  layout_width_ = -1;
  scroll_ = 0;
  pressed_link_.clear();
}

void PageView::EnsureLayout(HDC dc, int width) {
  if (width == layout_width_) return;
  layout_width_ = width;
  pieces_.clear();
  rules_.clear();
  int right = std::max(width - kMargin, kMargin + 80);
  int y = kMargin;
  HGDIOBJ old = SelectObject(dc, Font(kTitle));
  if (!title_.empty()) {
    LineWriter w(dc, &pieces_, kMargin, right, y, kTitle);
    w.Words(Wide(title_), std::string());
    y = w.Bottom() + 4;
    rules_.push_back(RECT{kMargin, y, right, y + 1});
    y += 10;
  }
  for (const Block& b : blocks_) {
    int font = FontFor(b);
    SelectObject(dc, Font(font));
    int left = kMargin + (b.kind == BlockKind::kListItem ? kListIndent : 0);
    LineWriter w(dc, &pieces_, left, right, y, font);
    if (b.kind == BlockKind::kListItem) {
      Piece bullet;
      bullet.text = L"\x2022";
      bullet.font = font;
      bullet.rect = RECT{kMargin + kListIndent / 2, y, left, y + w.height()};
      pieces_.push_back(bullet);
    }
    for (const TextRun& r : b.runs) {
      if (b.kind == BlockKind::kPreformatted) {
        w.Lines(Wide(r.text), r.href);
      } else {
        w.Words(Wide(r.text), r.href);
      }
    }
    int gap = b.kind == BlockKind::kListItem ? 3 : b.kind == BlockKind::kHeading ? 10 : 8;
    y = w.Bottom() + gap;
  }
  SelectObject(dc, old);
  content_height_ = y + kMargin;
}

void PageView::EnsureLayout(HWND hwnd) {
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  HDC dc = GetDC(hwnd);
  EnsureLayout(dc, rc.right);
  ReleaseDC(hwnd, dc);
}

void PageView::Paint(HDC dc, const RECT& rc) {
  EnsureLayout(dc, rc.right - rc.left);
  int height = rc.bottom - rc.top;
  scroll_ = std::clamp(scroll_, 0, std::max(0, content_height_ - height));
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &rc, white);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, Font(kBody));
  HBRUSH rule = CreateSolidBrush(kRuleColor);
  for (const RECT& r : rules_) {
    RECT at{rc.left + r.left, rc.top + r.top - scroll_, rc.left + r.right, rc.top + r.bottom - scroll_};
    FillRect(dc, &at, rule);
  }
  DeleteObject(rule);
  HBRUSH link = CreateSolidBrush(kLinkColor);
  for (const Piece& p : pieces_) {
    int top = rc.top + p.rect.top - scroll_;
    if (top >= rc.bottom || rc.top + p.rect.bottom - scroll_ <= rc.top) continue;
    SelectObject(dc, Font(p.font));
    SetTextColor(dc, p.href.empty() ? kTextColor : kLinkColor);
    std::wstring text = p.text;
    while (!text.empty() && text.back() == L' ') text.pop_back();
    TextOutW(dc, rc.left + p.rect.left, top, text.c_str(), static_cast<int>(text.size()));
    if (!p.href.empty()) {
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      RECT line{rc.left + p.rect.left, top + tm.tmAscent + 1, rc.left + p.rect.left + TextWidth(dc, text),
                top + tm.tmAscent + 2};
      FillRect(dc, &line, link);
    }
  }
  DeleteObject(link);
  SelectObject(dc, old);
}

bool PageView::Render(int width, int height, std::vector<uint8_t>* bgrx) {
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
    Paint(dc, area);
    GdiFlush();
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    bgrx->assign(p, p + static_cast<size_t>(w) * h * 4);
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
  int target = std::clamp(y, 0, std::max(0, content_height_ - static_cast<int>(rc.bottom)));
  if (target == scroll_) return false;
  scroll_ = target;
  InvalidateRect(hwnd, nullptr, FALSE);
  return true;
}

bool PageView::OnWheel(HWND hwnd, int delta) {
  ScrollTo(hwnd, scroll_ - delta * kWheelLines * kWheelLineHeight / WHEEL_DELTA);
  return true;
}

bool PageView::OnKey(HWND hwnd, WPARAM key) {
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  int page = std::max(kLineStep, static_cast<int>(rc.bottom) - kLineStep);
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (key) {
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
  POINT pt{x, y + scroll_};
  for (const Piece& p : pieces_) {
    if (!p.href.empty() && PtInRect(&p.rect, pt)) return p.href;
  }
  return std::string();
}

void PageView::OnButtonDown(HWND hwnd, int x, int y) { pressed_link_ = LinkAt(hwnd, x, y); }

std::string PageView::OnButtonUp(HWND hwnd, int x, int y) {
  std::string pressed;
  pressed.swap(pressed_link_);
  std::string link = LinkAt(hwnd, x, y);
  return !link.empty() && link == pressed ? link : std::string();
}

std::vector<PageView::Piece> PageView::VisiblePieces(HWND hwnd) {
  EnsureLayout(hwnd);
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  scroll_ = std::clamp(scroll_, 0, std::max(0, content_height_ - static_cast<int>(rc.bottom)));
  std::vector<Piece> out;
  for (const Piece& p : pieces_) {
    Piece v = p;
    OffsetRect(&v.rect, 0, -scroll_);
    if (v.rect.bottom <= 0 || v.rect.top >= rc.bottom) continue;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace engine::browser
