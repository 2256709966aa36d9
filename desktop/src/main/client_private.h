#pragma once

// Helpers shared by the client_*.cc files of PavixClient; not for other code.
#include <string>
#include <vector>

#include "app/window_registry.h"
#include "main/pavix_client.h"

namespace pavix::client {

// The home page URL: the URL of new tabs, replacement tabs and guest windows.
std::string DefaultNewTabUrl();

// The log word of a role ("main", "sidecar", ..., "unknown").
const char* RoleWord(int role);
// The registry role a browser of this role is bound in.
WindowBrowserRole RegistryRole(int role);

CefRefPtr<CefBrowser> BrowserById(const std::vector<CefRefPtr<CefBrowser>>& list, int id);
bool IsMainTab(const std::vector<CefRefPtr<CefBrowser>>& list, const CefRefPtr<CefBrowser>& browser);

// The part before the first '?' or '#' equals a sidecar page URL or continues one with "/".
bool IsSidecarUrl(const std::string& url);
// Begins with the home page URL, or with it with "www." before the host.
bool IsGravloUrl(const std::string& url);

// The native window of a browser's host; null without one.
void* HostWindow(const CefRefPtr<CefBrowser>& browser);

// The first tab's once-per-process duties; reset for tests.
void ResetFirstTabDutiesForTest();

// Shut-down steps that OnBeforeClose continues with.
void RunShutdownBarrier();
void PostCloseAllTask();
void ResetShutdownForTest();

// Display state of one tab pushed to its window's shell.
void RefreshTabInShell(int browser_id);

}  // namespace pavix::client
