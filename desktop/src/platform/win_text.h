#pragma once

// Windows only: UTF-8 <-> UTF-16 at the Win32 boundary.
#include <string>

namespace platform {

// Invalid UTF-8 gives an empty result and *ok false (when given).
std::wstring Utf8ToWide(const std::string& utf8, bool* ok = nullptr);
std::string WideToUtf8(const std::wstring& wide);

}  // namespace platform
