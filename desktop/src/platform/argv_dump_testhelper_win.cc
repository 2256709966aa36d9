// Writes the arguments it was started with, one per line as UTF-8, to the file named by its first
// argument. Started by the relaunch test.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win_text.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  std::ofstream out(std::filesystem::path(std::wstring(argv[1]) + L".tmp"), std::ios::binary);
  for (int i = 2; i < argc; ++i) out << platform::WideToUtf8(argv[i]) << "\n";
  out.close();
  // Renamed into place so the test never reads a half-written file.
  MoveFileExW((std::wstring(argv[1]) + L".tmp").c_str(), argv[1], MOVEFILE_REPLACE_EXISTING);
  LocalFree(argv);
  return 0;
}
