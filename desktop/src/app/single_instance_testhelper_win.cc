// Starts like the browser's process entry as far as the single-instance claim goes: the user data
// directory from PAVIX_TEST_DATA_ROOT, the launch URL from its own command line. A forwarded or refused
// launch ends as the browser would. The primary records itself in PAVIX_TEST_SI_OUT, collects forwarded
// URLs until the file "stop" appears there, then writes them, one per line, and ends.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/single_instance_platform.h"
#include "app/single_instance_router.h"
#include "platform/app_paths.h"
#include "platform/win_text.h"

namespace {

std::vector<std::string> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(platform::WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

// Written beside and renamed into place, so the test never reads half a file.
void WriteResult(const std::filesystem::path& path, const std::string& text) {
  const auto temp = std::filesystem::path(path.wstring() + L".tmp");
  {
    std::ofstream out(temp, std::ios::binary);
    out << text;
  }
  MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  using namespace pavix::single_instance;
  const std::string data_dir = app_paths::UserDataDir("Pavix");
  std::string error;
  const int result = ClaimOrForward(data_dir, LaunchUrlFromArgv(Arguments()), &error);
  if (result == kClaimForwarded) return 0;
  if (result != kClaimPrimary) {
    std::fprintf(stderr, "Pavix single-instance failure: %s\n", error.c_str());
    return 1;
  }

  const wchar_t* out_env = _wgetenv(L"PAVIX_TEST_SI_OUT");
  if (!out_env) return 3;
  const std::filesystem::path out(out_env);
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  WriteResult(out / (L"owner." + pid), data_dir);

  std::string received;
  std::string errors;
  size_t rejected = 0;
  for (bool last = false;;) {
    const bool stop = std::filesystem::exists(out / L"stop");
    std::string consume_error;
    const DecodedLaunches launches = pavix::single_instance::platform::ConsumeForwardedLaunches(&consume_error);
    if (!consume_error.empty()) errors += consume_error + "\n";
    rejected += launches.rejected;
    for (const auto& url : launches.urls) received += "url " + url + "\n";
    if (last) break;
    last = stop;  // one more read after the stop file appeared
    Sleep(20);
  }
  ShutdownForwardSecondLaunch();
  WriteResult(out / (L"received." + pid),
              received + "rejected " + std::to_string(rejected) + "\n" + errors);
  return 0;
}
