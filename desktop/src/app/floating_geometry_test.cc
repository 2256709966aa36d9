/*
 * Checks the floating window arithmetic against worked pixel values, mostly in tables whose rows
 * name the rule they pin. The numbers follow the exact integer rounding, so a formula that differs
 * by one pixel fails. Rows with extreme requests check that bounding comes before the
 * multiplications, and the other tables cover the region, the sizing anchors and the dock
 * placement.
 */
#include "app/floating_geometry.h"

#include <climits>

#include <gtest/gtest.h>

#include <ostream>

namespace pavix::floating_geometry {

// The test library uses these to print mismatches. They sit outside the unnamed namespace, beside
// Box and Frame, so that argument-dependent lookup finds them.
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.left << "," << b.top << "," << b.right << "," << b.bottom << ")";
}
std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << "(" << f.x << "," << f.y << " " << f.width << "x" << f.height << ")";
}

namespace {

TEST(FloatingGeometry, ScaleRoundsAndFallsBackTo96) {
  EXPECT_EQ(Scale(57, 96), 57);
  EXPECT_EQ(Scale(57, 144), 86);
  // 71.25 rounds down, whereas 85.5 in the row above and 79.5 in the row below round up.
  EXPECT_EQ(Scale(57, 120), 71);
  EXPECT_EQ(Scale(53, 144), 80);
  EXPECT_EQ(Scale(57, 0), 57);
  EXPECT_EQ(Scale(57, -5), 57);
}

// The second row repeats the first with DPI 0, which has to count as 96. The landscape rows differ
// in the body corner, 53 units instead of 57.
TEST(FloatingGeometry, PhoneRegionAtEachDpi) {
  const struct {
    int width, height, dpi;
    bool landscape;
    PhoneRegion expected;
  } cases[] = {
      {352, 743, 96, false, {{12, 8, 341, 687}, 114, {86, 703, 187, 742}, {196, 703, 266, 742}, 40}},
      {352, 743, 0, false, {{12, 8, 341, 687}, 114, {86, 703, 187, 742}, {196, 703, 266, 742}, 40}},
      {702, 393, 96, true, {{12, 8, 691, 337}, 106, {261, 353, 362, 392}, {371, 353, 441, 392}, 40}},
      {528, 1114, 144, false, {{18, 12, 511, 1029}, 172, {129, 1054, 280, 1112}, {294, 1054, 399, 1112}, 60}},
      {1053, 590, 144, true, {{18, 12, 1036, 505}, 160, {392, 530, 543, 588}, {557, 530, 662, 588}, 60}},
      {440, 929, 120, false, {{15, 10, 426, 859}, 142, {108, 878, 234, 927}, {246, 878, 333, 927}, 50}},
  };
  for (const auto& c : cases) {
    const auto region = ComputePhoneRegion(c.width, c.height, c.dpi, c.landscape);
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(region.has_value()) << c.width << "x" << c.height << " at " << c.dpi;
    EXPECT_EQ(region->body, c.expected.body) << c.dpi;
    EXPECT_EQ(region->body_corner, c.expected.body_corner) << c.dpi;
    EXPECT_EQ(region->left_pill, c.expected.left_pill) << c.dpi;
    EXPECT_EQ(region->right_pill, c.expected.right_pill) << c.dpi;
    EXPECT_EQ(region->pill_corner, c.expected.pill_corner) << c.dpi;
  }
}

// The rows come in pairs around each limit. At 96 DPI the margins take 12 + 12 of the width and 8
// + 57 of the height, so 24 and 65 fail while 25 and 66 pass; at 144 DPI the limits are 36 and 98.
TEST(FloatingGeometry, TooSmallClientAreasGetNoRegion) {
  const struct {
    int width, height, dpi;
    bool region;
  } cases[] = {
      {24, 743, 96, false}, {25, 743, 96, true},  {352, 65, 96, false}, {352, 66, 96, true},
      {36, 743, 144, false}, {37, 743, 144, true}, {352, 98, 144, false}, {352, 99, 144, true},
      {0, 743, 96, false},  {352, -1, 96, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputePhoneRegion(c.width, c.height, c.dpi, false).has_value(), c.region)
        << c.width << "x" << c.height << " at " << c.dpi;
  }
}

TEST(FloatingGeometry, AspectSizes) {
  EXPECT_EQ(AspectWidthForHeight(650, false), 308);
  EXPECT_EQ(AspectWidthForHeight(743, false), 352);
  EXPECT_EQ(AspectHeightForWidth(352, false), 743);
  EXPECT_EQ(AspectWidthForHeight(393, true), 702);
  EXPECT_EQ(AspectHeightForWidth(702, true), 393);
  // 393351 / 702 is 560.3, so this size is rounded, unlike the base sizes above.
  EXPECT_EQ(AspectHeightForWidth(1000, true), 560);
}

TEST(FloatingGeometry, SizingKeepsTheAspectAnchoredByTheEdge) {
  // 352 x 743, the exact portrait aspect, so each change in the result comes from the drag alone.
  const Box portrait{100, 100, 452, 843};
  const struct {
    const char* what;
    int edge;
    Box proposed;
    Box current;
    bool landscape;
    Box expected;
  } cases[] = {
      {"right edge +50: left kept, height centred", kEdgeRight, {100, 100, 502, 843}, portrait, false,
       {100, 47, 502, 896}},
      {"left edge -50: right kept", kEdgeLeft, {50, 100, 452, 843}, portrait, false, {50, 47, 452, 896}},
      {"bottom edge: width centred, top kept", kEdgeBottom, {100, 100, 452, 943}, portrait, false,
       {77, 100, 476, 943}},
      {"top edge: bottom kept", kEdgeTop, {100, 200, 452, 843}, portrait, false, {124, 200, 429, 843}},
      {"top-left, width drives", kEdgeTopLeft, {60, 80, 452, 843}, portrait, false, {60, 16, 452, 843}},
      {"bottom-right, height drives", kEdgeBottomRight, {100, 100, 462, 943}, portrait, false,
       {100, 100, 499, 943}},
      {"landscape right edge", kEdgeRight, {0, 0, 802, 393}, {0, 0, 702, 393}, true, {0, -28, 802, 421}},
      {"collapsed proposal counts as 1 by 1 (the aspect width of 1 rounds to 0)", kEdgeBottomRight, {100, 100, 100, 100}, portrait, false,
       {100, 100, 100, 101}},
  };
  for (const auto& c : cases) {
    // For the right edge row, 402 wide gives 849 high; the old centre 471 minus 424 puts the top
    // at 47 and the bottom at 896. In the collapsed row the height drives by a narrow margin,
    // 260793 against 261184, and the width derived from 1 is 0.
    EXPECT_EQ(KeepAspectWhileSizing(c.edge, c.proposed, c.current, c.landscape), c.expected) << c.what;
  }
}

TEST(FloatingGeometry, FrameFitsTheWorkArea) {
  // The origin is 0,0, so a frame moved against the right or bottom edge has the work area's size
  // minus its own as origin.
  const Box screen{0, 0, 1920, 1160};
  const struct {
    const char* what;
    Frame requested;
    std::optional<Box> work;
    bool floating, landscape;
    Frame expected;
  } cases[] = {
      {"floating ignores the width", {100, 100, 1000, 650}, screen, true, false, {100, 100, 308, 650}},
      {"floating taller than the work area", {100, 100, 10, 2000}, screen, true, false, {100, 0, 550, 1160}},
      {"floating landscape wider than the work area", {100, 100, 10, 1000}, Box{0, 0, 1000, 1160}, true,
       true, {0, 100, 1000, 560}},
      {"normal sized and moved in", {-50, 1100, 3000, 800}, screen, false, false, {0, 360, 1920, 800}},
      {"normal in an offset work area", {2000, 10, 400, 300}, Box{100, 50, 1100, 850}, false, false,
       {700, 50, 400, 300}},
      {"no monitor: floating aspect only", {5, 6, 999, 743}, std::nullopt, true, false, {5, 6, 352, 743}},
      {"no monitor: normal unchanged", {-5, -6, 999, 743}, std::nullopt, false, false, {-5, -6, 999, 743}},
      // Extreme requests are bounded before any arithmetic.
      {"largest values, normal", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, screen, false, false,
       {0, 0, 1920, 1160}},
      {"largest values, floating", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, screen, true, true,
       {0, 85, 1920, 1075}},
      {"smallest origin", {INT_MIN, INT_MIN, 400, 300}, screen, false, false, {0, 0, 400, 300}},
      {"no monitor: largest floating height", {INT_MIN, INT_MAX, 1, INT_MAX}, std::nullopt, true, false,
       {-kMaxFrameOrigin, kMaxFrameOrigin, 496768, kMaxFrameSize}},
      {"no monitor: largest landscape height", {0, 0, 1, INT_MAX}, std::nullopt, true, true,
       {0, 0, 1873029, kMaxFrameSize}},
      {"no monitor: largest normal", {INT_MAX, INT_MIN, INT_MAX, INT_MIN}, std::nullopt, false, false,
       {kMaxFrameOrigin, -kMaxFrameOrigin, kMaxFrameSize, 0}},
  };
  for (const auto& c : cases) {
    // In the largest floating row the height is cut to 1160, whose landscape width of 2072 is too
    // wide; 1920 then gives 1075 high, and y ends at 1160 - 1075 = 85. An INT_MIN height is
    // bounded to 0, while INT_MIN as an origin becomes -kMaxFrameOrigin.
    EXPECT_EQ(FitFrameToWorkArea(c.requested, c.work, c.floating, c.landscape), c.expected) << c.what;
  }
}

TEST(FloatingGeometry, DockWorkspaceSitsOnTheAnchorInsideTheWorkArea) {
  // For this size the placement is 32 right and 36 down from the anchor's corner, 347 x 732.
  const Box anchor{100, 50, 1380, 850};  // 1280 x 800
  EXPECT_EQ(PlaceDockWorkspace(anchor, Box{0, 0, 1920, 1160}), (Frame{132, 86, 347, 732}));
  // The height is cut to 700, which leaves 0 as the only y that fits; the width stays 347.
  EXPECT_EQ(PlaceDockWorkspace(anchor, Box{0, 0, 1920, 700}), (Frame{132, 0, 347, 700}));
  // Only 200 pixels are available, so the width shrinks to that and x moves from 132 to the left
  // edge at 200.
  EXPECT_EQ(PlaceDockWorkspace(anchor, Box{200, 0, 400, 1160}), (Frame{200, 86, 200, 732}));
  // Without a work area the placement is used as computed, neither cut nor moved.
  EXPECT_EQ(PlaceDockWorkspace(anchor, std::nullopt), (Frame{132, 86, 347, 732}));
}

}  // namespace
}  // namespace pavix::floating_geometry
