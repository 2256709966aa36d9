#include "platform/platform.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstdlib>

#include "platform/app_paths.h"
#include "platform/win_text.h"

namespace platform {
namespace {

std::atomic<ShellOpenHookForTest> g_shell_open_hook{nullptr};
std::atomic<KnownFolderHookForTest> g_local_app_data_hook{nullptr};

std::string ModulePath() {
  // Long paths are cut at 32767 characters, the system's own limit.
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return std::string();
  buffer.resize(length);
  return WideToUtf8(buffer);
}

bool StartsWithHttpsScheme(const std::string& url) {
  static const char kPrefix[] = "https://";
  if (url.size() <= sizeof(kPrefix) - 1) return false;
  for (size_t i = 0; i < sizeof(kPrefix) - 1; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// A blank, a control character or a double quote could split the command line of the browser
// registered for https; a properly encoded URL holds none of them.
bool HasCommandLineBreakers(const std::string& url) {
  for (const char ch : url) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '"') return true;
  }
  return false;
}

}  // namespace

void SetShellOpenHookForTest(ShellOpenHookForTest hook) { g_shell_open_hook.store(hook); }
void SetLocalAppDataHookForTest(KnownFolderHookForTest hook) { g_local_app_data_hook.store(hook); }

bool OpenExternalHttpsUrl(const std::string& url) {
  bool valid = false;
  const std::wstring wide = Utf8ToWide(url, &valid);
  if (!valid || wide.empty()) return false;
  // Only an https URL ever reaches the shell, whatever the caller checked: the shell would run a
  // program or open a file for other schemes.
  if (!StartsWithHttpsScheme(url) || HasCommandLineBreakers(url)) return false;
  if (auto hook = g_shell_open_hook.load()) return hook(url) > 32;
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool RelaunchSelf(const std::vector<std::string>& args) {
  const std::string executable = ModulePath();
  if (executable.empty()) return false;
  bool valid = false;
  std::wstring command_line = Utf8ToWide(BuildRelaunchCommandLine(executable, args), &valid);
  if (!valid) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

}  // namespace platform

namespace app_paths {

std::string UserDataDir(const std::string& name) {
  const wchar_t* root = _wgetenv(L"PAVIX_TEST_DATA_ROOT");
  if (root && *root) return platform::WideToUtf8(root) + "\\" + name;
  std::string folder;
  if (auto hook = platform::g_local_app_data_hook.load()) {
    if (hook(&folder)) return folder + "\\" + name;
    return ".\\" + name;
  }
  wchar_t buffer[MAX_PATH + 1] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)))
    return platform::WideToUtf8(buffer) + "\\" + name;
  return ".\\" + name;
}

std::string PanelResourceRoot() { return PanelResourceRootFor(platform::ModulePath()); }

}  // namespace app_paths
