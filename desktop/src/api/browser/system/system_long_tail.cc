/*
 * Turns text and bytes already in memory into answers of the less common system functions, and
 * tells whether a name is one of them. The functions share no state and make no system calls: the
 * Windows handler gathers the environment values, command output, file bytes and random bytes and
 * passes them in. Input without the expected content gives a fixed fallback or an empty string.
 */
#include "api/browser/system/system_long_tail.h"

#include "api/browser/system/system_namespaces.h"

namespace pavix {

bool IsSystemLongTail(const std::string& function) {
  for (const char* name : system_long_tail::kHandled) {
    if (function == name) return true;
  }
  return false;
}

namespace system_long_tail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string UserCountryFromLocale(const std::optional<std::string>& lc_all, const std::optional<std::string>& lang) {
  const std::string value = lc_all ? *lc_all : lang ? *lang : std::string("en_US");
  if (value.empty()) return "US";
  const std::string name = value.substr(0, value.find('.'));
  // The first '_' decides, so "zh_Hant_TW.Big5" gives "Hant_TW", and "en_" gives an empty country.
  const size_t underscore = name.find('_');
  if (name.empty() || underscore == std::string::npos) return "US";
  return name.substr(underscore + 1);
}

std::string VersionTextFromVerOutput(std::string_view output) {
  if (output.empty()) return "unknown";
  // Windows prints a blank line before the version; the version is the first line with text.
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // The last line has no '\n'. Without the npos case, end + 1 would wrap to 0 and the loop would
    // never end.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (!line.empty()) return std::string(line);
  }
  return std::string();
}

std::string StateFileText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Drops a CR only right before an LF; a lone CR inside the text stays.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string InstallationIdFromBytes(const unsigned char (&bytes)[18]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 15]);
  }
  // The high byte comes first: 0x01, 0x00 gives 256.
  return id + "-" + std::to_string((static_cast<unsigned>(bytes[16]) << 8) | bytes[17]);
}

}  // namespace system_long_tail

}  // namespace pavix
