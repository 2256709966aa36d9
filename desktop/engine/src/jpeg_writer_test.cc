/*
 * Encodes small synthetic images and checks the resulting bytes by walking the file's structure,
 * without decoding any pixels back. Gradient makes the BGRX input, and Segments splits the header
 * part of a file into marker and payload pairs that the assertions then index by position. The
 * single test covers segment order, frame header, table scaling, size against quality, byte
 * stuffing and inputs that yield no file.
 */
#include "src/jpeg_writer.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine::image {
namespace {

std::vector<uint8_t> Gradient(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // The products wrap at 256, so a wide image gets sharp jumps as well as slopes: x = 36 gives
      // 252 and x = 37 gives 3.
      p[0] = static_cast<uint8_t>(x * 7);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>((x ^ y) * 3);
      p[3] = 0;
    }
  }
  return px;
}

// The segments before the scan: marker -> payload.
std::vector<std::pair<int, std::string>> Segments(const std::string& jpeg) {
  std::vector<std::pair<int, std::string>> out;
  // Starts past the two-byte start-of-image marker, which has no length field.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    int marker = static_cast<uint8_t>(jpeg[at + 1]);
    // The big-endian length counts its own two bytes but not the marker, hence len - 2 for the
    // payload and 2 + len for the step.
    size_t len = (static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]);
    out.push_back({marker, jpeg.substr(at + 4, len - 2)});
    at += 2 + len;
    // Compressed data follows the scan header without a length, so the walk can't go on.
    if (marker == 0xDA) break;
  }
  return out;
}

TEST(JpegWriterTest, WritesABaselineFileWithQualityScaledTables) {
  std::vector<uint8_t> px = Gradient(37, 21);  // partial blocks at both edges
  std::string jpeg = EncodeJpegFromBgrx(37, 21, px.data(), 37 * 4, 50);
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  auto segments = Segments(jpeg);
  std::vector<int> markers;
  for (const auto& [m, payload] : segments) markers.push_back(m);
  EXPECT_EQ(markers, (std::vector<int>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  EXPECT_EQ(segments[0].second.substr(0, 5), std::string("JFIF\0", 5));
  const std::string& sof = segments[3].second;
  EXPECT_EQ(static_cast<uint8_t>(sof[0]), 8);
  // The frame header stores height before width, high byte first.
  EXPECT_EQ((static_cast<uint8_t>(sof[1]) << 8) | static_cast<uint8_t>(sof[2]), 21);
  EXPECT_EQ((static_cast<uint8_t>(sof[3]) << 8) | static_cast<uint8_t>(sof[4]), 37);
  EXPECT_EQ(static_cast<uint8_t>(sof[5]), 3);

  // The first luminance entries (zigzag order) of the tables: 16, 11, 12 at quality 50.
  struct Case {
    // Quality 90 scales by 20%: (16 * 20 + 50) / 100 = 3. Quality 10 scales by 500%, so 16 becomes
    // 80. Results are held to 1-255, and 0 must act like 1.
    int quality;
    int first[3];
  } cases[] = {{50, {16, 11, 12}}, {100, {1, 1, 1}}, {90, {3, 2, 2}}, {10, {80, 55, 60}}, {0, {255, 255, 255}},
               {1, {255, 255, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    std::string j = EncodeJpegFromBgrx(37, 21, px.data(), 37 * 4, c.quality);
    auto s = Segments(j);
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(s[1].second[0]), 0);  // table 0, 8-bit
    for (int k = 0; k < 3; ++k) EXPECT_EQ(static_cast<uint8_t>(s[1].second[1 + k]), c.first[k]) << k;
  }
  // Lower quality, smaller file.
  std::vector<uint8_t> big = Gradient(128, 96);
  EXPECT_LT(EncodeJpegFromBgrx(128, 96, big.data(), 128 * 4, 20).size(),
            EncodeJpegFromBgrx(128, 96, big.data(), 128 * 4, 95).size());

  // The entropy-coded data never holds a marker: each 0xFF is followed by a stuffed 0.
  size_t scan = jpeg.find("\xFF\xDA");
  size_t data = scan + 2 + ((static_cast<uint8_t>(jpeg[scan + 2]) << 8) | static_cast<uint8_t>(jpeg[scan + 3]));
  // The bound leaves out the last two bytes, the end-of-image marker, whose 0xFF has no stuffed 0.
  for (size_t i = data; i + 2 < jpeg.size(); ++i) {
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF) {
      EXPECT_EQ(jpeg[i + 1], '\0') << i;
    }
  }

  // Zero width or null rows must give an empty string.
  EXPECT_EQ(EncodeJpegFromBgrx(0, 5, px.data(), 4, 50), "");
  EXPECT_EQ(EncodeJpegFromBgrx(5, 5, nullptr, 20, 50), "");
  std::vector<uint8_t> one = {10, 20, 30, 0};
  EXPECT_FALSE(EncodeJpegFromBgrx(1, 1, one.data(), 4, 75).empty());
}

}  // namespace
}  // namespace engine::image
