#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "api/browser/profiles/importer_text.h"
#include "api/browser/profiles/profile_namespaces.h"

namespace pavix {
namespace {

TEST(NormalizeImportedHistoryTimeTest, EachUnitGivesUnixMilliseconds) {
  // 2026-01-01 00:00:00.5 UTC.
  const double ms = 1767225600500.0;
  const struct {
    double value;
    double expected;
  } cases[] = {
      {(ms + 11644473600000.0) * 1000.0, ms},  // microseconds since 1601
      {ms, ms},                                 // Unix milliseconds
      {ms / 1000.0, ms},                        // Unix seconds
      {1e11, 1e14},                             // exactly 1e11 is still seconds
      {1e11 + 1, 1e11 + 1},
      {11644473600000000.0, 11644473600000000.0},  // the 1601 bound itself is milliseconds
      {1e9, 0},
      {1e9 + 1, (1e9 + 1) * 1000},
      {5, 0},
      {0, 0},
      {-1, 0},
      {std::numeric_limits<double>::infinity(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(NormalizeImportedHistoryTime(c.value), c.expected);
  }
}

TEST(NormalizeImportedHistoryTimeTest, WholeMicrosecondsStayExact) {
  // Microseconds since 1601 above 2^53, where a double rounds to an even count.
  const struct {
    int64_t value;
    double expected;
  } cases[] = {
      {13412345678901233, 1767872078901.233},
      {13412345678901235, 1767872078901.235},
      {13400000000000001, 1755526400000.001},
      {11644473600000001, 0.001},
      {1767225600500, 1767225600500.0},  // Unix milliseconds as before
      {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ImportedHistoryTimeFromInteger(c.value), c.expected);
  }
}

TEST(TruncateUtf8Test, CutsAtCharacterBoundaries) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const struct {
    std::string text;
    size_t max;
    std::string expected;
  } cases[] = {
      // 1022 ASCII bytes, one three-byte character, five more: the character does not fit.
      {std::string(1022, 'a') + euro + "bbbbb", 1024, std::string(1022, 'a')},
      {std::string(1021, 'a') + euro + "bbbbb", 1024, std::string(1021, 'a') + euro},
      // A text that fits comes back unchanged, malformed or not.
      {std::string(1020, 'a') + "\xFF\x80\xC3", 1024, std::string(1020, 'a') + "\xFF\x80\xC3"},
      // A longer one loses its malformed bytes up to the cut.
      {"a\xFF" "b\x80" "c\xC3" "d" + euro + "e", 5, "abcd"},
      {"a\xF0\x9F\x98\x80" "bcdef", 5, "a\xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98\x80" "bcdef", 4, "a"},
      // A sequence cut short by the end of the text is dropped, not taken in part.
      {"abc\xE2\x82", 4, "abc"},
      {"", 0, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    const std::string got = TruncateUtf8(c.text, c.max);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), std::max(c.max, c.text.size() <= c.max ? c.text.size() : c.max));
  }
}

TEST(HandleImportTest, TheNamespaceHasNoFunctions) {
  int answers = 0;
  HandleImport(nullptr, "start", CefListValue::Create(), [&](CefRefPtr<CefValue> value, const std::string& error) {
    ++answers;
    EXPECT_FALSE(value);
    EXPECT_EQ(error, "pavix.import is event-only (onHistoryImportEnded); no function: start");
  });
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace pavix
