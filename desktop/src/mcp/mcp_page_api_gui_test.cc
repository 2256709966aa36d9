// "pavix.mcp" as a page meets it in the real program: page script of a trusted page registers the
// real MCP example server, the user is asked first, tools are listed and called, the events reach
// the page, and a new browser process over the same data directory lists the servers again.
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_parser.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"
#include "mcp/mcp_peers_testing.h"
#include "mcp/mcp_server_consent.h"
#include "mcp/mcp_stdio_registry.h"
#include "platform/win_text.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;
using engine::testing::RunUntil;

constexpr char kSecret[] = "s3cret-token-\xc3\xa9";
constexpr char kRestartRootVariable[] = "PAVIX_MCP_RESTART_ROOT";

int ChildProcessCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Consent answered by the test in place of the dialog.
struct ScopedConsent {
  std::vector<pavix::McpServerConsentRequest> asked;
  bool allow = true;
  ScopedConsent() {
    pavix::SetMcpConsentPromptForTest([this](const pavix::McpServerConsentRequest& request) {
      asked.push_back(request);
      return allow;
    });
  }
  ~ScopedConsent() { pavix::SetMcpConsentPromptForTest(nullptr); }
};

// The browser with its first tab on a trusted internal page; the registry starts empty.
class TrustedPage {
 public:
  explicit TrustedPage(BrowserRun& run, const std::string& data_root = std::string()) : run_(run) {
    pavix::McpStdioRegistry::Instance().ResetForTest();
    if (!data_root.empty()) pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", data_root.c_str());
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    run.AddSwitch("url", "pavix://settings/about");
    // A second run starts on its one page, not on the session the first run saved.
    run.AddSwitch("pavix-no-session-restore");
  }
  ~TrustedPage() {
    run_.Stop();
    pavix::McpStdioRegistry::Instance().ResetForTest();
  }
  bool Open() {
    if (!run_.Start() || !browser_testing::WaitForTabs(1)) return false;
    tab_ = Windows()[0].main_browsers[0];
    return browser_testing::LoadedIn(tab_, "pavix://settings/about");
  }
  CefRefPtr<CefFrame> frame() const { return PavixClient::FindBrowserById(tab_)->GetMainFrame(); }
  // The callback's arguments as JSON, or a note when none came.
  std::string Call(const std::string& function, const std::string& args, int64_t timeout_ms = 60000) {
    return browser_testing::CallPageApiFromTab(tab_, "mcp." + function, args, timeout_ms);
  }
  CefRefPtr<engine::testing::RecordingHandler> Listen(const std::string& event) {
    return browser_testing::ListenInTab(tab_, "mcp." + event);
  }
  int tab() const { return tab_; }

 private:
  BrowserRun& run_;
  int tab_ = 0;
};

std::string Quoted(const std::string& text) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetString(text);
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the second half of a test in a new process of this executable; its output on failure.
bool RunSecondProcess(const std::string& test, const std::string& data_root, std::string* output) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::filesystem::path log = pavix::testing::MakeTempDir("second") / "output.txt";
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                         platform::Utf8ToWide(test);
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  pavix::testing::SetEnvForTest(kRestartRootVariable, data_root.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  pavix::testing::SetEnvForTest(kRestartRootVariable, "");
  CloseHandle(out);
  if (!started) return false;
  DWORD code = 1;
  if (WaitForSingleObject(pi.hProcess, 240000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  *output = pavix::testing::ReadFileForTest(log);
  return code == 0 && Has(*output, "[  PASSED  ] 1 test");
}

TEST(McpPageApiTest, TrustedPageRunsTheRealServerAfterConsentAndARestartListsItAgain) {
  const std::string everything = pavix::mcp_test::RealServerCommand();
  ASSERT_FALSE(everything.empty()) << "the mcp_peers fixture did not run";
  const std::string fake = pavix::mcp_test::PeerCommand("mcp");
  ScopedConsent consent;
  BrowserRun run;
  const std::string root = platform::PathToUtf8(run.DataDir().parent_path());
  TrustedPage page(run);
  ASSERT_TRUE(page.Open());
  auto added = page.Listen("onStdioServerAdded");
  auto changed = page.Listen("onStdioServerChanged");
  auto removed = page.Listen("onStdioServerRemoved");

  const std::string add_args = "[\"everything\", " + Quoted(everything) + ", {\"API_TOKEN\": \"" + kSecret + "\"}]";
  // Refused: nothing runs, nothing is stored.
  consent.allow = false;
  const int children = ChildProcessCount();
  EXPECT_EQ(page.Call("addStdioServer", add_args), R"([{"message":"user declined"}])");
  ASSERT_EQ(consent.asked.size(), 1u);
  EXPECT_EQ(consent.asked[0].name, "everything");
  EXPECT_EQ(consent.asked[0].command, everything);
  EXPECT_EQ(consent.asked[0].env, (std::map<std::string, std::string>{{"API_TOKEN", kSecret}}));
  EXPECT_EQ(ChildProcessCount(), children);
  EXPECT_EQ(page.Call("getStdioServers", "[]"), "[[]]");
  EXPECT_FALSE(std::filesystem::exists(run.DataDir() / pavix::kMcpServerListFileName));
  EXPECT_EQ(added->count(), 0u);

  // Allowed: the real server starts, lists its tools and answers.
  consent.allow = true;
  const std::string info = R"({"command":)" + Quoted(everything) + R"(,"name":"everything","running":true})";
  {
    // node starts per connection behind the relay, which on a loaded machine can outlast the
    // handshake's time-out: that time-out waits on a clock of the test here.
    engine::testing::VirtualClock clock;
    EXPECT_EQ(page.Call("addStdioServer", add_args), "[" + info + "]");
  }
  EXPECT_EQ(consent.asked.size(), 2u);
  ASSERT_TRUE(engine::testing::WaitForCalls(added, 1));
  EXPECT_EQ(added->calls()[0].arguments_json, "[{\"server\":" + info + "}]");
  const std::string tools = page.Call("getTools", R"(["everything"])");
  EXPECT_TRUE(Has(tools, R"("name":"echo")")) << tools;
  EXPECT_TRUE(Has(tools, R"("name":"get-sum")")) << tools;
  EXPECT_EQ(page.Call("callTool", R"(["everything", "echo", {"message": "hi"}])"),
            R"([{"content":[{"text":"Echo: hi","type":"text"}]}])");
  EXPECT_EQ(page.Call("callTool", R"(["everything", "get-sum", "{\"a\": 2, \"b\": 3}"])"),
            R"([{"content":[{"text":"The sum of 2 and 3 is 5.","type":"text"}]}])");

  // A changed command is asked for too, and announced.
  EXPECT_EQ(page.Call("updateStdioServer", "[\"everything\", {\"command\": " + Quoted(everything) + "}]"),
            "[" + info + "]");
  ASSERT_EQ(consent.asked.size(), 3u);
  EXPECT_EQ(consent.asked[2].command, everything);
  EXPECT_EQ(consent.asked[2].env.at("API_TOKEN"), kSecret);
  ASSERT_TRUE(engine::testing::WaitForCalls(changed, 1));
  EXPECT_EQ(changed->calls()[0].arguments_json, "[{\"changes\":{\"command\":" + Quoted(everything) +
                                                    "},\"server\":" + info + ",\"serverName\":\"everything\"}]");

  // A second server whose environment the next run checks, and one that is removed again.
  EXPECT_TRUE(Has(page.Call("addStdioServer", "[\"envcheck\", " + Quoted(fake) + ", {\"API_TOKEN\": \"" +
                                                  kSecret + "\"}]"),
                  R"("running":true)"));
  EXPECT_TRUE(Has(page.Call("addStdioServer", "[\"gone\", " + Quoted(fake) + "]"), R"("running":true)"));
  EXPECT_EQ(page.Call("removeStdioServer", R"(["gone"])"), "[true]");
  ASSERT_TRUE(engine::testing::WaitForCalls(removed, 1));
  EXPECT_EQ(removed->calls()[0].arguments_json, R"([{"serverName":"gone"}])");
  EXPECT_EQ(page.Call("removeStdioServer", R"(["gone"])"), R"([{"message":"no such stdio server: gone"}])");
  // Listings never show an environment value.
  const std::string listed = page.Call("getStdioServers", "[]");
  EXPECT_FALSE(Has(listed, "s3cret")) << listed;
  EXPECT_TRUE(Has(listed, R"("name":"envcheck","running":true)")) << listed;

  ASSERT_TRUE(run.Stop());
  const std::string file = pavix::testing::ReadFileForTest(run.DataDir() / pavix::kMcpServerListFileName);
  EXPECT_FALSE(Has(file, "s3cret")) << file;
  EXPECT_TRUE(Has(file, R"("API_TOKEN":"dpapi:)")) << file;

  std::string output;
  EXPECT_TRUE(RunSecondProcess("McpPageApiTest.DISABLED_SecondRunListsTheServersAgain", root, &output)) << output;
}

// The second half of the test above, in its own process over the first one's data directory.
TEST(McpPageApiTest, DISABLED_SecondRunListsTheServersAgain) {
  // A copy: changing the environment moves its strings.
  const char* given = std::getenv(kRestartRootVariable);
  const std::string root = given ? given : "";
  ASSERT_FALSE(root.empty()) << "run by the test above";
  ScopedConsent consent;
  BrowserRun run;
  TrustedPage page(run, root);
  ASSERT_TRUE(page.Open());
  const std::string everything = pavix::mcp_test::RealServerCommand();
  const std::string fake = pavix::mcp_test::PeerCommand("mcp");
  // Listed again, and not started until used.
  EXPECT_EQ(page.Call("getStdioServers", "[]"), R"([[{"command":)" + Quoted(fake) +
                                                    R"(,"name":"envcheck","running":false},{"command":)" +
                                                    Quoted(everything) + R"(,"name":"everything","running":false}]])");
  EXPECT_EQ(page.Call("callTool", R"(["envcheck", "env:API_TOKEN"])"), std::string("[{\"value\":\"") + kSecret + "\"}]");
  {
    engine::testing::VirtualClock clock;
    EXPECT_EQ(page.Call("callTool", R"(["everything", "echo", {"message": "again"}])"),
              R"([{"content":[{"text":"Echo: again","type":"text"}]}])");
  }
  EXPECT_TRUE(consent.asked.empty());
}

// The first message-box dialog of this process that shows up within the time-out.
HWND WaitForDialog(int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
          wchar_t name[16] = {};
          DWORD pid = 0;
          GetWindowThreadProcessId(hwnd, &pid);
          GetClassNameW(hwnd, name, 16);
          if (pid != GetCurrentProcessId() || std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
          *reinterpret_cast<HWND*>(param) = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(50);
  }
  return nullptr;
}

// What a person sees of the dialog and does with it, from another thread while the program waits.
struct DialogAnswer {
  std::atomic<HWND> owner{nullptr};
  std::wstring text;
  std::atomic<bool> seen{false};
  std::thread Answer(int button) {
    return std::thread([this, button] {
      HWND dialog = WaitForDialog(20000);
      if (!dialog) return;
      owner = GetWindow(dialog, GW_OWNER);
      wchar_t buffer[4096] = {};
      GetDlgItemTextW(dialog, 0xFFFF, buffer, 4096);
      text = buffer;
      seen = true;
      SendMessageW(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
    });
  }
};

TEST(McpPageApiTest, TheRealDialogOfTheProgramWindowAsksAndOnlyYesRunsTheServer) {
  BrowserRun run;
  TrustedPage page(run);
  ASSERT_TRUE(page.Open());
  HWND program_window = GetAncestor(PavixClient::FindBrowserById(page.tab())->GetHost()->GetWindowHandle(), GA_ROOT);
  const std::string fake = pavix::mcp_test::PeerCommand("mcp");
  const std::string args = "[\"asked\", " + Quoted(fake) + ", {\"API_TOKEN\": \"t1\"}]";
  const std::wstring shown = platform::Utf8ToWide(pavix::McpConsentText({"asked", fake, {{"API_TOKEN", "t1"}}, ""}));

  DialogAnswer no;
  std::thread person = no.Answer(IDNO);
  EXPECT_EQ(page.Call("addStdioServer", args, 30000), R"([{"message":"user declined"}])");
  person.join();
  ASSERT_TRUE(no.seen);
  EXPECT_EQ(no.owner.load(), program_window);
  EXPECT_EQ(no.text, shown);
  EXPECT_EQ(pavix::McpStdioRegistry::Instance().FindServer("asked"), nullptr);

  DialogAnswer yes;
  person = yes.Answer(IDYES);
  EXPECT_TRUE(Has(page.Call("addStdioServer", args, 30000), R"("name":"asked","running":true)"));
  person.join();
  EXPECT_TRUE(yes.seen);
}

TEST(McpPageApiTest, AnUntrustedPageCannotReachTheNamespace) {
  ScopedConsent consent;
  BrowserRun run;
  TrustedPage page(run);
  ASSERT_TRUE(page.Open());
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(page.tab());
  browser->GetMainFrame()->LoadURL(browser_testing::kHomeUrl);
  ASSERT_TRUE(RunUntil([&] {
    return FrameUrl(page.tab()) == browser_testing::kHomeUrl && !PavixClient::main_loading_[page.tab()];
  }));
  EXPECT_EQ(page.Call("addStdioServer", R"(["x", "calc.exe"])"), "<not found>");
  // A call the page forges itself is refused by the browser side.
  ASSERT_TRUE(engine::testing::RunInFrame(browser->GetMainFrame(), [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("pavix.api.call");
    CefRefPtr<CefListValue> a = message->GetArgumentList();
    a->SetString(0, context->GetFrame()->GetIdentifier());
    a->SetInt(1, 1);
    a->SetString(2, "pavix.mcp.addStdioServer");
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetString(0, "x");
    args->SetString(1, "calc.exe");
    a->SetList(3, args);
    context->GetFrame()->SendProcessMessage(PID_BROWSER, message);
  }));
  engine::testing::RunUntilQuiescent();
  EXPECT_TRUE(consent.asked.empty());
  EXPECT_EQ(pavix::McpStdioRegistry::Instance().FindServer("x"), nullptr);
}

}  // namespace
