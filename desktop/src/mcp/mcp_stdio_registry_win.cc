/*
 * Keeps the registered MCP servers by name and routes each request to a child process spoken to
 * over stdio or to a remote URL. Persist and ReadList carry the entries to and from a JSON list
 * file in which environment values are sealed. Processes start through StartEntry: on add, on
 * update, or lazily when a request finds none running, with the outcome delivered later through a
 * callback. list_unread_ and set_aside_before_write_ carry the outcome of a failed read to the
 * next save, so that a list that could not be used is not simply overwritten.
 */
#include "mcp/mcp_stdio_registry.h"

#include <windows.h>

#include <filesystem>
#include <utility>

#include "api/browser/core/page_services.h"
#include "api/browser/storage/storage.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "mcp/mcp_remote_client.h"
#include "mcp/mcp_secret.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"

namespace pavix {
namespace {

// Far above any real list; keeps a damaged or hostile file from filling memory.
constexpr uint64_t kListFileCap = 16 * 1024 * 1024;

// Builds the form used in answers and events. The environment is left out, so its values do not
// travel with it. A remote server shows "remote:" plus its URL as the command and gets a
// "transport" member, which a stdio server lacks.
CefRefPtr<CefValue> SerdeServer(const StdioServerConfig& config, bool running) {
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  info->SetString("name", config.name);
  info->SetString("command", config.remote_url.empty() ? config.command : "remote:" + config.remote_url);
  info->SetBool("running", running);
  if (!config.remote_url.empty()) info->SetString("transport", "remote");
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(info);
  return value;
}

std::string NoSuchServer(const std::string& name) { return "no such stdio server: " + name; }

std::string JsonText(CefRefPtr<CefValue> value) { return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString(); }

// A missing key or a value of another type gives an empty string, so {"name":5} reads like an
// entry without a name and ReadList skips it.
std::string StringMember(CefRefPtr<CefDictionaryValue> dict, const char* key) {
  return dict->GetType(key) == VTYPE_STRING ? dict->GetString(key).ToString() : std::string();
}

}  // namespace

McpStdioRegistry& McpStdioRegistry::Instance() {
  static McpStdioRegistry registry;
  return registry;
}

// The pointer leads into the registry's own entry, so it must not be kept across a call that can
// remove that server.
const StdioServerConfig* McpStdioRegistry::FindServer(const std::string& name) const {
  auto it = servers_.find(name);
  return it == servers_.end() ? nullptr : &it->second.config;
}

// Ends the client but keeps the entry, so the server stays registered and the next request can
// start it again.
void McpStdioRegistry::DropClient(const std::string& name) {
  auto it = servers_.find(name);
  if (it == servers_.end()) return;
  // Taken out first: destroying it answers its callers later, and the entry must not see it again.
  std::unique_ptr<McpStdioClient> client = std::move(it->second.client);
  client.reset();
}

// Stops the processes that run in the given folder and leaves their entries registered. The
// comparison works on path text alone: lexically_normal folds "." and ".." parts and unifies
// separators, and lstrcmpiW ignores case, so "C:/Pkgs/./a" matches "c:\pkgs\a". An empty directory
// matches nothing, and neither does a server without a working directory.
void McpStdioRegistry::StopServersIn(const std::string& directory) {
  if (directory.empty()) return;
  const std::filesystem::path wanted = platform::Utf8ToPath(directory).lexically_normal();
  for (auto& [name, entry] : servers_) {
    if (!entry.client || entry.config.working_directory.empty()) continue;
    const std::filesystem::path cwd = platform::Utf8ToPath(entry.config.working_directory).lexically_normal();
    if (lstrcmpiW(cwd.c_str(), wanted.c_str()) != 0) continue;
    // With the client moved out, the entry already counts as stopped while Shutdown runs; the
    // client itself is destroyed at the end of this pass.
    std::unique_ptr<McpStdioClient> client = std::move(entry.client);
    client->Shutdown();
  }
}

// Asks less than GetServers does, which also wants the client to be initialized before it reports
// a server as running.
bool McpStdioRegistry::IsRunning(const std::string& name) const {
  auto it = servers_.find(name);
  return it != servers_.end() && it->second.client && it->second.client->running();
}

namespace {

// Whether the package folder still holds the install its user agreed to.
bool HoldsAgreedInstall(const StdioServerConfig& config) {
  // A server with a working directory but no recorded install id can never start, since there is
  // nothing to compare the folder with.
  if (config.install_id.empty()) return false;
  std::string stored;
  const std::filesystem::path file =
      platform::Utf8ToPath(config.working_directory + "/" + kPackageInstallIdFileName);
  // The file must match the recorded id exactly. A file that is missing, unreadable or over the
  // 256 limit counts as a changed package.
  return storage::ReadBoundedFile(file, 256, &stored, nullptr) && stored == config.install_id;
}

}  // namespace

// Starts a process for an entry that must already exist, since at() throws otherwise. Failures are
// answered here through callback; done runs only after a successful start with the entry and its
// client still in place. Callers therefore put just their success path in done, and one of the two
// answers the request.
void McpStdioRegistry::StartEntry(const std::string& name, ApiResultCallback callback, StartDone done) {
  Entry& entry = servers_.at(name);
  // Only packages run in a folder of their own: what runs there must be what was agreed to.
  if (!entry.config.working_directory.empty() && !HoldsAgreedInstall(entry.config)) {
    callback(nullptr, kMcpPackageChanged + name);
    return;
  }
  entry.client = std::make_unique<McpStdioClient>(name);
  // Each start gets its own number, so a late result can be told from the current one. If start 4
  // is under way and an update begins start 5, the result of 4 finds 5 in the entry and leaves the
  // new client alone.
  entry.start = ++starts_;
  const uint64_t start = entry.start;
  McpStdioClient* client = entry.client.get();
  // The result handler captures the name and looks the entry up again, because the server may have
  // been removed before the result arrives; a captured reference to the entry would then dangle.
  client->Start(entry.config.command, entry.config.env,
                [this, name, start, callback = std::move(callback), done = std::move(done)](
                    bool ok, const std::string& error) {
                  auto it = servers_.find(name);
                  if (it == servers_.end()) {
                    callback(nullptr, NoSuchServer(name));
                    return;
                  }
                  // Stopped or replaced since: that client is gone, a later one is not ours.
                  if (it->second.start != start || !it->second.client) {
                    // A start that succeeded but was overtaken has no error text of its own, so it
                    // is reported as stopped.
                    callback(nullptr, ok ? std::string(kMcpServerStopped) : error);
                    return;
                  }
                  if (!ok) {
                    // Without a client in the entry, the next request takes the start path again
                    // instead of talking to the failed process.
                    DropClient(name);
                    callback(nullptr, error);
                    return;
                  }
                  done(true, std::string());
                },
                entry.config.working_directory);
}

void McpStdioRegistry::AddServer(const StdioServerConfig& config, ApiResultCallback callback) {
  // Read first, so that a name which is only in the file so far is still found as a duplicate
  // below.
  RetryUnreadList();
  if (servers_.count(config.name)) {
    callback(nullptr, "stdio server already exists: " + config.name);
    return;
  }
  Entry& entry = servers_[config.name];
  entry.config = config;
  // Saved before the start: a server whose first start fails stays registered, across runs too.
  Persist();
  // A remote server has no process to start, so the answer and the event follow at once.
  if (!config.remote_url.empty()) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetValue("server", SerdeServer(config, true));
    EmitEvent("pavix.mcp.onStdioServerAdded", payload);
    callback(SerdeServer(config, true), std::string());
    return;
  }
  const std::string name = config.name;
  // Reached only on success, so the arguments carry nothing new. StartEntry has just found the
  // entry, which is why at() cannot fail here. The event is sent before the caller gets its
  // answer.
  StartEntry(name, callback, [this, name, callback](bool, const std::string&) {
    const StdioServerConfig& stored = servers_.at(name).config;
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetValue("server", SerdeServer(stored, true));
    EmitEvent("pavix.mcp.onStdioServerAdded", payload);
    callback(SerdeServer(stored, true), std::string());
  });
}

// Restarts the server, with a new command if one is given; an empty command keeps the stored one.
// The save and the change event wait for the restart to succeed.
void McpStdioRegistry::UpdateServer(const std::string& name, const std::string& command,
                                    ApiResultCallback callback) {
  RetryUnreadList();
  auto it = servers_.find(name);
  if (it == servers_.end()) {
    callback(nullptr, NoSuchServer(name));
    return;
  }
  if (!command.empty()) it->second.config.command = command;
  if (it->second.client) it->second.client->Shutdown();
  StartEntry(name, callback, [this, name, callback](bool, const std::string&) {
    const StdioServerConfig& stored = servers_.at(name).config;
    Persist();
    CefRefPtr<CefDictionaryValue> changes = CefDictionaryValue::Create();
    changes->SetString("command", stored.command);
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString("serverName", name);
    payload->SetDictionary("changes", changes);
    payload->SetValue("server", SerdeServer(stored, true));
    EmitEvent("pavix.mcp.onStdioServerChanged", payload);
    callback(SerdeServer(stored, true), std::string());
  });
}

bool McpStdioRegistry::RemoveServer(const std::string& name, std::string& error) {
  RetryUnreadList();
  auto it = servers_.find(name);
  if (it == servers_.end()) {
    error = NoSuchServer(name);
    return false;
  }
  // The entry is erased before the client is shut down, so a start still under way finds no entry
  // when its result arrives and answers "no such stdio server" rather than reviving the server.
  std::unique_ptr<McpStdioClient> client = std::move(it->second.client);
  servers_.erase(it);
  if (client) client->Shutdown();
  client.reset();
  Persist();
  CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
  payload->SetString("serverName", name);
  EmitEvent("pavix.mcp.onStdioServerRemoved", payload);
  return true;
}

CefRefPtr<CefValue> McpStdioRegistry::GetServers() {
  RetryUnreadList();
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (const auto& [name, entry] : servers_) {
    const bool running = entry.client && entry.client->running() && entry.client->initialized();
    list->SetValue(list->GetSize(), SerdeServer(entry.config, running));
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

// Picks one of three routes: an HTTP call for a remote server, the live process if there is one,
// or a start followed by the call.
void McpStdioRegistry::Request(const std::string& name, const std::string& method, const std::string& params,
                               ApiResultCallback callback) {
  RetryUnreadList();
  auto it = servers_.find(name);
  if (it == servers_.end()) {
    callback(nullptr, NoSuchServer(name));
    return;
  }
  Entry& entry = it->second;
  if (!entry.config.remote_url.empty()) {
    McpRemoteClient(entry.config.remote_url).Call(method, params, std::move(callback));
    return;
  }
  // Only running() is asked, not initialized(). A second call that arrives during the handshake
  // therefore goes to the same process instead of starting another one and replacing the first.
  if (entry.client && entry.client->running()) {
    entry.client->CallRaw(method, params, std::move(callback));
    return;
  }
  // The callback is copied to both sides: StartEntry uses its copy if the start fails, and the
  // lambda uses the other for the call itself.
  StartEntry(name, callback, [this, name, method, params, callback](bool, const std::string&) {
    servers_.at(name).client->CallRaw(method, params, callback);
  });
}

void McpStdioRegistry::GetTools(const std::string& name, ApiResultCallback callback) {
  Request(name, "tools/list", "{}", std::move(callback));
}

void McpStdioRegistry::CallTool(const std::string& server, const std::string& tool, const std::string& argsJson,
                                ApiResultCallback callback) {
  CefRefPtr<CefDictionaryValue> params = CefDictionaryValue::Create();
  params->SetString("name", tool);
  // "arguments" is left out for empty text, for "{}" and for text that does not parse; the tool is
  // then called with its name alone. Other JSON passes through as it is, so "[1,2]" is sent as a
  // list.
  if (!argsJson.empty() && argsJson != "{}") {
    CefRefPtr<CefValue> arguments = CefParseJSON(argsJson, JSON_PARSER_ALLOW_TRAILING_COMMAS);
    if (arguments) params->SetValue("arguments", arguments);
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(params);
  Request(server, "tools/call", JsonText(value), std::move(callback));
}

// The event browser is cleared first, so nothing that happens during the shutdown is sent to it.
// The entries stay, and a later request would start a server again.
void McpStdioRegistry::ShutdownForAppExit() {
  event_browser_ = nullptr;
  for (auto& [name, entry] : servers_) {
    std::unique_ptr<McpStdioClient> client = std::move(entry.client);
    if (client) client->Shutdown();
  }
}

void McpStdioRegistry::EmitEvent(const std::string& key, CefRefPtr<CefDictionaryValue> payload) {
  SendApiEvent(event_browser_, key, payload);
}

std::string McpStdioRegistry::PersistedPath() const {
  return app_paths::UserDataDir("Pavix") + "/" + kMcpServerListFileName;
}

// Writes the whole list, building it in memory before any file is touched, so that each early
// return leaves the file on disk as it was.
void McpStdioRegistry::Persist() {
  RetryUnreadList();
  if (list_unread_) {
    LOG(WARNING) << "mcp: server list still unreadable; not saved";
    return;
  }
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (const auto& [name, entry] : servers_) {
    CefRefPtr<CefDictionaryValue> item = CefDictionaryValue::Create();
    item->SetString("name", entry.config.name);
    item->SetString("command", entry.config.command);
    if (!entry.config.install_id.empty()) item->SetString("install_id", entry.config.install_id);
    if (!entry.config.remote_url.empty()) item->SetString("remote_url", entry.config.remote_url);
    if (!entry.config.working_directory.empty()) item->SetString("cwd", entry.config.working_directory);
    CefRefPtr<CefDictionaryValue> env = CefDictionaryValue::Create();
    // Values that could not be unsealed on load go back exactly as they were read, so a save does
    // not lose them.
    for (const auto& [key, stored] : entry.sealed_env) env->SetString(key, stored);
    for (const auto& [key, value] : entry.config.env) {
      std::optional<std::string> sealed = SealMcpSecret(value);
      if (!sealed) {
        // Never in the clear: the previous file stays until a later save can seal every value.
        LOG(WARNING) << "mcp: cannot protect an environment value; server list not saved";
        return;
      }
      env->SetString(key, *sealed);
    }
    item->SetDictionary("env", env);
    list->SetDictionary(list->GetSize(), item);
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  const std::filesystem::path path = platform::Utf8ToPath(PersistedPath());
  // Moves the unusable file to ".corrupt" before the first write. The flag is cleared after that,
  // otherwise the next save would move the good new file over the copy just kept. A file that no
  // longer exists leaves nothing to keep, so the save goes on; any other failure cancels it, with
  // the flag still set for the next try.
  if (set_aside_before_write_) {
    const std::filesystem::path aside = platform::Utf8ToPath(PersistedPath() + ".corrupt");
    if (!MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        LOG(WARNING) << "mcp: unreadable server list cannot be set aside (win32=" << code << "); not saved";
        return;
      }
    }
    set_aside_before_write_ = false;
  }
  std::string error;
  if (!storage::WriteFileAtomically(path, JsonText(value) + "\n", &error)) {
    LOG(WARNING) << "mcp: cannot save the server list: " << error;
  }
}

void McpStdioRegistry::LoadPersisted() {
  list_unread_ = !ReadList();
}

void McpStdioRegistry::RetryUnreadList() {
  // Costs nothing once a read has settled, so the public methods can call it freely. While the
  // file stays unreadable, each call tries again.
  if (list_unread_) list_unread_ = !ReadList();
}

// Returns whether the file is settled, not whether it held servers: a missing, oversized or
// damaged file also gives true, since reading it again would not help. False asks for another try
// later.
bool McpStdioRegistry::ReadList() {
  std::string text;
  std::string error;
  const std::filesystem::path path = platform::Utf8ToPath(PersistedPath());
  if (!storage::ReadBoundedFile(path, kListFileCap, &text, &error)) {
    if (error == "file does not exist") return true;
    if (error == "file exceeds size limit") {
      LOG(WARNING) << "mcp: persisted server list unreadable, ignoring";
      set_aside_before_write_ = true;
      return true;
    }
    // Most likely passing (another program holding the file): it may hold every server, so it is
    // neither set aside nor overwritten; it is read again before the next change is saved.
    if (!list_unread_) LOG(WARNING) << "mcp: persisted server list cannot be read now (" << error << ")";
    return false;
  }
  CefRefPtr<CefValue> parsed = CefParseJSON(text, JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (!parsed || parsed->GetType() != VTYPE_LIST) {
    LOG(WARNING) << "mcp: persisted server list unreadable, ignoring";
    set_aside_before_write_ = true;
    return true;
  }
  // Collected apart from servers_ so that duplicates within the file are resolved before the
  // result meets what is already registered.
  std::map<std::string, Entry> loaded;
  CefRefPtr<CefListValue> list = parsed->GetList();
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (list->GetType(i) != VTYPE_DICTIONARY) continue;
    CefRefPtr<CefDictionaryValue> item = list->GetDictionary(i);
    Entry entry;
    entry.config.name = StringMember(item, "name");
    entry.config.command = StringMember(item, "command");
    entry.config.remote_url = StringMember(item, "remote_url");
    entry.config.working_directory = StringMember(item, "cwd");
    entry.config.install_id = StringMember(item, "install_id");
    // An entry needs a name and at least one of a command or a URL; without them there is nothing
    // to look up or to run.
    if (entry.config.name.empty() || (entry.config.command.empty() && entry.config.remote_url.empty())) continue;
    if (item->GetType("env") == VTYPE_DICTIONARY) {
      CefRefPtr<CefDictionaryValue> env = item->GetDictionary("env");
      CefDictionaryValue::KeyList keys;
      env->GetKeys(keys);
      for (const CefString& key : keys) {
        const std::string stored = env->GetType(key) == VTYPE_STRING ? env->GetString(key).ToString() : "";
        // A value that cannot be unsealed goes to sealed_env, which is not part of the
        // configuration handed to the child but is written back by Persist.
        std::optional<std::string> plain = UnsealMcpSecret(stored);
        if (plain) {
          entry.config.env[key.ToString()] = *plain;
        } else {
          entry.sealed_env[key.ToString()] = stored;
        }
      }
    }
    const std::string name = entry.config.name;
    // emplace does not replace an existing key, so the earlier entry is erased first and the last
    // one wins: "a" with "first", then "a" with "second", leaves "second".
    loaded.erase(name);
    loaded.emplace(name, std::move(entry));
  }
  // Servers added while the file could not be read stay as they are.
  for (auto& [name, entry] : loaded) servers_.emplace(name, std::move(entry));
  LOG(INFO) << "mcp: loaded " << loaded.size() << " persisted stdio server(s)";
  return true;
}

// starts_ keeps counting, so a result from before the reset cannot match the number of a later
// start.
void McpStdioRegistry::ResetForTest() {
  event_browser_ = nullptr;
  servers_.clear();
  set_aside_before_write_ = false;
  list_unread_ = false;
}

}  // namespace pavix
