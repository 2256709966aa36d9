// The pure parts of the import: time units and UTF-8 cuts.
#include <cmath>

#include "api/browser/profiles/importer_text.h"

namespace pavix {

// The size of the number decides its unit: 1767225600 lies above 1e9 and is multiplied by 1000,
// 1767225600000 lies above 1e11 and is returned as it is. The tests run from the largest bound
// down, so their order matters.
double NormalizeImportedHistoryTime(double value) {
  constexpr double kWindowsEpochMicros = 11644473600000000.0;
  if (!std::isfinite(value) || value <= 0) return 0;
  if (value > kWindowsEpochMicros) return (value - kWindowsEpochMicros) / 1000.0;
  if (value > 1e11) return value;
  if (value > 1e9) return value * 1000.0;
  return 0;
}

double ImportedHistoryTimeFromInteger(int64_t value) {
  constexpr int64_t kWindowsEpochMicros = 11644473600000000;
  // Subtracted as integers: above 2^53 a double cannot hold every microsecond.
  if (value > kWindowsEpochMicros) return static_cast<double>(value - kWindowsEpochMicros) / 1000.0;
  return NormalizeImportedHistoryTime(static_cast<double>(value));
}

std::string TruncateUtf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
    } else {
      // A stray continuation byte or an invalid lead byte is skipped alone.
      ++i;
      continue;
    }
    bool whole = i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!whole) {
      // Moves on by one byte, not by the announced length, so a good character after a broken
      // sequence survives: "c\xC3d" gives "cd".
      ++i;
      continue;
    }
    // Stops instead of skipping ahead; otherwise a shorter character from further on could slip in
    // behind the gap.
    if (out.size() + length > max_bytes) break;
    out.append(text, i, length);
    i += length;
  }
  return out;
}

}  // namespace pavix
