#pragma once

// What the browser core uses of the assistant features: the sidecar panel's state per tab, the
// toolbar's panel, summarise and voice buttons, and the release of browser references at shut-down.
#include <string>

#include "api/browser/assistant/agent_tabs.h"

namespace pavix {

// The remembered sidecar visibility of a tab; false when unknown.
bool SidecarVisibilityForTab(int tab_id);
// A restored tab's saved state, before any tab of its window is activated; ids below 1 are ignored.
void SeedSidecarVisibilityForTab(int tab_id, bool visible);
void ForgetSidecarVisibilityForTab(int tab_id);
// Shows or hides the panel of the tab's window as the tab (else, once per profile, the profile's
// preference) says; called when the tab became its window's active tab.
void RestoreSidecarVisibilityForTab(int tab_id, bool animate);

// The panel button: opens or closes the active window's panel; false without a shell.
bool SetSidecarVisibleFromChrome(bool visible);
// The summarise button: the query into the active window's sidecar, the panel opened and focused.
bool RunSidecarQueryFromChrome(const std::string& query, const std::string& source);
// The voice button: stops the voice assistant when it runs, else starts it for the active tab.
void ToggleVoiceAssistantFromChrome();

// Drop the browser references the agent tabs (agent_tabs.h), the web overlays and the voice
// assistant with its bubbles hold, without closing anything. Called in this order by the shut-down
// barrier.
void ReleaseViewBrowserReferencesForShutdown();
void ReleaseAssistantBrowserReferencesForShutdown();

}  // namespace pavix
