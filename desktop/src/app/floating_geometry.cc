/*
 * Computes the floating window's shape and the frames of floating, normal and dock windows in
 * integer pixels. Scale serves the region, while the two aspect functions serve both interactive
 * sizing and frame fitting. Frames are cut to the work area's size first and moved into it last,
 * because the move relies on the final size. No state is kept between calls.
 */
#include "app/floating_geometry.h"

#include <algorithm>
#include <cstdlib>

#include "app/floating_module_policy.h"

namespace pavix::floating_geometry {

namespace {

// x and y moved into the work area for a frame of the given size.
void ClampOrigin(Frame& frame, const Box& work) {
  // Callers shrink the frame first. Should it still be larger than the work area, the right edge
  // wins; std::clamp would be undefined with such crossed bounds.
  frame.x = std::min(std::max(frame.x, work.left), work.right - frame.width);
  frame.y = std::min(std::max(frame.y, work.top), work.bottom - frame.height);
}

}  // namespace

int Scale(int n, int dpi) {
  if (dpi <= 0) return n;
  // 48 is half of 96, so halves round up: 57 at 144 DPI is 85.5 and gives 86.
  return (dpi * n + 48) / 96;
}

std::optional<PhoneRegion> ComputePhoneRegion(int width, int height, int dpi, bool landscape) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const int s2 = Scale(2, dpi);
  const int s8 = Scale(8, dpi);
  const int s12 = Scale(12, dpi);
  const int s20 = Scale(20, dpi);
  const int s38 = Scale(38, dpi);
  const int s57 = Scale(57, dpi);
  // The body needs room between its margins: at 96 DPI the width must exceed 24 and the height 65.
  // The last two tests catch a DPI of 1 or 2, where 20 units scale to 0.
  if (s12 >= width - s12 || height - s57 <= s8 || s38 <= 0 || s20 == 0) return std::nullopt;
  PhoneRegion region;
  // The + 1 keeps the pixel at width - s12 inside the exclusive edge: a width of 352 gives right =
  // 341.
  region.body = Box{s12, s8, width - s12 + 1, height - s57 + 1};
  // Twice the radius, as the corner is stored as the full ellipse size: 114 in portrait and 106 in
  // landscape at 96 DPI.
  region.body_corner = 2 * (landscape ? Scale(53, dpi) : s57);
  const int pills = Scale(100, dpi) + Scale(10, dpi) + Scale(69, dpi);
  // Centres both pills and their gap: at 96 DPI they take 179, so a width of 352 gives m = 86, the
  // left pill 86 to 187 and the right one 196 to 266.
  const int m = (width - pills) / 2;
  const int pill_top = height - s2 - s38;
  const int pill_bottom = height - s2 + 1;
  region.left_pill = Box{m, pill_top, m + Scale(100, dpi) + 1, pill_bottom};
  region.right_pill = Box{m + Scale(110, dpi), pill_top, m + Scale(179, dpi) + 1, pill_bottom};
  region.pill_corner = 2 * s20;
  return region;
}

int AspectWidthForHeight(int height, bool landscape) {
  // The added term is half the divisor, for rounding: 650 in portrait gives 229171 / 743 = 308.
  return landscape ? (height * 702 + 196) / 393 : (height * 352 + 371) / 743;
}

int AspectHeightForWidth(int width, bool landscape) {
  return landscape ? (width * 393 + 351) / 702 : (width * 743 + 176) / 352;
}

Box KeepAspectWhileSizing(int edge, const Box& proposed, const Box& current, bool landscape) {
  int w = std::max(1, proposed.width());
  int h = std::max(1, proposed.height());
  const int cw = current.width();
  const int ch = current.height();
  const long long dw = std::abs(w - cw);
  const long long dh = std::abs(h - ch);
  // The side with the larger relative change drives. dw / cw < dh / ch is cross-multiplied to
  // avoid fractions, in long long to avoid overflow. From 352 x 743, 10 wider and 100 higher
  // compares 7430 with 35200, so the height drives; on a tie the width does.
  const bool height_drives =
      dw == 0 || (dh != 0 && dw * std::max(1, ch) < dh * std::max(1, cw));
  if (height_drives) {
    w = AspectWidthForHeight(h, landscape);
  } else {
    h = AspectHeightForWidth(w, landscape);
  }
  Box out = proposed;
  // This switch settles the horizontal edges and the next one the vertical. A corner drag thus
  // keeps the opposite corner fixed, while a side drag centres the other axis on the current
  // window.
  switch (edge) {
    case kEdgeLeft:
    case kEdgeTopLeft:
    case kEdgeBottomLeft:
      out.left = proposed.right - w;
      break;
    case kEdgeRight:
    case kEdgeTopRight:
    case kEdgeBottomRight:
      out.right = proposed.left + w;
      break;
    default:  // top and bottom centre the width on the current window
      out.left = (current.left + current.right) / 2 - w / 2;
      out.right = out.left + w;
      break;
  }
  switch (edge) {
    case kEdgeLeft:
    case kEdgeRight:
      out.top = (current.top + current.bottom) / 2 - h / 2;
      out.bottom = out.top + h;
      break;
    case kEdgeTop:
    case kEdgeTopLeft:
    case kEdgeTopRight:
      out.top = proposed.bottom - h;
      break;
    default:
      out.bottom = proposed.top + h;
      break;
  }
  return out;
}

Frame BoundFrameRequest(const Frame& requested) {
  // At the size limit of 1048576 the largest factor, 743, gives about 779 million, which still
  // fits an int.
  return Frame{std::clamp(requested.x, -kMaxFrameOrigin, kMaxFrameOrigin),
               std::clamp(requested.y, -kMaxFrameOrigin, kMaxFrameOrigin),
               std::clamp(requested.width, 0, kMaxFrameSize), std::clamp(requested.height, 0, kMaxFrameSize)};
}

Frame FitFrameToWorkArea(const Frame& requested, const std::optional<Box>& work_area, bool floating,
                         bool landscape) {
  Frame frame = BoundFrameRequest(requested);
  if (!work_area) {
    if (floating) frame.width = AspectWidthForHeight(frame.height, landscape);
    return frame;
  }
  const int ww = std::max(1, work_area->width());
  const int wh = std::max(1, work_area->height());
  // Height is cut first and a floating width derived from it: 2000 on a 1920 x 1160 area becomes
  // 550 x 1160. The requested width is not used when floating.
  frame.height = std::min(frame.height, wh);
  if (floating) {
    frame.width = AspectWidthForHeight(frame.height, landscape);
    // Still too wide, so the width now leads: landscape 1786 x 1000 in a 1000 wide area becomes
    // 1000 x 560.
    if (frame.width > ww) {
      frame.width = ww;
      frame.height = AspectHeightForWidth(ww, landscape);
    }
  } else {
    frame.width = std::min(frame.width, ww);
  }
  ClampOrigin(frame, *work_area);
  return frame;
}

Frame PlaceDockWorkspace(const Box& anchor_window, const std::optional<Box>& work_area) {
  const floating_module::DockWorkspacePlacement placement =
      floating_module::ComputeDockWorkspacePlacement(anchor_window.width(), anchor_window.height());
  Frame frame{anchor_window.left + placement.x, anchor_window.top + placement.y, placement.width,
              placement.height};
  if (work_area) {
    // Each side is cut separately, so the aspect is not kept here.
    frame.width = std::min(frame.width, work_area->width());
    frame.height = std::min(frame.height, work_area->height());
    ClampOrigin(frame, *work_area);
  }
  return frame;
}

}  // namespace pavix::floating_geometry
