#pragma once

// Windows pieces of HandleSystemLongTail, open to tests: the small state files, the environment and
// the version command.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pavix::system_long_tail {

// The largest installation_id.txt or default_browser.txt that is read; a larger one counts as missing.
inline constexpr uint64_t kStateFileCap = 4096;
// The most of the version command's output that is read.
inline constexpr size_t kVersionOutputCap = 4096;

// name in the user data directory.
std::filesystem::path DataFile(const std::string& name);
// The file's text (see StateFileText), or fallback when it cannot be read, is over the cap, or holds
// nothing but line ends.
std::string ReadFileOr(const std::filesystem::path& path, const std::string& fallback);
// Replaces the file atomically with line and a CR LF; false (old file kept, a warning logged) on failure.
bool WriteStateFile(const std::filesystem::path& path, const std::string& line);
// The variable's value as UTF-8; nullopt when it is not set, "" when it is set but empty.
std::optional<std::string> EnvironmentValue(const wchar_t* name);
// bytes of the given code page as UTF-8.
std::string CodePageToUtf8(const std::string& bytes, unsigned code_page);
// The output of "ver" as UTF-8; "" when the command could not run.
std::string RunVersionCommand();

}  // namespace pavix::system_long_tail
