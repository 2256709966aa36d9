// A second process on the same preference file: "set <key> <value>" stores a string,
// "get <key>" writes the stored string (or "<none>") to the file named first. The user data directory
// comes from PAVIX_TEST_DATA_ROOT.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/browser/storage/prefs.h"
#include "platform/win_text.h"

int main() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(platform::WideToUtf8(wide[i]));
  LocalFree(wide);
  if (args.size() < 4) return 2;
  auto& prefs = pavix::Prefs::Instance();
  std::string answer;
  if (args[2] == "set" && args.size() == 5) {
    prefs.SetString(args[3], args[4]);
    answer = "ok";
  } else if (args[2] == "get") {
    answer = prefs.GetString(args[3], "<none>");
  } else {
    return 2;
  }
  std::ofstream(std::filesystem::path(platform::Utf8ToWide(args[1])), std::ios::binary) << answer;
  return 0;
}
