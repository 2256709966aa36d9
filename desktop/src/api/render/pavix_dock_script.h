#pragma once

// The scripts the renderer runs in page frames: the dock UI script and the per-context tail script
// that binds the dock token, for dock-eligible pages; the glance script for the dock workspace page.
#include <cstddef>
#include <string>

namespace pavix {

// Defines window.__PAVIX_DOCK_UI__ (once per document); holds no token.
extern const char kPavixDockScript[];
extern const size_t kPavixDockScriptLength;

// Run in the main frame of the dock workspace page.
extern const char kGlanceScript[];

// Binds |token| (hexadecimal digits only) into local closures over the four dock functions of
// chrome.pavixDesktop and mounts the dock UI; no page-reachable variable holds the token.
std::string BuildDockTailScript(const std::string& token);

}  // namespace pavix
