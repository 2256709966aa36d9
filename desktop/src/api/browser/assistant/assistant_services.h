#pragma once

// What the browser core uses of the assistant features: the per-tab sidecar visibility and the
// release of browser references at shut-down.
namespace pavix {

// The remembered sidecar visibility of a tab; false when unknown.
bool SidecarVisibilityForTab(int tab_id);
// Ids below 1 are ignored.
void SeedSidecarVisibilityForTab(int tab_id, bool visible);
void ForgetSidecarVisibilityForTab(int tab_id);

// Drop the browser references the agent tabs, the web overlays and the voice assistant with its
// bubbles hold, without closing anything. Called in this order by the shut-down barrier.
void ReleaseAgentTabBrowserReferencesForShutdown();
void ReleaseViewBrowserReferencesForShutdown();
void ReleaseAssistantBrowserReferencesForShutdown();

}  // namespace pavix
