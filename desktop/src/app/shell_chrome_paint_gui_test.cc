/*
 * Paints the window chrome and single lines of text into off-screen bitmaps and checks the
 * resulting pixels. The chrome tests set the state of a ShellChrome directly, run its layout,
 * paint the band into a fresh Canvas and compare chosen points with the expected colours. Layout
 * has to follow a change of size, pinning or presentation, because painting and the sampled
 * coordinates both rely on the computed rectangles. The text tests instead compare whole pixel
 * buffers. A prefill colour shows in both kinds of test where nothing was drawn.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/line_text_win.h"
#include "app/png_testing.h"
#include "app/shell_chrome_win.h"
#include "testing/pavix_testing.h"

namespace pavix::shell {
namespace {

// A 32-bit top-down bitmap selected into a memory DC, prefilled with a colour painting never uses.
class Canvas {
 public:
  // Magenta reads the same as a COLORREF (blue in the high byte) and as a bitmap pixel (red in the
  // high byte), so the prefill needs no conversion.
  static constexpr COLORREF kUntouched = RGB(255, 0, 255);

  Canvas(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, which is what lets At index with y *
    // width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The pixel memory belongs to the bitmap, so bits_ is valid until the destructor deletes it.
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < width * height; ++i) bits_[i] = 0x00FF00FF;
  }
  ~Canvas() {
    // A bitmap cannot be deleted properly while it is selected into a DC, so the old object goes
    // back in first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // The coordinates are not checked and must lie inside the canvas.
  COLORREF At(int x, int y) const {
    // GDI may batch drawing calls, so they have to be finished before the memory is read directly.
    GdiFlush();
    const uint32_t p = bits_[y * width_ + x];
    // Pixels are stored as 0x00RRGGBB while a COLORREF has red in the low byte. For example
    // 0x00E84C3D becomes RGB(232, 76, 61).
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // Does not flush by itself. Draw calls GdiFlush first, and the tests that write a PNG have
  // already read pixels through At.
  const uint32_t* bits() const { return bits_; }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// Gives colours in the usual red, green, blue order, so a failed comparison prints #e84c3d rather
// than a decimal COLORREF.
std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof(text), "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

class ChromePaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chrome_.font_ = CreateChromeFont(FW_NORMAL);
    chrome_.font_medium_ = CreateChromeFont(FW_MEDIUM);
  }
  void TearDown() override {
    DeleteObject(chrome_.font_);
    DeleteObject(chrome_.font_medium_);
  }

  // Five tabs at width 1000: 1 active with a half-transparent favicon, 2 hovered, 3 and 4 a red
  // group (3 its lead, 4 loading), 5 muted.
  void FillStrip() {
    // The parts are laid out for the window size first and the tabs last, after the records, the
    // groups and the flags are in place.
    chrome_.LayoutChromeParts(1000, 600);
    chrome_.UpsertTabRecord(1, "Docs", true);
    chrome_.UpsertTabRecord(2, "Mail", false);
    chrome_.UpsertTabRecord(3, "Work plan", false);
    chrome_.UpsertTabRecord(4, "Tickets", false);
    chrome_.UpsertTabRecord(5, "Music", false);
    std::vector<uint8_t> favicon;
    // Four bytes a pixel, 4096 in all. The colour bytes are all zero, so their order does not
    // matter here; the last byte is the alpha.
    for (int i = 0; i < 32 * 32; ++i) favicon.insert(favicon.end(), {0, 0, 0, 128});
    chrome_.ApplyTabFavicon(1, favicon, 32, 32);
    ASSERT_TRUE(chrome_.ApplyTabGroups({{1, "Work", "red", false, {3, 4}}}));
    // The flags are written straight into the records, which must exist by now because at() throws
    // for an unknown id.
    chrome_.tab_controls_.at(4).loading = true;
    chrome_.tab_controls_.at(5).muted = true;
    chrome_.hover_tab_ = 2;
    chrome_.security_indicator_ = SecurityIndicator::kSecure;
    chrome_.LayoutTabs();
  }

  void ExpectColor(const Canvas& canvas, int x, int y, COLORREF expected, const char* what) {
    EXPECT_EQ(Hex(canvas.At(x, y)), Hex(expected)) << what << " at " << x << "," << y;
  }

  ShellChrome chrome_;
};

TEST_F(ChromePaintTest, TheClientAreaBelowTheBandIsFilledWithTheBackground) {
  FillStrip();
  // As tall as the laid-out window, so both paint calls can be checked on one bitmap. The band
  // takes rows 0 to 84 and the rest starts at row 85.
  Canvas canvas(1000, 600);
  chrome_.PaintBand(canvas.dc());
  chrome_.PaintBelowBand(canvas.dc());
  // Painted by PaintBand and checked after PaintBelowBand: if the second call started one row too
  // high, this border pixel would be background.
  ExpectColor(canvas, 500, 84, colors::kBorder, "toolbar outline bottom, untouched");
  ExpectColor(canvas, 5, 300, colors::kBackground, "left margin");
  ExpectColor(canvas, 994, 300, colors::kBackground, "right margin");
  ExpectColor(canvas, 500, 595, colors::kBackground, "bottom margin");
  ExpectColor(canvas, 500, 85, colors::kBackground, "first row below the band");
  ExpectColor(canvas, 999, 599, colors::kBackground, "last pixel");
}

TEST_F(ChromePaintTest, TabsGroupsIconsAndToolbar) {
  FillStrip();
  // The points below are derived from tab rectangles, and a tab that does not fit has an empty
  // one, so all five must be shown before going on.
  ASSERT_EQ(chrome_.visible_tab_count_, 5);
  const RECT t1 = chrome_.tab_controls_.at(1).tab_rect;
  const RECT t2 = chrome_.tab_controls_.at(2).tab_rect;
  const RECT t3 = chrome_.tab_controls_.at(3).tab_rect;
  const RECT t4 = chrome_.tab_controls_.at(4).tab_rect;
  // Taller than the 85-row band, so that row 85 exists and can be seen to keep the prefill colour.
  Canvas canvas(1000, 120);
  chrome_.PaintBand(canvas.dc());

  ExpectColor(canvas, 2, 2, colors::kBackground, "band");
  // At x = 5 the row lies left of the toolbar panel, so it shows the background, while the same
  // row at x = 500 shows the panel's outline.
  ExpectColor(canvas, 5, 84, colors::kBackground, "last band row");
  ExpectColor(canvas, 500, 84, colors::kBorder, "toolbar outline bottom");
  ExpectColor(canvas, 500, 85, Canvas::kUntouched, "below the band");
  ExpectColor(canvas, t1.left + 30, 22, colors::kSurface, "active tab");
  ExpectColor(canvas, (t1.left + t1.right) / 2, t1.top, colors::kBorder, "active tab outline");
  ExpectColor(canvas, t2.left + 30, 22, colors::kHover, "hovered tab");
  ExpectColor(canvas, t3.left + 30, 22, colors::kBackground, "plain tab");
  // Half-transparent black favicon over the active tab's surface.
  ExpectColor(canvas, t1.left + 18, 22, RGB(126, 125, 124), "favicon over surface");
  // Placeholder favicon of the hovered tab.
  ExpectColor(canvas, t2.left + 18, 15, colors::kSpinner, "placeholder favicon");
  // Group underline: 3 pixels for the lead, 2 for a member.
  const COLORREF red = RGB(232, 76, 61);
  ExpectColor(canvas, (t3.left + t3.right) / 2, t3.bottom - 2, red, "lead underline");
  // Row bottom - 2 is red for lead and member alike; the row above it is what shows the lead's
  // greater thickness.
  ExpectColor(canvas, (t3.left + t3.right) / 2, t3.bottom - 3, red, "lead underline is 3 wide");
  ExpectColor(canvas, (t4.left + t4.right) / 2, t4.bottom - 2, red, "member underline");
  // Tab 1 belongs to no group, so the row that is red under tabs 3 and 4 must still show the plain
  // tab surface.
  ExpectColor(canvas, t1.left + 30, t1.bottom - 2, colors::kSurface, "no underline outside groups");
  // Spinner arrow head of the loading tab.
  ExpectColor(canvas, t4.left + 10 + 12, t4.top + 11, colors::kSpinner, "spinner");
  // Toolbar panel and its outline.
  ExpectColor(canvas, 400, 46, colors::kSurface, "toolbar panel");
  ExpectColor(canvas, 500, 43, colors::kBorder, "toolbar outline");
  // Padlock of a secure page: the left side of its body.
  ExpectColor(canvas, 168, 68, colors::kSecure, "padlock");
  // Back disabled, forward disabled: arrows in the disabled colour.
  ExpectColor(canvas, 37, 62, colors::kDisabled, "back arrow disabled");
  // Separators right of extensions and left of the chevron.
  ExpectColor(canvas, chrome_.PartRect(kPartExtensions).right + 5, 64, colors::kBorder, "separator");
  // Caption glyphs in the text colour while active: the minimize bar.
  const RECT min = chrome_.PartRect(kPartMinimize);
  // The bar sits below the middle of its button, hence the 3 rows added to the centre.
  ExpectColor(canvas, (min.left + min.right) / 2, (min.top + min.bottom) / 2 + 3, colors::kText,
              "minimize glyph");

  // The picture is an output to look at; this test compares nothing with it.
  WritePngForTest(pavix::testing::ExecutableDir() / "app_shell_chrome.png", canvas.bits(), canvas.width(),
                  canvas.height());
}

TEST_F(ChromePaintTest, HoverStatesAndNavigation) {
  FillStrip();
  // Two inputs and one sampled pixel. Several cases sample the same pixel under different inputs,
  // so a colour that is simply constant there cannot pass.
  struct Case {
    ChromePart hover;
    bool back_enabled;
    int x, y;
    COLORREF expected;
    const char* what;
  };
  // The points are taken relative to the laid-out parts. A few pixels in from the left edge hits
  // the button's fill, and the middle hits its glyph.
  const RECT ext = chrome_.PartRect(kPartExtensions);
  const RECT close = chrome_.PartRect(kPartClose);
  const RECT newtab = chrome_.PartRect(kPartNewTab);
  const Case cases[] = {
      {kPartExtensions, false, ext.left + 4, 64, colors::kHover, "hovered toolbar part"},
      {kPartNone, false, ext.left + 4, 64, colors::kSurface, "not hovered"},
      {kPartBack, false, 24, 64, colors::kSurface, "disabled back draws no hover"},
      {kPartBack, true, 24, 64, colors::kHover, "enabled back hovered"},
      {kPartNone, true, 37, 62, colors::kGlyph, "back arrow enabled"},
      {kPartClose, false, close.left + 3, 3, colors::kDanger, "close caption hovered"},
      {kPartClose, false, (close.left + close.right) / 2, 21, colors::kWhite, "white cross"},
      {kPartNewTab, false, newtab.left + 4, 22, colors::kHover, "new-tab hovered"},
      {kPartNone, false, newtab.left + 4, 22, colors::kBackground, "new-tab idle"},
      {kPartNone, false, (newtab.left + newtab.right) / 2, 22, colors::kText, "new-tab plus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both inputs are overwritten in each round, so the order of the cases does not matter. The
    // tabs stay as FillStrip left them.
    chrome_.hover_part_ = c.hover;
    chrome_.navigation_state_.back_enabled = c.back_enabled;
    Canvas canvas(1000, 85);
    chrome_.PaintBand(canvas.dc());
    ExpectColor(canvas, c.x, c.y, c.expected, c.what);
  }
}

// The pressed colour follows the left button's state at the moment of painting.
TEST_F(ChromePaintTest, PressedButtonsWhileTheLeftButtonIsDown) {
  FillStrip();
  BYTE keys[256] = {};
  // The whole table is read first because SetKeyboardState replaces all 256 entries; just the left
  // button's entry is changed.
  ASSERT_TRUE(GetKeyboardState(keys));
  // The high bit of an entry means that the key is down.
  keys[VK_LBUTTON] = 0x80;
  ASSERT_TRUE(SetKeyboardState(keys));
  const RECT ext = chrome_.PartRect(kPartExtensions);
  const RECT min = chrome_.PartRect(kPartMinimize);
  const RECT close = chrome_.PartRect(kPartClose);
  const RECT newtab = chrome_.PartRect(kPartNewTab);
  struct Case {
    ChromePart hover;
    int x, y;
    COLORREF expected;
  } cases[] = {
      {kPartExtensions, ext.left + 4, 64, colors::kPressed},
      {kPartMinimize, min.left + 6, 21, colors::kPressed},
      {kPartClose, close.left + 3, 3, colors::kDanger},       // close stays red
      {kPartNewTab, newtab.left + 4, 22, colors::kHover},     // the new-tab button has no pressed look
  };
  for (const Case& c : cases) {
    // Only the hovered part is varied, with the button held throughout. The last two rows show
    // that being down does not change the colour of every part.
    chrome_.hover_part_ = c.hover;
    Canvas canvas(1000, 85);
    chrome_.PaintBand(canvas.dc());
    ExpectColor(canvas, c.x, c.y, c.expected, "pressed");
  }
  // The table belongs to the thread and outlives this test, so a button left down would change the
  // colours in later tests.
  keys[VK_LBUTTON] = 0;
  SetKeyboardState(keys);
}

TEST_F(ChromePaintTest, TabDetails) {
  FillStrip();
  // Hovering the active tab's close box: the cross is drawn, the tab stays drawn as active.
  chrome_.hover_tab_ = 1;
  // Set together with hover_tab_, since no mouse message is processed here. The steps below build
  // on each other's state, and each paints a fresh canvas.
  chrome_.hover_close_ = true;
  {
    Canvas canvas(1000, 85);
    chrome_.PaintBand(canvas.dc());
    const RECT close = chrome_.tab_controls_.at(1).close_rect;
    // The centre of the close box is where the two strokes of the cross meet.
    ExpectColor(canvas, (close.left + close.right) / 2, (close.top + close.bottom) / 2, colors::kText,
                "close cross");
    ExpectColor(canvas, chrome_.tab_controls_.at(1).tab_rect.left + 30, 22, colors::kSurface,
                "active and hovered is active");
  }
  // A favicon over a hovered tab is composed with the hover colour; loading hides it.
  chrome_.hover_tab_ = 1;
  chrome_.hover_close_ = false;
  // Activating tab 2 leaves tab 1 merely hovered, so its half-transparent favicon now lies over
  // the hover colour instead of the active surface.
  chrome_.ApplyActiveTab(2);
  {
    Canvas canvas(1000, 85);
    chrome_.PaintBand(canvas.dc());
    // (127 * 232 + 127) / 255 = 116, (127 * 230 + 127) / 255 = 115, (127 * 227 + 127) / 255 = 113
    ExpectColor(canvas, chrome_.tab_controls_.at(1).tab_rect.left + 18, 22, RGB(116, 115, 113),
                "favicon over hover");
  }
  // The favicon's pixels stay stored, so the flag alone has to turn the same point from the
  // blended colour into plain hover.
  chrome_.tab_controls_.at(1).loading = true;
  {
    Canvas canvas(1000, 85);
    chrome_.PaintBand(canvas.dc());
    ExpectColor(canvas, chrome_.tab_controls_.at(1).tab_rect.left + 18, 22, colors::kHover,
                "loading hides the favicon");
  }
  // A pinned tab's icon is centred.
  chrome_.ApplyTabPinned(5, true);
  // Pinning moves tab 5 to the front of the strip, and its rectangle is stale until the tabs are
  // laid out again.
  chrome_.LayoutTabs();
  {
    Canvas canvas(1000, 85);
    chrome_.PaintBand(canvas.dc());
    const RECT pinned = chrome_.tab_controls_.at(5).tab_rect;
    // A pinned tab is 42 wide. At the front it spans 18 to 60, so x = 18 + (42 - 16) / 2 = 31. The
    // point checked is (39, 17), within the bar's rows 16 to 28.
    const int x = pinned.left + (pinned.right - pinned.left - 16) / 2;
    // Muted glyph: the middle bar at x + 8 spans cy - 6 .. cy + 6 with cy = top + 15.
    ExpectColor(canvas, x + 8, pinned.top + 10, colors::kGlyph, "muted bar of a pinned tab");
  }
}

TEST_F(ChromePaintTest, SecurityIconsByState) {
  // The icon's place depends on the window size alone, so no tabs are needed.
  chrome_.LayoutChromeParts(1000, 600);
  // Centre of the icon at this width. The padlock point cx - 6, cy + 4 is 168, 68, the same pixel
  // that the toolbar test checks.
  const int cx = 174;
  const int cy = 64;
  struct Case {
    // A plain int, so that the table can also hold 9, a value treated as an unknown state.
    int state;
    int x, y;
    COLORREF expected;
  };
  const Case cases[] = {
      {0, cx - 6, cy, colors::kGlyph},      // neutral circle
      {1, cx - 6, cy + 4, colors::kSecure}, // padlock body
      {2, cx, cy + 5, colors::kInsecure},   // the dot of the warning sign
      {3, cx, cy + 5, colors::kDanger},
      {4, cx - 8, cy, colors::kGlyph},      // globe's crossing line
      {5, cx - 6, cy + 4, colors::kGlyph},  // page
      {6, cx - 7, cy, colors::kDanger},     // error circle
      {9, cx - 6, cy, colors::kSurface},    // unknown: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    chrome_.security_indicator_ = static_cast<SecurityIndicator>(c.state);
    Canvas canvas(1000, 85);
    chrome_.PaintBand(canvas.dc());
    ExpectColor(canvas, c.x, c.y, c.expected, "security icon");
  }
  // The tooltip has a fallback text for the unknown value, where the icon draws nothing.
  EXPECT_STREQ(SecurityTooltipText(static_cast<SecurityIndicator>(9)), L"Connection status unavailable");
  EXPECT_STREQ(SecurityTooltipText(SecurityIndicator::kSecure), L"Connection is secure");
}

TEST_F(ChromePaintTest, InactiveWindowAndGroupColours) {
  FillStrip();
  // Read at paint time, so no new layout is needed. The pixel below is the one that has the text
  // colour in an active window.
  chrome_.window_active_ = false;
  Canvas canvas(1000, 85);
  chrome_.PaintBand(canvas.dc());
  const RECT min = chrome_.PartRect(kPartMinimize);
  ExpectColor(canvas, (min.left + min.right) / 2, (min.top + min.bottom) / 2 + 3, colors::kGlyph,
              "minimize glyph of an inactive window");

  // The name must match exactly: "Blue" and the empty name get the same grey as "grey" itself,
  // while "blue" has its own colour.
  EXPECT_EQ(GroupColor("blue"), RGB(56, 132, 255));
  EXPECT_EQ(GroupColor("orange"), RGB(232, 124, 35));
  EXPECT_EQ(GroupColor("grey"), colors::kGlyph);
  EXPECT_EQ(GroupColor("Blue"), colors::kGlyph);
  EXPECT_EQ(GroupColor(""), colors::kGlyph);
}

// Whether any pixel of the box (inclusive) has the colour.
bool AnyPixel(const Canvas& canvas, int left, int top, int right, int bottom, COLORREF color) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      // The box must lie inside the canvas, because At does not check its coordinates.
      if (canvas.At(x, y) == color) return true;
    }
  }
  return false;
}

// With more tabs than fit, the strip shows a window around the active one, and a mark tells on
// which side tabs are hidden. An active tab in the middle gives both marks, one at either end
// gives one.
TEST_F(ChromePaintTest, HiddenTabsAreMarkedOnTheirSideOfTheStrip) {
  struct Case {
    int width;
    int tabs;
    int active;
    bool left_mark;
    bool right_mark;
  };
  const Case cases[] = {
      {1280, 10, 1, false, true},
      {1280, 10, 6, true, true},
      {1280, 10, 10, true, false},
      {1280, 8, 8, false, false},  // exactly full
      {800, 10, 6, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " tabs " + std::to_string(c.tabs) + " active " +
                 std::to_string(c.active));
    // A new chrome for each case, so no tabs or counts carry over from the case before.
    ShellChrome chrome;
    // The handle is shared with the fixture, whose TearDown deletes it.
    chrome.font_medium_ = chrome_.font_medium_;
    chrome.LayoutChromeParts(c.width, 600);
    // The ids run from 1 in strip order, so an id is also the tab's position.
    for (int id = 1; id <= c.tabs; ++id) chrome.UpsertTabRecord(id, "tab", id == c.active);
    chrome.LayoutTabs();
    Canvas canvas(c.width, 90);
    chrome.PaintBand(canvas.dc());
    const RECT& new_tab = chrome.PartRect(kPartNewTab);
    // Tabs begin at x = 18, so the columns 2 to 16 hold nothing but the left mark.
    EXPECT_EQ(AnyPixel(canvas, 2, 12, 16, 32, colors::kGlyph), c.left_mark);
    // The right mark is looked for just past the new-tab button. At 1280 with eight tabs of 130
    // shown, the button ends at 18 + 8 * 134 + 34 = 1124, so the box covers columns 1125 to 1136.
    EXPECT_EQ(AnyPixel(canvas, new_tab.right + 1, 12, new_tab.right + 12, 32, colors::kGlyph), c.right_mark);
    // The right mark stays clear of the caption buttons.
    EXPECT_LT(new_tab.right + 12, chrome.PartRect(kPartMinimize).left);
    ExpectColor(canvas, chrome.PartRect(kPartMinimize).left, 20, colors::kBackground, "caption start");
    // Picks the single case at this width with marks on both sides, so one picture is written.
    if (c.width == 1280 && c.active == 6) {
      WritePngForTest(pavix::testing::ExecutableDir() / "shell_chrome_overflow.png", canvas.bits(),
                      canvas.width(), canvas.height());
    }
  }
}

TEST_F(ChromePaintTest, FloatingAndDegenerateSizes) {
  FillStrip();
  // The flag has to be set before both layout calls, as they choose the floating arrangement from
  // it.
  chrome_.floating_presentation_ = true;
  chrome_.LayoutChromeParts(400, 700);
  chrome_.LayoutTabs();
  {
    Canvas canvas(400, 60);
    chrome_.PaintBand(canvas.dc());
    ExpectColor(canvas, 30, 20, colors::kBackground, "floating band");
    ExpectColor(canvas, 399, 35, colors::kBackground, "floating band corner");
    ExpectColor(canvas, 30, 36, Canvas::kUntouched, "below the 36-pixel band");
  }
  chrome_.floating_presentation_ = false;
  // Even a window of size zero is painted as one pixel. The canvas is larger, so the untouched
  // neighbour at x = 1 shows that the bitmap's own size is not used.
  chrome_.LayoutChromeParts(0, 0);
  chrome_.LayoutTabs();
  {
    Canvas canvas(4, 4);
    chrome_.PaintBand(canvas.dc());
    ExpectColor(canvas, 0, 0, colors::kBackground, "one pixel");
    ExpectColor(canvas, 1, 0, Canvas::kUntouched, "right of the one pixel");
  }
}

// Text drawn by DrawLineText on white in the chrome's font: the pixels of the whole canvas.
class LineTextTest : public ::testing::Test {
 protected:
  void SetUp() override { font_ = CreateChromeFont(FW_NORMAL); }
  void TearDown() override { DeleteObject(font_); }

  // Only rect is made white; the rest of the canvas keeps magenta, so drawing outside rect can be
  // told apart. The canvas takes its size from the right and bottom of canvas_rect, so that
  // rectangle should start at 0, 0.
  std::vector<uint32_t> Draw(const std::wstring& text, const RECT& rect, bool end_ellipsis,
                             const RECT& canvas_rect = RECT{0, 0, 160, 32}) {
    Canvas canvas(canvas_rect.right, canvas_rect.bottom);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(canvas.dc(), &rect, white);
    DeleteObject(white);
    HGDIOBJ old = SelectObject(canvas.dc(), font_);
    // Without this, GDI would fill a background box behind the characters and change pixels that
    // are not part of a glyph.
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextColor(canvas.dc(), RGB(0, 0, 0));
    DrawLineText(canvas.dc(), text, rect, end_ellipsis);
    // The font must leave the DC before the fixture deletes it.
    SelectObject(canvas.dc(), old);
    GdiFlush();
    // The pixels are copied out because the bitmap memory ends with the canvas. The flush before
    // it is needed since bits() does not flush.
    return std::vector<uint32_t>(canvas.bits(), canvas.bits() + canvas.width() * canvas.height());
  }

  // Counts the pixels that are neither the white of the rectangle nor the magenta around it. The
  // mask drops the unused top byte, which carries no colour.
  static int Ink(const std::vector<uint32_t>& pixels) {
    int ink = 0;
    for (uint32_t p : pixels) ink += (p & 0xFFFFFF) != 0xFFFFFF && (p & 0xFFFFFF) != 0xFF00FF;
    return ink;
  }

  HFONT font_ = nullptr;
};

// Emoji outside the Basic Multilingual Plane and Chinese and Japanese text draw as glyphs: two
// different characters never look alike (as two missing-glyph boxes of whatever font would), and
// neither looks like the selected font's box (U+FFFF has no glyph anywhere) once or once per UTF-16
// half.
TEST_F(LineTextTest, EmojiAndEastAsianTextDrawAsGlyphs) {
  const RECT rect{0, 0, 160, 32};
  const auto one_box = Draw(L"\uFFFF", rect, false);
  const auto two_boxes = Draw(L"\uFFFF\uFFFF", rect, false);
  // If the box drew nothing, being different from it would prove no more than that something was
  // drawn.
  ASSERT_GT(Ink(one_box), 0);
  struct Case {
    const char* name;
    // A string rather than a character, because a wchar_t has 16 bits on Windows: U+1F680 takes
    // the two units D83D DE80.
    std::wstring first;
    std::wstring second;
  };
  const Case kCases[] = {
      {"rocket and thumbs up, only in a fallback font", L"\U0001F680", L"\U0001F44D"},
      {"grinning face and party popper", L"\U0001F600", L"\U0001F389"},
      {"Han", L"\u52a9", L"\u624b"},
      {"kana", L"\u3042", L"\u30a2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto first = Draw(c.first, rect, false);
    const auto second = Draw(c.second, rect, false);
    EXPECT_GT(Ink(first), 0);
    // Compares the whole canvas, so one differing pixel is enough.
    EXPECT_NE(first, second);
    for (const auto* drawn : {&first, &second}) {
      EXPECT_NE(*drawn, one_box);
      EXPECT_NE(*drawn, two_boxes);
    }
  }
}

// Too long for its rectangle, with or without an ellipsis: nothing is drawn outside the rectangle.
TEST_F(LineTextTest, LongTextStaysInsideItsRectangle) {
  const RECT canvas{0, 0, 200, 40};
  // Set in from all four edges of the canvas, so that spilling in any direction lands on magenta.
  const RECT rect{20, 5, 90, 35};
  const std::wstring text = L"Rockets \U0001F680\U0001F680\U0001F680 and more rockets \U0001F680";
  for (bool end_ellipsis : {false, true}) {
    SCOPED_TRACE(end_ellipsis ? "with ellipsis" : "clipped");
    const auto drawn = Draw(text, rect, end_ellipsis, canvas);
    EXPECT_GT(Ink(drawn), 0);
    for (int y = 0; y < canvas.bottom; ++y) {
      for (int x = 0; x < canvas.right; ++x) {
        // Right and bottom are exclusive, as in GDI: column 89 is inside and column 90 is not.
        const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
        if (!inside) {
          // ASSERT stops at the first stray pixel. There are 200 * 40 - 70 * 30 = 5900 pixels
          // outside, and each could otherwise report a failure.
          ASSERT_EQ(drawn[y * canvas.right + x] & 0xFFFFFF, 0xFF00FFu) << x << "," << y;
        }
      }
    }
  }
  // Both pictures stay inside the rectangle, so this is what shows that the ellipsis flag has an
  // effect.
  EXPECT_NE(Draw(text, rect, true, canvas), Draw(text, rect, false, canvas));
}

}  // namespace
}  // namespace pavix::shell
