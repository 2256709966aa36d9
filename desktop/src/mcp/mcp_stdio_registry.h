#pragma once

// The process-wide registry of MCP servers. The page API that adds servers is not built yet, so the
// registry starts empty, and loading the persisted list finds nothing to keep.
#include <string>

#include "include/cef_browser.h"

namespace pavix {

class McpStdioRegistry {
 public:
  static McpStdioRegistry& Instance();

  // Reads the persisted server list without starting any server.
  void LoadPersisted();
  // The browser whose main frame receives the "pavix.mcp" events; null clears it.
  void SetEventBrowser(CefRefPtr<CefBrowser> browser);
  // Drops the event browser and stops every running server.
  void ShutdownForAppExit();

 private:
  CefRefPtr<CefBrowser> event_browser_;
};

}  // namespace pavix
