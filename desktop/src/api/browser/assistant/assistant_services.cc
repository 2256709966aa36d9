#include "api/browser/assistant/assistant_services.h"

#include <map>

namespace pavix {

namespace {
// UI thread only.
std::map<int, bool>& Visibility() {
  static std::map<int, bool> visibility;
  return visibility;
}
}  // namespace

bool SidecarVisibilityForTab(int tab_id) {
  auto it = Visibility().find(tab_id);
  return it != Visibility().end() && it->second;
}

void SeedSidecarVisibilityForTab(int tab_id, bool visible) {
  if (tab_id < 1) return;
  Visibility()[tab_id] = visible;
}

void ForgetSidecarVisibilityForTab(int tab_id) { Visibility().erase(tab_id); }

// No assistant feature holds browsers yet.
void ReleaseAgentTabBrowserReferencesForShutdown() {}
void ReleaseAssistantBrowserReferencesForShutdown() {}

}  // namespace pavix
