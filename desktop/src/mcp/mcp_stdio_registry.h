#pragma once

// The process-wide registry of MCP servers: local commands run as stdio children on demand, and
// remote HTTP endpoints. It keeps its list in "pavix.mcp.stdio_servers.json" across restarts and
// sends "pavix.mcp" page events to one browser. UI thread only.
#include <map>
#include <memory>
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "include/cef_browser.h"
#include "include/cef_values.h"
#include "mcp/mcp_stdio_client.h"

namespace pavix {

// One MCP server: a non-empty remote_url makes it remote, else command is run as a stdio child,
// in working_directory when that is not empty (a package's server starts in its package folder).
struct StdioServerConfig {
  std::string name;
  std::string command;
  std::map<std::string, std::string> env;
  std::string remote_url;
  std::string working_directory;
  // A package's server: the install its user agreed to. It starts only while its working directory
  // still holds that install (kPackageInstallIdFileName there has this content).
  std::string install_id;
};

// Written by each package install into the package folder; archives cannot hold a name with a
// leading dot, so only an install makes it.
inline constexpr char kPackageInstallIdFileName[] = ".install-id";
inline constexpr char kMcpPackageChanged[] = "package changed since it was allowed to run: ";
inline constexpr char kMcpServerStopped[] = "stdio server stopped";

// The list file's name, directly in the user data directory.
inline constexpr char kMcpServerListFileName[] = "pavix.mcp.stdio_servers.json";

class McpStdioRegistry {
 public:
  struct Entry {
    StdioServerConfig config;
    std::unique_ptr<McpStdioClient> client;
    // Stored environment values this user cannot decrypt: kept in the file as they were, never
    // handed to the child.
    std::map<std::string, std::string> sealed_env;
    // Which start the client belongs to: an answer of an earlier client never touches a later one.
    uint64_t start = 0;
  };

  static McpStdioRegistry& Instance();

  void SetEventBrowser(CefRefPtr<CefBrowser> browser) { event_browser_ = browser; }

  // Answers the server's McpServerInfo ("running" true) once it is usable, or an error.
  void AddServer(const StdioServerConfig& config, ApiResultCallback callback);
  // Restarts the server with command (empty keeps the stored one).
  void UpdateServer(const std::string& name, const std::string& command, ApiResultCallback callback);
  bool RemoveServer(const std::string& name, std::string& error);
  // McpServerInfo of every server in name order; never any environment value.
  CefRefPtr<CefValue> GetServers();
  void GetTools(const std::string& name, ApiResultCallback callback);
  void CallTool(const std::string& server, const std::string& tool, const std::string& argsJson,
                ApiResultCallback callback);
  // Stops and drops every client and the event browser; the entries stay.
  void ShutdownForAppExit();
  void EmitEvent(const std::string& key, CefRefPtr<CefDictionaryValue> payload);

  // The registered configuration of name, or null.
  const StdioServerConfig* FindServer(const std::string& name) const;
  // Stops the clients of every server that runs in directory (a package folder about to be
  // replaced); the entries stay.
  void StopServersIn(const std::string& directory);
  // Whether name's client is running (its process not ended).
  bool IsRunning(const std::string& name) const;

  std::string PersistedPath() const;
  void Persist();
  void LoadPersisted();

  // Drops every entry without saving, and forgets what the last load found.
  void ResetForTest();

 private:
  using StartDone = std::function<void(bool ok, const std::string& error)>;
  // Gives the entry a new client (destroying the old one) and starts it; done runs once the start
  // ended while the entry still exists, otherwise the caller gets "no such stdio server: ".
  void StartEntry(const std::string& name, ApiResultCallback callback, StartDone done);
  void DropClient(const std::string& name);
  // Sends method to the entry's server, starting it first when it is not running.
  void Request(const std::string& name, const std::string& method, const std::string& params,
               ApiResultCallback callback);

  std::map<std::string, Entry> servers_;
  CefRefPtr<CefBrowser> event_browser_;
  // Reads the list file into servers_ (entries already present win); false when it could not be
  // read for a passing reason. A damaged file is marked for setting aside.
  bool ReadList();
  // A list file that could not be read is read again before any change is saved.
  void RetryUnreadList();

  // The last load found a list file it could not use: it is set aside before the first write, so
  // a change never silently replaces the user's servers.
  bool set_aside_before_write_ = false;
  // The list file exists but could not be read for a passing reason: nothing is written until a
  // read succeeds.
  bool list_unread_ = false;
  uint64_t starts_ = 0;
};

}  // namespace pavix
