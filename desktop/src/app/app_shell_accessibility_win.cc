// UI Automation of the tab strip. The strip reports its bounds and state changes here; there is no
// provider yet, so they are dropped.

#include "app/app_shell_win.h"

void AppShellWin::CreateAccessibility() {}

void AppShellWin::DestroyAccessibility() {}

void AppShellWin::AccessibilitySetBounds(const RECT& /*bounds*/) {}

void AppShellWin::AccessibilityNotifyStateChanged() {}
