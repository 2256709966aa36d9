#pragma once

namespace pavix {

// The application's shutdown (the browser core's CloseAllBrowsers). A window whose close request has
// no handler, and the app menu's "Exit", call it. Set once at start; null clears it.
void SetAppShellShutdownHandler(void (*handler)());

}  // namespace pavix
