/*
 * Checks the tab strip's records and geometry without painting anything. The tests feed tabs,
 * order, pins, groups and favicons into a ShellChrome, then read its fields and rectangles
 * directly. Changes to the records take effect at once, but rectangles and the counts of shown and
 * hidden tabs are refreshed by LayoutTabs, which works from the window size given earlier to
 * LayoutChromeParts. Several tests also pass bad input, to show whether it leaves the earlier
 * state alone or clears it.
 */
#include <gtest/gtest.h>

#include "app/shell_chrome_win.h"

namespace pavix::shell {
namespace {

// RECT is a plain Windows struct without an equality operator.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom) + ")";
}

// A macro, so that a failure is reported at the line of the check. A RECT written with commas in
// its braces needs its own parentheses, or the preprocessor would split it into several arguments.
// Describe runs only on failure, which evaluates the arguments a second time.
#define EXPECT_RECT(expected, actual) \
  EXPECT_TRUE(SameRect(expected, actual)) << Describe(actual) << " != " << Describe(expected)

// The ids count up from first_id and no tab is active. LayoutTabs is left to the caller, so state
// can be changed before the rectangles are computed.
ShellChrome ChromeWithTabs(int width, int count, int first_id = 1) {
  ShellChrome chrome;
  chrome.LayoutChromeParts(width, 600);
  for (int i = 0; i < count; ++i) chrome.UpsertTabRecord(first_id + i, "tab", false);
  return chrome;
}

TEST(ShellChromeTabs, UpsertAddsRetitlesAndIgnoresBadIds) {
  ShellChrome chrome;
  EXPECT_FALSE(chrome.UpsertTabRecord(0, "x", true));
  EXPECT_FALSE(chrome.UpsertTabRecord(-4, "x", true));
  EXPECT_TRUE(chrome.tab_controls_.empty());

  chrome.UpsertTabRecord(3, "first", true);
  chrome.UpsertTabRecord(7, "", false);
  EXPECT_EQ(chrome.tab_order_, (std::vector<int>{3, 7}));
  // An empty title is replaced by a default one.
  EXPECT_EQ(chrome.tab_controls_.at(7).title, L"New Tab");
  EXPECT_EQ(chrome.active_tab_, 3);

  // A known id is updated in place: it keeps its position in the strip, and the true flag moves
  // the active mark to it.
  chrome.UpsertTabRecord(7, "Docs", true);
  EXPECT_EQ(chrome.tab_order_, (std::vector<int>{3, 7}));
  EXPECT_EQ(chrome.tab_controls_.at(7).title, L"Docs");
  EXPECT_EQ(chrome.active_tab_, 7);

  // Text that is not UTF-8 becomes empty, not "New Tab" and not replacement characters.
  chrome.UpsertTabRecord(3, "bad \xff byte", false);
  EXPECT_EQ(chrome.tab_controls_.at(3).title, L"");
  chrome.UpsertTabRecord(3, "caf\xc3\xa9", false);
  EXPECT_EQ(chrome.tab_controls_.at(3).title, L"caf\u00e9");
}

TEST(ShellChromeTabs, LayoutWidthsAndOverflow) {
  struct Case {
    int width;
    int tabs;
    int active;  // tab id
    int shown;
    int overflow;
    int first_shown_id;
    int tab_width;
  };
  // The widths can be recomputed. At 800 the strip has 800 - 150 - 18 - 34 - 4 = 594 pixels for
  // tabs; four tabs with three gaps of 4 get (594 - 12) / 4 = 145, rounded down. Active tab 5
  // starts the window at 5 - 4 / 2 = 3, and active tab 10 is held at 7 so that four tabs still
  // fill it.
  const Case cases[] = {
      {800, 10, 10, 4, 6, 7, 145},   // centred on the active tab as far as the end allows
      {800, 10, 1, 4, 6, 1, 145},
      {800, 10, 5, 4, 6, 3, 145},
      {1280, 2, 1, 2, 0, 1, 200},    // capped at 200
      {445, 3, 2, 1, 2, 2, 200},     // below 446 one tab, the active one
      {300, 3, 3, 1, 2, 3, 94},
      {100, 1, 1, 1, 0, 1, 1},       // never below 1
      {1920, 40, 1, 14, 26, 1, 118}, // full strip: the smallest width
      {1280, 10, 10, 8, 2, 3, 130},  // the default window: the last two hide the first two
      {1280, 10, 1, 8, 2, 1, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " tabs " + std::to_string(c.tabs));
    ShellChrome chrome = ChromeWithTabs(c.width, c.tabs);
    chrome.ApplyActiveTab(c.active);
    chrome.LayoutTabs();
    EXPECT_EQ(chrome.visible_tab_count_, c.shown);
    EXPECT_EQ(chrome.overflowed_tab_count_, c.overflow);
    // Ids start at 1 in strip order, so the tabs hidden on the left number one less than the first
    // shown id.
    EXPECT_EQ(chrome.overflowed_before_count_, c.first_shown_id - 1);
    // Walks the strip as the layout should: tabs begin at 18 and lie 4 pixels apart, and hidden
    // tabs take no room.
    int x = 18;
    for (int id : chrome.tab_order_) {
      const TabControls& tab = chrome.tab_controls_.at(id);
      const bool shown = id >= c.first_shown_id && id < c.first_shown_id + c.shown;
      if (!shown) {
        EXPECT_RECT(RECT{}, tab.tab_rect);
        continue;
      }
      EXPECT_RECT((RECT{x, 7, x + c.tab_width, 37}), tab.tab_rect);
      // The close box is 24 wide and hangs from the tab's right edge, so on the tab of width 1 it
      // starts at 18 + 1 - 24 = -5.
      EXPECT_RECT((RECT{x + c.tab_width - 24, 10, x + c.tab_width, 34}), tab.close_rect);
      x += c.tab_width + 4;
    }
    const int strip_limit = std::max(c.width - 150, 52);
    // The 34-wide new-tab button follows the last tab but ends at the strip limit at the latest.
    // At width 100 the limit is 52, so it sits at 18 and not at 23.
    const int new_tab_left = std::min(x, strip_limit - 34);
    EXPECT_RECT((RECT{new_tab_left, 7, new_tab_left + 34, 37}), chrome.PartRect(kPartNewTab));
  }
}

TEST(ShellChromeTabs, TwoTabsAt1280AndStripBounds) {
  ShellChrome chrome = ChromeWithTabs(1280, 2);
  RECT bounds = chrome.LayoutTabs();
  EXPECT_RECT((RECT{18, 7, 218, 37}), chrome.tab_controls_.at(1).tab_rect);
  EXPECT_RECT((RECT{222, 7, 422, 37}), chrome.tab_controls_.at(2).tab_rect);
  EXPECT_RECT((RECT{426, 7, 460, 37}), chrome.PartRect(kPartNewTab));
  // The returned bounds run from the first tab's left to the last tab's right, without the new-tab
  // button.
  EXPECT_RECT((RECT{18, 7, 422, 37}), bounds);

  ShellChrome empty = ChromeWithTabs(1280, 0);
  bounds = empty.LayoutTabs();
  EXPECT_EQ(empty.visible_tab_count_, 0);
  EXPECT_EQ(empty.overflowed_tab_count_, 0);
  EXPECT_RECT((RECT{18, 7, 52, 37}), empty.PartRect(kPartNewTab));
  // With no tabs the bounds keep their place and height but have no width.
  EXPECT_RECT((RECT{18, 7, 18, 37}), bounds);

  // A tiny window: the new-tab button is pulled left of the strip limit.
  ShellChrome tiny = ChromeWithTabs(0, 0);
  tiny.LayoutTabs();
  EXPECT_RECT((RECT{18, 7, 52, 37}), tiny.PartRect(kPartNewTab));
}

TEST(ShellChromeTabs, PinnedTabsAndPinMoves) {
  ShellChrome chrome = ChromeWithTabs(1280, 5);
  for (int id : {1, 2, 3}) chrome.ApplyTabPinned(id, true);
  chrome.LayoutTabs();
  EXPECT_RECT((RECT{18, 7, 60, 37}), chrome.tab_controls_.at(1).tab_rect);
  // A pinned tab is 42 wide and has no close box.
  EXPECT_RECT(RECT{}, chrome.tab_controls_.at(1).close_rect);
  EXPECT_RECT((RECT{64, 7, 106, 37}), chrome.tab_controls_.at(2).tab_rect);
  EXPECT_RECT((RECT{110, 7, 152, 37}), chrome.tab_controls_.at(3).tab_rect);
  // The three pinned tabs end at 152, and after the gap of 4 the first unpinned one starts at 156.
  EXPECT_RECT((RECT{156, 7, 356, 37}), chrome.tab_controls_.at(4).tab_rect);

  // Pinning the fourth tab keeps it at index 3; unpinning the first moves it behind the pinned block.
  chrome.ApplyTabPinned(4, true);
  EXPECT_EQ(chrome.tab_order_, (std::vector<int>{1, 2, 3, 4, 5}));
  chrome.ApplyTabPinned(1, false);
  EXPECT_EQ(chrome.tab_order_, (std::vector<int>{2, 3, 4, 1, 5}));
  // Pinning the last tab moves it to the end of the pinned block.
  chrome.ApplyTabPinned(5, true);
  EXPECT_EQ(chrome.tab_order_, (std::vector<int>{2, 3, 4, 5, 1}));
  EXPECT_FALSE(chrome.ApplyTabPinned(99, true));

  // Pinned tabs widen the others: 800 wide, 2 pinned + 4 unpinned shown (capacity 4 counts them all).
  ShellChrome narrow = ChromeWithTabs(800, 4);
  narrow.ApplyTabPinned(1, true);
  narrow.LayoutTabs();
  // The capacity of four counts pinned tabs too. One pinned tab takes just 42 pixels, so the three
  // others share what is left and get 180 instead of 145.
  EXPECT_EQ(narrow.visible_tab_count_, 4);
  // (594 - 42 - 16 + 4) / 3 = 180
  EXPECT_RECT((RECT{64, 7, 244, 37}), narrow.tab_controls_.at(2).tab_rect);
}

TEST(ShellChromeTabs, OrderMustBeAPermutation) {
  ShellChrome chrome = ChromeWithTabs(1280, 3);
  // Some lists have the wrong length. {1, 2, 2} and {1, 2, 9} have the right length, so comparing
  // sizes alone would let them through.
  const std::vector<std::vector<int>> rejected = {
      {1, 2}, {1, 2, 3, 4}, {1, 2, 2}, {1, 2, 9}, {},
  };
  for (const auto& order : rejected) {
    EXPECT_FALSE(chrome.ApplyTabOrder(order));
    EXPECT_EQ(chrome.tab_order_, (std::vector<int>{1, 2, 3}));
  }
  EXPECT_TRUE(chrome.ApplyTabOrder({3, 1, 2}));
  EXPECT_EQ(chrome.tab_order_, (std::vector<int>{3, 1, 2}));
}

TEST(ShellChromeTabs, GroupsAreCheckedAsAWhole) {
  ShellChrome chrome = ChromeWithTabs(1280, 5);
  // The strip order is 2, 3 but the list says 3, 2: the lead is the first one listed, not the
  // leftmost, and adjacency does not depend on the listed order.
  ASSERT_TRUE(chrome.ApplyTabGroups({{4, "Work", "blue", false, {3, 2}}}));
  EXPECT_EQ(chrome.tab_controls_.at(3).group_id, 4u);
  EXPECT_TRUE(chrome.tab_controls_.at(3).group_lead);
  EXPECT_FALSE(chrome.tab_controls_.at(2).group_lead);
  EXPECT_EQ(chrome.tab_controls_.at(2).group_title, L"Work");
  EXPECT_EQ(chrome.tab_controls_.at(2).group_color, "blue");

  const std::vector<std::vector<TabGroupSpec>> rejected = {
      {{5, "a", "red", false, {9}}},                                   // not in the strip
      {{5, "a", "red", false, {1, 3}}},                                // not adjacent
      {{5, "a", "red", false, {1, 2}}, {6, "b", "red", false, {2, 3}}},  // a tab in two groups
      {{5, "a", "red", false, {1, 1}}},                                // listed twice
      {{0, "a", "red", false, {1}}},                                   // id 0
      {{5, "a", "red", false, {}}},                                    // no members
      {{5, "a", "red", false, {1}}, {5, "b", "red", false, {2}}},        // id twice
  };
  for (const auto& groups : rejected) {
    EXPECT_FALSE(chrome.ApplyTabGroups(groups));
    // Group 4 from above must survive each bad list. In the lists with two groups the first one is
    // valid by itself, so nothing may be stored before the whole list has been checked.
    EXPECT_EQ(chrome.group_visuals_.size(), 1u);
    EXPECT_EQ(chrome.tab_controls_.at(3).group_id, 4u);
  }

  // An empty list is valid, unlike a group with no members, and clears the group fields of the
  // tabs.
  EXPECT_TRUE(chrome.ApplyTabGroups({}));
  EXPECT_TRUE(chrome.group_visuals_.empty());
  EXPECT_EQ(chrome.tab_controls_.at(3).group_id, 0u);
  EXPECT_FALSE(chrome.tab_controls_.at(3).group_lead);
  EXPECT_TRUE(chrome.tab_controls_.at(3).group_title.empty());
}

TEST(ShellChromeTabs, CollapsedGroupShowsOnlyItsLead) {
  ShellChrome chrome = ChromeWithTabs(1280, 4);
  ASSERT_TRUE(chrome.ApplyTabGroups({{1, "G", "green", true, {2, 3, 4}}}));
  chrome.LayoutTabs();
  // Tab 1 and the lead, tab 2. The folded members have empty rectangles but do not count as
  // overflow.
  EXPECT_EQ(chrome.visible_tab_count_, 2);
  EXPECT_EQ(chrome.overflowed_tab_count_, 0);
  EXPECT_RECT((RECT{222, 7, 422, 37}), chrome.tab_controls_.at(2).tab_rect);
  EXPECT_RECT(RECT{}, chrome.tab_controls_.at(3).tab_rect);
  EXPECT_RECT(RECT{}, chrome.tab_controls_.at(4).close_rect);
}

TEST(ShellChromeTabs, RemoveResetsActiveHoverAndMembership) {
  ShellChrome chrome = ChromeWithTabs(1280, 3);
  ASSERT_TRUE(chrome.ApplyTabGroups({{1, "G", "red", false, {2, 3}}}));
  chrome.ApplyActiveTab(2);
  chrome.hover_tab_ = 2;
  EXPECT_TRUE(chrome.RemoveTabRecord(2));
  EXPECT_FALSE(chrome.RemoveTabRecord(2));
  EXPECT_EQ(chrome.tab_order_, (std::vector<int>{1, 3}));
  // No neighbour is made active in its place; 0 stands for no tab.
  EXPECT_EQ(chrome.active_tab_, 0);
  EXPECT_EQ(chrome.hover_tab_, 0);
  EXPECT_EQ(chrome.tab_group_ids_.count(2), 0u);
  // The group keeps listing the removed tab until the next group list.
  EXPECT_EQ(chrome.group_visuals_.at(1).tab_ids.size(), 2u);

  // An unknown id is ignored and does not become the active tab.
  chrome.ApplyActiveTab(42);
  EXPECT_EQ(chrome.active_tab_, 0);
}

TEST(ShellChromeTabs, FaviconNeedsMatchingSize) {
  ShellChrome chrome = ChromeWithTabs(1280, 1);
  // 16 * 16 pixels of 4 bytes are 1024 bytes.
  EXPECT_TRUE(chrome.ApplyTabFavicon(1, std::vector<uint8_t>(1024, 9), 16, 16));
  EXPECT_EQ(chrome.tab_controls_.at(1).favicon_width, 16);
  struct Bad {
    size_t bytes;
    int width;
    int height;
  };
  // For {0, 0, 16} and {64, -4, -4} the product width * height * 4 equals the byte count, so the
  // sides themselves have to be checked for being positive.
  for (const Bad& bad : {Bad{1000, 16, 16}, Bad{0, 0, 16}, Bad{64, -4, -4}, Bad{1024, 0, 0}}) {
    // A good favicon is stored before each bad one, so the empty fields afterwards show that bad
    // input clears the old picture.
    chrome.ApplyTabFavicon(1, std::vector<uint8_t>(1024, 9), 16, 16);
    chrome.ApplyTabFavicon(1, std::vector<uint8_t>(bad.bytes, 9), bad.width, bad.height);
    EXPECT_TRUE(chrome.tab_controls_.at(1).favicon_pixels.empty());
    EXPECT_EQ(chrome.tab_controls_.at(1).favicon_width, 0);
    EXPECT_EQ(chrome.tab_controls_.at(1).favicon_height, 0);
  }
  EXPECT_FALSE(chrome.ApplyTabFavicon(5, std::vector<uint8_t>(4, 0), 1, 1));
}

TEST(ShellChromeTabs, FloatingLayoutHidesEverything) {
  ShellChrome chrome = ChromeWithTabs(1280, 3);
  // Laid out normally first, so the empty rectangles below must come from the floating layout and
  // not from initial values.
  chrome.LayoutTabs();
  chrome.floating_presentation_ = true;
  chrome.LayoutChromeParts(400, 700);
  RECT bounds = chrome.LayoutTabs();
  EXPECT_EQ(chrome.visible_tab_count_, 0);
  EXPECT_EQ(chrome.overflowed_tab_count_, 3);
  EXPECT_RECT(RECT{}, chrome.tab_controls_.at(1).tab_rect);
  EXPECT_RECT(RECT{}, chrome.PartRect(kPartNewTab));
  EXPECT_RECT(RECT{}, chrome.PartRect(kPartClose));
  EXPECT_RECT(RECT{}, bounds);
}

TEST(ShellChromeLayout, FixedPartsAndHitOrder) {
  ShellChrome chrome = ChromeWithTabs(1000, 2);
  chrome.LayoutTabs();
  EXPECT_RECT((RECT{683, 48, 715, 80}), chrome.PartRect(kPartLink));
  EXPECT_RECT((RECT{954, 0, 1000, 43}), chrome.PartRect(kPartClose));
  EXPECT_RECT((RECT{190, 51, 679, 78}), chrome.omnibox_rect_);
  EXPECT_RECT((RECT{12, 43, 988, 85}), chrome.toolbar_rect_);

  EXPECT_EQ(chrome.FixedPartAt({20, 48}), kPartBack);
  // The back button covers x from 20 to 51, so 52 already belongs to the next part.
  EXPECT_EQ(chrome.FixedPartAt({52, 48}), kPartForward);  // half-open rectangles
  EXPECT_EQ(chrome.FixedPartAt({999, 0}), kPartClose);
  EXPECT_EQ(chrome.FixedPartAt({1000, 0}), kPartNone);
  // The point lies inside the omnibox, which is not one of the fixed parts.
  EXPECT_EQ(chrome.FixedPartAt({300, 60}), kPartNone);

  // Starts as true so that the first call has to write false itself.
  bool on_close = true;
  EXPECT_EQ(chrome.TabAt({20, 20}, &on_close), 1);
  EXPECT_FALSE(on_close);
  // Tab 1 spans 18 to 218 and its close box starts at 194, so x = 210 hits both.
  EXPECT_EQ(chrome.TabAt({210, 20}, &on_close), 1);
  EXPECT_TRUE(on_close);
  // x = 220 falls in the gap between the tabs, from 218 to 222; the flag is reset there as well.
  EXPECT_EQ(chrome.TabAt({220, 20}, &on_close), 0);
  EXPECT_FALSE(on_close);

  // Below 551 the omnibox keeps a right edge of 230 while the right-hand parts slide on.
  ShellChrome narrow;
  narrow.LayoutChromeParts(500, 400);
  EXPECT_EQ(narrow.omnibox_rect_.right, 230);
  // The link button starts 317 left of the window's right edge: 683 at width 1000, 183 at 500. The
  // omnibox normally ends 4 before it, which would be 179 here, so the minimum of 230 applies.
  EXPECT_EQ(narrow.PartRect(kPartLink).left, 183);
}

}  // namespace
}  // namespace pavix::shell
