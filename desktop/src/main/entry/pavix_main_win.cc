// The entry of every process of the browser.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/browser/storage/prefs.h"
#include "api/browser/storage/system_settings.h"
#include "api/browser/system/histogram_recorder.h"
#include "app/single_instance_protocol.h"
#include "app/single_instance_router.h"
#include "include/cef_app.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"
#include "main/remote_debugging_port.h"

namespace {

// The program's arguments in UTF-8, at their original positions: one that is empty or is not valid
// UTF-16 becomes an empty string and is not dropped. The list is empty if the command line cannot
// be split.
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 0; i < count; ++i) {
    std::string arg;
    if (argv[i] && argv[i][0] != L'\0') {
      // The first call only measures, terminating null included: "abc" gives 4, and 3 bytes are
      // kept.
      int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, nullptr, 0, nullptr, nullptr);
      if (size > 1) {
        std::vector<char> buffer(static_cast<size_t>(size));
        if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, buffer.data(), size, nullptr,
                                nullptr) == size) {
          arg.assign(buffer.data(), static_cast<size_t>(size - 1));
        }
      }
    }
    args.push_back(std::move(arg));
  }
  LocalFree(argv);
  return args;
}

// Flushes at once, so the line is out even if the next step ends the process.
void WriteLine(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

int RunMain(const CefMainArgs& args) {
  CefRefPtr<PavixApp> app(new PavixApp);
  // Child processes do their whole work in this call and return their exit code; the browser
  // process gets a negative value and goes on. It must come before the claim, or children would
  // compete for the instance.
  int sub_process = CefExecuteProcess(args, app, nullptr);
  if (sub_process >= 0) return sub_process;

  std::vector<std::string> argv = Utf8Arguments();
  std::string launch_url = pavix::single_instance::LaunchUrlFromArgv(argv);
  std::string error;
  const std::string claim_dir = PavixClient::UserDataDir("Pavix");
  if (claim_dir.empty()) {
    WriteLine("Pavix start-up failure: no user data folder: LOCALAPPDATA is not set and the shell has no local "
              "application data folder\n");
    return 1;
  }
  // The claim comes before CefInitialize, because both work on the same user data folder and only
  // the primary instance may open it.
  int claim = pavix::single_instance::ClaimOrForward(claim_dir, launch_url, &error);
  // An instance that is closing leaves the launch queued: once it has ended, this one starts with it.
  if (claim == pavix::single_instance::kClaimForwarded) {
    claim = pavix::single_instance::AwaitForwardedLaunch(claim_dir, launch_url, &error);
  }
  // Still forwarded after the wait means that another instance has taken the launch, so this
  // process ends successfully.
  if (claim == pavix::single_instance::kClaimForwarded) return 0;
  if (claim != pavix::single_instance::kClaimPrimary) {
    std::fprintf(stderr, "Pavix single-instance failure: %s\n", error.c_str());
    std::fflush(stderr);
    return 1;
  }

  pavix::NoteStartupBegin();
  // The app needs the URL before CefInitialize, which can already call back into it.
  app->SetLaunchUrl(launch_url);

  CefSettings settings;
  settings.no_sandbox = 1;
  settings.log_severity = LOGSEVERITY_WARNING;
  settings.remote_debugging_port = pavix::RemoteDebuggingPort(
      std::getenv("PAVIX_TEST_CDP_PORT"), pavix::system_settings::Get().remote_debugging_port);
  std::string data_dir = PavixClient::UserDataDir("Pavix");
  CefString(&settings.cache_path) = data_dir;
  // CEF requires the cache path to be the root cache path or to lie below it; here they are equal.
  CefString(&settings.root_cache_path) = data_dir;
  settings.persist_session_cookies = 1;
  CefString(&settings.user_agent) = PavixClient::MakeUserAgent();

  if (!CefInitialize(args, settings, app, nullptr)) {
    // The claim is held by now, so forwarding is shut down on this early exit too.
    pavix::single_instance::ShutdownForwardSecondLaunch();
    return CefGetExitCode();
  }
  CefRunMessageLoop();
  WriteLine("pavix: CEF message loop returned\n");
  pavix::single_instance::ShutdownForwardSecondLaunch();
  // Framework objects still held once CefShutdown returns may not even be released.
  pavix::Prefs::Instance().Unload();
  WriteLine("pavix: entering CefShutdown\n");
  CefShutdown();
  WriteLine("pavix: CefShutdown completed\n");
  return 0;
}

}  // namespace

// The command line parameter is not needed, as Utf8Arguments reads the full one from the system.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous_instance, PWSTR command_line, int show_command) {
  (void)previous_instance;
  (void)command_line;
  (void)show_command;
  return RunMain(CefMainArgs(instance));
}
