#include "app/session_format.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace pavix::session::format;

TEST(SessionFormat, Utf8) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {std::string("\0", 1), true},  // NUL is UTF-8; IsSafeString refuses it
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xC1\xBF", false},          // overlong
      {"\xC0\x80", false},
      {"\xE0\xA0\x80", true},
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},      // surrogate
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},
      {"a\xE2\x82", false},         // cut off
      {"\xE2\x82\xAC", true},
      {"\xE2\x28\xAC", false},      // bad continuation
      {"\xF0\x9F\x98", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
  // The same cases inside longer text, at every offset of the wide checks, after plain text or a
  // run of other characters and before either.
  const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const std::string suffixes[] = {std::string(40, 'x'), "\xE6\x97\xA5\xE6\x97\xA5" + std::string(30, 'y')};
  for (const auto& c : cases) {
    for (size_t offset = 0; offset <= 17; ++offset) {
      const std::string prefixes[] = {std::string(offset, 'x'),
                                      accents.substr(0, offset / 2 * 2) + std::string(offset % 2, 'x')};
      for (const std::string& prefix : prefixes) {
        for (const std::string& suffix : suffixes) {
          const std::string text = prefix + c.text + suffix;
          SCOPED_TRACE(testing::PrintToString(text));
          EXPECT_EQ(IsValidUtf8(text), c.valid);
        }
      }
    }
  }
  EXPECT_FALSE(IsSafeString(std::string("a\0", 2), 10));
  EXPECT_TRUE(IsSafeString("abc", 3));
  EXPECT_FALSE(IsSafeString("abcd", 3));
}

// Unicode's table of well-formed byte sequences, one character at a time.
bool ReferenceUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = bytes[i];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return false;
    if (text.size() - i < length) return false;
    if (length > 1 && (bytes[i + 1] < low || bytes[i + 1] > high)) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Every byte before a spread of bytes, and every lead of three or four bytes with spreads after it,
// across the end of a sixteen- and a sixty-four-byte block, against the reference; the URL check adds
// its control bytes.
TEST(SessionFormat, Utf8MatchesTheReference) {
  // The edges of every byte class, and a member of each lead class.
  const unsigned char spread[] = {0x00, 0x1F, 0x20, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                  0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> samples;
  for (int first = 0; first < 256; ++first) {
    if (first < 0x80 && std::find(std::begin(spread), std::end(spread), first) == std::end(spread)) continue;
    for (const unsigned char second : spread) samples.push_back({static_cast<char>(first), static_cast<char>(second)});
  }
  for (int lead = 0xE0; lead < 256; ++lead) {
    for (const unsigned char second : spread) {
      for (const unsigned char third : {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC2}) {
        for (const unsigned char fourth : {0x41, 0xBF}) {
          samples.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                             static_cast<char>(fourth)});
        }
      }
    }
  }
  int mismatches = 0;
  for (const std::string& sample : samples) {
    const bool controls = sample.find_first_of(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B"
                                                           "\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16"
                                                           "\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F",
                                                           33)) != std::string::npos;
    for (const size_t offset : {13, 14, 15, 62, 63}) {
      // Some end with the sample; in the others plain text and a good character follow, which must not
      // hide a sequence left open.
      const std::string text =
          std::string(offset, 'x') + sample + (offset % 2 == 0 ? std::string(70, 'y') + "\xC3\xA9" : "");
      const bool valid = ReferenceUtf8(text);
      const bool url = IsSafeUrl("https://" + text + "/");
      if (IsValidUtf8(text) != valid || IsSafeString(text, text.size()) != (valid && sample.find('\0') == std::string::npos) ||
          url != (valid && !controls)) {
        if (++mismatches <= 10) ADD_FAILURE() << testing::PrintToString(text);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(SessionFormat, Hex) {
  EXPECT_EQ(HexEncode(""), "-");
  EXPECT_EQ(HexEncode("abc"), "616263");
  EXPECT_EQ(HexEncode("\xC3\xBF"), "C3BF");
  // Every byte value, at every offset of the sixteen- and four-bytes-at-a-time paths and the tail.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t offset = 0; offset < 20; ++offset) {
    const std::string hex = HexEncode(std::string(offset, 'x') + all + "xyz");
    ASSERT_EQ(hex.size(), 2 * offset + 518u);
    for (size_t i = 0; i < offset; ++i) EXPECT_EQ(hex.substr(2 * i, 2), "78") << offset;
    for (int i = 0; i < 256; ++i) {
      char expected[3];
      std::snprintf(expected, sizeof(expected), "%02X", i);
      EXPECT_EQ(hex.substr(2 * (offset + i), 2), expected) << offset << " " << i;
    }
    EXPECT_EQ(hex.substr(2 * offset + 512), "78797A") << offset;
  }
  std::string out = "stale";
  EXPECT_TRUE(HexDecode("-", 0, &out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(HexDecode("6A", 1, &out));
  EXPECT_EQ(out, "j");
  const char* refused[] = {"", "6", "6a", "6G", "616", "--", "C3", "00", "6162 "};
  for (const char* hex : refused) {
    SCOPED_TRACE(hex);
    out = "stale";
    EXPECT_FALSE(HexDecode(hex, 100, &out));
    EXPECT_EQ(out, "");
  }
  // Long fields go through the wide decoder: a text of every safe ASCII byte and some longer
  // characters comes back whole, and one bad digit anywhere in a long field refuses it.
  std::string text;
  for (int i = 1; i < 128; ++i) text.push_back(static_cast<char>(i));
  text += "\xE6\x97\xA5\xF0\x9F\x98\x80\xC3\xA9";
  EXPECT_TRUE(HexDecode(HexEncode(text), 1000, &out));
  EXPECT_EQ(out, text);
  const std::string good = HexEncode(std::string(24, 'Z'));
  for (size_t position = 0; position < good.size(); ++position) {
    for (const char bad : {'a', 'f', 'G', '/', ':', '@', '`', ' ', '\0', '\xB0'}) {
      std::string field = good;
      field[position] = bad;
      SCOPED_TRACE(testing::PrintToString(field));
      out = "stale";
      EXPECT_FALSE(HexDecode(field, 100, &out));
      EXPECT_EQ(out, "");
    }
  }
  // Decoded bytes that are not safe text, in the wide part of a field.
  EXPECT_FALSE(HexDecode(HexEncode(std::string(20, 'Z') + std::string("\0", 1)), 100, &out));
  EXPECT_FALSE(HexDecode(HexEncode(std::string(9, 'Z') + "\xC3"), 100, &out));
  EXPECT_FALSE(HexDecode("616263", 2, &out));
  EXPECT_EQ(out, "");

  // Whether the decoded text is free of control bytes, wherever one sits; unsafe text fails either
  // way.
  const struct {
    std::string text;
    bool decoded;
    bool plain;
  } plain_cases[] = {
      {"", true, true},
      {"https://a.example/\xC3\xA9", true, true},
      {"x\ty", true, false},
      {"https://a.example/path\x7F", true, false},
      {"https://a.example/path/\x1F/more", true, false},
      {std::string("https://a.example/\0", 19), false, false},
      {"https://a.example/\xC3", false, false},
  };
  for (const auto& c : plain_cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    bool plain = !c.plain;
    EXPECT_EQ(HexDecode(HexEncode(c.text), 100, &out, &plain), c.decoded);
    if (c.decoded) {
      EXPECT_EQ(out, c.text);
      EXPECT_EQ(plain, c.plain);
    }
  }
}

TEST(SessionFormat, LinesAndFields) {
  const std::string text = "a\tb\n\nc\r\nd";
  uint64_t position = 0;
  std::string_view line;
  ASSERT_TRUE(NextLine(text, &position, &line));
  EXPECT_EQ(line, "a\tb");
  ASSERT_TRUE(NextLine(text, &position, &line));
  EXPECT_EQ(line, "");
  EXPECT_FALSE(NextLine(text, &position, &line));  // carriage return
  position = 8;
  EXPECT_FALSE(NextLine(text, &position, &line));  // no line feed after "d"

  EXPECT_EQ(Split("", '\t'), (std::vector<std::string_view>{""}));
  EXPECT_EQ(Split("a\t", '\t'), (std::vector<std::string_view>{"a", ""}));
  EXPECT_EQ(Split("a\t\tb", '\t'), (std::vector<std::string_view>{"a", "", "b"}));

  // Long lines go through the sixteen- and eight-bytes-at-a-time search: a separator at every
  // position of both.
  for (size_t at = 0; at < 41; ++at) {
    std::string long_line(41, 'x');
    long_line[at] = '\t';
    const auto pieces = Split(long_line, '\t');
    ASSERT_EQ(pieces.size(), 2u) << at;
    EXPECT_EQ(pieces[0].size(), at);
    std::string lines = long_line;
    lines[at] = '\n';
    lines += "\n";
    uint64_t at_position = 0;
    ASSERT_TRUE(NextLine(lines, &at_position, &line));
    EXPECT_EQ(line.size(), at);
    lines[at] = '\r';
    at_position = 0;
    EXPECT_FALSE(NextLine(lines, &at_position, &line)) << at;
  }

  std::string_view pieces[3];
  EXPECT_EQ(SplitInto("", '\t', pieces, 3), 1u);
  EXPECT_EQ(pieces[0], "");
  EXPECT_EQ(SplitInto("a\tbb\t", '\t', pieces, 3), 3u);
  EXPECT_EQ(pieces[0], "a");
  EXPECT_EQ(pieces[1], "bb");
  EXPECT_EQ(pieces[2], "");
  EXPECT_EQ(SplitInto("a\tb\tc\td\te", '\t', pieces, 3), 4u);  // too many: counting stops

  // The one-pass line and split agrees with NextLine then SplitInto, line by line, including the
  // lines they refuse and lines long enough for the wide search.
  const std::string wide(37, 'h');
  const std::string texts[] = {
      "a\tb\n\n\tc\t\n",
      "x\ty\tz\tw\tv\n" + wide + "\t" + wide + "\t" + wide + "\n",
      wide + "\t" + wide + "\r\n",
      wide + "\t" + wide + "\n\r",
      wide + "\t" + wide,
      "\t\t\t\n" + wide + "\r" + wide + "\n",
      "",
  };
  for (const std::string& lines : texts) {
    SCOPED_TRACE(testing::PrintToString(lines));
    uint64_t one_pass = 0;
    uint64_t two_pass = 0;
    while (true) {
      std::string_view got[3];
      std::string_view want[3];
      size_t count = 99;
      const bool read = NextLineSplit(lines, &one_pass, '\t', got, 3, &count);
      ASSERT_EQ(read, NextLine(lines, &two_pass, &line));
      EXPECT_EQ(one_pass, two_pass);
      if (!read) break;
      const size_t expected = SplitInto(line, '\t', want, 3);
      EXPECT_EQ(count >= 4, expected >= 4);
      if (expected <= 3) {
        ASSERT_EQ(count, expected);
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(got[i], want[i]) << i;
      }
    }
  }
}

TEST(SessionFormat, Numbers) {
  uint64_t value = 0;
  EXPECT_TRUE(ParseUnsigned<uint64_t>("18446744073709551615", &value));
  EXPECT_EQ(value, 18446744073709551615ull);
  EXPECT_TRUE(ParseUnsigned<uint64_t>("0007", &value));
  EXPECT_EQ(value, 7u);
  for (const char* bad : {"", "18446744073709551616", "99999999999999999999", "+1", "-0", " 1",
                          "1 ", "1a", "0x1"}) {
    SCOPED_TRACE(bad);
    value = 5;
    EXPECT_FALSE(ParseUnsigned<uint64_t>(bad, &value));
    EXPECT_EQ(value, 5u);
  }
  uint32_t small = 0;
  EXPECT_TRUE(ParseUnsigned<uint32_t>("4294967295", &small));
  EXPECT_FALSE(ParseUnsigned<uint32_t>("4294967296", &small));

  bool flag = false;
  EXPECT_TRUE(ParseBool("1", &flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(ParseBool("0", &flag));
  EXPECT_FALSE(flag);
  for (const char* bad : {"", "2", "true", "01", " 1"}) EXPECT_FALSE(ParseBool(bad, &flag)) << bad;
}

TEST(SessionFormat, Colors) {
  for (const char* color : {"grey", "blue", "red", "yellow", "green", "pink", "purple", "cyan",
                            "orange"}) {
    EXPECT_TRUE(IsAllowedColor(color)) << color;
  }
  for (const char* color : {"", "Grey", "gray", "BLUE", "magenta", "red "}) {
    EXPECT_FALSE(IsAllowedColor(color)) << color;
  }
}

}  // namespace
