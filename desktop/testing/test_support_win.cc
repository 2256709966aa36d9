/*
 * Finds the test executable's directory from its module path, using a 32768-character buffer so
 * long paths fit.
 */
#include <windows.h>

#include "testing/pavix_testing.h"

namespace pavix::testing {

std::filesystem::path ExecutableDir() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer).parent_path();
}

}  // namespace pavix::testing
