// Starts like the browser's process entry as far as the single-instance claim goes: the user data
// directory from PAVIX_TEST_DATA_ROOT, the launch URL from its own command line. A forwarded or refused
// launch ends as the browser would. The primary records itself in PAVIX_TEST_SI_OUT, takes forwarded
// URLs until the file "stop" appears there, then writes them and its log lines, one per line, and ends.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/engine_testing.h"
#include "app/single_instance_router.h"
#include "platform/app_paths.h"
#include "platform/win_text.h"

namespace {

std::string& Received() {
  static std::string received;
  return received;
}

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

  // The primary's side as the browser runs it: the 200 ms poll on the UI thread hands every URL to
  // the browser core, here a recorder.
  engine::testing::ScopedEngineThreads threads;
  engine::testing::LogCapture log(cef::logging::LOG_WARNING);
  SetForwardSecondLaunchHandler([](const std::string& url) {
    Received() += "url " + url + "\n";
    return true;
  });
  StartForwardSecondLaunchPolling();
  engine::testing::RunUntil([&] { return std::filesystem::exists(out / L"stop"); }, 120000);
  engine::testing::RunFor(450);  // two more polls for launches that ended just before the stop
  ShutdownForwardSecondLaunch();
  std::string text = Received();
  for (const auto& record : log.records()) text += "log " + record.message + "\n";
  WriteResult(out / (L"received." + pid), text);
  return 0;
}
