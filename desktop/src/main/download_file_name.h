#pragma once

// The file name a download is proposed under, made from the name the engine suggests.
#include <cstddef>
#include <string>

namespace pavix {

inline constexpr size_t kMaxDownloadFileNameBytes = 180;

// Characters Windows forbids in file names (<>:"/\|?* and control characters) and bidirectional
// control characters become "_", leading and trailing spaces and dots go, an empty result becomes "download", a reserved device name (CON, NUL, COM1,
// ...; also with an extension) gets a "_" in front, and the result is cut to at most 180 bytes
// without splitting a UTF-8 character.
std::string CleanDownloadFileName(const std::string& suggested);

}  // namespace pavix
