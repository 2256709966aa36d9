// Painting of the chrome band: tabs, new-tab button, toolbar, security icon, caption buttons.

#include <algorithm>
#include <cstring>

#include "app/app_shell_win.h"
#include "app/line_text_win.h"

namespace pavix::shell {

namespace {

// A pen and brush selected for one shape, put back and deleted afterwards.
class ShapeTools {
 public:
  // Creates the pen itself but takes the brush from the caller; owns_brush tells the destructor
  // whether to delete it. The previous pen and brush are remembered so that scopes on the same DC
  // can nest.
  ShapeTools(HDC dc, COLORREF pen_color, int pen_width, HBRUSH brush, bool owns_brush)
      : dc_(dc), pen_(CreatePen(PS_SOLID, pen_width, pen_color)), brush_(brush),
        owns_brush_(owns_brush) {
    old_pen_ = SelectObject(dc_, pen_);
    old_brush_ = SelectObject(dc_, brush_);
  }
  // Copying is disabled because a second copy would restore and delete the same handles again.
  // Hollow can still return by value, since C++17 builds the result directly in the caller's
  // variable.
  ShapeTools(const ShapeTools&) = delete;
  ShapeTools& operator=(const ShapeTools&) = delete;
  ~ShapeTools() {
    // The old objects go back before the deletes, because GDI does not delete a pen or brush
    // properly while it is selected into a DC.
    SelectObject(dc_, old_pen_);
    SelectObject(dc_, old_brush_);
    DeleteObject(pen_);
    if (owns_brush_) DeleteObject(brush_);
  }

  // Outline only.
  static ShapeTools Hollow(HDC dc, COLORREF color, int width = 1) {
    // NULL_BRUSH leaves the interior of closed shapes untouched. It is a stock object, so it is
    // passed as not owned.
    return ShapeTools(dc, color, width, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)), false);
  }

 private:
  HDC dc_;
  HPEN pen_;
  HBRUSH brush_;
  bool owns_brush_;
  HGDIOBJ old_pen_;
  HGDIOBJ old_brush_;
};

// Passing the same colour for fill and outline gives a plain patch with no visible border, which
// is how the hover backgrounds are drawn.
void FilledRoundRect(HDC dc, const RECT& r, int corner, COLORREF fill, COLORREF outline) {
  ShapeTools tools(dc, outline, 1, CreateSolidBrush(fill), true);
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
}

// LineTo leaves out its end point, so with a one-pixel pen callers pass one past the last pixel
// they want: cx - 5 to cx + 6 covers eleven pixels.
void Line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

void Polyline3(HDC dc, int x1, int y1, int x2, int y2, int x3, int y3) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  LineTo(dc, x3, y3);
}

void Cross(HDC dc, int cx, int cy) {
  // The ends at +5 and -5 are not drawn, so both diagonals span -4 to +4 around the centre and the
  // cross comes out symmetric.
  Line(dc, cx - 4, cy - 4, cx + 5, cy + 5);
  Line(dc, cx + 4, cy - 4, cx - 5, cy + 5);
}

// A chevron five pixels wide centred on (cx, cy), pointing left or right.
void Chevron(HDC dc, int cx, int cy, bool right) {
  const int tip = right ? cx + 2 : cx - 2;
  const int back = right ? cx - 2 : cx + 2;
  // The same angle is drawn twice, one row apart, which makes the chevron thicker without needing
  // a wider pen.
  Polyline3(dc, back, cy - 5, tip, cy - 1, back, cy + 3);
  Polyline3(dc, back, cy - 4, tip, cy, back, cy + 4);
}

// Vertical bars centred on cy with half heights 3, 4, 6, 4, 3.
void Bars(HDC dc, const int (&xs)[5], int cy) {
  static constexpr int kHalf[5] = {3, 4, 6, 4, 3};
  // The + 1 makes up for the end point LineTo skips. A half height of 3 runs from cy - 3 to cy +
  // 3, seven pixels.
  for (int i = 0; i < 5; ++i) Line(dc, xs[i], cy - kHalf[i], xs[i], cy + kHalf[i] + 1);
}

int CenterX(const RECT& r) { return (r.left + r.right) / 2; }
int CenterY(const RECT& r) { return (r.top + r.bottom) / 2; }

// Also true for inverted rectangles. PaintBand uses it to skip tabs whose rectangle has no width.
bool IsEmptyHorizontally(const RECT& r) { return r.right <= r.left; }

// The high bit means the button is down; the low bit is only a toggle state and is masked off.
// GetKeyState follows the messages this thread has taken from its queue, not the hardware at this
// instant.
bool LeftButtonDown() { return (GetKeyState(VK_LBUTTON) & 0x8000) != 0; }

// Blends the icon onto a known backdrop and then copies it as opaque pixels, so backdrop must
// equal what is already painted beneath it, or a square edge shows. The pixels are four bytes
// each, blue first and alpha last, and must fill favicon_width by favicon_height.
void DrawFavicon(HDC dc, const TabControls& tab, COLORREF backdrop, int x, int y) {
  const int backdrop_bgr[3] = {GetBValue(backdrop), GetGValue(backdrop), GetRValue(backdrop)};
  std::vector<uint8_t> composed(tab.favicon_pixels);
  for (size_t i = 0; i + 3 < composed.size(); i += 4) {
    const int alpha = composed[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Colours are treated as already multiplied by alpha, so only the backdrop is scaled; 127
      // rounds to nearest. With alpha 128, a channel of 64 and a backdrop of 255: 64 + (127 * 255
      // + 127) / 255 = 191. The cap at 255 stops a channel larger than its alpha from wrapping
      // round.
      const int value = composed[i + c] + ((255 - alpha) * backdrop_bgr[c] + 127) / 255;
      composed[i + c] = static_cast<uint8_t>(std::min(255, value));
    }
    composed[i + 3] = 255;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = tab.favicon_width;
  info.bmiHeader.biHeight = -tab.favicon_height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // COLORONCOLOR drops or repeats pixels when the icon is not 16 by 16 and does no averaging. The
  // DC's earlier mode is put back afterwards.
  const int old_mode = SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, x, y, 16, 16, 0, 0, tab.favicon_width, tab.favicon_height, composed.data(), &info,
                DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(dc, old_mode);
}

}  // namespace

HFONT CreateChromeFont(int weight) {
  // A negative height asks for a character height of 15 units, without the internal leading a
  // positive cell height would include. The caller owns the returned font.
  return CreateFontW(-15, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

COLORREF GroupColor(const std::string& name) {
  struct Entry {
    const char* name;
    COLORREF color;
  };
  static constexpr Entry kColors[] = {
      {"blue", RGB(56, 132, 255)},  {"pink", RGB(227, 91, 154)},  {"red", RGB(232, 76, 61)},
      {"yellow", RGB(238, 190, 45)}, {"green", RGB(52, 168, 83)}, {"purple", RGB(151, 87, 194)},
      {"cyan", RGB(44, 169, 188)},  {"orange", RGB(232, 124, 35)},
  };
  for (const Entry& entry : kColors) {
    if (name == entry.name) return entry.color;
  }
  // Names must match exactly, including case; an unknown or empty name gets the neutral glyph
  // colour.
  return colors::kGlyph;
}

// The pressed look is read from the mouse button at paint time, not stored, so a press or release
// shows only once the part is repainted. Call this before drawing the glyph, or the patch covers
// it.
void ShellChrome::DrawHoverIfNeeded(HDC dc, ChromePart part, const RECT& rect) const {
  if (hover_part_ != part) return;
  const COLORREF color = LeftButtonDown() ? colors::kPressed : colors::kHover;
  FilledRoundRect(dc, rect, 10, color, color);
}

void ShellChrome::PaintTab(HDC dc, int tab_id, const TabControls& tab) const {
  const RECT& r = tab.tab_rect;
  const bool active = tab_id == active_tab_;
  // The active tab is never counted as hovered here, so it keeps its surface fill. The close cross
  // below tests hover_tab_ directly and so can appear on the active tab too.
  const bool hovered = !active && tab_id == hover_tab_;
  if (active) {
    FilledRoundRect(dc, r, 11, colors::kSurface, colors::kBorder);
  } else if (hovered) {
    FilledRoundRect(dc, r, 11, colors::kHover, colors::kHover);
  }

  if (tab.group_id != 0) {
    // The group line is drawn over the tab's bottom edge after the background, and the lead tab of
    // a group gets a thicker one.
    auto pen = ShapeTools::Hollow(dc, GroupColor(tab.group_color), tab.group_lead ? 3 : 2);
    Line(dc, r.left + 5, r.bottom - 2, r.right - 5, r.bottom - 2);
  }

  // A pinned tab centres its 16-pixel icon: in a tab 40 wide it starts 12 from the left. Other
  // tabs use a fixed inset of 10.
  const int x = tab.pinned ? r.left + (r.right - r.left - 16) / 2 : r.left + 10;
  const int t = r.top;
  // One icon slot, first match wins: loading hides the muted mark, and muted hides the favicon.
  // The placeholder appears only when none of them applies.
  if (tab.loading) {
    auto pen = ShapeTools::Hollow(dc, colors::kSpinner, 2);
    Arc(dc, x + 1, t + 8, x + 16, t + 23, x + 15, t + 11, x + 4, t + 22);
    Line(dc, x + 14, t + 11, x + 10, t + 11);
    Line(dc, x + 14, t + 11, x + 14, t + 15);
  } else if (tab.muted) {
    {
      auto pen = ShapeTools::Hollow(dc, colors::kGlyph);
      Bars(dc, {x + 2, x + 5, x + 8, x + 11, x + 14}, t + 15);
    }
    auto pen = ShapeTools::Hollow(dc, colors::kGlyph, 2);
    Line(dc, x + 2, t + 9, x + 15, t + 22);
  } else if (!tab.favicon_pixels.empty()) {
    // Repeats the choice of background made at the top of this method, because DrawFavicon blends
    // against it. Change the two together.
    const COLORREF backdrop =
        active ? colors::kSurface : (hovered ? colors::kHover : colors::kBackground);
    DrawFavicon(dc, tab, backdrop, x, t + 7);
  } else {
    FilledRoundRect(dc, RECT{x, t + 7, x + 16, t + 23}, 5, colors::kSpinner, colors::kSpinner);
    auto pen = ShapeTools::Hollow(dc, colors::kPlaceholderMark);
    Arc(dc, x + 4, t + 11, x + 13, t + 20, x + 12, t + 11, x + 4, t + 19);
  }

  if (!tab.pinned) {
    SetTextColor(dc, window_active_ ? colors::kText : colors::kGlyph);
    // The text starts 8 pixels after the icon, which ends at 10 + 16 = 26, and stops 25 short of
    // the right edge to leave room for the close cross.
    RECT text_rect{r.left + 34, r.top, r.right - 25, r.bottom};
    // When a group is collapsed its lead tab stands for the whole group, so it shows the group
    // title, or its own title if that is empty.
    const bool show_group_title =
        tab.group_collapsed && tab.group_lead && !tab.group_title.empty();
    const std::wstring& text = show_group_title ? tab.group_title : tab.title;
    DrawLineText(dc, text, text_rect, true);
  }

  if (tab_id == hover_tab_ && hover_close_) {
    auto pen = ShapeTools::Hollow(dc, colors::kText);
    Cross(dc, CenterX(tab.close_rect), CenterY(tab.close_rect));
  }
}

void ShellChrome::PaintSecurityIcon(HDC dc) const {
  const int cx = CenterX(security_icon_rect_);
  const int cy = CenterY(security_icon_rect_);
  COLORREF color = colors::kGlyph;
  // The colour is chosen in a switch of its own because the pen takes it at construction, before
  // any shape is drawn. Both switches rely on the numeric values of the indicator, so renumbering
  // them changes the icons.
  switch (static_cast<int>(security_indicator_)) {
    case 1: color = colors::kSecure; break;
    case 2: color = colors::kInsecure; break;
    case 3:
    case 6: color = colors::kDanger; break;
    default: break;
  }
  auto pen = ShapeTools::Hollow(dc, color, 2);
  switch (static_cast<int>(security_indicator_)) {
    case 0:
      Ellipse(dc, cx - 6, cy - 6, cx + 7, cy + 7);
      Ellipse(dc, cx - 1, cy - 1, cx + 2, cy + 2);
      break;
    case 1:
      // GDI arcs run counterclockwise by default, so going from the right point to the left one
      // draws the upper half, as a shackle above the box.
      Arc(dc, cx - 5, cy - 8, cx + 6, cy + 4, cx + 5, cy, cx - 4, cy);
      Rectangle(dc, cx - 6, cy - 1, cx + 7, cy + 8);
      break;
    case 2:
    // Values 2 and 3 share the warning triangle and differ only in colour.
    case 3: {
      const POINT corners[3] = {{cx, cy - 8}, {cx - 8, cy + 7}, {cx + 8, cy + 7}};
      Polygon(dc, corners, 3);
      Line(dc, cx, cy - 3, cx, cy + 2);
      // SetPixel ignores the selected pen, so the dot is given the colour explicitly.
      SetPixel(dc, cx, cy + 5, color);
      break;
    }
    case 4:
      Ellipse(dc, cx - 6, cy - 6, cx + 7, cy + 7);
      Line(dc, cx - 8, cy, cx + 9, cy);
      Line(dc, cx, cy - 8, cx, cy + 9);
      break;
    case 5:
      Rectangle(dc, cx - 6, cy - 8, cx + 6, cy + 8);
      MoveToEx(dc, cx + 1, cy - 8, nullptr);
      LineTo(dc, cx + 6, cy - 3);
      LineTo(dc, cx + 1, cy - 3);
      LineTo(dc, cx + 1, cy - 8);
      break;
    case 6:
      Ellipse(dc, cx - 7, cy - 7, cx + 8, cy + 8);
      Cross(dc, cx, cy);
      break;
    default:
      break;
  }
}

void ShellChrome::PaintToolbar(HDC dc) const {
  FilledRoundRect(dc, toolbar_rect_, 12, colors::kSurface, colors::kBorder);

  // Hover patches are all painted before any glyph so that the glyphs stay on top. Back and
  // forward get one only while enabled, which is why they are kept out of the loop.
  if (navigation_state_.back_enabled) DrawHoverIfNeeded(dc, kPartBack, PartRect(kPartBack));
  if (navigation_state_.forward_enabled) DrawHoverIfNeeded(dc, kPartForward, PartRect(kPartForward));
  // Walks the enum by number, so the parts from kPartReload to kPartProfile must stay contiguous;
  // a part inserted between them gets a hover patch as well.
  for (int part = kPartReload; part <= kPartProfile; ++part) {
    DrawHoverIfNeeded(dc, static_cast<ChromePart>(part), PartRect(static_cast<ChromePart>(part)));
  }

  auto center = [this](ChromePart part, int* cx, int* cy) {
    *cx = CenterX(PartRect(part));
    *cy = CenterY(PartRect(part));
  };
  int cx = 0;
  int cy = 0;

  center(kPartBack, &cx, &cy);
  {
    auto pen = ShapeTools::Hollow(dc, navigation_state_.back_enabled ? colors::kGlyph : colors::kDisabled, 2);
    Polyline3(dc, cx + 4, cy - 5, cx - 1, cy, cx + 4, cy + 5);
  }
  center(kPartForward, &cx, &cy);
  {
    auto pen = ShapeTools::Hollow(dc, navigation_state_.forward_enabled ? colors::kGlyph : colors::kDisabled, 2);
    Polyline3(dc, cx - 4, cy - 5, cx + 1, cy, cx - 4, cy + 5);
  }
  center(kPartReload, &cx, &cy);
  {
    auto pen = ShapeTools::Hollow(dc, colors::kGlyph);
    // While a page is loading the reload arrow gives way to a cross.
    if (navigation_state_.loading) {
      Cross(dc, cx, cy);
    } else {
      Arc(dc, cx - 6, cy - 6, cx + 7, cy + 7, cx + 5, cy - 3, cx - 4, cy - 5);
      Polyline3(dc, cx + 5, cy - 4, cx + 5, cy + 1, cx + 1, cy - 1);
    }
  }
  center(kPartMicrophone, &cx, &cy);
  {
    ShapeTools tools(dc, colors::kGlyph, 1, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), false);
    RoundRect(dc, cx - 3, cy - 7, cx + 4, cy + 3, 5, 5);
  }
  {
    auto pen = ShapeTools::Hollow(dc, colors::kGlyph);
    // Counterclockwise from the left point to the right one passes through the bottom, giving the
    // cradle under the capsule.
    Arc(dc, cx - 7, cy - 3, cx + 8, cy + 8, cx - 7, cy, cx + 7, cy);
    Line(dc, cx, cy + 6, cx, cy + 10);
    Line(dc, cx - 4, cy + 10, cx + 5, cy + 10);
  }

  PaintSecurityIcon(dc);

  // This pen stays selected for all the remaining glyphs, and its hollow brush keeps the
  // overlapping rectangles and ellipses as outlines.
  auto pen = ShapeTools::Hollow(dc, colors::kGlyph);
  center(kPartLink, &cx, &cy);
  Arc(dc, cx - 8, cy - 4, cx + 2, cy + 5, cx - 1, cy - 4, cx - 5, cy + 4);
  Arc(dc, cx - 1, cy - 5, cx + 9, cy + 4, cx + 2, cy + 4, cx + 6, cy - 4);
  Line(dc, cx - 3, cy + 2, cx + 4, cy - 2);

  center(kPartExtensions, &cx, &cy);
  Rectangle(dc, cx - 6, cy - 5, cx + 6, cy + 6);
  Ellipse(dc, cx - 2, cy - 9, cx + 3, cy - 4);
  Ellipse(dc, cx + 4, cy - 2, cx + 9, cy + 3);

  center(kPartAppMenu, &cx, &cy);
  for (int dy : {-5, 0, 5}) Line(dc, cx - 5, cy + dy, cx + 6, cy + dy);

  center(kPartVoice, &cx, &cy);
  Bars(dc, {cx - 6, cx - 3, cx, cx + 3, cx + 6}, cy);

  const RECT& panel = PartRect(kPartPanelToggle);
  // The previous font is not restored here; PaintBand puts back the one it saved once all painting
  // is done. Text drawn after this call would use font_.
  SelectObject(dc, font_);
  SetTextColor(dc, colors::kGlyph);
  // The 22-pixel inset clears the small bubble drawn below, which spans 3 to 16 from the panel's
  // left edge.
  RECT label{panel.left + 22, panel.top, panel.right, panel.bottom};
  static const wchar_t kAssistantLabel[] = L"\u52a9\u624b";
  DrawLineText(dc, kAssistantLabel, label, false);
  RoundRect(dc, panel.left + 3, panel.top + 8, panel.left + 16, panel.bottom - 8, 6, 6);
  Polyline3(dc, panel.left + 7, panel.bottom - 9, panel.left + 5, panel.bottom - 5, panel.left + 11,
            panel.bottom - 8);

  center(kPartChevron, &cx, &cy);
  Polyline3(dc, cx - 4, cy - 2, cx, cy + 2, cx + 4, cy - 2);

  // Selected while pen is still alive. Locals are destroyed in reverse order, so this one restores
  // pen first, and pen then restores the DC's original objects.
  auto separator = ShapeTools::Hollow(dc, colors::kBorder);
  const int first_x = PartRect(kPartExtensions).right + 5;
  const int second_x = PartRect(kPartChevron).left - 5;
  // The vertical range is in fixed band coordinates, not taken from toolbar_rect_, so moving the
  // toolbar means changing these numbers too.
  Line(dc, first_x, 53, first_x, 75);
  Line(dc, second_x, 53, second_x, 75);
}

void ShellChrome::PaintCaptionButtons(HDC dc) const {
  const RECT& minimize = PartRect(kPartMinimize);
  const RECT& maximize = PartRect(kPartMaximize);
  const RECT& close = PartRect(kPartClose);
  DrawHoverIfNeeded(dc, kPartMinimize, minimize);
  DrawHoverIfNeeded(dc, kPartMaximize, maximize);
  const bool close_hovered = hover_part_ == kPartClose;
  // Close has its own hover look: a square-cornered danger fill, with no pressed variant, and a
  // white cross from the pen chosen further down.
  if (close_hovered) {
    HBRUSH danger = CreateSolidBrush(colors::kDanger);
    FillRect(dc, &close, danger);
    DeleteObject(danger);
  }
  const COLORREF glyph = window_active_ ? colors::kText : colors::kGlyph;
  {
    auto pen = ShapeTools::Hollow(dc, glyph);
    const int cx = CenterX(minimize);
    const int cy = CenterY(minimize);
    Line(dc, cx - 5, cy + 3, cx + 5, cy + 3);
  }
  {
    ShapeTools tools(dc, glyph, 1, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), false);
    Rectangle(dc, maximize.left + 18, maximize.top + 14, maximize.right - 18, maximize.bottom - 14);
  }
  auto pen = ShapeTools::Hollow(dc, close_hovered ? colors::kWhite : glyph);
  Cross(dc, CenterX(close), CenterY(close));
}

// Draws the whole band into an off-screen bitmap and copies it to the target in one step, so no
// half-painted state is visible. If the DC or bitmap cannot be created, it returns without drawing
// the band.
void ShellChrome::PaintBand(HDC target) const {
  const int width = std::max(client_width_, 1);
  // A minimised or tiny window still gets a bitmap of at least 1 by 1, and a window shorter than
  // the band gets only its own height.
  const int height = std::clamp(client_height_, 1,
                                floating_presentation_ ? kFloatingBandHeight : kChromeBandHeight);
  HDC dc = CreateCompatibleDC(target);
  if (!dc) return;
  // Made compatible with target, not dc: a fresh memory DC holds a monochrome bitmap, and matching
  // that would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
  if (!bitmap) {
    DeleteDC(dc);
    return;
  }
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  const RECT all{0, 0, width, height};
  HBRUSH background = CreateSolidBrush(colors::kBackground);
  FillRect(dc, &all, background);
  DeleteObject(background);

  // In floating presentation only the background is drawn.
  if (!floating_presentation_) {
    // Without this, text would be drawn on filled boxes of the DC's background colour.
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old_font = SelectObject(dc, font_medium_ ? font_medium_ : GetStockObject(DEFAULT_GUI_FONT));

    for (int id : tab_order_) {
      auto it = tab_controls_.find(id);
      // Skips ids in the order list that have no controls entry, as well as tabs given no width.
      if (it == tab_controls_.end() || IsEmptyHorizontally(it->second.tab_rect)) continue;
      PaintTab(dc, id, it->second);
    }

    const RECT& new_tab = PartRect(kPartNewTab);
    if (hover_part_ == kPartNewTab) FilledRoundRect(dc, new_tab, 10, colors::kHover, colors::kHover);
    {
      auto pen = ShapeTools::Hollow(dc, colors::kText);
      const int cx = CenterX(new_tab);
      const int cy = CenterY(new_tab);
      Line(dc, cx - 5, cy, cx + 6, cy);
      Line(dc, cx, cy - 5, cx, cy + 6);
    }
    // Tabs that did not fit: a chevron in the margin left of the strip, and one between the new-tab
    // button and the caption buttons, on each side that hides tabs.
    if (overflowed_tab_count_ > 0) {
      auto pen = ShapeTools::Hollow(dc, colors::kGlyph);
      const int cy = (7 + 37) / 2;
      if (overflowed_before_count_ > 0) Chevron(dc, 9, cy, false);
      // The total includes tabs hidden on the left, so any excess is hidden on the right. A total
      // of 5 with 2 before shows both chevrons; 2 with 2 before shows only the left one.
      if (overflowed_tab_count_ > overflowed_before_count_) Chevron(dc, new_tab.right + 7, cy, true);
    }

    PaintToolbar(dc);
    PaintCaptionButtons(dc);
    SelectObject(dc, old_font);
  }

  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  // The bitmap must be deselected before it can be deleted, and both must happen before the DC
  // goes.
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// Fills the rest of the client area straight onto the target, starting at the row where
// PaintBand's bitmap ends at full height. Both methods must pick the band height the same way, or
// a gap or overlap appears.
void ShellChrome::PaintBelowBand(HDC target) const {
  const int band = floating_presentation_ ? kFloatingBandHeight : kChromeBandHeight;
  if (client_width_ <= 0 || client_height_ <= band) return;
  const RECT below{0, band, client_width_, client_height_};
  HBRUSH background = CreateSolidBrush(colors::kBackground);
  FillRect(target, &below, background);
  DeleteObject(background);
}

}  // namespace pavix::shell

void AppShellWin::Paint(HWND window) {
  // BeginPaint clips drawing to the invalid region, so painting everything changes only what needs
  // it. EndPaint must pair with it on every path, so it stays outside the check.
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (dc) {
    PaintBand(dc);
    PaintBelowBand(dc);
  }
  EndPaint(window, &paint);
}
