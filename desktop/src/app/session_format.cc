#include "app/session_format.h"

#include <array>
#include <bit>
#include <cstring>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pavix::session::format {

namespace {

constexpr uint64_t kMaxUrlBytes = 16384;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The two upper-case digits of every byte value.
constexpr std::array<char, 512> MakeHexPairs() {
  std::array<char, 512> pairs{};
  for (int i = 0; i < 256; ++i) {
    pairs[2 * i] = kHexDigits[i >> 4];
    pairs[2 * i + 1] = kHexDigits[i & 0x0F];
  }
  return pairs;
}
constexpr std::array<char, 512> kHexPairs = MakeHexPairs();

// Value of an upper-case hex digit, or -1.
constexpr std::array<int8_t, 256> MakeHexValues() {
  std::array<int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) values['A' + i] = static_cast<int8_t>(10 + i);
  return values;
}
constexpr std::array<int8_t, 256> kHexValues = MakeHexValues();

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kOnes = 0x0101010101010101ull;

// Whether any byte of an all-ASCII word is below n (n at most 0x80).
constexpr bool HasByteBelow(uint64_t word, uint64_t n) {
  return ((word - kOnes * n) & ~word & kHighBits) != 0;
}

// What RFC 3629 allows after each lead byte: the number of continuation bytes (0: not a lead byte)
// and the range of the second byte, which rules out overlong forms, surrogates and values above
// U+10FFFF.
struct LeadRule {
  uint8_t continuations = 0;
  uint8_t second_min = 0x80;
  uint8_t second_max = 0xBF;
};

constexpr std::array<LeadRule, 256> MakeLeadRules() {
  std::array<LeadRule, 256> rules{};
  for (int lead = 0xC2; lead <= 0xDF; ++lead) rules[lead].continuations = 1;
  for (int lead = 0xE0; lead <= 0xEF; ++lead) rules[lead].continuations = 2;
  for (int lead = 0xF0; lead <= 0xF4; ++lead) rules[lead].continuations = 3;
  rules[0xE0].second_min = 0xA0;
  rules[0xED].second_max = 0x9F;
  rules[0xF0].second_min = 0x90;
  rules[0xF4].second_max = 0x8F;
  return rules;
}
constexpr std::array<LeadRule, 256> kLeadRules = MakeLeadRules();

// Well-formed UTF-8 without a NUL byte; with `reject_controls` also without bytes below 0x20 and
// DEL. Runs of plain ASCII are checked sixteen or eight bytes at a time (documents are mostly URLs),
// and a run of other characters (titles in many scripts) character by character without leaving
// the inner loop.
template <bool reject_controls>
bool ScanText(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    while (size - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      if (_mm_movemask_epi8(v) != 0) break;
      // All sixteen are ASCII, so a signed comparison orders them as bytes.
      const __m128i bad = reject_controls ? _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                                         _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)))
                                          : _mm_cmpeq_epi8(v, _mm_setzero_si128());
      if (_mm_movemask_epi8(bad) != 0) return false;
      i += 16;
    }
    if (i == size) break;
#endif
    if (size - i >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if ((word & kHighBits) == 0) {
        if (HasByteBelow(word, reject_controls ? 0x20 : 0x01)) return false;
        if (reject_controls && HasByteBelow(word ^ (kOnes * 0x7F), 0x01)) return false;
        i += 8;
        continue;
      }
    }
    const unsigned char first = bytes[i];
    if (first < 0x80) {
      if (first == 0) return false;
      if (reject_controls && (first < 0x20 || first == 0x7F)) return false;
      ++i;
      continue;
    }
    do {
      const LeadRule rule = kLeadRules[bytes[i]];
      const size_t continuations = rule.continuations;
      if (continuations == 0 || size - i - 1 < continuations) return false;
      if (bytes[i + 1] < rule.second_min || bytes[i + 1] > rule.second_max) return false;
      for (size_t k = 2; k <= continuations; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return false;
      }
      i += continuations + 1;
    } while (i < size && bytes[i] >= 0x80);
  }
  return true;
}

// The bytes of a word equal to zero, as their high bits; the lowest set bit is always a real match
// (a borrow only runs upwards from a real match).
constexpr uint64_t ZeroBytes(uint64_t word) { return (word - kOnes) & ~word & kHighBits; }

// The first position at or after `from` holding `a` or `b`, eight bytes at a time: the documents
// are megabytes of long hex fields, and the C library's memchr is not fast everywhere.
size_t FindEither(std::string_view text, size_t from, unsigned char a, unsigned char b) {
  const char* data = text.data();
  const size_t size = text.size();
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern_a = kOnes * a;
    const uint64_t pattern_b = kOnes * b;
    for (; i < size && size - i >= 8; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      const uint64_t found = ZeroBytes(word ^ pattern_a) | ZeroBytes(word ^ pattern_b);
      if (found != 0) return i + static_cast<size_t>(std::countr_zero(found) / 8);
    }
  }
  for (; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == a || c == b) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  // NUL is well-formed UTF-8: check the text without it piece by piece.
  size_t start = 0;
  while (true) {
    const size_t nul = text.find('\0', start);
    if (nul == std::string_view::npos) return ScanText<false>(text.substr(start));
    if (!ScanText<false>(text.substr(start, nul - start))) return false;
    start = nul + 1;
  }
}

bool IsSafeString(std::string_view text, uint64_t max_bytes) {
  return text.size() <= max_bytes && ScanText<false>(text);
}

bool IsSafeUrl(std::string_view url) {
  if (url.empty() || url.size() > kMaxUrlBytes) return false;
  // Safe string and no byte below 0x20 or DEL (NUL among them), in one pass.
  if (!ScanText<true>(url)) return false;
  const size_t size = url.size();
  if (size < 7) return false;
  if (StartsWith(url, "http://")) return true;
  if (size == 7) return url == "file://";
  if (StartsWith(url, "https://") || StartsWith(url, "file://")) return true;
  if (size == 11) return url == "about:blank";
  if (size == 15) return url == "chrome://newtab";
  if (size == 16) return url == "chrome://newtab/" || url == "pavix://settings";
  if (size > 16) return StartsWith(url, "pavix://settings/");
  return false;
}

bool IsAllowedColor(std::string_view color) {
  static const std::set<std::string, std::less<>> kColors = {
      "grey", "blue", "red", "yellow", "green", "pink", "purple", "cyan", "orange"};
  return kColors.find(color) != kColors.end();
}

char* WriteHex(std::string_view text, char* out) {
  if (text.empty()) {
    *out = '-';
    return out + 1;
  }
  const char* data = text.data();
  const size_t size = text.size();
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four bytes at a time: spread them into 16-bit lanes, put each high nibble in the lane's first
    // byte and the low nibble in its second, then turn every nibble into its digit.
    constexpr uint64_t kLowNibbles = 0x000F000F000F000Full;
    for (; size - i >= 4; i += 4) {
      uint32_t four;
      std::memcpy(&four, data + i, 4);
      const uint64_t v = four;
      const uint64_t lanes = (v & 0xFF) | ((v & 0xFF00) << 8) | ((v & 0xFF0000) << 16) |
                             ((v & 0xFF000000) << 24);
      const uint64_t nibbles = ((lanes >> 4) & kLowNibbles) | ((lanes & kLowNibbles) << 8);
      // 10..15 carry into bit 4 when 6 is added: those get the 7 more that lead from '9'+1 to 'A'.
      const uint64_t letters = ((nibbles + kOnes * 6) >> 4) & kOnes;
      const uint64_t digits = nibbles + kOnes * '0' + letters * 7;
      std::memcpy(out, &digits, 8);
      out += 8;
    }
  }
  for (; i < size; ++i) {
    std::memcpy(out, &kHexPairs[2 * static_cast<unsigned char>(data[i])], 2);
    out += 2;
  }
  return out;
}

std::string HexEncode(std::string_view text) {
  std::string out(HexSize(text), '\0');
  WriteHex(text, out.data());
  return out;
}

bool HexDecode(std::string_view hex, uint64_t max_bytes, std::string* out) {
  out->clear();
  if (hex.size() == 1) return hex[0] == '-';
  if (hex.empty() || hex.size() % 2 != 0) return false;
  if (hex.size() / 2 > max_bytes) return false;
  out->resize(hex.size() / 2);
  char* write = out->data();
  const auto* digits = reinterpret_cast<const unsigned char*>(hex.data());
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen digits into eight bytes at a time: each digit's value from its range ('0'-'9' or
  // 'A'-'F'; anything else fails the whole field), then the pairs joined in 16-bit lanes.
  for (; hex.size() - i >= 16; i += 16, write += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + i));
    const __m128i from_zero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i from_a = _mm_sub_epi8(v, _mm_set1_epi8('A'));
    // x <= n as unsigned bytes: min(x, n) == x.
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(5)), from_a);
    if (_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) != 0xFFFF) {
      out->clear();
      return false;
    }
    const __m128i values = _mm_or_si128(_mm_and_si128(is_digit, from_zero),
                                        _mm_and_si128(is_letter, _mm_add_epi8(from_a, _mm_set1_epi8(10))));
    // Each 16-bit lane holds the high digit in its low byte and the low digit in its high byte.
    const __m128i joined = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(values, 4), _mm_set1_epi16(0x00F0)),
                                        _mm_srli_epi16(values, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(write), _mm_packus_epi16(joined, joined));
  }
#endif
  int invalid = 0;  // any negative digit value leaves it negative
  for (; i < hex.size(); i += 2) {
    const int high = kHexValues[digits[i]];
    const int low = kHexValues[digits[i + 1]];
    invalid |= high | low;
    *write++ = static_cast<char>(((high & 0x0F) << 4) | (low & 0x0F));
  }
  if (invalid < 0) {
    out->clear();
    return false;
  }
  if (!IsSafeString(*out, max_bytes)) {
    out->clear();
    return false;
  }
  return true;
}

bool NextLine(std::string_view text, uint64_t* position, std::string_view* line) {
  if (*position >= text.size()) return false;
  const size_t start = static_cast<size_t>(*position);
  // A carriage return before the line feed spoils the line; one after it belongs to a later line.
  const size_t end = FindEither(text, start, '\n', '\r');
  if (end == std::string_view::npos || text[end] != '\n') return false;
  *line = text.substr(start, end - start);
  *position = end + 1;
  return true;
}

std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = FindEither(line, start, static_cast<unsigned char>(separator),
                                  static_cast<unsigned char>(separator));
    if (end == std::string_view::npos) {
      pieces.push_back(line.substr(start));
      return pieces;
    }
    pieces.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

size_t SplitInto(std::string_view line, char separator, std::string_view* pieces, size_t capacity) {
  const auto byte = static_cast<unsigned char>(separator);
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t end = FindEither(line, start, byte, byte);
    if (count < capacity) {
      pieces[count] = line.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                       : end - start);
    }
    ++count;
    if (end == std::string_view::npos || count > capacity) return count;
    start = end + 1;
  }
}

bool ParseBool(std::string_view text, bool* out) {
  if (text == "1") {
    *out = true;
    return true;
  }
  if (text == "0") {
    *out = false;
    return true;
  }
  return false;
}

}  // namespace pavix::session::format
