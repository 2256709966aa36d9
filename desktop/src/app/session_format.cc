#include "app/session_format.h"

#include <array>
#include <cstring>
#include <set>

namespace pavix::session::format {

namespace {

constexpr uint64_t kMaxUrlBytes = 16384;
constexpr char kHexDigits[] = "0123456789ABCDEF";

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

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t continuations = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuations = 1;
    } else if (lead == 0xE0) {
      continuations = 2;
      second_min = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      continuations = 2;
    } else if (lead == 0xED) {
      continuations = 2;
      second_max = 0x9F;
    } else if (lead == 0xF0) {
      continuations = 3;
      second_min = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      continuations = 3;
    } else if (lead == 0xF4) {
      continuations = 3;
      second_max = 0x8F;
    } else {
      return false;
    }
    if (size - i - 1 < continuations) return false;
    if (bytes[i + 1] < second_min || bytes[i + 1] > second_max) return false;
    for (size_t k = 2; k <= continuations; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
    }
    i += continuations + 1;
  }
  return true;
}

bool IsSafeString(std::string_view text, uint64_t max_bytes) {
  if (text.size() > max_bytes) return false;
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return false;
  return IsValidUtf8(text);
}

bool IsSafeUrl(std::string_view url) {
  if (url.empty()) return false;
  if (!IsSafeString(url, kMaxUrlBytes)) return false;
  for (const char c : url) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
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

void AppendHex(std::string_view text, std::string* out) {
  if (text.empty()) {
    out->push_back('-');
    return;
  }
  const size_t start = out->size();
  out->resize(start + text.size() * 2);
  char* write = out->data() + start;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    *write++ = kHexDigits[byte >> 4];
    *write++ = kHexDigits[byte & 0x0F];
  }
}

std::string HexEncode(std::string_view text) {
  std::string out;
  AppendHex(text, &out);
  return out;
}

bool HexDecode(std::string_view hex, uint64_t max_bytes, std::string* out) {
  out->clear();
  if (hex.size() == 1) return hex[0] == '-';
  if (hex.empty() || hex.size() % 2 != 0) return false;
  if (hex.size() / 2 > max_bytes) return false;
  out->resize(hex.size() / 2);
  char* write = out->data();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = kHexValues[static_cast<unsigned char>(hex[i])];
    const int low = kHexValues[static_cast<unsigned char>(hex[i + 1])];
    if (high < 0 || low < 0) {
      out->clear();
      return false;
    }
    *write++ = static_cast<char>((high << 4) | low);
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
  const size_t end = text.find('\n', start);
  if (end == std::string_view::npos) return false;
  const std::string_view found = text.substr(start, end - start);
  if (found.find('\r') != std::string_view::npos) return false;
  *line = found;
  *position = end + 1;
  return true;
}

std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = line.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(line.substr(start));
      return pieces;
    }
    pieces.push_back(line.substr(start, end - start));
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
