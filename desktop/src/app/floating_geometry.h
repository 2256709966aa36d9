#pragma once

// Arithmetic of the floating (phone-shaped) window presentation and of window placement: the window
// region at a DPI, the kept aspect while sizing, the frame clamped to a work area and the dock
// workspace placement. Plain integers so both builds test it.

#include <optional>

namespace pavix::floating_geometry {

// A rectangle by its edges; right and bottom exclusive.
struct Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Box& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
};

// A window frame by origin and size.
struct Frame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Frame& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// n units of 96 DPI at `dpi`, rounded; n itself when the DPI is unknown (0 or less).
int Scale(int n, int dpi);

// The three shapes whose union is the floating window's region; corners are the ellipse sizes.
struct PhoneRegion {
  Box body;
  int body_corner = 0;
  Box left_pill;
  Box right_pill;
  int pill_corner = 0;
};

// The region of a client area of width x height; no value when the shapes would be empty.
std::optional<PhoneRegion> ComputePhoneRegion(int width, int height, int dpi, bool landscape);

// The rounded aspect size: 352 : 743 portrait, 702 : 393 landscape.
int AspectWidthForHeight(int height, bool landscape);
int AspectHeightForWidth(int width, bool landscape);

// The sizing edges as the system numbers them (WMSZ_*).
enum SizingEdge : int {
  kEdgeLeft = 1,
  kEdgeRight = 2,
  kEdgeTop = 3,
  kEdgeTopLeft = 4,
  kEdgeTopRight = 5,
  kEdgeBottom = 6,
  kEdgeBottomLeft = 7,
  kEdgeBottomRight = 8,
};

// The proposed rectangle of a sizing step made to keep the aspect, anchored by the edge dragged.
Box KeepAspectWhileSizing(int edge, const Box& proposed, const Box& current, bool landscape);

// A requested frame with its origin and size bounded (sizes 0..kMaxFrameSize, origins within
// +-kMaxFrameOrigin), far beyond any screen, so that the arithmetic on it cannot overflow.
inline constexpr int kMaxFrameSize = 1 << 20;
inline constexpr int kMaxFrameOrigin = 1 << 28;
Frame BoundFrameRequest(const Frame& requested);

// The frame SetWindowFrame applies: sized to the work area (and the aspect when floating) and moved
// into it. Without a work area only the floating aspect is applied. The request is bounded first.
Frame FitFrameToWorkArea(const Frame& requested, const std::optional<Box>& work_area, bool floating,
                         bool landscape);

// The dock workspace window's frame next to an anchor window, kept inside the work area.
Frame PlaceDockWorkspace(const Box& anchor_window, const std::optional<Box>& work_area);

}  // namespace pavix::floating_geometry
