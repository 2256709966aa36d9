/*
 * Drives the real registry singleton against a temporary data folder, peer programs and a fake
 * browser, and checks answers, page events and the text of the list file. Requests go through
 * Answers, which pumps the engine until a reply comes and then makes sure that no second one
 * follows. ResetForTest followed by LoadPersisted stands for a new run of the program. The tests
 * move from loading and saving the list to process life cycle, failed starts, package checks and
 * remote servers.
 */
#include "mcp/mcp_stdio_registry.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/core/fake_page_browser_testing.h"
#include "include/cef_parser.h"
#include "include/cef_request_context.h"
#include "include/engine_network_testing.h"
#include "include/engine_testing.h"
#include "mcp/mcp_peers_testing.h"
#include "mcp/mcp_secret.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

using engine::testing::RunUntil;

std::string Json(CefRefPtr<CefValue> value) {
  return value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "<none>";
}

// Collects the replies to one request. The callback holds a pointer to this object, so it must
// outlive the request; the tests declare it before the call and wait on it in the same scope.
struct Answers {
  struct Answer {
    std::string result;
    std::string error;
  };
  std::vector<Answer> got;
  ApiResultCallback Callback() {
    return [this](CefRefPtr<CefValue> result, const std::string& error) { got.push_back({Json(result), error}); };
  }
  // Waits for the first answer and checks that it stays the only one.
  Answer Wait(int64_t timeout_ms = 30000) {
    EXPECT_TRUE(RunUntil([&] { return !got.empty(); }, timeout_ms));
    // The condition never holds, so this keeps the engine running for the full 50 ms and gives a
    // wrong second answer time to show up.
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Answer{"<none>", "<no answer>"} : got.front();
  }
};

// The registry lives as long as the process, so each test has to clear it and give it a data
// folder of its own; otherwise servers and files would leak from one test into the next.
class McpStdioRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    root_ = pavix::testing::MakeTempDir("registry");
    // Set before the registry is used, since PersistedPath asks for the data folder on each call.
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root_).c_str());
    std::filesystem::create_directories(root_ / "Pavix");
    registry().ResetForTest();
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
    browser_ = new testing::FakeBrowser();
    page_ = browser_->AddFrame("main", "pavix://settings/about");
  }
  void TearDown() override {
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
    // Shutdown comes before the reset: it ends the child processes in an orderly way while the
    // registry still has their clients.
    registry().ShutdownForAppExit();
    registry().ResetForTest();
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT",
                                  ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }

  static McpStdioRegistry& registry() { return McpStdioRegistry::Instance(); }
  std::filesystem::path ListFile() const { return root_ / "Pavix" / kMcpServerListFileName; }
  // "<no file>" keeps a missing file apart from an empty one.
  std::string FileText() const {
    return std::filesystem::exists(ListFile()) ? pavix::testing::ReadFileForTest(ListFile()) : "<no file>";
  }
  std::string Servers() const { return Json(registry().GetServers()); }

  // "key payload" of every page event the browser's main frame got, in order.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const auto& message : page_->sent) {
      // Argument 0 is the event key and argument 1 its payload. The payload is copied, so reading
      // the events leaves the recorded messages intact and Events can be called again.
      CefRefPtr<CefListValue> a = message->GetArgumentList();
      CefRefPtr<CefValue> payload = CefValue::Create();
      payload->SetDictionary(a->GetDictionary(1)->Copy(false));
      events.push_back(message->GetName().ToString() + " " + a->GetString(0).ToString() + " " + Json(payload));
    }
    return events;
  }

  Answers::Answer Add(const StdioServerConfig& config) {
    Answers answers;
    registry().AddServer(config, answers.Callback());
    return answers.Wait();
  }
  Answers::Answer Call(const std::string& server, const std::string& tool, const std::string& args) {
    Answers answers;
    registry().CallTool(server, tool, args, answers.Callback());
    return answers.Wait();
  }

  // Declared first, so the threads exist before the browser and frame members and are destroyed
  // after them.
  engine::testing::ScopedEngineThreads threads_;
  std::filesystem::path root_;
  CefRefPtr<testing::FakeBrowser> browser_;
  CefRefPtr<testing::FakeFrame> page_;
};

TEST_F(McpStdioRegistryTest, ListFileLoads) {
  // In "bad elements" the number, string, null and inner list are skipped for their type. A name
  // of 5 reads as empty and is skipped like the entry whose name is empty, "n" has neither command
  // nor URL, and "q" has an empty command and a URL of the wrong type. That leaves "r", which has
  // a URL, and "ok", whose extra member is ignored: two servers.
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    const char* servers;                  // GetServers afterwards
    const char* log;                      // the line logged, or ""
  } cases[] = {
      {"no file", std::nullopt, "[]", ""},
      {"empty file", "", "[]", "mcp: persisted server list unreadable, ignoring"},
      {"not JSON", "{\"name\":", "[]", "mcp: persisted server list unreadable, ignoring"},
      {"not a list", R"({"name":"a","command":"x"})", "[]", "mcp: persisted server list unreadable, ignoring"},
      {"empty list", "[]\r\n", "[]", "mcp: loaded 0 persisted stdio server(s)"},
      {"trailing commas", R"([{"name":"a","command":"x",},])",
       R"([{"command":"x","name":"a","running":false}])", "mcp: loaded 1 persisted stdio server(s)"},
      {"bad elements",
       R"([1,"s",null,[],{"name":5,"command":"x"},{"name":"","command":"x"},{"name":"n"},)"
       R"({"name":"q","command":"","remote_url":7},{"name":"r","command":"","remote_url":"http://127.0.0.1:9/mcp"},)"
       R"({"name":"ok","command":"c","extra":[1]}])",
       R"([{"command":"c","name":"ok","running":false},)"
       R"({"command":"remote:http://127.0.0.1:9/mcp","name":"r","running":false,"transport":"remote"}])",
       "mcp: loaded 2 persisted stdio server(s)"},
      {"duplicate names: the last wins",
       R"([{"name":"a","command":"first"},{"name":"b","command":"b"},{"name":"a","command":"second"}])",
       R"([{"command":"second","name":"a","running":false},{"command":"b","name":"b","running":false}])",
       "mcp: loaded 2 persisted stdio server(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registry().ResetForTest();
    // The file of the previous case would otherwise still be there for the case that expects none.
    std::filesystem::remove(ListFile());
    if (c.content) pavix::testing::WriteFileForTest(ListFile(), *c.content);
    engine::testing::LogCapture log(cef::logging::LOG_INFO);
    registry().LoadPersisted();
    EXPECT_EQ(Servers(), c.servers);
    // The expected level follows from the text: the "unreadable" line is a warning, the "loaded"
    // line is information.
    if (*c.log) {
      EXPECT_TRUE(log.Contains(std::string(c.log).find("unreadable") != std::string::npos ? cef::logging::LOG_WARNING
                                                                                         : cef::logging::LOG_INFO,
                               c.log));
    }
    // Loading never writes the file.
    EXPECT_EQ(FileText(), c.content ? *c.content : "<no file>");
  }
}

TEST_F(McpStdioRegistryTest, EnvironmentValuesAreSealedOnDiskAndOlderPlainValuesStillRead) {
  // A file of an older version: plain values, and values of other types.
  pavix::testing::WriteFileForTest(
      ListFile(), R"([{"name":"old","command":"c","env":{"TOKEN":"plain-secret-1","N":5,"O":{}}},)"
                  R"({"name":"listenv","command":"c","env":["x"]},)"
                  R"({"name":"foreign","command":"c","env":{"T":"dpapi:AAAAAAAA"}}])");
  registry().LoadPersisted();
  ASSERT_TRUE(registry().FindServer("old"));
  // The number and the object are not strings, so both keys survive with an empty value, while the
  // plain text value is taken as it is.
  EXPECT_EQ(registry().FindServer("old")->env,
            (std::map<std::string, std::string>{{"N", ""}, {"O", ""}, {"TOKEN", "plain-secret-1"}}));
  // An "env" that is a list is ignored as a whole, but the server itself still loads.
  EXPECT_TRUE(registry().FindServer("listenv")->env.empty());
  // Sealed by another user: never handed to a child, but kept in the file.
  EXPECT_TRUE(registry().FindServer("foreign")->env.empty());
  // The server list handed out carries no environment at all, so no part of the secret may appear
  // in it.
  EXPECT_EQ(Servers().find("secret"), std::string::npos);

  // A remote server is stored at once: the next save seals every value.
  EXPECT_EQ(Add({"remote", "", {{"API_TOKEN", "tok-\xc3\xbc-2"}}, "http://127.0.0.1:9/mcp", "", ""}).error, "");
  const std::string text = FileText();
  EXPECT_EQ(text.find("plain-secret-1"), std::string::npos) << text;
  EXPECT_EQ(text.find("tok-"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  CefRefPtr<CefValue> file = CefParseJSON(text, JSON_PARSER_RFC);
  ASSERT_TRUE(file && file->GetType() == VTYPE_LIST);
  CefRefPtr<CefListValue> list = file->GetList();
  // The three servers from the file plus the one just added.
  ASSERT_EQ(list->GetSize(), 4u);
  std::map<std::string, CefRefPtr<CefDictionaryValue>> by_name;
  for (size_t i = 0; i < list->GetSize(); ++i) by_name[list->GetDictionary(i)->GetString("name")] = list->GetDictionary(i);
  EXPECT_EQ(by_name["remote"]->GetString("remote_url").ToString(), "http://127.0.0.1:9/mcp");
  EXPECT_FALSE(by_name["old"]->HasKey("remote_url"));
  // The value that could not be unsealed must come back from the save unchanged, character for
  // character.
  EXPECT_EQ(by_name["foreign"]->GetDictionary("env")->GetString("T").ToString(), "dpapi:AAAAAAAA");
  const std::string sealed = by_name["remote"]->GetDictionary("env")->GetString("API_TOKEN");
  // rfind with position 0 can only match at the start, so this checks the prefix.
  EXPECT_EQ(sealed.rfind("dpapi:", 0), 0u) << sealed;
  EXPECT_EQ(UnsealMcpSecret(sealed), std::optional<std::string>("tok-\xc3\xbc-2"));

  // What the next run reads back.
  registry().ResetForTest();
  // Reset and load play the part of a restart: what is found now can only have come from the file.
  registry().LoadPersisted();
  EXPECT_EQ(registry().FindServer("remote")->env.at("API_TOKEN"), "tok-\xc3\xbc-2");
  EXPECT_EQ(registry().FindServer("old")->env.at("TOKEN"), "plain-secret-1");

  for (const char* name : {"old", "listenv", "foreign", "remote"}) {
    std::string error;
    EXPECT_TRUE(registry().RemoveServer(name, error)) << name;
  }
  // Removing the last server still writes a file, holding an empty list and the closing newline.
  EXPECT_EQ(FileText(), "[]\n");
}

TEST_F(McpStdioRegistryTest, AListFileThatCannotBeUsedIsNeverOverwritten) {
  const StdioServerConfig remote{"remote", "", {}, "http://127.0.0.1:9/mcp", "", ""};
  // Held open without sharing by another program: unreadable now, and nothing is written meanwhile.
  pavix::testing::WriteFileForTest(ListFile(), R"([{"name":"kept","command":"c"}])");
  {
    // A share mode of 0 makes other attempts to open the file fail until the handle is closed,
    // which ReadList must treat as a passing failure.
    HANDLE held = CreateFileW(ListFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    engine::testing::LogCapture log(cef::logging::LOG_WARNING);
    registry().LoadPersisted();
    EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "mcp: persisted server list cannot be read now"));
    EXPECT_EQ(Servers(), "[]");
    // The add itself succeeds although the list cannot be saved; only the log tells of it.
    EXPECT_EQ(Add(remote).error, "");
    EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "mcp: server list still unreadable; not saved"));
    CloseHandle(held);
  }
  EXPECT_EQ(FileText(), R"([{"name":"kept","command":"c"}])");
  // Read again once it can be: the next change keeps what it held and saves what came since.
  EXPECT_EQ(Servers(), R"([{"command":"c","name":"kept","running":false},)"
                       R"({"command":"remote:http://127.0.0.1:9/mcp","name":"remote","running":false,"transport":"remote"}])")
      << "listed again once readable";
  std::string error;
  EXPECT_TRUE(registry().RemoveServer("remote", error));
  // "env" is written even when it is empty, so the saved entry has a member that the hand-written
  // file lacked.
  EXPECT_EQ(FileText(), "[{\"command\":\"c\",\"env\":{},\"name\":\"kept\"}]\n");
  // A file that was merely locked must not be treated as damaged, so no copy was put aside.
  EXPECT_FALSE(std::filesystem::exists(root_ / "Pavix" / "pavix.mcp.stdio_servers.json.corrupt"));

  // Damaged content is set aside before the first save, not replaced.
  registry().ResetForTest();
  // Cut off in the middle of a key, like a write that was interrupted. Unlike the locked file this
  // can be read but not parsed, so the next save moves it aside.
  pavix::testing::WriteFileForTest(ListFile(), "[{\"name\":\"kept\",\"comm");
  registry().LoadPersisted();
  EXPECT_EQ(Add(remote).error, "");
  EXPECT_EQ(pavix::testing::ReadFileForTest(root_ / "Pavix" / "pavix.mcp.stdio_servers.json.corrupt"),
            "[{\"name\":\"kept\",\"comm");
  EXPECT_NE(FileText().find("\"remote\""), std::string::npos);
}

// Follows one server through add, calls, update, exit shutdown, lazy restart and removal. The
// add's answer serves as the expected value further on, because the later answers, events and
// listings must show the same server.
TEST_F(McpStdioRegistryTest, StdioServerLifecycleWithEvents) {
  registry().SetEventBrowser(browser_.get());
  const std::string command = mcp_test::PeerCommand("mcp");
  Answers::Answer added = Add({"fake", command, {{"API_TOKEN", "tok-7"}}, "", "", ""});
  EXPECT_EQ(added.error, "");
  // The command is turned into JSON by the same writer, so quotes and backslashes in the peer's
  // path are escaped as they are in the answers.
  CefRefPtr<CefValue> command_value = CefValue::Create();
  command_value->SetString(command);
  const std::string quoted = Json(command_value);
  EXPECT_EQ(added.result, R"({"command":)" + quoted + R"(,"name":"fake","running":true})");
  EXPECT_EQ(Events(), std::vector<std::string>{"pavix.api.event pavix.mcp.onStdioServerAdded {\"server\":" +
                                               added.result + "}"});
  EXPECT_NE(FileText().find("\"fake\""), std::string::npos);
  // The token must not stand in the file in the clear, while the next call shows that the child
  // still receives it.
  EXPECT_EQ(FileText().find("tok-7"), std::string::npos);
  EXPECT_EQ(Servers(), "[" + added.result + "]");

  // The environment reaches the child; the tool arguments as the registry sends them.
  EXPECT_EQ(Call("fake", "env:API_TOKEN", "").result, R"({"value":"tok-7"})");
  struct ArgsCase {
    const char* args;
    const char* params;
  } args_cases[] = {
      {"", R"({"name":"t"})"},
      {"{}", R"({"name":"t"})"},
      {"not json", R"({"name":"t"})"},
      {"[1,2]", R"({"arguments":[1,2],"name":"t"})"},
      {R"({"a":1,})", R"({"arguments":{"a":1},"name":"t"})"},
      {"7", R"({"arguments":7,"name":"t"})"},
  };
  // The peer returns the params it got, so each case shows what really went out: text that is
  // empty, "{}" or not JSON leads to no "arguments", and a trailing comma is tolerated.
  for (const ArgsCase& c : args_cases) {
    SCOPED_TRACE(c.args);
    const Answers::Answer answer = Call("fake", "t", c.args);
    EXPECT_EQ(answer.error, "");
    EXPECT_NE(answer.result.find(std::string("\"params\":") + c.params), std::string::npos) << answer.result;
  }

  EXPECT_EQ(Add({"fake", "other", {}, "", "", ""}).error, "stdio server already exists: fake");

  // An update restarts the process; an empty command keeps the stored one.
  page_->sent.clear();
  Answers updated;
  registry().UpdateServer("fake", "", updated.Callback());
  EXPECT_EQ(updated.Wait().result, added.result);
  EXPECT_EQ(Events(), std::vector<std::string>{"pavix.api.event pavix.mcp.onStdioServerChanged {\"changes\":{\"command\":" +
                                               quoted + "},\"server\":" + added.result +
                                               ",\"serverName\":\"fake\"}"});
  Answers unknown;
  registry().UpdateServer("nope", "x", unknown.Callback());
  EXPECT_EQ(unknown.Wait().error, "no such stdio server: nope");

  // After the exit shutdown every server is idle, and a tools request starts it again.
  registry().ShutdownForAppExit();
  // The entry and its command are still listed after the shutdown; just the running flag has
  // changed.
  EXPECT_EQ(Servers(), R"([{"command":)" + quoted + R"(,"name":"fake","running":false}])");
  page_->sent.clear();
  // The environment was kept in the entry, so the process started by this call gets the same token
  // as the first one.
  EXPECT_EQ(Call("fake", "env:API_TOKEN", "{}").result, R"({"value":"tok-7"})");
  EXPECT_EQ(Servers(), "[" + added.result + "]");

  // No event browser any more: changes are still saved, nothing is sent.
  std::string error;
  EXPECT_TRUE(registry().RemoveServer("fake", error));
  // A second removal has to fail and fill in the error, since the entry is already gone.
  EXPECT_FALSE(registry().RemoveServer("fake", error));
  EXPECT_EQ(error, "no such stdio server: fake");
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(FileText(), "[]\n");
}

// Covers starts that fail at once, time out, or lose their server on the way. In each case the
// caller must get exactly one answer, and a failed server must stay registered unless it is
// removed.
TEST_F(McpStdioRegistryTest, FailedAndAbandonedStarts) {
  registry().SetEventBrowser(browser_.get());
  // A variable name the system refuses: the child cannot be made at all.
  Answers::Answer failed = Add({"broken", "cmd-that-cannot-be", {{"A=B", "x"}}, "", "", ""});
  EXPECT_EQ(failed.error, "failed to spawn: cmd-that-cannot-be");
  EXPECT_EQ(Servers(), R"([{"command":"cmd-that-cannot-be","name":"broken","running":false}])");
  // Saved all the same: it is still registered in the next run.
  EXPECT_EQ(FileText().rfind(R"([{"command":"cmd-that-cannot-be","env":{"A=B":"dpapi:)", 0), 0u) << FileText();
  // The added event belongs to a successful start, so a failed one sends nothing.
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Add({"broken", "x", {}, "", "", ""}).error, "stdio server already exists: broken");
  // A tools request tries to start it again.
  Answers tools;
  registry().GetTools("broken", tools.Callback());
  EXPECT_EQ(tools.Wait().error, "failed to spawn: cmd-that-cannot-be");
  EXPECT_EQ(Call("broken", "t", "").error, "failed to spawn: cmd-that-cannot-be");
  EXPECT_EQ(Call("nope", "t", "").error, "no such stdio server: nope");

  // Removed while its handshake is under way: the start is answered once and brings nothing back.
  engine::testing::VirtualClock clock;
  Answers abandoned;
  registry().AddServer({"slow", mcp_test::PeerCommand("mcp silent"), {}, "", "", ""}, abandoned.Callback());
  std::string error;
  EXPECT_TRUE(registry().RemoveServer("slow", error));
  clock.Advance(6000);
  // The entry was erased before the start's result came in, so the result handler finds no such
  // name and answers with that, not with a timeout.
  EXPECT_EQ(abandoned.Wait().error, "no such stdio server: slow");
  EXPECT_FALSE(registry().FindServer("slow"));
  EXPECT_EQ(FileText().find("slow"), std::string::npos);

  // Two calls on an idle server that never finishes its handshake: the first starts it, the second
  // goes to the process; each is answered once when the start fails and the client is dropped.
  Answers added;
  registry().AddServer({"mute", mcp_test::PeerCommand("mcp silent"), {}, "", "", ""}, added.Callback());
  clock.Advance(6000);
  EXPECT_EQ(added.Wait().error, "initialize handshake timed out");
  Answers first, second;
  // The first call finds no client and starts one. The second finds it running and is passed to it
  // directly. When the handshake times out, the first gets the start's error, and dropping the
  // client answers the second with "stopped".
  registry().GetTools("mute", first.Callback());
  registry().GetTools("mute", second.Callback());
  clock.Advance(6000);
  EXPECT_EQ(first.Wait().error, "initialize handshake timed out");
  EXPECT_EQ(second.Wait().error, "stdio server stopped");
  // The same for calls pending when the server is updated or removed.
  Answers updating, removing;
  // "mute" is idle again after the timeout, so this call begins a new start, which the update
  // below then cuts short.
  registry().GetTools("mute", updating.Callback());
  Answers update;
  registry().UpdateServer("mute", "", update.Callback());
  EXPECT_EQ(updating.Wait().error, "stdio server stopped");
  // The update's own start is still in its handshake, so this call joins that process and is
  // pending when the server is removed.
  registry().GetTools("mute", removing.Callback());
  EXPECT_TRUE(registry().RemoveServer("mute", error));
  EXPECT_EQ(removing.Wait().error, "stdio server stopped");
  // The update was waiting for its start; by the time the result is handled the server has been
  // removed.
  EXPECT_EQ(update.Wait().error, "no such stdio server: mute");
}

// The agreed id is kept with the server and compared with the id file in the package folder at
// each start, so changing the file is enough to block the server.
TEST_F(McpStdioRegistryTest, APackageServerStartsOnlyWhileItsFolderHoldsTheAgreedInstall) {
  const std::filesystem::path folder = root_ / "Pavix" / "dxt_packages" / "pkg";
  pavix::testing::WriteFileForTest(folder / kPackageInstallIdFileName, "install-1");
  const std::string cwd = ::platform::PathToUtf8(folder);
  EXPECT_EQ(Add({"pkg", mcp_test::PeerCommand("mcp"), {}, "", cwd, "install-1"}).error, "");
  EXPECT_EQ(FileText().find(R"("install_id":"install-1")") != std::string::npos, true) << FileText();
  // A sibling folder must not match: only the same folder stops the process, not a shared parent.
  registry().StopServersIn(::platform::PathToUtf8(root_ / "Pavix" / "dxt_packages" / "other"));
  EXPECT_TRUE(registry().IsRunning("pkg"));
  registry().StopServersIn(cwd);
  EXPECT_FALSE(registry().IsRunning("pkg"));
  // The process was stopped but the folder is unchanged, so the call starts it again and succeeds.
  EXPECT_EQ(Call("pkg", "t", "").error, "");

  // Another install in the folder, or none: neither a lazy start nor one after a restart runs it.
  struct Case {
    const char* what;
    std::optional<std::string> id;
  } cases[] = {{"replaced", "install-2"}, {"id removed", std::nullopt}, {"empty id", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check is made when a process starts. A process left running from before would answer the
    // call without it, so it is stopped before the id file is altered.
    registry().StopServersIn(cwd);
    std::filesystem::remove(folder / kPackageInstallIdFileName);
    if (c.id) pavix::testing::WriteFileForTest(folder / kPackageInstallIdFileName, *c.id);
    EXPECT_EQ(Call("pkg", "t", "").error, "package changed since it was allowed to run: pkg");
    // Repeats the call after a simulated restart, to show that the agreed id comes back from the
    // list file and is still enforced.
    registry().ResetForTest();
    registry().LoadPersisted();
    EXPECT_EQ(Call("pkg", "t", "").error, "package changed since it was allowed to run: pkg");
    EXPECT_FALSE(registry().IsRunning("pkg"));
  }
  // With the agreed id back in the folder the same entry starts again, without being added anew.
  pavix::testing::WriteFileForTest(folder / kPackageInstallIdFileName, "install-1");
  EXPECT_EQ(Call("pkg", "t", "").error, "");
}

// Runs the same calls against a peer that replies as "sse" and one that replies as "json"; the
// registry's callers must not notice a difference.
TEST_F(McpStdioRegistryTest, RemoteServersAreCalledThroughTheStatelessHttpPeer) {
  for (const char* kind : {"sse", "json"}) {
    SCOPED_TRACE(kind);
    const std::string url = mcp_test::RemotePeerUrl(kind);
    ASSERT_FALSE(url.empty()) << "the mcp_peers fixture did not run";
    // The second round uses the same name, which would be refused as a duplicate if the first
    // entry were still registered.
    registry().ResetForTest();
    const Answers::Answer added = Add({"remote", "", {}, url, "", ""});
    EXPECT_EQ(added.result, R"({"command":"remote:)" + url + R"(","name":"remote","running":true,"transport":"remote"})");
    // The listing takes its running flag from a process client, and a remote server has none, so
    // it shows false here although the add answered true.
    EXPECT_EQ(Servers(), R"([{"command":"remote:)" + url + R"(","name":"remote","running":false,"transport":"remote"}])");
    Answers tools;
    registry().GetTools("remote", tools.Callback());
    const Answers::Answer listed = tools.Wait();
    EXPECT_EQ(listed.error, "");
    EXPECT_NE(listed.result.find(R"("name":"echo")"), std::string::npos) << listed.result;
    const Answers::Answer echoed = Call("remote", "echo", R"({"message":"hi"})");
    EXPECT_EQ(echoed.error, "");
    EXPECT_NE(echoed.result.find("hi"), std::string::npos) << echoed.result;
  }
}

}  // namespace
}  // namespace pavix
