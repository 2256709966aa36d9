/*
 * Each conversion calls Win32 twice: the first call gets no buffer and returns the length needed,
 * the second fills a string of that size.
 */
#include "platform/win_text.h"

#include <windows.h>

namespace platform {

std::wstring Utf8ToWide(const std::string& utf8, bool* ok) {
  if (ok) *ok = true;
  // The Win32 calls reject a zero length, so empty input returns here, with *ok still true.
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (length < 1) {
    if (ok) *ok = false;
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), length) != length) {
    if (ok) *ok = false;
    return std::wstring();
  }
  return wide;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // With flags 0 an unpaired surrogate becomes U+FFFD instead of failing the call.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length < 1) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

}  // namespace platform
