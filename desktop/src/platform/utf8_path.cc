/*
 * Carries the bytes through std::u8string, whose char8_t type makes std::filesystem::path read and
 * write UTF-8 whatever the system code page.
 */
#include "platform/utf8_path.h"

namespace platform {

std::filesystem::path Utf8ToPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace platform
