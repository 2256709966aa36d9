// Window and layout of the browser shell.

#include <algorithm>

#include "app/shell_chrome_win.h"

namespace pavix::shell {

namespace {

bool InRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

void ShellChrome::LayoutChromeParts(int width, int height) {
  client_width_ = std::max(width, 0);
  client_height_ = std::max(height, 0);
  const int w = client_width_;
  const RECT new_tab = part_rects_[kPartNewTab - 1];
  if (floating_presentation_) {
    for (RECT& r : part_rects_) r = RECT{};
    part_rects_[kPartNewTab - 1] = new_tab;
    toolbar_rect_ = RECT{};
    omnibox_rect_ = RECT{};
    security_icon_rect_ = RECT{};
    return;
  }
  auto set = [this](ChromePart part, int l, int t, int r, int b) {
    part_rects_[part - 1] = RECT{l, t, r, b};
  };
  set(kPartBack, 20, 48, 52, 80);
  set(kPartForward, 52, 48, 84, 80);
  set(kPartReload, 84, 48, 116, 80);
  set(kPartMicrophone, 116, 48, 148, 80);
  set(kPartLink, w - 317, 48, w - 285, 80);
  set(kPartExtensions, w - 270, 48, w - 238, 80);
  set(kPartAppMenu, w - 228, 48, w - 196, 80);
  set(kPartVoice, w - 193, 48, w - 161, 80);
  set(kPartPanelToggle, w - 158, 48, w - 96, 80);
  set(kPartChevron, w - 92, 47, w - 58, 81);
  set(kPartProfile, w - 50, 49, w - 20, 79);
  set(kPartMinimize, w - 138, 0, w - 92, kTabRowHeight);
  set(kPartMaximize, w - 92, 0, w - 46, kTabRowHeight);
  set(kPartClose, w - 46, 0, w, kTabRowHeight);
  toolbar_rect_ = RECT{kContentMargin, kTabRowHeight, w - kContentMargin, kChromeBandHeight};
  omnibox_rect_ = RECT{190, 51, std::max(230, w - 321), 78};
  security_icon_rect_ = RECT{166, 53, 183, 76};
}

ChromePart ShellChrome::FixedPartAt(POINT point) const {
  static constexpr ChromePart kOrder[] = {
      kPartClose, kPartMaximize, kPartMinimize, kPartNewTab, kPartBack,       kPartForward,
      kPartReload, kPartMicrophone, kPartLink, kPartExtensions, kPartAppMenu, kPartVoice,
      kPartPanelToggle, kPartChevron, kPartProfile,
  };
  for (ChromePart part : kOrder) {
    if (InRect(PartRect(part), point)) return part;
  }
  return kPartNone;
}

}  // namespace pavix::shell
