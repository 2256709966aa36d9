#pragma once

// The drawn chrome of the browser window: the band of tab row and toolbar, its fixed parts, the tab
// strip records and their layout, and the painting. It holds no window of its own, so layout and
// painting can be driven and checked without one.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/navigation_control_state.h"
#include "app/security_indicator.h"

namespace pavix::shell {

// Fixed hit areas of the chrome.
enum ChromePart : int {
  kPartNone = 0,
  kPartBack = 1,
  kPartForward = 2,
  kPartReload = 3,
  kPartMicrophone = 4,
  kPartLink = 5,
  kPartExtensions = 6,
  kPartAppMenu = 7,
  kPartVoice = 8,
  kPartPanelToggle = 9,
  kPartChevron = 10,
  kPartProfile = 11,
  kPartNewTab = 12,
  kPartMinimize = 13,
  kPartMaximize = 14,
  kPartClose = 15,
};
constexpr int kChromePartCount = 15;

constexpr int kTabRowHeight = 43;
constexpr int kChromeBandHeight = 85;
constexpr int kFloatingBandHeight = 36;
constexpr int kContentMargin = 12;
constexpr int kPanelWidth = 380;

// Colours of the chrome.
namespace colors {
constexpr COLORREF kBackground = RGB(246, 244, 241);
constexpr COLORREF kSurface = RGB(252, 251, 249);
constexpr COLORREF kBorder = RGB(215, 212, 207);
constexpr COLORREF kHover = RGB(232, 230, 227);
constexpr COLORREF kPressed = RGB(218, 216, 213);
constexpr COLORREF kGlyph = RGB(116, 121, 122);
constexpr COLORREF kText = RGB(41, 45, 47);
constexpr COLORREF kDisabled = RGB(178, 178, 175);
constexpr COLORREF kSpinner = RGB(75, 87, 88);
constexpr COLORREF kPlaceholderMark = RGB(244, 244, 242);
constexpr COLORREF kSecure = RGB(34, 139, 76);
constexpr COLORREF kInsecure = RGB(211, 118, 24);
constexpr COLORREF kDanger = RGB(196, 43, 28);
constexpr COLORREF kWhite = RGB(255, 255, 255);
}  // namespace colors

// Underline colour of a group by its colour name; unknown names are grey.
COLORREF GroupColor(const std::string& name);

// "Segoe UI" at 15 pixels with the given weight, as the chrome draws its text.
HFONT CreateChromeFont(int weight);

// Tooltip text of the security icon for a security indicator value.
const wchar_t* SecurityTooltipText(SecurityIndicator indicator);

// The visual record of one tab.
struct TabControls {
  std::wstring title;
  RECT tab_rect{};
  RECT close_rect{};
  bool pinned = false;
  bool muted = false;
  bool loading = false;
  uint64_t group_id = 0;
  std::wstring group_title;
  std::string group_color;
  bool group_collapsed = false;
  bool group_lead = false;
  std::vector<uint8_t> favicon_pixels;  // premultiplied BGRA, rows top to bottom
  int favicon_width = 0;
  int favicon_height = 0;
};

// One group as the strip model checks it.
struct TabGroupSpec {
  uint64_t id = 0;
  std::string title;
  std::string color;
  bool collapsed = false;
  std::vector<int> tab_ids;
};

// Chrome state read by layout, hit testing and painting. The window owns it and changes it only on the
// UI thread.
class ShellChrome {
 public:
  // Lays out the fixed parts and the toolbar rectangles for a client size (negatives count as 0).
  void LayoutChromeParts(int width, int height);

  // Lays out the strip; returns the strip bounds the accessibility layer is told about.
  RECT LayoutTabs();

  // Tab model operations; each returns whether anything changed that needs a new strip layout.
  bool UpsertTabRecord(int tab_id, const std::string& utf8_title, bool activate);
  bool RemoveTabRecord(int tab_id);
  bool ApplyTabOrder(const std::vector<int>& tab_ids);
  void ApplyActiveTab(int tab_id);
  bool ApplyTabPinned(int tab_id, bool pinned);
  // Validates the whole list first; false and no change when any group fails.
  bool ApplyTabGroups(const std::vector<TabGroupSpec>& groups);
  bool ApplyTabFavicon(int tab_id, const std::vector<uint8_t>& pixels, int width, int height);

  ChromePart FixedPartAt(POINT point) const;
  int TabAt(POINT point, bool* on_close) const;
  const RECT& PartRect(ChromePart part) const { return part_rects_[part - 1]; }

  // Draws the band into `target` at (0, 0) through an off-screen bitmap of the same format.
  void PaintBand(HDC target) const;
  // The client area below the band in the background colour: the margins around the browser host
  // windows (which clip themselves out of the parent's painting) would otherwise show stale pixels.
  void PaintBelowBand(HDC target) const;

 protected:
  void DrawHoverIfNeeded(HDC dc, ChromePart part, const RECT& rect) const;
  void PaintTab(HDC dc, int tab_id, const TabControls& tab) const;
  void PaintToolbar(HDC dc) const;
  void PaintSecurityIcon(HDC dc) const;
  void PaintCaptionButtons(HDC dc) const;

 public:
  int client_width_ = 0;
  int client_height_ = 0;
  bool floating_presentation_ = false;
  bool window_active_ = true;
  HFONT font_ = nullptr;
  HFONT font_medium_ = nullptr;

  std::map<int, TabControls> tab_controls_;
  std::vector<int> tab_order_;
  std::map<uint64_t, TabGroupSpec> group_visuals_;
  std::map<int, uint64_t> tab_group_ids_;
  int active_tab_ = 0;
  int visible_tab_count_ = 0;
  int overflowed_tab_count_ = 0;
  // Of the overflowed tabs, those left of the shown ones; the rest are right of them. The painting
  // marks each side that hides tabs, so no tab vanishes without a sign.
  int overflowed_before_count_ = 0;

  int hover_tab_ = 0;
  bool hover_close_ = false;
  ChromePart hover_part_ = kPartNone;

  RECT toolbar_rect_{};
  RECT omnibox_rect_{};
  RECT security_icon_rect_{};
  RECT part_rects_[kChromePartCount]{};

  NavigationControlState navigation_state_{};
  SecurityIndicator security_indicator_ = SecurityIndicator::kNeutral;
};

}  // namespace pavix::shell
