#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Every narrow path in the program is UTF-8; std::filesystem::path(std::string) would read it in the
// ANSI code page on Windows, so conversions go through these two.
std::filesystem::path Utf8ToPath(const std::string& utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace platform
