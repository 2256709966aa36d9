#pragma once

// Window functions of the browser core that act on the application of the browser process; each
// answers false, 0 or null while there is none.
#include <cstdint>
#include <string>

class AppShell;

// The shell of the window most recently created or activated; null before the first window.
AppShell*& GetAppShell();
// One window's shell; null for an unknown window.
AppShell* GetAppShellForWindow(uint64_t window);

bool CreatePavixWindow(const std::string& url);
uint64_t CreatePavixPopupWindow(uint64_t opener);
// The shell's report of a finished tab drag.
void MoveTabRequested(AppShell* shell, int browser, int index, int screen_x, int screen_y);
// The second-launch poll's hand-over.
bool ForwardSecondLaunch(const std::string& url);
