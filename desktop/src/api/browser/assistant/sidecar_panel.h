#pragma once

// The sidecar panel beside every native window: which window a browser's sidecar is, the window's
// sidecar and active tab browsers, and the notices other assistant features send it. UI thread.
#include <cstdint>
#include <string>

#include "api/browser/core/page_api_browser.h"

namespace pavix {

// The window whose panel a window uses: 0 without a shell; a floating window borrows its opener's
// panel (0 when the opener is missing, has no shell or floats too).
uint64_t NormalizeSidecarWindow(uint64_t window);
// The normalised window holding the browser; for a null or unbound browser the normalised active
// window.
uint64_t SidecarWindowForBrowser(CefRefPtr<CefBrowser> browser);
// The window's sidecar browser when it has a main frame; else null.
CefRefPtr<CefBrowser> SidecarBrowserForWindow(uint64_t window);
// True when the browser is the sidecar browser of the window it is bound to.
bool IsSidecarBrowser(CefRefPtr<CefBrowser> browser);
// The window's active tab when it has a main frame, else its first tab with one; else null.
CefRefPtr<CefBrowser> MainBrowserForWindow(uint64_t window);

// Opens or closes the window's panel on request, saves the session and tells the active tab's page;
// false when the normalised window has no shell.
bool ApplySidecarVisibility(uint64_t window, bool visible, bool animate);
// Hands the query to the window's sidecar web app and opens the panel; false without a sidecar
// browser, for an empty query or without a shell.
bool DispatchSidecarQuery(uint64_t window, const std::string& query, const std::string& source, bool take_focus,
                          bool animate);

// "pavix.sidecar.onModeChanged" to the active tab of the active window.
void NotifySidecarVoiceModeChanged(bool is_voice_mode);

}  // namespace pavix
