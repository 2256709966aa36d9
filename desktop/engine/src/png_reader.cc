/*
 * Turns the bytes of a PNG into premultiplied BGRA pixels and shrinks such bitmaps. DecodePng
 * walks the chunks once, checking CRCs and gathering header, palette, transparency and compressed
 * data; it then inflates the joined data, undoes the row filters and converts the samples to BGRA.
 * The output bitmap is first written after unfiltering, but a bad palette index can still fail
 * later, so its content counts only when the result is true.
 */
#include "src/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace engine::image {
namespace {

uint32_t Read32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) | (static_cast<uint8_t>(s[at + 1]) << 16) |
         (static_cast<uint8_t>(s[at + 2]) << 8) | static_cast<uint8_t>(s[at + 3]);
}

// Picks whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c. Ties go to
// a, then b, and the order matters because the encoder predicted the same way. For 50, 60, 52 the
// estimate is 58, the distances are 8, 2 and 6, and the result is 60.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

bool DecodePng(const std::string& bytes, Bitmap* out) {
  if (bytes.size() < 8 || bytes.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return false;
  size_t at = 8;
  uint32_t width = 0, height = 0;
  int color = -1;
  std::string idat, palette, trns;
  bool ended = false;
  while (at + 12 <= bytes.size()) {
    uint32_t len = Read32(bytes, at);
    // The loop condition guarantees 12 bytes for length, type and CRC, so this subtraction cannot
    // wrap, while adding |len| to |at| could where size_t is 32 bits.
    if (len > bytes.size() - at - 12) return false;
    std::string type = bytes.substr(at + 4, 4);
    const std::string data = bytes.substr(at + 8, len);
    // The CRC covers the type and the data but not the length field, hence the start at + 4 and
    // the size len + 4.
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), len + 4));
    if (crc != Read32(bytes, at + 8 + len)) return false;
    at += 12 + len;
    if (type == "IHDR") {
      if (len != 13) return false;
      width = Read32(data, 0);
      height = Read32(data, 4);
      int depth = static_cast<uint8_t>(data[8]);
      color = static_cast<uint8_t>(data[9]);
      if (depth != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
      if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
    } else if (type == "PLTE") {
      palette = data;
    } else if (type == "tRNS") {
      trns = data;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so the parts are joined before
      // inflating.
      idat += data;
    } else if (type == "IEND") {
      ended = true;
      break;
    }
  }
  // Zero channels marks an unsupported color type, and also a file without IHDR, where |color| is
  // still -1.
  int channels = color == 0 ? 1 : color == 2 ? 3 : color == 3 ? 1 : color == 4 ? 2 : color == 6 ? 4 : 0;
  if (!ended || channels == 0 || (color == 3 && palette.empty())) return false;
  size_t stride = static_cast<size_t>(width) * channels;
  // Each row is preceded by its filter byte. The stream must fill this buffer exactly: a 7 x 5 RGB
  // image has a stride of 21 and needs 5 * 22 = 110 bytes.
  std::vector<uint8_t> raw(static_cast<size_t>(height) * (stride + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())) !=
          Z_OK ||
      raw_size != raw.size())
    return false;
  std::vector<uint8_t> pixels(static_cast<size_t>(height) * stride);
  for (size_t y = 0; y < height; ++y) {
    uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* row = &pixels[y * stride];
    const uint8_t* prev = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // The neighbours are bytes already restored, one whole pixel to the left and one row up, so
      // rows must go top down and bytes left to right. Neighbours outside the image count as 0.
      int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
      int b = prev ? prev[i] : 0;
      int c = prev && i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
      int v = in[i];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += Paeth(a, b, c); break;
        default: return false;
      }
      // The cast keeps the sum modulo 256, as the filters require: 200 + 100 becomes 44.
      row[i] = static_cast<uint8_t>(v);
    }
  }
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->bgra.assign(static_cast<size_t>(width) * height * 4, 0);
  for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
    const uint8_t* px = &pixels[p * channels];
    int r, g, b, al = 255;
    switch (color) {
      case 0: r = g = b = px[0]; break;
      case 4: r = g = b = px[0]; al = px[1]; break;
      case 2: r = px[0]; g = px[1]; b = px[2]; break;
      case 6: r = px[0]; g = px[1]; b = px[2]; al = px[3]; break;
      default: {
        size_t index = px[0];
        if (index * 3 + 2 >= palette.size()) return false;
        r = static_cast<uint8_t>(palette[index * 3]);
        g = static_cast<uint8_t>(palette[index * 3 + 1]);
        b = static_cast<uint8_t>(palette[index * 3 + 2]);
        // A tRNS chunk may be shorter than the palette; entries past its end stay opaque.
        if (index < trns.size()) al = static_cast<uint8_t>(trns[index]);
      }
    }
    uint8_t* o = &out->bgra[p * 4];
    // Adding 127 rounds to nearest: color 100 at alpha 130 gives 51 rather than 50. Alpha 255
    // leaves the color unchanged.
    o[0] = static_cast<uint8_t>((b * al + 127) / 255);
    o[1] = static_cast<uint8_t>((g * al + 127) / 255);
    o[2] = static_cast<uint8_t>((r * al + 127) / 255);
    o[3] = static_cast<uint8_t>(al);
  }
  return true;
}

Bitmap FitWithin(const Bitmap& in, int max_side) {
  // A limit of zero or less means no limit, and a bitmap that already fits is never enlarged.
  if (max_side <= 0 || (in.width <= max_side && in.height <= max_side)) return in;
  double scale = static_cast<double>(max_side) / std::max(in.width, in.height);
  Bitmap out;
  // At least one pixel remains on each side: 1000 x 2 limited to 16 would otherwise get height 0.
  out.width = std::max(1, static_cast<int>(in.width * scale));
  out.height = std::max(1, static_cast<int>(in.height * scale));
  out.bgra.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    // Maps back to a source row, clamped in case the division rounds past the last one. At scale
    // 0.16, row 7 reads source row 43.
    int sy = std::min(in.height - 1, static_cast<int>(y / scale));
    for (int x = 0; x < out.width; ++x) {
      int sx = std::min(in.width - 1, static_cast<int>(x / scale));
      std::copy_n(&in.bgra[(static_cast<size_t>(sy) * in.width + sx) * 4], 4,
                  &out.bgra[(static_cast<size_t>(y) * out.width + x) * 4]);
    }
  }
  return out;
}

}  // namespace engine::image
