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

#if defined(__SSE2__)

// UTF-8 checked sixteen bytes at a time with SSE2 alone (the Windows build's baseline). Between
// 0x80 and 0xFF signed comparisons order bytes as unsigned ones do. A byte must be a continuation
// exactly when one of the three before it starts a sequence that reaches it, and the byte after E0,
// ED, F0 or F4 has a narrower range (overlong forms, surrogates, values above U+10FFFF). The previous
// block's classes carry sequences across the boundary.
template <bool reject_controls>
class Utf8Blocks {
 public:
  void Add(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(v) == 0 && !open_) {  // plain text, as URLs mostly are
      error_ = _mm_or_si128(error_, Unsafe(v, zero));
      previous_ = v;
      lead2_ = lead3_ = lead4_ = zero;
      return;
    }
    const __m128i negative = _mm_cmplt_epi8(v, zero);
    const __m128i continuation = _mm_cmplt_epi8(v, Byte(0xC0));
    const __m128i lead2 = _mm_and_si128(negative, _mm_cmpgt_epi8(v, Byte(0xC1)));
    const __m128i lead3 = _mm_and_si128(negative, _mm_cmpgt_epi8(v, Byte(0xDF)));
    const __m128i lead4 = _mm_and_si128(negative, _mm_cmpgt_epi8(v, Byte(0xEF)));
    const __m128i never = _mm_or_si128(_mm_and_si128(negative, _mm_cmpgt_epi8(v, Byte(0xF4))),
                                       _mm_cmpeq_epi8(_mm_or_si128(v, Byte(0x01)), Byte(0xC1)));
    const __m128i expected = _mm_or_si128(_mm_or_si128(Before<1>(lead2, lead2_), Before<2>(lead3, lead3_)),
                                          Before<3>(lead4, lead4_));
    const __m128i lead = Before<1>(v, previous_);
    const __m128i second =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(lead, Byte(0xE0)), _mm_cmplt_epi8(v, Byte(0xA0))),
                                  _mm_and_si128(_mm_cmpeq_epi8(lead, Byte(0xED)), _mm_cmpgt_epi8(v, Byte(0x9F)))),
                     _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(lead, Byte(0xF0)), _mm_cmplt_epi8(v, Byte(0x90))),
                                  _mm_and_si128(_mm_cmpeq_epi8(lead, Byte(0xF4)), _mm_cmpgt_epi8(v, Byte(0x8F)))));
    error_ = _mm_or_si128(error_, _mm_or_si128(_mm_or_si128(_mm_xor_si128(continuation, expected), never),
                                               _mm_or_si128(second, Unsafe(v, negative))));
    open_ = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_srli_si128(lead2, 15), _mm_srli_si128(lead3, 14)),
                                           _mm_srli_si128(lead4, 13))) != 0;
    previous_ = v;
    lead2_ = lead2;
    lead3_ = lead3;
    lead4_ = lead4;
  }

  // Four blocks at once when all of them are plain text and no sequence is open, as in most of a
  // URL; false, and nothing added, otherwise.
  bool AddPlain(const char* bytes) {
    if (open_) return false;
    const __m128i a = Load(bytes);
    const __m128i b = Load(bytes + 16);
    const __m128i c = Load(bytes + 32);
    const __m128i d = Load(bytes + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) return false;
    const __m128i zero = _mm_setzero_si128();
    error_ = _mm_or_si128(error_, _mm_or_si128(_mm_or_si128(Unsafe(a, zero), Unsafe(b, zero)),
                                               _mm_or_si128(Unsafe(c, zero), Unsafe(d, zero))));
    previous_ = d;
    lead2_ = lead3_ = lead4_ = zero;
    return true;
  }

  static __m128i Load(const char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

  // Whether every block added so far was good and no sequence is left unfinished.
  bool Valid() const { return !open_ && _mm_movemask_epi8(error_) == 0; }

 private:
  static __m128i Byte(int value) { return _mm_set1_epi8(static_cast<char>(value)); }

  // Each byte's k-th predecessor, reaching into the previous block.
  template <int k>
  static __m128i Before(__m128i current, __m128i previous) {
    return _mm_or_si128(_mm_slli_si128(current, k), _mm_srli_si128(previous, 16 - k));
  }

  // NUL, or with `reject_controls` any byte below 0x20 and DEL.
  static __m128i Unsafe(__m128i v, __m128i negative) {
    if (!reject_controls) return _mm_cmpeq_epi8(v, _mm_setzero_si128());
    return _mm_or_si128(_mm_andnot_si128(negative, _mm_cmplt_epi8(v, Byte(0x20))),
                        _mm_cmpeq_epi8(v, Byte(0x7F)));
  }

  __m128i previous_ = _mm_setzero_si128();
  __m128i lead2_ = _mm_setzero_si128();
  __m128i lead3_ = _mm_setzero_si128();
  __m128i lead4_ = _mm_setzero_si128();
  __m128i error_ = _mm_setzero_si128();
  bool open_ = false;
};

// Well-formed UTF-8 without a NUL byte; with `reject_controls` also without bytes below 0x20 and
// DEL. The last partial block is padded with spaces, which close no sequence and are allowed.
template <bool reject_controls>
bool ScanText(std::string_view text) {
  const char* bytes = text.data();
  const size_t size = text.size();
  Utf8Blocks<reject_controls> blocks;
  size_t i = 0;
  for (; size - i >= 64; i += 64) {
    if (blocks.AddPlain(bytes + i)) continue;
    for (size_t k = 0; k < 64; k += 16) blocks.Add(blocks.Load(bytes + i + k));
  }
  for (; size - i >= 16; i += 16) blocks.Add(blocks.Load(bytes + i));
  if (i < size) {
    char last[16];
    std::memset(last, ' ', sizeof(last));
    std::memcpy(last, bytes + i, size - i);
    blocks.Add(blocks.Load(last));
  }
  return blocks.Valid();
}

#else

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
// DEL. Plain ASCII eight bytes at a time, other characters one by one.
template <bool reject_controls>
bool ScanText(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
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
    const LeadRule rule = kLeadRules[first];
    const size_t continuations = rule.continuations;
    if (continuations == 0 || size - i - 1 < continuations) return false;
    if (bytes[i + 1] < rule.second_min || bytes[i + 1] > rule.second_max) return false;
    for (size_t k = 2; k <= continuations; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += continuations + 1;
  }
  return true;
}

#endif

// The bytes of a word equal to zero, as their high bits; the lowest set bit is always a real match
// (a borrow only runs upwards from a real match).
constexpr uint64_t ZeroBytes(uint64_t word) { return (word - kOnes) & ~word & kHighBits; }

// The first position at or after `from` holding `a`, `b` or `c`, sixteen or eight bytes at a time:
// the documents are megabytes of long hex fields, and the C library's memchr is not fast everywhere.
size_t FindAny(std::string_view text, size_t from, unsigned char a, unsigned char b, unsigned char c) {
  const char* data = text.data();
  const size_t size = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i wide_a = _mm_set1_epi8(static_cast<char>(a));
  const __m128i wide_b = _mm_set1_epi8(static_cast<char>(b));
  const __m128i wide_c = _mm_set1_epi8(static_cast<char>(c));
  for (; i < size && size - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const int found = _mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, wide_a), _mm_cmpeq_epi8(v, wide_b)), _mm_cmpeq_epi8(v, wide_c)));
    if (found != 0) return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(found)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern_a = kOnes * a;
    const uint64_t pattern_b = kOnes * b;
    const uint64_t pattern_c = kOnes * c;
    for (; i < size && size - i >= 8; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      const uint64_t found = ZeroBytes(word ^ pattern_a) | ZeroBytes(word ^ pattern_b) | ZeroBytes(word ^ pattern_c);
      if (found != 0) return i + static_cast<size_t>(std::countr_zero(found) / 8);
    }
  }
  for (; i < size; ++i) {
    const unsigned char byte = static_cast<unsigned char>(data[i]);
    if (byte == a || byte == b || byte == c) return i;
  }
  return std::string_view::npos;
}

size_t FindEither(std::string_view text, size_t from, unsigned char a, unsigned char b) {
  return FindAny(text, from, a, b, b);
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
  return ScanText<true>(url) && IsSafeUrlForm(url);
}

bool IsSafeUrlForm(std::string_view url) {
  const size_t size = url.size();
  if (size > kMaxUrlBytes) return false;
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
#if defined(__SSE2__)
  // Sixteen bytes into thirty-two digits: the high and low nibbles interleaved, then 0-9 and A-F.
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const auto digits = [](__m128i values) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(values, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(values, _mm_set1_epi8('0')), letters);
  };
  for (; size - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i low = _mm_and_si128(v, nibble);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi8(high, low)));
    out += 32;
  }
#endif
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

bool HexDecode(std::string_view hex, uint64_t max_bytes, std::string* out, bool* plain) {
  out->clear();
  if (plain) *plain = true;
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
  // Text without controls is safe; only text with them needs the second, looser look.
  const bool without_controls = plain && ScanText<true>(*out);
  if (plain) *plain = without_controls;
  if (!without_controls && !ScanText<false>(*out)) {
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

bool NextLineSplit(std::string_view text, uint64_t* position, char separator, std::string_view* pieces,
                   size_t capacity, size_t* count) {
  if (*position >= text.size()) return false;
  const auto byte = static_cast<unsigned char>(separator);
  size_t found = 0;
  size_t start = static_cast<size_t>(*position);
  while (true) {
    const size_t end = FindAny(text, start, '\n', '\r', byte);
    if (end == std::string_view::npos || text[end] == '\r') return false;
    if (found < capacity) pieces[found] = text.substr(start, end - start);
    ++found;
    start = end + 1;
    if (text[end] == '\n') break;
  }
  *count = found;
  *position = start;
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
