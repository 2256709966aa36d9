/*
 * Converts a single host label between Unicode code points and punycode, and tells whether a host
 * name needs that treatment at all. Encoder and decoder run the same state machine: n is the
 * current code point, delta or i the position, and Adapt retunes the bias after each inserted
 * character. Both must change together, or text no longer survives a round trip.
 */
#include "src/idna.h"

#include <cstdint>

namespace engine::url {
namespace {

constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;

// The first delta is damped much harder than later ones. After "bücher" delta 745 becomes 745 /
// 700 = 1, and the new bias is 36 * 1 / 39 = 0.
uint32_t Adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char Digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

int DigitValue(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

}  // namespace

// For "bücher" the ASCII letters give "bcher-", delta is (252 - 128) * 6 = 744, plus 1 for the "b"
// before the "ü", and 745 is written as "kva".
bool PunycodeEncode(std::u32string_view label, std::string* out) {
  out->clear();
  for (char32_t c : label) {
    if (c < 0x80) out->push_back(static_cast<char>(c));
  }
  const uint32_t basic = static_cast<uint32_t>(out->size());
  uint32_t handled = basic;
  if (basic > 0) out->push_back('-');
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < label.size()) {
    uint32_t m = UINT32_MAX;
    for (char32_t c : label) {
      if (c >= n && c < m) m = c;
    }
    // Tested by division before multiplying, since the product could wrap around.
    if (m - n > (UINT32_MAX - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : label) {
      if (c < n && ++delta == 0) return false;
      if (c == n) {
        uint32_t q = delta;
        for (uint32_t k = kBase;; k += kBase) {
          uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
          if (q < t) break;
          out->push_back(Digit(t + (q - t) % (kBase - t)));
          q = (q - t) / (kBase - t);
        }
        out->push_back(Digit(q));
        bias = Adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return true;
}

// What stands before the last dash is literal text; without a dash the whole label is encoded
// digits.
bool PunycodeDecode(std::string_view label, std::u32string* out) {
  out->clear();
  size_t last_dash = label.rfind('-');
  size_t start = 0;
  if (last_dash != std::string_view::npos) {
    for (size_t i = 0; i < last_dash; ++i) {
      if (static_cast<unsigned char>(label[i]) >= 0x80) return false;
      out->push_back(static_cast<char32_t>(label[i]));
    }
    start = last_dash + 1;
  }
  uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  for (size_t in = start; in < label.size();) {
    uint32_t old_i = i, w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= label.size()) return false;
      int digit = DigitValue(label[in++]);
      if (digit < 0) return false;
      uint32_t d = static_cast<uint32_t>(digit);
      if (d > (UINT32_MAX - i) / w) return false;
      i += d * w;
      uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (d < t) break;
      if (w > UINT32_MAX / (kBase - t)) return false;
      w *= kBase - t;
    }
    uint32_t count = static_cast<uint32_t>(out->size()) + 1;
    bias = Adapt(i - old_i, count, old_i == 0);
    if (i / count > UINT32_MAX - n) return false;
    // |i| counts through all insert positions, |count| per code point, so the quotient advances n
    // and the remainder is the position.
    n += i / count;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return false;
    out->insert(out->begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return true;
}

bool NeedsIdna(std::string_view host) {
  for (size_t i = 0; i < host.size(); ++i) {
    if (static_cast<unsigned char>(host[i]) >= 0x80) return true;
    // The prefix counts at the start of a label, in either case, because | 0x20 folds the letters.
    if ((i == 0 || host[i - 1] == '.') && host.size() - i >= 4 && (host[i] | 0x20) == 'x' &&
        (host[i + 1] | 0x20) == 'n' && host[i + 2] == '-' && host[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

}  // namespace engine::url
