#pragma once

// The rules of "pavix.system"'s less common functions that do not touch the system, for tests in
// both builds. The handler itself (HandleSystemLongTail) is in system_namespaces.h.
#include <optional>
#include <string>
#include <string_view>

namespace pavix::system_long_tail {

// The function names HandleSystemLongTail serves, in their order.
inline constexpr const char* kHandled[] = {
    "getInstallationId", "bringWindowToTop", "startVoiceInput", "getCPUArchitecture",
    "getUserCountry",    "getBrowserPath",   "isPavixDefaultBrowser", "setPavixAsDefaultBrowser",
    "isInDock",          "isInStartupApps",  "updateExtensions", "installExtension",
    "getChannel",        "getStartupMetrics", "pong",            "getHistogram",
    "getHistograms",     "getVisualViewportSizeIncludingScrollbars", "getMemoryInfo", "captureTab",
};

inline constexpr char kUnhandledError[] = "unhandled system function: ";

// The country of getUserCountry from LC_ALL and LANG (nullopt: not set; an empty value counts as
// set): the text after the first '_' of the locale name before its first '.'; "US" when there is no
// '_'; "US" from the default "en_US" when neither is set.
std::string UserCountryFromLocale(const std::optional<std::string>& lc_all, const std::optional<std::string>& lang);

// The version text of getCPUArchitecture from the whole output of the "ver" command (UTF-8): its
// first line that holds more than white space, without the line end and the white space around it;
// "unknown" for no output at all, "" for output of blank lines only.
std::string VersionTextFromVerOutput(std::string_view output);

// The text of a small state file as a text-mode read gives it: CR LF read as LF, then every trailing
// LF and CR removed.
std::string StateFileText(std::string_view bytes);

// 32 lower-case hex digits, "-", and the decimal form of a number 0..65535, from 18 random bytes.
std::string InstallationIdFromBytes(const unsigned char (&bytes)[18]);

}  // namespace pavix::system_long_tail
