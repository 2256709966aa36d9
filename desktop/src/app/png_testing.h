/*
 * Packs pixels into a PNG without needing a compression library. The pixels become RGB scanlines,
 * which are wrapped in a zlib stream of stored blocks and written out as chunks, each closed by a
 * checksum from Crc32ForTest. The buffer must hold width * height pixels with no padding between
 * rows.
 */
#pragma once

// Writes 32-bit top-down BGRX pixels as an uncompressed PNG, for pictures tests leave for people.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// Inverting on entry and exit lets a caller pass an earlier result as crc to continue over more
// data.
inline uint32_t Crc32ForTest(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void WritePngForTest(const std::filesystem::path& path, const uint32_t* bits, int width,
                            int height) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    // Each scanline starts with its filter type; 0 means unfiltered.
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = bits[y * width + x];
      raw.push_back(static_cast<char>((p >> 16) & 0xFF));
      raw.push_back(static_cast<char>((p >> 8) & 0xFF));
      raw.push_back(static_cast<char>(p & 0xFF));
    }
  }
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465. The
  // test for pos == 0 gives empty data its one final block.
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n >= raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, pos, n);
    pos += n;
    if (last) break;
  }
  const uint32_t adler = (b << 16) | a;
  for (int s = 24; s >= 0; s -= 8) z.push_back(static_cast<char>((adler >> s) & 0xFF));

  std::string png = "\x89PNG\r\n\x1a\n";
  auto chunk = [&png](const char* type, const std::string& data) {
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>((size >> s) & 0xFF));
    std::string body = std::string(type, 4) + data;
    png += body;
    // The checksum covers the type and the data but not the length.
    const uint32_t crc = Crc32ForTest(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>((crc >> s) & 0xFF));
  };
  std::string header;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
    for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<char>((v >> s) & 0xFF));
  }
  // The explicit length keeps the zero bytes, which would otherwise end the string.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  chunk("IHDR", header);
  chunk("IDAT", z);
  chunk("IEND", "");
  std::ofstream(path, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
}

