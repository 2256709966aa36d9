#pragma once

// Pictures of a page decoded with the system's image codecs (WIC): PNG, JPEG, GIF, BMP, ICO and
// whatever else the system has.

#include <cstdint>
#include <string>
#include <vector>

namespace engine::image {

// |bytes| as 32-bit BGRX rows, top-down, laid over white (the page's background); false when the
// system cannot decode it or it is larger than a page would show (16384 pixels a side).
bool DecodeOnWhite(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* bgrx);

}  // namespace engine::image
