#include "mcp/mcp_stdio_registry.h"

namespace pavix {

McpStdioRegistry& McpStdioRegistry::Instance() {
  static McpStdioRegistry registry;
  return registry;
}

void McpStdioRegistry::LoadPersisted() {}

void McpStdioRegistry::SetEventBrowser(CefRefPtr<CefBrowser> browser) { event_browser_ = browser; }

void McpStdioRegistry::ShutdownForAppExit() { event_browser_ = nullptr; }

}  // namespace pavix
