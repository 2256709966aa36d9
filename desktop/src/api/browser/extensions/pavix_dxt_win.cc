#include "api/browser/extensions/pavix_dxt.h"

#include <windows.h>
#include <bcrypt.h>

#include <atomic>
#include <cctype>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "api/browser/core/api_arguments.h"
#include "api/browser/extensions/extension_namespaces.h"
#include "api/browser/storage/storage.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/cef_request.h"
#include "include/cef_stream.h"
#include "include/cef_urlrequest.h"
#include "include/cef_zip_reader.h"
#include "mcp/mcp_server_consent.h"
#include "platform/app_paths.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"

namespace pavix::dxt {
namespace {

namespace fs = std::filesystem;

constexpr char kManifestName[] = "dxt_manifest.json";
constexpr char kNameMapName[] = "_name_map.txt";
constexpr uint64_t kManifestCap = 4 * 1024 * 1024;

fs::path P(const std::string& utf8) { return platform::Utf8ToPath(utf8); }

bool IsReservedDeviceName(const std::string& file_name) {
  std::string stem = file_name.substr(0, file_name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
    return true;
  }
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '0' &&
         stem[3] <= '9';
}

// Whether an entry name may be written at all: never outside the folder, never to a stream, a
// device or a name Windows would silently change.
bool IsSafeEntryName(const std::string& name) {
  if (name[0] == '/' || name[0] == '\\') return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
      return false;
    }
  }
  const std::string file_name = name.substr(name.find_last_of("/\\") + 1);
  if (file_name.back() == '.' || file_name.back() == ' ') return false;
  return !IsReservedDeviceName(file_name);
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed > 32768) return std::wstring();
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return std::wstring();
  full.resize(written);
  return full;
}

// A folder name an install can make (PackageFolderName) whose joined path is a direct child of the
// store: Windows drops trailing dots and spaces, so "..." would name the store itself.
bool IsUsableFolder(const std::string& folder) {
  if (folder.empty() || folder.size() > 255) return false;
  for (unsigned char c : folder) {
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  const std::wstring store = FullPath(P(DataDir()).make_preferred().wstring());
  const std::wstring joined = FullPath(P(DataDir() + "/" + folder).make_preferred().wstring());
  if (store.empty() || joined.size() <= store.size() + 1) return false;
  std::wstring parent = store;
  if (parent.back() != L'\\') parent += L'\\';
  return CompareStringOrdinal(joined.c_str(), static_cast<int>(parent.size()), parent.c_str(),
                              static_cast<int>(parent.size()), TRUE) == CSTR_EQUAL &&
         joined.find(L'\\', parent.size()) == std::wstring::npos &&
         joined.compare(parent.size(), std::wstring::npos, platform::Utf8ToWide(folder)) == 0;
}

std::string RandomInstallId() {
  unsigned char bytes[16];
  if (BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

bool WriteInstallId(const std::string& folder, const std::string& id) {
  if (id.empty()) return false;
  std::ofstream out(P(folder + "/" + kPackageInstallIdFileName), std::ios::binary | std::ios::trunc);
  out << id;
  out.close();
  return static_cast<bool>(out);
}

// The install a package folder holds; a folder of an older version without one gets one now.
std::string InstallIdOf(const std::string& folder) {
  const std::string path = DataDir() + "/" + folder;
  std::string id;
  if (storage::ReadBoundedFile(P(path + "/" + kPackageInstallIdFileName), 256, &id, nullptr) && !id.empty()) {
    return id;
  }
  id = RandomInstallId();
  return WriteInstallId(path, id) ? id : std::string();
}

// The folder a package's server runs in, as the registry stores it.
std::string WorkingDirectoryOf(const std::string& folder) {
  return platform::PathToUtf8(std::filesystem::path(P(DataDir() + "/" + folder)).make_preferred());
}

// Quotes one argument for the command interpreter and the program it starts: the rules
// CommandLineToArgvW reads back; with a quote or percent sign in it, every character the
// interpreter would act on is escaped too. A caret does not keep "%NAME%" from expanding (some
// interpreters expand after removing carets), so each '%' becomes "%%cd:~,%": a kept '%' followed
// by an empty substring of a variable that is always set, which leaves no name to expand.
std::string CommandArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"%&|<>^()!") == std::string::npos) return arg;
  const std::string quoted = platform::QuoteCommandLineArgument(arg);
  if (arg.find_first_of("\"%") == std::string::npos) return quoted;
  std::string escaped;
  for (char c : quoted) {
    if (c == '%') {
      escaped += "%%cd:~,%";
      continue;
    }
    if (std::string("\"&|<>^()!").find(c) != std::string::npos) escaped += '^';
    escaped += c;
  }
  return escaped;
}

// The (package, server) pairs the user allowed to run during this run.
std::set<std::string>& Confirmed() {
  static std::set<std::string> confirmed;
  return confirmed;
}

void ForgetConfirmationsOf(const std::string& package) {
  const std::string prefix = package + '\0';
  std::erase_if(Confirmed(), [&](const std::string& key) { return key.rfind(prefix, 0) == 0; });
}

std::function<void()>& BeforeSwapHook() {
  static std::function<void()> hook;
  return hook;
}

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" +
         std::to_string(counter.fetch_add(1));
}

void RemoveTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

CefRefPtr<CefDictionaryValue> PackageInfo(const Manifest& manifest) {
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  info->SetString("name", manifest.name);
  info->SetString("version", manifest.version);
  info->SetBool("enabled", true);
  info->SetBool("hasMcpServer", manifest.hasMcpServer);
  if (manifest.hasMcpServer) info->SetString("mcpServerName", manifest.server.name);
  return info;
}

std::string StringMember(CefRefPtr<CefDictionaryValue> dict, const char* key) {
  return dict->GetType(key) == VTYPE_STRING ? dict->GetString(key).ToString() : std::string();
}

struct NameMapLine {
  std::string text;
  bool has_key = false;
  std::string key;
  std::string folder;
};

std::vector<NameMapLine> ReadNameMap() {
  std::vector<NameMapLine> lines;
  std::ifstream in(P(DataDir() + "/" + kNameMapName));
  std::string text;
  while (std::getline(in, text)) {
    NameMapLine line;
    line.text = text;
    const size_t tab = text.find('\t');
    if (tab != std::string::npos) {
      line.has_key = true;
      line.key = text.substr(0, tab);
      line.folder = text.substr(tab + 1);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The folder of the last name-map line of name; the name itself without one.
std::string FolderOf(const std::string& name) {
  std::string folder = name;
  for (const NameMapLine& line : ReadNameMap()) {
    if (line.has_key && line.key == name) folder = line.folder;
  }
  return folder;
}

CefRefPtr<CefValue> Wrap(CefRefPtr<CefDictionaryValue> dict) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  return value;
}

}  // namespace

std::string DataDir() { return app_paths::UserDataDir("Pavix") + "/dxt_packages"; }

std::string PackageFolderName(const std::string& source) {
  std::string text = source.substr(0, source.find_first_of("#?"));
  const size_t slash = text.find_last_of("/\\");
  if (slash != std::string::npos) text = text.substr(slash + 1);
  const size_t dot = text.rfind('.');
  if (dot != std::string::npos) text = text.substr(0, dot);
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
      if (c != '_' && c != '-') c = '_';
    }
  }
  return text.empty() ? "dxt-package" : text;
}

std::string UnzipTo(const std::vector<unsigned char>& bytes, const std::string& folder, std::string* error) {
  error->clear();
  std::string manifest;
  if (bytes.empty()) return "";
  CefRefPtr<CefStreamReader> stream =
      CefStreamReader::CreateForData(const_cast<unsigned char*>(bytes.data()), bytes.size());
  CefRefPtr<CefZipReader> zip = stream ? CefZipReader::Create(stream) : nullptr;
  if (!zip || !zip->MoveToFirstFile()) return "";
  // Counted first: only the directory is read, nothing is written yet.
  int entries = 1;
  while (zip->MoveToNextFile()) {
    if (++entries > kMaxPackageEntries) {
      zip->Close();
      *error = "package has too many entries";
      return "";
    }
  }
  if (!zip->MoveToFirstFile()) return "";
  int64_t total = 0;
  do {
    const std::string name = zip->GetFileName().ToString();
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
    if (!IsSafeEntryName(name)) {
      LOG(WARNING) << "dxt: failed to extract " << name;
      *error = "unsafe entry name in package: " + name;
      break;
    }
    const std::string file_name = name.substr(name.find_last_of("/\\") + 1);
    if (file_name[0] == '.') continue;
    const int64_t size = zip->GetFileSize();
    if (size < 0 || size > kMaxEntryBytes) {
      *error = "package entry too large: " + name;
      break;
    }
    total += size;
    if (total > kMaxPackageBytes) {
      *error = "package too large";
      break;
    }
    if (!zip->OpenFile(CefString())) {
      *error = "package entry cannot be read: " + name;
      break;
    }
    std::vector<char> data(static_cast<size_t>(size));
    size_t got = 0;
    int n = 1;
    while (got < data.size() && (n = zip->ReadFile(data.data() + got, data.size() - got)) > 0) {
      got += static_cast<size_t>(n);
    }
    char beyond = 0;
    // Short, damaged, or longer than it declared (a bomb that lies about its size).
    const bool sound = n >= 0 && got == data.size() && zip->ReadFile(&beyond, 1) == 0;
    zip->CloseFile();
    if (!sound) {
      *error = "package entry cannot be read: " + name;
      break;
    }
    std::ofstream out(P(folder + "/" + file_name), std::ios::binary | std::ios::trunc);
    if (out) out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      LOG(WARNING) << "dxt: failed to extract " << name;
      *error = "failed to extract " + name;
      break;
    }
    if (file_name == kManifestName) manifest = folder + "/" + kManifestName;
  } while (zip->MoveToNextFile());
  zip->Close();
  return error->empty() ? manifest : "";
}

bool ParseManifest(const std::string& path, Manifest* out) {
  std::string text;
  if (!storage::ReadBoundedFile(P(path), kManifestCap, &text, nullptr)) return false;
  CefRefPtr<CefValue> parsed = CefParseJSON(text, JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (!parsed || parsed->GetType() != VTYPE_DICTIONARY) return false;
  CefRefPtr<CefDictionaryValue> root = parsed->GetDictionary();
  out->name = StringMember(root, "name");
  out->version = StringMember(root, "version");
  // A line break or tab in the name would write a line of its own into the name map.
  for (unsigned char c : out->name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  if (root->GetType("mcp_servers") != VTYPE_LIST || root->GetList("mcp_servers")->GetSize() == 0) return true;
  CefRefPtr<CefListValue> servers = root->GetList("mcp_servers");
  if (servers->GetType(0) != VTYPE_DICTIONARY) return false;
  CefRefPtr<CefDictionaryValue> server = servers->GetDictionary(0);
  out->hasMcpServer = true;
  out->server.name = StringMember(server, "name");
  out->server.command = StringMember(server, "command");
  if (server->GetType("remote") == VTYPE_DICTIONARY && server->GetDictionary("remote")->HasKey("url")) {
    out->server.remote_url = StringMember(server->GetDictionary("remote"), "url");
    if (out->server.command.empty()) out->server.command = "remote:" + out->server.remote_url;
  }
  std::vector<std::string> args;
  if (server->GetType("args") == VTYPE_LIST) {
    CefRefPtr<CefListValue> list = server->GetList("args");
    for (size_t i = 0; i < list->GetSize(); ++i) {
      if (list->GetType(i) == VTYPE_STRING && !list->GetString(i).empty()) args.push_back(list->GetString(i));
    }
  }
  if (out->server.remote_url.empty() || !StringMember(server, "command").empty()) {
    out->server.command = ServerCommandLine(out->server.command, args);
  }
  if (server->GetType("env") == VTYPE_DICTIONARY) {
    CefRefPtr<CefDictionaryValue> env = server->GetDictionary("env");
    CefDictionaryValue::KeyList keys;
    env->GetKeys(keys);
    for (const CefString& key : keys) out->server.env[key.ToString()] = StringMember(env, key.ToString().c_str());
  }
  return !out->name.empty();
}

std::string ServerCommandLine(const std::string& command, const std::vector<std::string>& args) {
  std::string line = CommandArgument(command);
  for (const std::string& arg : args) line += " " + CommandArgument(arg);
  return line;
}

void SetBeforePackageSwapForTest(std::function<void()> hook) { BeforeSwapHook() = std::move(hook); }

CefRefPtr<CefValue> ScanInstalled() {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  std::error_code ec;
  const fs::path dir = P(DataDir());
  if (fs::is_directory(dir, ec)) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_directory(type_ec)) continue;
      const std::string folder = platform::PathToUtf8(it->path().filename());
      // Installs under way and replaced packages being removed.
      if (folder.empty() || folder[0] == '.') continue;
      Manifest manifest;
      if (ParseManifest(DataDir() + "/" + folder + "/" + kManifestName, &manifest)) {
        list->SetDictionary(list->GetSize(), PackageInfo(manifest));
      }
    }
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

namespace {

// What the install thread made of an archive: an unpacked folder beside its place, or an error.
struct Unpacked {
  std::string error;
  std::string staging;
  std::string folder_name;
  Manifest manifest;
};

// Install thread. The store is changed only by renames on the UI thread; unpacking happens in a
// folder of its own.
Unpacked Unpack(const std::vector<unsigned char>& bytes, const std::string& source) {
  static std::mutex mutex;
  static bool swept = false;
  std::lock_guard<std::mutex> lock(mutex);
  Unpacked out;
  if (!swept) {
    // Left by a run that ended during an install.
    swept = true;
    std::error_code walk;
    for (fs::directory_iterator it(P(DataDir()), walk), end; !walk && it != end; it.increment(walk)) {
      const std::string name = platform::PathToUtf8(it->path().filename());
      if (name.rfind(".install-", 0) == 0 || name.rfind(".replaced-", 0) == 0) RemoveTree(it->path());
    }
  }
  out.folder_name = PackageFolderName(source);
  // Unpacked beside its place and moved in whole, so a failed install leaves nothing behind.
  const std::string staging = DataDir() + "/.install-" + out.folder_name + "-" + UniqueSuffix();
  std::error_code ec;
  fs::create_directories(P(staging), ec);
  if (ec || !fs::is_directory(P(staging), ec)) {
    RemoveTree(P(staging));
    out.error = "install could not create package directory";
    return out;
  }
  std::string unzip_error;
  const std::string manifest_path = UnzipTo(bytes, staging, &unzip_error);
  if (manifest_path.empty()) {
    RemoveTree(P(staging));
    out.error = unzip_error.empty() ? "install produced no dxt_manifest.json" : unzip_error;
    return out;
  }
  if (!ParseManifest(manifest_path, &out.manifest)) {
    RemoveTree(P(staging));
    out.error = "malformed dxt_manifest.json";
    return out;
  }
  // A new install: consent given for an earlier one does not carry over.
  if (!WriteInstallId(staging, RandomInstallId())) {
    RemoveTree(P(staging));
    out.error = "install could not create package directory";
    return out;
  }
  out.staging = staging;
  return out;
}

// The callbacks of the installs under way, by install: they stay on the UI thread, so the end of
// the run can let go of them (and of the callers' browsers) while an install thread still runs.
// UI thread only.
std::map<uint64_t, ApiResultCallback>& UnansweredInstalls() {
  static std::map<uint64_t, ApiResultCallback>* unanswered = new std::map<uint64_t, ApiResultCallback>();
  return *unanswered;
}
uint64_t g_last_install = 0;

// Completes one install on the UI thread and answers exactly once.
class FinishTask : public CefTask {
 public:
  FinishTask(uint64_t install, Unpacked unpacked) : install_(install), unpacked_(std::move(unpacked)) {}
  void Execute() override;

 private:
  const uint64_t install_;
  Unpacked unpacked_;
  IMPLEMENT_REFCOUNTING(FinishTask);
};

void FinishTask::Execute() {
  auto unanswered = UnansweredInstalls().find(install_);
  if (unanswered == UnansweredInstalls().end()) {
    // The run ended meanwhile: nobody waits for the package any more.
    if (!unpacked_.staging.empty()) RemoveTree(P(unpacked_.staging));
    return;
  }
  ApiResultCallback callback = std::move(unanswered->second);
  UnansweredInstalls().erase(unanswered);
  if (!unpacked_.error.empty()) {
    callback(nullptr, unpacked_.error);
    return;
  }
  const std::string& folder_name = unpacked_.folder_name;
  const Manifest& manifest = unpacked_.manifest;
  // A server running in the folder holds it (Windows renames no folder in use), and what it runs
  // is about to change: it stops, and starts again only after a new consent.
  McpStdioRegistry::Instance().StopServersIn(WorkingDirectoryOf(folder_name));
  if (BeforeSwapHook()) BeforeSwapHook()();
  const fs::path target = P(DataDir() + "/" + folder_name);
  const fs::path replaced = P(DataDir() + "/.replaced-" + folder_name + "-" + UniqueSuffix());
  std::error_code ec;
  const bool had_previous = fs::exists(target, ec);
  if (had_previous) fs::rename(target, replaced, ec);
  if (!ec) fs::rename(P(unpacked_.staging), target, ec);
  if (ec) {
    if (had_previous) {
      std::error_code back;
      fs::rename(replaced, target, back);
    }
    RemoveTree(P(unpacked_.staging));
    callback(nullptr, "install could not create package directory");
    return;
  }
  if (had_previous) RemoveTree(replaced);
  ForgetConfirmationsOf(manifest.name);
  std::ofstream map(P(DataDir() + "/" + kNameMapName), std::ios::app);
  map << manifest.name << '\t' << folder_name << '\n';
  map.close();
  callback(Wrap(PackageInfo(manifest)), std::string());
}

// Reads a local package whole; false when it cannot be opened or is over the package cap.
bool ReadBinary(const std::wstring& path, std::vector<unsigned char>* bytes, std::string* error) {
  std::ifstream in(fs::path(path), std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  if (size > kMaxPackageBytes) {
    *error = "package too large";
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

// Reads (a local file) and unpacks off the UI thread; the answer comes from the UI thread.
void InstallOffUi(ApiResultCallback callback, std::vector<unsigned char> bytes, std::wstring local_path,
                  std::string source) {
  const uint64_t install = ++g_last_install;
  UnansweredInstalls()[install] = std::move(callback);
  std::thread([install, bytes = std::move(bytes), local_path = std::move(local_path),
               source = std::move(source)]() mutable {
    Unpacked unpacked;
    if (!local_path.empty() && !ReadBinary(local_path, &bytes, &unpacked.error) && unpacked.error.empty()) {
      unpacked.error = "install: cannot read local file: " + source;
    }
    if (unpacked.error.empty()) unpacked = Unpack(bytes, source);
    bytes.clear();
    CefPostTask(TID_UI, new FinishTask(install, std::move(unpacked)));
  }).detach();
}

}  // namespace

void ReleaseInstallsForShutdown() { UnansweredInstalls().clear(); }

}  // namespace pavix::dxt

namespace pavix {
namespace {

using namespace dxt;

std::string ConfirmationKey(const std::string& package, const StdioServerConfig& server) {
  std::string key = package + '\0' + server.name + '\0' + server.command + '\0' + server.working_directory +
                    '\0' + server.remote_url + '\0' + server.install_id;
  for (const auto& [name, value] : server.env) key += '\0' + name + '=' + value;
  return key;
}

class DownloadClient : public CefURLRequestClient {
 public:
  using Done = std::function<void(bool ok, std::vector<unsigned char> bytes, const std::string& error)>;
  explicit DownloadClient(Done done) : done_(std::move(done)) {}

  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    const int status = request->GetRequestStatus();
    CefRefPtr<CefResponse> response = request->GetResponse();
    const int http = response ? response->GetStatus() : 0;
    Done done = std::move(done_);
    if (too_large_) {
      done(false, {}, "package too large");
    } else if (status == UR_SUCCESS && http >= 200 && http <= 299) {
      done(true, std::move(bytes_), std::string());
    } else {
      done(false, {}, "download failed: status=" + std::to_string(status) + " http=" + std::to_string(http));
    }
  }
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t length) override {
    if (too_large_) return;
    if (bytes_.size() + length > static_cast<size_t>(dxt::kMaxPackageBytes)) {
      too_large_ = true;
      bytes_.clear();
      bytes_.shrink_to_fit();
      request->Cancel();
      return;
    }
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), begin, begin + length);
  }
  bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    return false;
  }

 private:
  Done done_;
  std::vector<unsigned char> bytes_;
  bool too_large_ = false;
  IMPLEMENT_REFCOUNTING(DownloadClient);
};

// The full path of a local package source, or empty with *error set: only plain paths on a local
// drive. Network shares would make the browser reach out to another machine with the user's
// credentials; device and NT namespace forms ("\\?\", "\\.\", "\??\") reach anything.
std::wstring LocalPackagePath(const std::string& source, std::string* error) {
  const std::string refused = "install: network paths are not accepted: ";
  const std::string not_local = "install: only local drive paths are accepted";
  if (source.size() > 32767) {
    *error = not_local;
    return std::wstring();
  }
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (source.size() >= 2 && separator(source[0]) && separator(source[1])) {
    *error = refused + source;
    return std::wstring();
  }
  if (source.size() >= 4 && separator(source[0]) && source[1] == '?' && source[2] == '?' && separator(source[3])) {
    *error = not_local + ": " + source;
    return std::wstring();
  }
  bool ok = false;
  const std::wstring wide = platform::Utf8ToWide(source, &ok);
  const std::wstring full = ok && wide.find(L'\0') == std::wstring::npos ? FullPath(wide) : std::wstring();
  if (full.size() < 3 || !std::iswalpha(full[0]) || full[0] > 0x7F || full[1] != L':' || full[2] != L'\\') {
    *error = not_local + ": " + source;
    return std::wstring();
  }
  const wchar_t root[] = {full[0], L':', L'\\', L'\0'};
  const UINT type = GetDriveTypeW(root);
  if (type == DRIVE_REMOTE) {
    *error = refused + source;
    return std::wstring();
  }
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) {
    *error = "install: cannot read local file: " + source;
    return std::wstring();
  }
  return full;
}

void Install(const std::string& source, ApiResultCallback callback) {
  if (source.empty()) {
    callback(nullptr, "install requires a url");
    return;
  }
  if (source.rfind("http://", 0) == 0) {
    callback(nullptr, "install accepts only https urls");
    return;
  }
  if (source.rfind("https://", 0) == 0) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(source);
    request->SetMethod("GET");
    CefRefPtr<DownloadClient> client = new DownloadClient(
        [callback, source](bool, std::vector<unsigned char> bytes, const std::string& error) {
          if (!error.empty()) {
            callback(nullptr, error);
            return;
          }
          dxt::InstallOffUi(callback, std::move(bytes), std::wstring(), source);
        });
    if (!CefURLRequest::Create(request, client.get(), nullptr)) {
      callback(nullptr, "download failed: status=" + std::to_string(UR_FAILED) + " http=0");
    }
    return;
  }
  std::string error;
  std::wstring path = LocalPackagePath(source, &error);
  if (path.empty()) {
    callback(nullptr, error);
    return;
  }
  dxt::InstallOffUi(std::move(callback), {}, std::move(path), source);
}

void StartPackage(CefRefPtr<CefBrowser> browser, const std::string& name, ApiResultCallback callback) {
  if (name.empty()) {
    callback(nullptr, "startPackage requires a name");
    return;
  }
  const std::string folder = FolderOf(name);
  dxt::Manifest manifest;
  if (!IsUsableFolder(folder) ||
      !dxt::ParseManifest(dxt::DataDir() + "/" + folder + "/dxt_manifest.json", &manifest)) {
    callback(nullptr, "no such dxt package: " + name);
    return;
  }
  if (!manifest.hasMcpServer) {
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetString("package", name);
    reply->SetBool("started", false);
    reply->SetString("reason", "package declares no mcp_servers");
    callback(Wrap(reply), std::string());
    return;
  }
  StdioServerConfig server = manifest.server;
  if (server.remote_url.empty()) server.working_directory = WorkingDirectoryOf(folder);
  // Consent is for this install: a reinstall makes a new one, and the registry starts a package's
  // server only while its folder holds the install it was registered with.
  server.install_id = InstallIdOf(folder);
  if (server.install_id.empty()) {
    callback(nullptr, "no such dxt package: " + name);
    return;
  }
  auto add = [browser, name, server, callback]() {
    McpStdioRegistry& registry = McpStdioRegistry::Instance();
    registry.SetEventBrowser(browser);
    // Registered for an earlier install of this package: replaced by what the user agreed to now.
    const StdioServerConfig* registered = registry.FindServer(server.name);
    if (registered && !server.working_directory.empty() &&
        registered->working_directory == server.working_directory && registered->install_id != server.install_id) {
      std::string error;
      registry.RemoveServer(server.name, error);
    }
    registry.AddServer(server, [name, callback](CefRefPtr<CefValue> value, const std::string& error) {
      CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
      reply->SetString("package", name);
      reply->SetBool("started", error.empty());
      if (error.empty()) {
        reply->SetValue("server", value);
      } else {
        reply->SetString("error", error);
      }
      callback(Wrap(reply), std::string());
    });
  };
  const std::string key = ConfirmationKey(name, server);
  if (Confirmed().count(key)) {
    add();
    return;
  }
  // A remote server is asked for too: the page would reach that address through the browser.
  AskMcpServerConsent(browser, {server.name, server.command, server.env, server.remote_url},
                      [key, add, callback](const std::string& refusal) {
                        if (!refusal.empty()) {
                          callback(nullptr, refusal);
                          return;
                        }
                        Confirmed().insert(key);
                        add();
                      });
}

void Uninstall(const std::string& name, ApiResultCallback callback) {
  std::string folder = name;
  std::vector<std::string> kept;
  for (const NameMapLine& line : ReadNameMap()) {
    if (line.has_key && line.key == name) {
      folder = line.folder;
    } else {
      kept.push_back(line.text);
    }
  }
  if (IsUsableFolder(folder)) {
    // Its own server only: the one its manifest declares, registered with that command.
    dxt::Manifest manifest;
    if (dxt::ParseManifest(dxt::DataDir() + "/" + folder + "/dxt_manifest.json", &manifest) &&
        manifest.hasMcpServer) {
      const StdioServerConfig* registered = McpStdioRegistry::Instance().FindServer(manifest.server.name);
      if (registered && registered->command == manifest.server.command &&
          registered->remote_url == manifest.server.remote_url) {
        std::string error;
        McpStdioRegistry::Instance().RemoveServer(manifest.server.name, error);
      }
    }
    RemoveTree(P(dxt::DataDir() + "/" + folder));
  }
  ForgetConfirmationsOf(name);
  std::error_code ec;
  if (fs::is_directory(P(dxt::DataDir()), ec)) {
    std::ofstream map(P(dxt::DataDir() + "/_name_map.txt"), std::ios::trunc);
    for (const std::string& line : kept) map << line << '\n';
  }
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetBool("ok", true);
  callback(Wrap(reply), std::string());
}

}  // namespace

void HandleDxt(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback) {
  if (!args) args = CefListValue::Create();
  const std::string arg = ArgString(args, 0);
  if (function == "install") {
    Install(arg, std::move(callback));
  } else if (function == "startPackage") {
    StartPackage(browser, arg, std::move(callback));
  } else if (function == "uninstall") {
    Uninstall(arg, std::move(callback));
  } else if (function == "getInstalledPackages") {
    callback(dxt::ScanInstalled(), std::string());
  } else if (function == "hasPermission" || function == "requestPermission") {
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetString("permission", arg);
    reply->SetBool("granted", true);
    callback(Wrap(reply), std::string());
  } else {
    callback(nullptr, "unknown pavix.dxt function: " + function);
  }
}

}  // namespace pavix
