/*
 * Builds the one-tab session that replaces a crashing one, and recognises it later by its tab's
 * URL.
 */
#include "app/session_store.h"

namespace pavix::session {

SessionState MakeCrashSafeState(const SessionState& state) {
  SessionState safe;
  safe.revision = state.revision;
  // The unchecked windows[active_window_index] below relies on this test; a refused state passes
  // on only its revision.
  if (!Validate(state, nullptr)) return safe;
  WindowState window;
  window.profile_id = state.windows[state.active_window_index].profile_id;
  TabState tab;
  tab.url = kRecoveryPageUrl;
  tab.title = kRecoveryPageTitle;
  tab.history.push_back(HistoryEntry{kRecoveryPageUrl, kRecoveryPageTitle});
  window.tabs.push_back(std::move(tab));
  safe.windows.push_back(std::move(window));
  return safe;
}

bool IsCrashSafeState(const SessionState& state) {
  // The size tests come first so that neither [0] reaches into an empty list.
  return state.windows.size() == 1 && state.windows[0].tabs.size() == 1 &&
         state.windows[0].tabs[0].url == kRecoveryPageUrl;
}

}  // namespace pavix::session
