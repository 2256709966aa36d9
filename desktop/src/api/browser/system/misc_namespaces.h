#pragma once

// The small namespaces HandleMisc serves (system_namespaces.h): feature flags, analytics, navigation
// commands, themes, sync status and quick actions. Their rules, and the two platform pieces the
// handler uses, open to tests.
#include <cstdint>
#include <string>

#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix::misc {

struct FlagDefault {
  const char* name;
  const char* value;
};

// The flag table in byte order of the names. A flag is on by default only when its value is
// "enabled".
inline constexpr FlagDefault kFlagDefaults[] = {
    {"pavix-agent-tabs", "enabled"},     {"pavix-dxt", "enabled"},     {"pavix-inline-assistant", "disabled"},
    {"pavix-sidecar", "enabled"},        {"pavix-voice-assistant", "disabled"},
};

// Whether the flag is on: its default, then on when enable_switch holds the name anywhere, then off
// when disable_switch does (a plain substring search, not a list split). An empty name is off.
bool FeatureEnabled(const std::string& name, const std::string& enable_switch, const std::string& disable_switch);

// The largest sync_state.json that is read; a larger one counts as damaged.
inline constexpr uint64_t kSyncStateCap = 1048576;

// The sync status from the bytes of sync_state.json (null: the file could not be read):
// {"state", "doneLastTimeAt" when the file has it, "excludedData", "numDeviceInChain"}, or the
// "not_configured" status when there is no readable JSON object.
CefRefPtr<CefDictionaryValue> SyncStatus(const std::string* file_bytes);

// Platform pieces. Runs "reload", "go_back", "go_forward" or "stop" on the browser; false when this
// build's browsers cannot navigate.
bool RunNavigationCommand(CefRefPtr<CefBrowser> browser, const std::string& command);
// The whole of sync_state.json in the user data directory, read with kSyncStateCap; false when it
// is missing, unreadable or too large.
bool ReadSyncStateFile(std::string* bytes);

// The theme back to "default", as at process start.
void ResetThemeForTest();

}  // namespace pavix::misc
