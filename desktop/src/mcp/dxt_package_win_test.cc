// Desktop extension packages made by real tools (Debian's zip, Python's zipfile) around the real MCP
// example server: installed from disk and from the loopback HTTPS peer, started after consent,
// called, uninstalled; and hostile packages, each refused with the store left as it was.
#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/extensions/extension_namespaces.h"
#include "api/browser/extensions/pavix_dxt.h"
#include "include/cef_parser.h"
#include "include/cef_request_context.h"
#include "include/engine_network_testing.h"
#include "include/engine_testing.h"
#include "mcp/mcp_peers_testing.h"
#include "mcp/mcp_server_consent.h"
#include "mcp/mcp_stdio_registry.h"
#include "platform/utf8_path.h"
#include "testing/network_peers_testing_win.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;
using engine::testing::RunUntil;

std::string Json(CefRefPtr<CefValue> value) {
  return value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "<none>";
}

// The outcome of one asynchronous call. The counter tells no answer (0) from a repeated one (2 or
// more), which the two strings alone could not show.
struct Answer {
  std::string result;
  std::string error;
  int calls = 0;
};

// Looked up in the parent of the executable's folder. It holds the packages and the tls.port and
// tls.sha256 files that describe the HTTPS peer.
fs::path Peers() { return pavix::testing::ExecutableDir().parent_path() / "dxt-peers"; }
fs::path Packages() { return Peers() / "packages"; }

// Every file below dir with its content, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With an error code instead of exceptions, a folder that does not exist yields an empty map, so
  // a store not yet created can be compared too.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string relative = ::platform::PathToUtf8(fs::relative(it->path(), dir));
    // Folders are recorded as well, so an empty folder left behind makes two snapshots differ.
    files[relative] = it->is_regular_file() ? pavix::testing::ReadFileForTest(it->path()) : "<dir>";
  }
  return files;
}

// Gives each test its own data root, an emptied server registry and a consent prompt that records
// what it is asked and answers with allow_. Tests drive packages through Dxt() and then check the
// three places an install or start leaves traces: the store on disk, the registry and asked_.
class DxtPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    root_ = pavix::testing::MakeTempDir("dxt");
    // Installs go below this root, which is where Store() looks for them.
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root_).c_str());
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
    McpStdioRegistry::Instance().ResetForTest();
    // The prompt reads allow_ when it is asked, not now, so a test can change the answer between
    // two starts.
    SetMcpConsentPromptForTest([this](const McpServerConsentRequest& request) {
      asked_.push_back(request);
      return allow_;
    });
    // A fatal failure here skips the test body, so missing packages are reported once as a fixture
    // problem and not as a series of failed installs. TearDown still runs.
    ASSERT_TRUE(fs::exists(Packages() / "zip-stored.dxt")) << "the mcp_peers fixture did not make the packages";
  }
  void TearDown() override {
    // The prompt holds a pointer to this fixture, so it has to go before the fixture does.
    SetMcpConsentPromptForTest(nullptr);
    McpStdioRegistry::Instance().ShutdownForAppExit();
    McpStdioRegistry::Instance().ResetForTest();
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
    // Points back to the shared data root instead of clearing the variable, so later tests in the
    // same process do not use this test's folder.
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT",
                                  ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }

  // Calls one pavix.dxt function and runs the loop until its callback has come, which turns the
  // asynchronous call into a plain return value. Functions that need no argument are given an
  // empty string.
  Answer Dxt(const std::string& function, const std::string& arg, int64_t timeout_ms = 60000) {
    Answer answer;
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetString(0, arg);
    HandleDxt(nullptr, function, args, [&](CefRefPtr<CefValue> result, const std::string& error) {
      answer.result = Json(result);
      answer.error = error;
      ++answer.calls;
    });
    EXPECT_TRUE(RunUntil([&] { return answer.calls > 0; }, timeout_ms)) << function << " " << arg;
    // The condition is never true, so this waits the full 30 ms and gives a wrongly repeated
    // callback time to arrive before the count is checked.
    RunUntil([] { return false; }, 30);
    EXPECT_EQ(answer.calls, 1);
    return answer;
  }
  std::string LocalPackage(const std::string& file) const { return ::platform::PathToUtf8(Packages() / file); }
  // Builds the peer's URL for a package. Port and certificate digest come from files the peers
  // fixture wrote, and the certificate is trusted before the URL is handed out, since the download
  // would otherwise fail in the TLS handshake.
  std::string HttpsPackage(const std::string& file) const {
    pavix::testing::TlsPeer peer;
    std::ifstream(Peers() / "tls.port") >> peer.port;
    std::ifstream(Peers() / "tls.sha256") >> peer.sha256;
    EXPECT_TRUE(peer.ok()) << "the mcp_peers fixture did not start the package peer";
    engine::testing::TrustTestCertificate(peer.sha256);
    // The peer runs on the Linux side and reads the file by its Linux path.
    std::string path = (Packages() / file).generic_string();
    // For example, Z:/work/packages/a.zip becomes /work/packages/a.zip, and the URL path is then
    // /files/work/packages/a.zip. A path without that drive prefix is left as it is.
    if (path.rfind("Z:", 0) == 0 || path.rfind("z:", 0) == 0) path = path.substr(2);
    return "https://127.0.0.1:" + std::to_string(peer.port) + "/files" + path;
  }
  fs::path Store() const { return root_ / "Pavix" / "dxt_packages"; }
  // No file reads as an empty map, so a test can search for a name without first checking that a
  // package was ever installed.
  std::string NameMap() const {
    return fs::exists(Store() / "_name_map.txt") ? pavix::testing::ReadFileForTest(Store() / "_name_map.txt") : "";
  }

  // Declared first and therefore destroyed last, after the other members.
  engine::testing::ScopedEngineThreads threads_;
  fs::path root_;
  // One entry for each time the prompt was shown. Its size is how tests prove that consent was, or
  // was not, asked for again.
  std::vector<McpServerConsentRequest> asked_;
  bool allow_ = true;
};

TEST_F(DxtPackageTest, PackagesOfRealToolsInstallStartAnswerAndUninstallCleanly) {
  // The folder comes from the file's name and the name from the manifest, so they differ on
  // purpose: zip-stored.dxt is unpacked into zip-stored but started and uninstalled as weather-zs.
  // The four cases also mix stored and deflated entries with local and HTTPS sources.
  struct Case {
    const char* file;
    bool https;
    const char* name;
    const char* folder;
  } cases[] = {
      {"zip-stored.dxt", false, "weather-zs", "zip-stored"},
      {"zip-deflated.dxt", true, "weather-zd", "zip-deflated"},
      {"py-stored.zip", true, "weather-ps", "py-stored"},
      {"py-deflated.zip", false, "weather-pd", "py-deflated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = c.name;
    const std::string server = name + "-server";
    // Earlier cases have left their requests here, and the count below is meant for this package
    // alone.
    asked_.clear();
    const Answer installed = Dxt("install", c.https ? HttpsPackage(c.file) : LocalPackage(c.file));
    ASSERT_EQ(installed.error, "");
    EXPECT_EQ(installed.result, R"({"enabled":true,"hasMcpServer":true,"mcpServerName":")" + server +
                                    R"(","name":")" + name + R"(","version":"1.0.0"})");
    // Flattened, hidden files left out, nothing of the install left beside it.
    const std::map<std::string, std::string> files = Snapshot(Store() / c.folder);
    std::vector<std::string> names;
    for (const auto& [file, content] : files) names.push_back(file);
    // The map is sorted by byte value and '.' comes before letters, so .install-id is first. The
    // list is exact: an extra file fails as surely as a missing one.
    EXPECT_EQ(names, (std::vector<std::string>{".install-id", "dxt_manifest.json", "readme.txt", "server.js"}));
    for (const auto& entry : fs::directory_iterator(Store())) {
      // An install unpacks into a folder whose name begins with ".install-", so a leading dot here
      // means staging was left behind.
      EXPECT_NE(::platform::PathToUtf8(entry.path().filename())[0], '.');
    }
    // A text file: its lines end in CR LF on disk.
    EXPECT_NE(NameMap().find(name + "\t" + c.folder + "\r\n"), std::string::npos) << NameMap();
    EXPECT_NE(Dxt("getInstalledPackages", "").result.find(installed.result), std::string::npos);

    // Declared outside the block so that the answer is still there once the clock's scope has
    // ended.
    Answer started;
    {
      // The server starts behind the relay; its handshake time-out waits on the test's clock.
      engine::testing::VirtualClock clock;
      started = Dxt("startPackage", name);
    }
    EXPECT_EQ(started.error, "");
    EXPECT_NE(started.result.find(R"("package":")" + name + R"(","server":{)"), std::string::npos) << started.result;
    EXPECT_NE(started.result.find(R"("running":true)"), std::string::npos) << started.result;
    EXPECT_NE(started.result.find(R"("started":true)"), std::string::npos) << started.result;
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].name, server);
    // The user is shown the environment of this very package, for example WEATHER_KEY=k-weather-zs
    // for the first case.
    EXPECT_EQ(asked_[0].env, (std::map<std::string, std::string>{{"WEATHER_KEY", "k-" + name}}));
    const StdioServerConfig* config = McpStdioRegistry::Instance().FindServer(server);
    ASSERT_TRUE(config);
    // The command the user agreed to has to be the one registered, otherwise the consent would
    // cover something else.
    EXPECT_EQ(asked_[0].command, config->command);
    // Relative names in the command resolve against the working directory, so it must be the
    // package's own folder.
    EXPECT_EQ(fs::path(::platform::Utf8ToPath(config->working_directory)), fs::path(Store() / c.folder).make_preferred());

    Answer tools;
    // Goes straight to the registry, past the pavix.dxt functions, to show that the process really
    // answers and is not merely listed as running.
    McpStdioRegistry::Instance().CallTool(server, "echo", R"({"message":"from a package"})",
                                          [&](CefRefPtr<CefValue> result, const std::string& error) {
                                            tools.result = Json(result);
                                            tools.error = error;
                                            ++tools.calls;
                                          });
    ASSERT_TRUE(RunUntil([&] { return tools.calls > 0; }, 30000));
    EXPECT_EQ(tools.result, R"({"content":[{"text":"Echo: from a package","type":"text"}]})") << tools.error;

    // Asked once per run; the second start finds the server registered.
    EXPECT_EQ(Dxt("startPackage", name).result, R"({"error":"stdio server already exists: )" + server +
                                                    R"(","package":")" + name + R"(","started":false})");
    EXPECT_EQ(asked_.size(), 1u);

    // Uninstalling has to undo three things, checked next: the folder, the line in the name map
    // and the registered server.
    EXPECT_EQ(Dxt("uninstall", name).result, R"({"ok":true})");
    EXPECT_FALSE(fs::exists(Store() / c.folder));
    // The tab that ends a name in the map is part of the search, so a longer name with the same
    // beginning does not match.
    EXPECT_EQ(NameMap().find(name + "\t"), std::string::npos);
    EXPECT_EQ(McpStdioRegistry::Instance().FindServer(server), nullptr);
    EXPECT_EQ(Dxt("startPackage", name).error, "no such dxt package: " + name);
  }
  EXPECT_EQ(Dxt("getInstalledPackages", "").result, "[]");
}

TEST(DxtStoreTest, FolderNamesAndManifests) {
  // The query and fragment are cut first, then the last path part is taken, its extension dropped
  // and other characters replaced by '_'. So weather.tool.dxt?v=2#x gives weather_tool, and
  // a#b/c.zip gives a because the cut at '#' comes before the split at '/'. The two UTF-8 bytes of
  // the accented letter give two underscores. If nothing remains, as with /tmp/.dxt, the name is
  // dxt-package.
  struct FolderCase {
    const char* source;
    const char* folder;
  } folders[] = {
      {"https://host/pkgs/weather.tool.dxt?v=2#x", "weather_tool"},
      {"C:\\Downloads\\My Pkg.zip", "My_Pkg"},
      {"https://host/pkgs/", "dxt-package"},
      {"/tmp/.dxt", "dxt-package"},
      {"caf\xc3\xa9.zip", "caf__"},
      {"a#b/c.zip", "a"},
  };
  for (const FolderCase& c : folders) EXPECT_EQ(dxt::PackageFolderName(c.source), c.folder) << c.source;

  const fs::path dir = pavix::testing::MakeTempDir("manifest");
  // A failed parse may still have filled in the server, as the case without a package name shows.
  // An mcp_servers value that is not a list is ignored, but a list entry that is not an object
  // fails. Empty and non-string arguments are dropped, giving node server.js --port=1. The quoting
  // case targets cmd.exe: carets escape quotes and ampersands, %cd:~,% expands to nothing and
  // keeps PATH from being expanded, and a final backslash is doubled so it does not escape the
  // closing quote.
  struct ManifestCase {
    const char* json;
    bool ok;
    bool server;
    const char* command;
    const char* remote;
  } manifests[] = {
      {"{}", true, false, "", ""},
      {R"({"name":"n","mcp_servers":"x",})", true, false, "", ""},
      {R"({"name":"n","mcp_servers":[]})", true, false, "", ""},
      {R"({"name":"n","mcp_servers":[7]})", false, false, "", ""},
      {R"({"mcp_servers":[{"name":"s","command":"c"}]})", false, true, "c", ""},
      {R"({"name":"n","mcp_servers":[{"name":"s","command":"node","args":["server.js","",7,"--port=1"]}]})", true,
       true, "node server.js --port=1", ""},
      {R"({"name":"n","mcp_servers":[{"name":"s","remote":{"url":"https://h/mcp"}}]})", true, true,
       "remote:https://h/mcp", "https://h/mcp"},
      {R"({"name":"n","mcp_servers":[{"name":"s","command":"c","remote":{"url":"https://h/mcp"}}]})", true, true,
       "c", "https://h/mcp"},
      {R"({"name":"n","mcp_servers":[{"name":"s","command":"C:\\Program Files\\node.exe","args":["a & calc","x\"y & calc","%PATH%","two  words\\"]}]})",
       true, true, R"("C:\Program Files\node.exe" "a & calc" ^"x\^"y ^& calc^" ^"%%cd:~,%PATH%%cd:~,%^" "two  words\\")", ""},
      {"{\"name\":\"a\\nvictim\\tother\"}", false, false, "", ""},
      {"{\"name\":\"a\\u007f\"}", false, false, "", ""},
      {"[1]", false, false, "", ""},
      {"{not json", false, false, "", ""},
  };
  for (const ManifestCase& c : manifests) {
    SCOPED_TRACE(c.json);
    pavix::testing::WriteFileForTest(dir / "dxt_manifest.json", c.json);
    // A new object for each case, so fields the parser did not set show their defaults and not the
    // previous case's values.
    dxt::Manifest manifest;
    EXPECT_EQ(dxt::ParseManifest(::platform::PathToUtf8(dir / "dxt_manifest.json"), &manifest), c.ok);
    EXPECT_EQ(manifest.hasMcpServer, c.server);
    EXPECT_EQ(manifest.server.command, c.command);
    EXPECT_EQ(manifest.server.remote_url, c.remote);
  }
  dxt::Manifest missing;
  EXPECT_FALSE(dxt::ParseManifest(::platform::PathToUtf8(dir / "none.json"), &missing));
}

TEST_F(DxtPackageTest, HostilePackagesFailAndLeaveTheStoreAsItWas) {
  // What a run that ended during an install left behind goes with the next install.
  pavix::testing::WriteFileForTest(Store() / ".install-py-stored-1-2-3" / "server.js", "half");
  // This install serves two ends: it clears the stale staging folder made above, and it leaves a
  // real package in the store for the snapshot to guard.
  ASSERT_EQ(Dxt("install", LocalPackage("py-stored.zip")).error, "");
  EXPECT_FALSE(fs::exists(Store() / ".install-py-stored-1-2-3"));
  const std::map<std::string, std::string> before = Snapshot(Store());
  // The message is compared in full, so a package refused for another reason than the intended one
  // fails the test. Device names count in subfolders and with an extension, hence sub/nul.txt and
  // com1.log. The literal with \x01 is split because the b after it would otherwise be read as
  // part of the hex escape.
  struct Case {
    const char* file;
    const char* error;
  } cases[] = {
      {"hostile-dotdot.zip", "unsafe entry name in package: ../evil.txt"},
      {"hostile-dotdot-inner.zip", "unsafe entry name in package: ok/../../evil.txt"},
      {"hostile-absolute.zip", "unsafe entry name in package: /abs.txt"},
      {"hostile-backslash-absolute.zip", "unsafe entry name in package: \\abs.txt"},
      {"hostile-drive.zip", "unsafe entry name in package: C:/evil.txt"},
      {"hostile-drive-relative.zip", "unsafe entry name in package: C:evil.txt"},
      {"hostile-stream.zip", "unsafe entry name in package: notes.txt:hidden"},
      {"hostile-device.zip", "unsafe entry name in package: CON"},
      {"hostile-device-ext.zip", "unsafe entry name in package: sub/nul.txt"},
      {"hostile-device-com.zip", "unsafe entry name in package: com1.log"},
      {"hostile-trailing-dot.zip", "unsafe entry name in package: evil.txt."},
      {"hostile-trailing-space.zip", "unsafe entry name in package: evil.txt "},
      {"hostile-control.zip", "unsafe entry name in package: a\x01" "b.txt"},
      {"hostile-bomb.zip", "package entry too large: bomb.bin"},
      {"hostile-package-bomb.zip", "package too large"},
      {"hostile-truncated.zip", "install produced no dxt_manifest.json"},
      {"hostile-truncated-tail.zip", "install produced no dxt_manifest.json"},
      {"hostile-encrypted.zip", "package entry cannot be read: pkg/dxt_manifest.json"},
      {"hostile-not-json.zip", "malformed dxt_manifest.json"},
      {"hostile-server-not-object.zip", "malformed dxt_manifest.json"},
      {"hostile-server-without-name.zip", "malformed dxt_manifest.json"},
      {"hostile-no-manifest.zip", "install produced no dxt_manifest.json"},
      {"hostile-name-control.zip", "malformed dxt_manifest.json"},
      {"hostile-many-entries.zip", "package has too many entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Dxt("install", LocalPackage(c.file)).error, c.error);
    // Covers names and contents, so neither a staging folder nor a changed name map or installed
    // file goes unnoticed.
    EXPECT_EQ(Snapshot(Store()), before);
    // The snapshot sees nothing outside the store, so the two folders above it are checked
    // separately for an entry that climbed out.
    EXPECT_FALSE(fs::exists(root_ / "Pavix" / "evil.txt"));
    EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  }
}

TEST_F(DxtPackageTest, SourcesAndStartsThatAreRefused) {
  const std::string local = LocalPackage("zip-stored.dxt");
  // The same existing file written with forward slashes, so the refusals built from it are due to
  // the form of the path and not to a missing file.
  const std::string forward = fs::path(Packages() / "zip-stored.dxt").generic_string();
  struct Case {
    std::string source;
    std::string error;
  } cases[] = {
      {"", "install requires a url"},
      {"http://127.0.0.1:9/x.dxt", "install accepts only https urls"},
      {"\\\\server\\share\\x.dxt", "install: network paths are not accepted: \\\\server\\share\\x.dxt"},
      {"//server/share/x.dxt", "install: network paths are not accepted: //server/share/x.dxt"},
      {"HTTPS://127.0.0.1/x.dxt", "install: cannot read local file: HTTPS://127.0.0.1/x.dxt"},
      {HttpsPackage("no-such-file.zip"), "download failed: status=1 http=404"},
      // Device and NT namespace forms of a package that exists, and of other machines.
      {"\\\\?\\" + local, "install: network paths are not accepted: \\\\?\\" + local},
      {"\\\\.\\" + local, "install: network paths are not accepted: \\\\.\\" + local},
      {"//?/" + forward, "install: network paths are not accepted: //?/" + forward},
      {"\\??\\" + local, "install: only local drive paths are accepted: \\??\\" + local},
      {"/?" "?/" + forward, "install: only local drive paths are accepted: /?" "?/" + forward},
      {"\\??\\UNC\\host\\share\\p.dxt", "install: only local drive paths are accepted: \\??\\UNC\\host\\share\\p.dxt"},
      {"\\\\?\\UNC\\host\\share\\p.dxt", "install: network paths are not accepted: \\\\?\\UNC\\host\\share\\p.dxt"},
      {"\\\\.\\pipe\\p", "install: network paths are not accepted: \\\\.\\pipe\\p"},
      {"C:\\pkgs\\CON", "install: only local drive paths are accepted: C:\\pkgs\\CON"},
      {"NUL", "install: only local drive paths are accepted: NUL"},
      {std::string(5 << 20, 'a'), "install: only local drive paths are accepted"},
      {"C:\\no\\such\\package.dxt", "install: cannot read local file: C:\\no\\such\\package.dxt"},
  };
  for (const Case& c : cases) {
    // Shortened because one of the sources is 5 MiB long.
    SCOPED_TRACE(c.source.substr(0, 80));
    EXPECT_EQ(Dxt("install", c.source).error, c.error);
  }
  // A refused source must not even create the store's folder.
  EXPECT_FALSE(fs::exists(Store()));

  ASSERT_EQ(Dxt("install", local).error, "");
  ASSERT_EQ(Dxt("install", LocalPackage("py-stored.zip")).error, "");
  // From here on the prompt declines, and a declined start must leave no server registered.
  allow_ = false;
  EXPECT_EQ(Dxt("startPackage", "weather-zs").error, "user declined");
  EXPECT_EQ(McpStdioRegistry::Instance().FindServer("weather-zs-server"), nullptr);
  EXPECT_EQ(Dxt("startPackage", "").error, "startPackage requires a name");
  // Names an install cannot make: Windows drops trailing dots and spaces, so some name the store.
  const std::map<std::string, std::string> before = Snapshot(Store());
  // None of these is an installed package's name, but as paths several would reach the store:
  // "zip-stored." opens zip-stored on Windows, and "zip-stored\.." is the store itself. They must
  // therefore be looked up as names and not joined to the store's path.
  const std::string names[] = {".", "..", "...", "....", ".. ", "... ", ". ", " ", "  ", "zip-stored.",
                               "zip-stored ", "zip-stored\\..", "../dxt_packages", "\\??\\C:\\", "C:\\",
                               "a\tb", std::string(5 << 20, '.'), std::string(5 << 20, 'x')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 20));
    EXPECT_EQ(Dxt("startPackage", name).error, "no such dxt package: " + name);
    // Uninstalling an unknown name reports success, so the snapshot that follows is what proves
    // that nothing was deleted.
    EXPECT_EQ(Dxt("uninstall", name).result, R"({"ok":true})");
    EXPECT_EQ(Snapshot(Store()), before);
  }
  // An empty name joined to the store's path would be the whole store, so the package is checked
  // to be still there.
  EXPECT_EQ(Dxt("uninstall", "").result, R"({"ok":true})");
  EXPECT_TRUE(fs::exists(Store() / "zip-stored" / "dxt_manifest.json"));
  EXPECT_EQ(Dxt("hasPermission", "").result, R"({"granted":true,"permission":""})");
  EXPECT_EQ(Dxt("nope", "").error, "unknown pavix.dxt function: nope");
}

// Processes this test started, and theirs.
int DescendantProcesses() {
  // Takes one snapshot of all processes and follows the parent ids down from this one. Returns -1
  // if there is no snapshot, a value no real count can equal.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  std::vector<std::pair<DWORD, DWORD>> processes;  // (id, parent)
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    processes.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
  }
  CloseHandle(snapshot);
  std::set<DWORD> ours = {GetCurrentProcessId()};
  // Repeats until a pass adds nothing, since a child may be listed before its parent. With this
  // process as 10 and the list (30, 20), (20, 10), the first pass adds 20, the second adds 30 and
  // the third ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [id, parent] : processes) {
      if (ours.count(parent) && !ours.count(id)) grew = ours.insert(id).second;
    }
  }
  // This process is in the set itself and is not counted: {10, 20, 30} gives 2.
  return static_cast<int>(ours.size()) - 1;
}

// Consent belongs to one install and not to a package name. The test installs the same file twice
// and follows the server through the swap, a simulated restart, a refusal and a new consent.
TEST_F(DxtPackageTest, AReplacedPackageStopsItsServerAndRunsOnlyAfterANewConsent) {
  const std::string server = "weather-zs-server";
  auto start = [&] {
    engine::testing::VirtualClock clock;
    return Dxt("startPackage", "weather-zs");
  };
  // Asks the registered server for its tools without going through startPackage, so an answer
  // other than an error means that it runs.
  auto tools = [&] {
    Answer answer;
    engine::testing::VirtualClock clock;
    McpStdioRegistry::Instance().GetTools(server, [&](CefRefPtr<CefValue> result, const std::string& error) {
      answer.result = Json(result);
      answer.error = error;
      ++answer.calls;
    });
    EXPECT_TRUE(RunUntil([&] { return answer.calls > 0; }, 30000));
    return answer;
  };
  // The baseline for later counts, since this process may already have children of its own.
  const int idle = DescendantProcesses();
  ASSERT_EQ(Dxt("install", LocalPackage("zip-stored.dxt")).error, "");
  ASSERT_EQ(start().error, "");
  // Compared with "greater than" because a server started behind the relay can add more than one
  // process.
  EXPECT_GT(DescendantProcesses(), idle);
  ASSERT_EQ(asked_.size(), 1u);

  // The same source installed again: the server's process is gone before its folder is swapped.
  int swaps = 0;
  // These start with the opposite of what is expected, so a hook that did not run cannot pass for
  // a good result.
  bool running_at_swap = true;
  int processes_at_swap = -1;
  dxt::SetBeforePackageSwapForTest([&] {
    ++swaps;
    running_at_swap = McpStdioRegistry::Instance().IsRunning(server);
    processes_at_swap = DescendantProcesses();
  });
  EXPECT_EQ(Dxt("install", LocalPackage("zip-stored.dxt")).error, "");
  // The hook refers to locals of this test and must not outlive them.
  dxt::SetBeforePackageSwapForTest(nullptr);
  EXPECT_EQ(swaps, 1);
  EXPECT_FALSE(running_at_swap);
  // The registry's word is not enough: on Windows a live process keeps its working directory open,
  // and that is the folder about to be replaced.
  EXPECT_EQ(processes_at_swap, idle);

  // Registered, but the folder holds another install now: nothing runs without asking again,
  // neither on request nor after a restart.
  const std::string changed = "package changed since it was allowed to run: " + server;
  // The file was the same both times, yet the server counts as changed, so it is the install that
  // is compared and not the package's content.
  EXPECT_EQ(tools().error, changed);
  // Stopping, emptying and loading again stands in for a restart of the program: what the registry
  // knows afterwards comes from disk.
  McpStdioRegistry::Instance().ShutdownForAppExit();
  McpStdioRegistry::Instance().ResetForTest();
  McpStdioRegistry::Instance().LoadPersisted();
  EXPECT_EQ(tools().error, changed);
  // Still the one question from the first start. The refused calls did not open a prompt on their
  // own.
  EXPECT_EQ(asked_.size(), 1u);
  allow_ = false;
  EXPECT_EQ(start().error, "user declined");
  // A declined question leaves the old registration as blocked as it was before.
  EXPECT_EQ(tools().error, changed);
  allow_ = true;
  const Answer restarted = start();
  EXPECT_NE(restarted.result.find(R"("started":true)"), std::string::npos) << restarted.result << restarted.error;
  // Three questions in all: the first start, the declined one and the one just allowed.
  EXPECT_EQ(asked_.size(), 3u);
  EXPECT_NE(tools().result.find(R"("name":"echo")"), std::string::npos);
}

TEST_F(DxtPackageTest, ALargePackageUnpacksWhileTheUiThreadRuns) {
  // The ticker looks for the install's own folder: seen only while the unpacking is under way.
  int ticks_while_unpacking = 0;
  // The ticks can be counted only if the loop keeps turning while the staging folder exists. Were
  // the unpacking to block this thread, the folder would come and go between two ticks and the
  // count would stay 0.
  mcp_test::UiTicker ticker([&] {
    std::error_code ec;
    // The store does not exist at first and the staging folder can vanish during the walk, so
    // errors end the loop quietly instead of throwing.
    for (fs::directory_iterator it(Store(), ec), end; !ec && it != end; it.increment(ec)) {
      if (::platform::PathToUtf8(it->path().filename()).rfind(".install-", 0) == 0) ++ticks_while_unpacking;
    }
  });
  const Answer installed = Dxt("install", LocalPackage("many-entries.zip"));
  EXPECT_EQ(installed.error, "");
  EXPECT_GT(ticks_while_unpacking, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(Store() / "many-entries"), fs::directory_iterator()), 1502);
}

// The run's end lets go of an install still unpacking: its callback, and the browser it holds, go
// at once; the unpacking that ends later answers nobody and leaves no package and no staging folder.
TEST_F(DxtPackageTest, TheRunsEndLetsGoOfAnInstallStillUnpacking) {
  const auto unpacking = [this] {
    std::error_code ec;
    for (fs::directory_iterator it(Store(), ec), end; !ec && it != end; it.increment(ec)) {
      if (::platform::PathToUtf8(it->path().filename()).rfind(".install-", 0) == 0) return true;
    }
    return false;
  };
  // Stands for the browser a caller's callback keeps alive. The callback below copies the
  // reference, so HasOneRef() tells whether that callback still exists.
  CefRefPtr<testing::FakeBrowser> held = new testing::FakeBrowser();
  int answers = 0;
  CefRefPtr<CefListValue> args = CefListValue::Create();
  args->SetString(0, LocalPackage("many-entries.zip"));
  HandleDxt(nullptr, "install", args, [held, &answers](CefRefPtr<CefValue>, const std::string&) { ++answers; });
  // Waits for the staging folder, so the release that follows really meets an install in progress.
  ASSERT_TRUE(RunUntil(unpacking, 60000));
  // Without this check, a callback that had already gone would let the later one pass without
  // proving anything.
  ASSERT_FALSE(held->HasOneRef());
  dxt::ReleaseInstallsForShutdown();
  EXPECT_TRUE(held->HasOneRef()) << "the callback still holds the caller's browser";
  // The release does not wait for the unpacking, so its clean-up is awaited here before the store
  // is examined.
  EXPECT_TRUE(RunUntil([&] { return !unpacking(); }, 60000));
  // Leaves 30 ms for a late answer to show itself before the count is checked.
  RunUntil([] { return false; }, 30);
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(fs::exists(Store() / "many-entries"));
  EXPECT_EQ(NameMap(), "");
}

TEST_F(DxtPackageTest, ARemoteServerIsAskedForWithItsAddressAndOneQuestionIsOpenAtATime) {
  ASSERT_EQ(Dxt("install", LocalPackage("remote-notes.zip")).error, "");
  allow_ = false;
  EXPECT_EQ(Dxt("startPackage", "notes").error, "user declined");
  ASSERT_EQ(asked_.size(), 1u);
  // A remote server has no local process to judge by, so the prompt has to be given the address.
  EXPECT_EQ(asked_[0].remote_url, "http://127.0.0.1:9/internal/admin");
  EXPECT_EQ(asked_[0].name, "notes-remote");
  EXPECT_EQ(McpStdioRegistry::Instance().FindServer("notes-remote"), nullptr);

  // Asked while a question is open: answered at once, and the open one goes on.
  allow_ = true;
  std::vector<std::string> answers;
  // Records the name and the refusal text. An empty refusal means allowed, so an accepted request
  // appears as "first:".
  auto ask = [&](const std::string& name) {
    AskMcpServerConsent(nullptr, {name, "c", {}, ""}, [&answers, name](const std::string& refusal) {
      answers.push_back(name + ":" + refusal);
    });
  };
  ask("first");
  ask("second");
  // The question for "first" is not put inside ask() but once the loop runs, so it meets this
  // prompt and not the fixture's. Asking from within the prompt covers a request made while the
  // dialog is on screen.
  SetMcpConsentPromptForTest([&](const McpServerConsentRequest& request) {
    asked_.push_back(request);
    ask("from-the-dialog");
    return true;
  });
  ASSERT_TRUE(RunUntil([&] { return answers.size() == 3; }));
  // "second" was refused while "first" was still open, yet its answer comes later, so refusals
  // also arrive through the loop and not inside the call.
  EXPECT_EQ(answers, (std::vector<std::string>{"first:", "second:consent already pending",
                                              "from-the-dialog:consent already pending"}));
  // This start meets the replaced prompt too, which asks for "from-the-dialog" once more. The
  // answers therefore had to be compared before it.
  const Answer started = Dxt("startPackage", "notes");
  EXPECT_NE(started.result.find(R"("started":true)"), std::string::npos) << started.result;
  EXPECT_EQ(asked_.back().remote_url, "http://127.0.0.1:9/internal/admin");
}

}  // namespace
}  // namespace pavix
