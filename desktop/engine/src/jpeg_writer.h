#pragma once

// A baseline JPEG file (JFIF, 8-bit YCbCr, no subsampling) from 32-bit BGRX rows; portable.

#include <cstdint>
#include <string>

namespace engine::image {

// |rows| points at |height| rows of |stride| bytes, each |width| pixels of B, G, R, X. |quality|
// 1-100 scales the standard quantisation tables the usual way (50: the tables as they are).
std::string EncodeJpegFromBgrx(int width, int height, const uint8_t* rows, int stride, int quality);

}  // namespace engine::image
