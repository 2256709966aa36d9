#pragma once

// A PNG file (8-bit RGB, no interlace) from 32-bit BGRX rows; portable.

#include <cstdint>
#include <string>

namespace engine::image {

// |rows| points at |height| rows of |stride| bytes, each |width| pixels of B, G, R, X.
std::string EncodePngFromBgrx(int width, int height, const uint8_t* rows, int stride);
std::string Base64Encode(const std::string& bytes);

}  // namespace engine::image
