// Cleans arbitrary names and checks what a file name on Windows needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "main/download_file_name.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string name = pavix::CleanDownloadFileName(input);
  Require(!name.empty() && name.size() <= pavix::kMaxDownloadFileNameBytes);
  Require(name[0] != ' ' && name[0] != '.');
  for (unsigned char c : name) Require(c >= 0x20 && std::string("<>:\"/\\|?*").find(static_cast<char>(c)) == std::string::npos);
  // Cleaning is stable: a clean name stays as it is.
  Require(pavix::CleanDownloadFileName(name) == name);
  return 0;
}
