/*
 * Writes a baseline JPEG from BGRX pixels into a string. EncodeJpegFromBgrx scales the
 * quantization tables, writes the headers, then walks the picture in 8x8 blocks, converting each
 * to one luma and two chroma planes. EncodeBlock transforms and quantizes a plane and sends
 * Huffman codes through a BitWriter that appends to the same string. The tables written to the
 * headers must be the ones used for encoding, since a decoder knows nothing else about them.
 */
#include "src/jpeg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine::image {
namespace {

// Entry k is the row-major index of the k-th coefficient in file order. Quantization tables and
// coefficients both go through it.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Step sizes in row-major order as used at quality 50; other qualities scale them.
const uint8_t kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Entry i counts the codes of length i + 1, and the counts add up to the number of values: 12
// here.
const uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14,
    0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
    0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a,
    0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65,
    0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9,
    0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32,
    0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16,
    0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86,
    0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8,
    0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9,
    0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Indexed by symbol; a length of 0 marks a symbol that has no code.
struct HuffTable {
  uint16_t code[256] = {};
  uint8_t length[256] = {};
};

// Codes of one length are consecutive, and the shift moves on to the next length. For luma DC,
// value 0 gets 00, values 1 to 5 get 010 to 110, and value 6 gets 1110.
HuffTable BuildTable(const uint8_t bits[16], const uint8_t* values) {
  HuffTable t;
  uint16_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < bits[len - 1]; ++i, ++k) {
      t.code[values[k]] = code++;
      t.length[values[k]] = static_cast<uint8_t>(len);
    }
    code = static_cast<uint16_t>(code << 1);
  }
  return t;
}

// Packs codes into bytes, highest bit first. The string is borrowed and must outlive the writer.
class BitWriter {
 public:
  explicit BitWriter(std::string* out) : out_(out) {}
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((bits >> i) & 1));
      if (++n_ == 8) Emit();
    }
  }
  // Call it after the last block and before the end marker, or the bits of an unfinished byte are
  // lost.
  void Flush() {
    while (n_ != 0) Put(1, 1);  // padded with one bits
  }

 private:
  void Emit() {
    out_->push_back(static_cast<char>(acc_));
    // Without the zero, a decoder would read 0xFF in the picture data as the start of a marker.
    if (acc_ == 0xFF) out_->push_back('\0');  // byte stuffing
    acc_ = 0;
    n_ = 0;
  }
  std::string* out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

void Put16(std::string* out, int v) {
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
  out->push_back(static_cast<char>(v & 0xFF));
}

// |length| includes its own two bytes but not the marker, which is why the callers' sums begin
// with 2.
void Marker(std::string* out, uint8_t m, int length) {
  out->push_back('\xFF');
  out->push_back(static_cast<char>(m));
  Put16(out, length);
}

// Magnitude category and bits of a coefficient.
int Category(int v) {
  // Counts the bits of the absolute value: 0 gives 0, 5 and -5 give 3.
  int a = std::abs(v), n = 0;
  while (a) {
    ++n;
    a >>= 1;
  }
  return n;
}
// Negative values are shifted to start with a 0 bit: in category 3, 5 is 101 and -5 becomes -5 + 7
// = 2, or 010.
uint32_t MagnitudeBits(int v, int category) {
  return static_cast<uint32_t>(v >= 0 ? v : v + (1 << category) - 1);
}

// |previous_dc| carries the last DC value of the same component, so blocks must be encoded in file
// order.
void EncodeBlock(BitWriter& w, const float in[64], const uint8_t quant[64], const HuffTable& dc, const HuffTable& ac,
                 int* previous_dc) {
  static float cosines[8][8];
  // Initializing a static runs the lambda once, even with several threads, and fills the table
  // before its first use.
  static bool ready = [] {
    const double pi = 3.14159265358979323846;
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) cosines[x][u] = static_cast<float>(std::cos((2 * x + 1) * u * pi / 16));
    return true;
  }();
  (void)ready;
  // The transform is split into rows and then columns, which takes 2 * 512 multiplications instead
  // of 4096.
  float rows[64];
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) {
      float s = 0;
      for (int x = 0; x < 8; ++x) s += in[y * 8 + x] * cosines[x][u];
      rows[y * 8 + u] = s;
    }
  }
  int coef[64];
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      float s = 0;
      for (int y = 0; y < 8; ++y) s += rows[y * 8 + u] * cosines[y][v];
      float cu = u == 0 ? 0.70710678f : 1.0f, cv = v == 0 ? 0.70710678f : 1.0f;
      // A flat block of value 10 sums to 640, and 640 * 0.25 * 0.5 = 80; with a step of 16 the
      // stored DC is 5.
      float value = 0.25f * cu * cv * s;
      coef[v * 8 + u] = static_cast<int>(std::lround(value / quant[v * 8 + u]));
    }
  }
  // The difference from the previous block is stored, since neighbouring blocks tend to have
  // similar averages.
  int diff = coef[0] - *previous_dc;
  *previous_dc = coef[0];
  int cat = Category(diff);
  w.Put(dc.code[cat], dc.length[cat]);
  if (cat) w.Put(MagnitudeBits(diff, cat), cat);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    int v = coef[kZigzag[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    // A symbol has four bits for the run, so 0xF0 stands for 16 zeros. A run of 20 is written as
    // one 0xF0 and then a run of 4.
    while (run > 15) {
      w.Put(ac.code[0xF0], ac.length[0xF0]);
      run -= 16;
    }
    int c = Category(v);
    int symbol = (run << 4) | c;
    w.Put(ac.code[symbol], ac.length[symbol]);
    w.Put(MagnitudeBits(v, c), c);
    run = 0;
  }
  // One end-of-block code replaces all trailing zeros. It is left out when the last coefficient is
  // nonzero, because the block is then already complete.
  if (run > 0) w.Put(ac.code[0x00], ac.length[0x00]);
}

// The high half of |table_class_id| is 0 for DC and 1 for AC, the low half is the table number
// that the scan header refers to.
void WriteHuffman(std::string* out, int table_class_id, const uint8_t bits[16], const uint8_t* values, int count) {
  Marker(out, 0xC4, 2 + 1 + 16 + count);
  out->push_back(static_cast<char>(table_class_id));
  out->append(reinterpret_cast<const char*>(bits), 16);
  out->append(reinterpret_cast<const char*>(values), count);
}

}  // namespace

std::string EncodeJpegFromBgrx(int width, int height, const uint8_t* rows, int stride, int quality) {
  // Width and height are stored in 16-bit fields. Bad arguments give an empty string.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || !rows) return std::string();
  quality = std::clamp(quality, 1, 100);
  // Quality 25 gives 200 percent, 50 gives 100 and 100 gives 0.
  int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  uint8_t quant[2][64];
  for (int i = 0; i < 64; ++i) {
    // The lower limit avoids division by zero at quality 100, the upper one keeps an entry in one
    // byte: 99 at quality 10 would be 495 and becomes 255.
    quant[0][i] = static_cast<uint8_t>(std::clamp((kLumaQuant[i] * scale + 50) / 100, 1, 255));
    quant[1][i] = static_cast<uint8_t>(std::clamp((kChromaQuant[i] * scale + 50) / 100, 1, 255));
  }

  std::string out;
  out += "\xFF\xD8";
  Marker(&out, 0xE0, 16);
  // The explicit length keeps the terminating zero, which belongs to the identifier.
  out.append("JFIF\0", 5);
  out += "\x01\x01";  // version 1.1
  out.push_back('\0');  // no units: aspect ratio 1:1
  Put16(&out, 1);
  Put16(&out, 1);
  out.append(2, '\0');  // no thumbnail
  for (int t = 0; t < 2; ++t) {
    Marker(&out, 0xDB, 2 + 65);
    out.push_back(static_cast<char>(t));
    // The file wants zigzag order, while EncodeBlock indexes the same table by row.
    for (int k = 0; k < 64; ++k) out.push_back(static_cast<char>(quant[t][kZigzag[k]]));
  }
  Marker(&out, 0xC0, 2 + 6 + 3 * 3);
  // Eight bits per sample.
  out.push_back(8);
  Put16(&out, height);
  Put16(&out, width);
  out.push_back(3);
  for (int c = 0; c < 3; ++c) {
    out.push_back(static_cast<char>(c + 1));
    // Sampling 1x1 for all components: chroma keeps full resolution, so each step of the scan
    // holds one block of each.
    out.push_back(0x11);
    out.push_back(static_cast<char>(c == 0 ? 0 : 1));
  }
  WriteHuffman(&out, 0x00, kDcLumaBits, kDcValues, 12);
  WriteHuffman(&out, 0x10, kAcLumaBits, kAcLumaValues, 162);
  WriteHuffman(&out, 0x01, kDcChromaBits, kDcValues, 12);
  WriteHuffman(&out, 0x11, kAcChromaBits, kAcChromaValues, 162);
  Marker(&out, 0xDA, 2 + 1 + 3 * 2 + 3);
  out.push_back(3);
  for (int c = 0; c < 3; ++c) {
    out.push_back(static_cast<char>(c + 1));
    // DC table in the high half, AC table in the low half; the numbers match the WriteHuffman
    // calls above.
    out.push_back(static_cast<char>(c == 0 ? 0x00 : 0x11));
  }
  // These three bytes say that a single scan carries coefficients 0 to 63 at full precision.
  out.push_back(0);
  out.push_back(63);
  out.push_back(0);

  // The tables depend on constants alone, so they are built once and shared by later calls.
  static const HuffTable dc_luma = BuildTable(kDcLumaBits, kDcValues);
  static const HuffTable dc_chroma = BuildTable(kDcChromaBits, kDcValues);
  static const HuffTable ac_luma = BuildTable(kAcLumaBits, kAcLumaValues);
  static const HuffTable ac_chroma = BuildTable(kAcChromaBits, kAcChromaValues);
  BitWriter w(&out);
  // Each component predicts its DC from its own previous block, starting at 0.
  int previous[3] = {0, 0, 0};
  float block[3][64];
  for (int by = 0; by < height; by += 8) {
    for (int bx = 0; bx < width; bx += 8) {
      for (int y = 0; y < 8; ++y) {
        // Edge blocks repeat the last row and column.
        const uint8_t* row = rows + static_cast<size_t>(std::min(by + y, height - 1)) * stride;
        for (int x = 0; x < 8; ++x) {
          const uint8_t* px = row + std::min(bx + x, width - 1) * 4;
          float b = px[0], g = px[1], r = px[2];
          // Samples are centred on 0 for the transform: white gives luma 127. The chroma formulas
          // are centred already, so they subtract nothing.
          block[0][y * 8 + x] = 0.299f * r + 0.587f * g + 0.114f * b - 128.f;
          block[1][y * 8 + x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
          block[2][y * 8 + x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
        }
      }
      // Luma first, then the two chroma planes, in the order the scan header lists them.
      EncodeBlock(w, block[0], quant[0], dc_luma, ac_luma, &previous[0]);
      EncodeBlock(w, block[1], quant[1], dc_chroma, ac_chroma, &previous[1]);
      EncodeBlock(w, block[2], quant[1], dc_chroma, ac_chroma, &previous[2]);
    }
  }
  w.Flush();
  out += "\xFF\xD9";
  return out;
}

}  // namespace engine::image
