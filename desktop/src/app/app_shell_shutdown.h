#pragma once

namespace pavix {

// The application's shutdown (the browser core's CloseAllBrowsers). A window whose close request has
// no handler, and the app menu's "Exit", call it. Set once at start; null clears it.
void SetAppShellShutdownHandler(void (*handler)());

// Whether the application has begun closing its browsers (the browser core's is_closing_); the app
// menu no longer opens then. Null means never.
void SetAppShellClosingQuery(bool (*query)());

}  // namespace pavix
