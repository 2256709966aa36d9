#pragma once

// PNG decoding to premultiplied BGRA; portable.

#include <cstdint>
#include <string>
#include <vector>

namespace engine::image {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // premultiplied, rows top first
};

// False for anything but a well-formed, non-interlaced PNG of at most 16384 x 16384 pixels with 8
// bits per channel (gray, gray+alpha, RGB, RGBA, or a palette).
bool DecodePng(const std::string& bytes, Bitmap* out);
// Nearest-neighbour scale so neither side exceeds |max_side|.
Bitmap FitWithin(const Bitmap& in, int max_side);

}  // namespace engine::image
