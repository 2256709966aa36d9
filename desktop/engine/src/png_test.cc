/*
 * Runs the PNG writer and reader against each other, so a fault in either shows up as a changed
 * pixel or a refused file. Base64 padding and the scaling limits are checked alongside.
 */
#include <gtest/gtest.h>

#include <vector>

#include "src/png_reader.h"
#include "src/png_writer.h"

namespace engine::image {
namespace {

TEST(PngTest, WrittenImagesReadBackAndDamageIsRefused) {
  const int w = 7, h = 5;
  std::vector<uint8_t> bgrx(w * h * 4);
  // Neighbouring bytes differ, so swapped channels or shifted rows would be noticed.
  for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<uint8_t>(i * 37 + 11);
  std::string png = EncodePngFromBgrx(w, h, bgrx.data(), w * 4);
  Bitmap bitmap;
  ASSERT_TRUE(DecodePng(png, &bitmap));
  ASSERT_EQ(bitmap.width, w);
  ASSERT_EQ(bitmap.height, h);
  for (int p = 0; p < w * h; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(bitmap.bgra[p * 4], bgrx[p * 4]);
    EXPECT_EQ(bitmap.bgra[p * 4 + 1], bgrx[p * 4 + 1]);
    EXPECT_EQ(bitmap.bgra[p * 4 + 2], bgrx[p * 4 + 2]);
    EXPECT_EQ(bitmap.bgra[p * 4 + 3], 255);  // opaque
  }
  EXPECT_EQ(Base64Encode("hello"), "aGVsbG8=");
  EXPECT_EQ(Base64Encode("hell"), "aGVsbA==");
  EXPECT_EQ(Base64Encode("hel"), "aGVs");

  std::string damaged = png;
  // The signature takes 8 bytes and IHDR 25, so IDAT starts at 33 and offset 40 is the last letter
  // of its type, which the CRC also covers.
  damaged[40] ^= 1;  // inside IDAT: the CRC no longer matches
  std::string cut = png.substr(0, png.size() - 12);  // no IEND
  for (const std::string& bad : {damaged, cut, std::string("GIF89a"), std::string()}) {
    Bitmap out;
    EXPECT_FALSE(DecodePng(bad, &out));
  }
}

TEST(PngTest, FitWithinKeepsTheAspect) {
  Bitmap big;
  big.width = 100;
  big.height = 50;
  big.bgra.assign(100 * 50 * 4, 9);
  Bitmap small = FitWithin(big, 16);
  EXPECT_EQ(small.width, 16);
  EXPECT_EQ(small.height, 8);
  EXPECT_EQ(small.bgra.size(), 16u * 8 * 4);
  // No limit, and a limit above both sides, return the bitmap at its own size.
  EXPECT_EQ(FitWithin(big, 0).width, 100);
  EXPECT_EQ(FitWithin(big, 200).width, 100);
}

}  // namespace
}  // namespace engine::image
