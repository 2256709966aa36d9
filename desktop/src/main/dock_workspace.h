#pragma once

// The dock workspace window: one phone-shaped floating browser window beside a normal window that
// shows a module of the workspace web app. The free functions act on the application of the browser
// process and answer 0, false or an empty record while there is none.
#include <cstdint>
#include <string>

#include "api/browser/core/browser_core.h"
#include "app/dock_policy.h"
#include "include/cef_request_context.h"

inline constexpr char kDockWorkspaceWindowPreference[] = "pavix.floatingWorkspace.windowPreference.v1";

using pavix::DockWorkspaceState;

uint64_t ShowPavixDockWorkspace(uint64_t owner, const std::string& url, const std::string& module_id,
                                CefRefPtr<CefRequestContext> context, bool* toggled_hidden);
bool HidePavixDockWorkspace();
bool ExpandPavixDockWorkspace();
bool RotatePavixDockWorkspace();
DockWorkspaceState GetPavixDockWorkspaceState();
