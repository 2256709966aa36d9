#pragma once

#include <string>
#include <vector>

namespace platform {

// Hands an https URL (UTF-8) to the system's default browser. Anything but an https URL is refused.
bool OpenExternalHttpsUrl(const std::string& url);

// Starts a new, detached instance of this executable with args (UTF-8); true when it was created.
bool RelaunchSelf(const std::vector<std::string>& args);

// The command line RelaunchSelf builds: the quoted executable path, then each argument quoted so that
// CommandLineToArgvW reads it back unchanged.
std::string BuildRelaunchCommandLine(const std::string& executable, const std::vector<std::string>& args);
std::string QuoteCommandLineArgument(const std::string& arg);

// Replaces the shell call of OpenExternalHttpsUrl in tests; gets the UTF-8 URL, returns the shell's
// result value (> 32 is success). Null restores the shell.
using ShellOpenHookForTest = long long (*)(const std::string& url);
void SetShellOpenHookForTest(ShellOpenHookForTest hook);

// Replaces the local application-data folder lookup in tests: returns false to act as a failed shell.
using KnownFolderHookForTest = bool (*)(std::string* folder);
void SetLocalAppDataHookForTest(KnownFolderHookForTest hook);

}  // namespace platform
