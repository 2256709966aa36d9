#include "app/text_elision.h"

#include <gtest/gtest.h>

namespace pavix {
namespace {

// Every unit 10 wide, a pair's second half 0 (as a script engine reports a pair).
std::vector<int> Advances(std::u16string_view text) {
  std::vector<int> advances;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool second_half = i > 0 && text[i] >= 0xDC00 && text[i] <= 0xDFFF &&
                             text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
    advances.push_back(second_half ? 0 : 10);
  }
  return advances;
}

TEST(EllipsisCut, KeepsWholeCharactersThatFitBesideTheEllipsis) {
  struct Case {
    const char* name;
    std::u16string text;
    int available;
    size_t expected;
  };
  const Case kCases[] = {
      {"plain text cut where the ellipsis still fits", u"abcdef", 45, 3},
      {"exactly enough room", u"abcdef", 40, 3},
      {"everything fits beside the ellipsis", u"abc", 100, 3},
      {"nothing fits", u"abc", 12, 0},
      {"no room at all", u"abc", 0, 0},
      // 😀 is U+1F600, a pair; with room up to the middle of the pair the pair goes whole.
      {"a pair that does not fit goes whole", u"ab\U0001F600cd", 30, 2},
      {"pair kept when its width fits", u"ab\U0001F600cd", 40, 4},
      {"text of pairs only", u"\U0001F680\U0001F680\U0001F680", 25, 2},
      {"spaces before the cut dropped", u"ab  cdef", 50, 2},
      {"a title of spaces only keeps nothing", u"   x", 30, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EllipsisCut(c.text, Advances(c.text), {}, 10, c.available), c.expected);
  }
}

TEST(EllipsisCut, NeverSplitsAPairEvenWhenTheEngineAllowsIt) {
  // Widths that give the pair's halves 10 each and stops allowed everywhere, as a script engine
  // that splits pairs would report: the cut still moves before the pair.
  const std::u16string text = u"a\U0001F600b";
  for (int available = 0; available <= 50; ++available) {
    SCOPED_TRACE(available);
    const size_t cut = EllipsisCut(text, {10, 10, 10, 10}, {true, true, true, true}, 10, available);
    EXPECT_NE(cut, 2u);
  }
}

TEST(EllipsisCut, CutsOnlyWhereTheEngineAllowsACut) {
  // "e" with a combining mark of its own width: no stop before the mark, so a cut that would keep
  // the "e" without its mark goes before the "e".
  const std::u16string text = u"ae\u0301b";
  EXPECT_EQ(EllipsisCut(text, {10, 10, 5, 10}, {true, true, false, true}, 10, 30), 1u);
  EXPECT_EQ(EllipsisCut(text, {10, 10, 5, 10}, {true, true, false, true}, 10, 35), 3u);
}

}  // namespace
}  // namespace pavix
