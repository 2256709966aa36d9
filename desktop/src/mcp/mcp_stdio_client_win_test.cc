#include "mcp/mcp_stdio_client.h"

#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_parser.h"
#include "include/engine_testing.h"
#include "mcp/mcp_peers_testing.h"

namespace pavix {
namespace {

using engine::testing::RunUntil;

std::string Json(CefRefPtr<CefValue> value) {
  return value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "<none>";
}

// Every answer a callback got, to check that each call is answered exactly once.
struct Answers {
  struct Answer {
    CefRefPtr<CefValue> result;
    std::string error;
  };
  std::vector<Answer> got;
  ApiResultCallback Callback() {
    return [this](CefRefPtr<CefValue> result, const std::string& error) {
      got.push_back({result, error});
    };
  }
};

struct StartAnswer {
  int calls = 0;
  bool ok = false;
  std::string error;
  McpStartCallback Callback() {
    return [this](bool success, const std::string& text) {
      ++calls;
      ok = success;
      error = text;
    };
  }
};

int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

class McpStdioClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(threads_.ok()); }

  // A client of the misbehaving server, past its handshake.
  std::unique_ptr<McpStdioClient> StartFake(const std::string& mode = "") {
    auto client = std::make_unique<McpStdioClient>("fake");
    StartAnswer start;
    client->Start(mcp_test::PeerCommand("mcp " + mode), {}, start.Callback());
    EXPECT_TRUE(RunUntil([&] { return start.calls > 0; }));
    EXPECT_TRUE(start.ok) << start.error;
    return client;
  }

  engine::testing::ScopedEngineThreads threads_;
};

TEST_F(McpStdioClientTest, RealServerAnswersThroughTheRelay) {
  const std::string command = mcp_test::RealServerCommand();
  ASSERT_FALSE(command.empty()) << "the mcp_peers fixture did not run";
  // socat starts the server (node) for each connection, which on a loaded machine can take longer
  // than the handshake's time-out: the time-out waits on a virtual clock here (the fake server tests it).
  engine::testing::VirtualClock clock;
  McpStdioClient client("everything");
  StartAnswer start;
  client.Start(command, {}, start.Callback());
  ASSERT_TRUE(RunUntil([&] { return start.calls > 0; }, 60000));
  ASSERT_TRUE(start.ok) << start.error;
  EXPECT_TRUE(client.running());

  struct Case {
    const char* method;
    const char* params;
    const char* result;  // the peer's result as it sends it; null when only checked below
    const char* error;
  } cases[] = {
      {"tools/call", R"({"name":"echo","arguments":{"message":"hi \u00fc"}})",
       "{\"content\":[{\"text\":\"Echo: hi \xc3\xbc\",\"type\":\"text\"}]}", ""},
      {"tools/call", R"({"name":"get-sum","arguments":{"a":2,"b":3}})",
       R"({"content":[{"text":"The sum of 2 and 3 is 5.","type":"text"}]})", ""},
      {"no/such/method", "", nullptr, R"({"code":-32601,"message":"Method not found"})"},
      {"tools/list", "{}", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Answers answers;
    client.CallRaw(c.method, c.params, answers.Callback());
    ASSERT_TRUE(RunUntil([&] { return !answers.got.empty(); }, 30000));
    RunUntil([] { return false; }, 50);
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].error, c.error);
    if (c.result) {
      EXPECT_EQ(Json(answers.got[0].result), c.result);
    }
    if (std::string(c.method) == "tools/list") {
      const std::string tools = Json(answers.got[0].result);
      EXPECT_NE(tools.find(R"("name":"echo")"), std::string::npos) << tools;
      EXPECT_NE(tools.find(R"("name":"get-sum")"), std::string::npos) << tools;
    }
  }
  client.Shutdown();
  EXPECT_FALSE(client.running());
}

TEST_F(McpStdioClientTest, HandshakeOutcomes) {
  struct Case {
    const char* mode;
    bool ok;
    const char* error;
    const char* said;  // a line the peer writes once it has answered as it will, if any
  } cases[] = {
      {"", true, "", nullptr},
      {"init-null", true, "", nullptr},
      {"init-error", false, R"({"code":-32602,"message":"bad version"})", nullptr},
      {"init-empty", false, "initialize failed", nullptr},
      {"init-stringid", false, "initialize handshake timed out", "answered initialize"},
      {"silent", false, "initialize handshake timed out", "read initialize"},
      {"die", false, "initialize handshake timed out", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    engine::testing::LogCapture log(cef::logging::LOG_ERROR);
    engine::testing::VirtualClock clock;
    McpStdioClient client("fake");
    StartAnswer start;
    client.Start(mcp_test::PeerCommand(std::string("mcp ") + c.mode), {}, start.Callback());
    if (std::string(c.error) != "initialize handshake timed out") {
      ASSERT_TRUE(RunUntil([&] { return start.calls > 0; }));
    } else if (c.said) {
      // Lines are handled in order, so the reply before this one was seen and did not end the handshake.
      ASSERT_TRUE(RunUntil([&] { return log.Contains(cef::logging::LOG_ERROR, c.said); }, 30000));
    } else {
      ASSERT_TRUE(RunUntil([&] { return !client.running(); }, 30000));
    }
    if (std::string(c.error) == "initialize handshake timed out") {
      EXPECT_EQ(start.calls, 0);
    }
    clock.Advance(5000);
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(start.calls, 1);
    EXPECT_EQ(start.ok, c.ok);
    EXPECT_EQ(start.error, c.error);
  }
}

TEST_F(McpStdioClientTest, ALateHandshakeReplyChangesNothing) {
  engine::testing::VirtualClock clock;
  McpStdioClient client("fake");
  StartAnswer start;
  client.Start(mcp_test::PeerCommand("mcp init-late"), {}, start.Callback());
  clock.Advance(4999);
  EXPECT_EQ(start.calls, 0);
  clock.Advance(1);
  ASSERT_EQ(start.calls, 1);
  EXPECT_EQ(start.error, "initialize handshake timed out");
  // The server now answers "initialize" (id 1) and then the call.
  Answers answers;
  client.CallRaw("echo", "", answers.Callback());
  ASSERT_TRUE(RunUntil([&] { return !answers.got.empty(); }));
  EXPECT_EQ(start.calls, 1);
  EXPECT_EQ(answers.got[0].error, "");
}

TEST_F(McpStdioClientTest, SpawnFailureAndCallsBeforeStart) {
  McpStdioClient client("fake");
  Answers early;
  client.CallRaw("echo", "", early.Callback());
  ASSERT_EQ(early.got.size(), 1u);
  EXPECT_EQ(early.got[0].error, "client not started");

  StartAnswer start;
  client.Start("cmd-that-cannot-be", {{"A=B", "x"}}, start.Callback());
  // Reported from inside Start.
  EXPECT_EQ(start.calls, 1);
  EXPECT_FALSE(start.ok);
  EXPECT_EQ(start.error, "failed to spawn: cmd-that-cannot-be");
  EXPECT_FALSE(client.running());
}

TEST_F(McpStdioClientTest, CallsAreAnsweredByTheirIds) {
  engine::testing::LogCapture log(cef::logging::LOG_ERROR);
  auto client = StartFake("log-first");
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "mcp[fake]: malformed line: starting fake server..."));
  struct Case {
    const char* method;
    const char* params;
    const char* result;
    const char* error;
  } cases[] = {
      // Ids start at 2: 1 belongs to the handshake.
      {"echo", "", R"({"id":2,"method":"echo","params":{}})", ""},
      {"echo", "{}", R"({"id":3,"method":"echo","params":{}})", ""},
      {"echo", "[1,2]", R"({"id":4,"method":"echo","params":[1,2]})", ""},
      {"echo", "not json", R"({"id":5,"method":"echo","params":{}})", ""},
      {"echo", R"({"a":"\u00fc",})", "{\"id\":6,\"method\":\"echo\",\"params\":{\"a\":\"\xc3\xbc\"}}", ""},
      {"fail", "", "<none>", R"({"code":-32000,"message":"boom"})"},
      {"empty", "", "<none>", ""},
      {"null", "", "null", ""},
      {"crlf", "", R"({"id":10,"method":"crlf","params":{}})", ""},
      {"noise", "", R"({"id":11,"method":"noise","params":{}})", ""},
      // The server's own request carries the call's id first; it is not the reply.
      {"request", "", R"({"id":12,"method":"request","params":{}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    Answers answers;
    client->CallRaw(c.method, c.params, answers.Callback());
    ASSERT_TRUE(RunUntil([&] { return !answers.got.empty(); }));
    EXPECT_EQ(answers.got[0].error, c.error);
    EXPECT_EQ(Json(answers.got[0].result), c.result);
  }
  RunUntil([] { return false; }, 100);
  // The log text and the line of blanks, not the empty line.
  EXPECT_EQ(log.Count("mcp[fake]: malformed line: server log text"), 1u);
  EXPECT_EQ(log.Count("mcp[fake]: malformed line:    "), 1u);
  EXPECT_EQ(log.records().size(), 3u);
}

TEST_F(McpStdioClientTest, AServerThatDiesFailsEveryPendingCallOnce) {
  for (const char* death : {"exit", "partial"}) {
    SCOPED_TRACE(death);
    auto client = StartFake();
    Answers hanging, dying, unanswerable, later;
    client->CallRaw("hang", "", hanging.Callback());
    client->CallRaw("stringid", "", unanswerable.Callback());
    client->CallRaw(death, "", dying.Callback());
    ASSERT_TRUE(RunUntil([&] { return !dying.got.empty() && !hanging.got.empty(); }));
    for (Answers* a : {&hanging, &dying, &unanswerable}) {
      ASSERT_EQ(a->got.size(), 1u);
      EXPECT_EQ(a->got[0].error, "stdio server exited");
      EXPECT_FALSE(a->got[0].result);
    }
    RunUntil([&] { return !client->running(); });
    client->CallRaw("echo", "", later.Callback());
    ASSERT_EQ(later.got.size(), 1u);
    EXPECT_EQ(later.got[0].error, "broken pipe to stdio server");
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(hanging.got.size() + dying.got.size() + later.got.size(), 3u);
  }
}

// A child that outgrows the line bound, or closes its output, and lives on can answer nothing: it
// is ended, its calls fail and it reads as not running, so the registry starts it anew.
TEST_F(McpStdioClientTest, AChildPastTheLineBoundIsEndedAndNotRunning) {
  auto client = StartFake();
  Answers flooded;
  client->CallRaw("flood", "", flooded.Callback());
  ASSERT_TRUE(RunUntil([&] { return !flooded.got.empty(); }, 60000));
  EXPECT_EQ(flooded.got[0].error, "stdio server exited");
  EXPECT_FALSE(client->running());
}

// The open handles of the kinds a child's client holds: pipe ends, processes and jobs.
// GetProcessHandleCount gives 0 under Wine, so each handle value is asked after; events, threads and
// mutexes are left out, since the system opens some of its own at times.
int HandleCount() {
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  int count = 0;
  for (uintptr_t value = 4; value < 0x20000; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) continue;
    // The type's name as a counted UTF-16 text at the start of the answer (ObjectTypeInformation).
    alignas(8) unsigned char info[1024];
    if (query(handle, 2, info, sizeof(info), nullptr) != 0) continue;
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(info);
    const std::wstring type(name->Buffer, name->Length / sizeof(wchar_t));
    if (type == L"File" || type == L"Process" || type == L"Job") ++count;
  }
  return count;
}

TEST_F(McpStdioClientTest, ShutdownAnswersPendingCallsAndEndsAGrandchild) {
  // A first client makes what the system keeps once per process (the random source among them), so
  // what the second leaves behind is its own.
  StartFake()->Shutdown();
  const int threads_before = ThreadCount();
  const int handles_before = HandleCount();
  auto client = std::make_unique<McpStdioClient>("fake");
  StartAnswer start;
  client->Start(mcp_test::PeerCommand("grandchild mcp"), {}, start.Callback());
  ASSERT_TRUE(RunUntil([&] { return start.calls > 0; }));
  ASSERT_TRUE(start.ok) << start.error;
  Answers pid;
  client->CallRaw("grandchild", "", pid.Callback());
  ASSERT_TRUE(RunUntil([&] { return !pid.got.empty(); }));
  ASSERT_TRUE(pid.got[0].result && pid.got[0].result->GetType() == VTYPE_INT) << pid.got[0].error;
  HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid.got[0].result->GetInt()));
  ASSERT_NE(grandchild, nullptr);
  EXPECT_EQ(WaitForSingleObject(grandchild, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  Answers pending;
  client->CallRaw("hang", "", pending.Callback());
  RunUntil([] { return false; }, 100);

  const auto begin = std::chrono::steady_clock::now();
  client->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  EXPECT_EQ(WaitForSingleObject(grandchild, 3000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(grandchild);
  client->Shutdown();
  EXPECT_FALSE(client->running());
  Answers after;
  client->CallRaw("echo", "", after.Callback());
  ASSERT_EQ(after.got.size(), 1u);
  EXPECT_EQ(after.got[0].error, "broken pipe to stdio server");
  client.reset();
  RunUntil([] { return false; }, 200);
  ASSERT_EQ(pending.got.size(), 1u);
  EXPECT_EQ(pending.got[0].error, "stdio server stopped");
  EXPECT_EQ(ThreadCount(), threads_before);
  EXPECT_EQ(HandleCount(), handles_before);
}

TEST_F(McpStdioClientTest, ACallbackMayDestroyTheClient) {
  auto client = StartFake();
  Answers first;
  bool destroyed = false;
  client->CallRaw("echo", "", [&](CefRefPtr<CefValue>, const std::string&) {
    client.reset();
    destroyed = true;
  });
  client->CallRaw("echo", "", first.Callback());
  ASSERT_TRUE(RunUntil([&] { return destroyed; }));
  // Lines still on their way find the client gone and do nothing; the call it left is answered.
  RunUntil([] { return false; }, 200);
  ASSERT_EQ(first.got.size(), 1u);
  EXPECT_EQ(first.got[0].error, "stdio server stopped");

  // Also from the start callback, and when the server's end fails several calls at once.
  auto second = std::make_unique<McpStdioClient>("fake");
  second->Start(mcp_test::PeerCommand("mcp init-error"), {},
                [&](bool, const std::string&) { second.reset(); });
  ASSERT_TRUE(RunUntil([&] { return !second; }));

  auto third = StartFake();
  int answered = 0;
  third->CallRaw("hang", "", [&](CefRefPtr<CefValue>, const std::string&) {
    ++answered;
    third.reset();
  });
  third->CallRaw("exit", "", [&](CefRefPtr<CefValue>, const std::string&) { ++answered; });
  ASSERT_TRUE(RunUntil([&] { return answered == 2; }));
  EXPECT_FALSE(third);
}

TEST_F(McpStdioClientTest, AHostileServerFloodsNeitherTheUiThreadNorTheLog) {
  // Notifications without pause: the reader waits for the UI thread, which keeps running its timers.
  auto client = StartFake();
  Answers flood;
  client->CallRaw("notify-flood", "", flood.Callback());
  ASSERT_TRUE(RunUntil([&] { return !flood.got.empty(); }));
  {
    mcp_test::UiTicker ticker;
    EXPECT_TRUE(RunUntil([&] { return ticker.ticks() >= 50; }, 30000));
  }
  client->Shutdown();

  // Unparseable lines: the first ones are logged, the rest counted once the output ends.
  std::vector<std::string> malformed;
  {
    engine::testing::LogCapture log(cef::logging::LOG_ERROR);
    auto junk = StartFake();
    Answers answer;
    junk->CallRaw("junk", "", answer.Callback());
    ASSERT_TRUE(RunUntil([&] { return !answer.got.empty(); }));
    EXPECT_EQ(answer.got[0].error, "");
    junk->Shutdown();
    for (const engine::testing::LogRecord& record : log.records()) {
      if (record.message.find("mcp[fake]") != std::string::npos) malformed.push_back(record.message);
    }
  }
  ASSERT_EQ(malformed.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(malformed[i], "mcp[fake]: malformed line: x");
  EXPECT_EQ(malformed[10], "mcp[fake]: 990 more malformed line(s), 1000 in all");
}

TEST_F(McpStdioClientTest, ACallWithoutAnAnswerEndsWithAnErrorAfterItsTimeOut) {
  engine::testing::VirtualClock clock;
  auto client = StartFake();
  Answers hang;
  client->CallRaw("hang", "", hang.Callback());
  clock.Advance(kMcpStdioCallTimeoutMs - 1000);
  RunUntil([] { return false; }, 100);
  EXPECT_TRUE(hang.got.empty());
  clock.Advance(1000);
  ASSERT_TRUE(RunUntil([&] { return !hang.got.empty(); }));
  EXPECT_EQ(hang.got[0].error, "stdio request timed out");
  // Answered once; the server still serves later calls.
  Answers echo;
  client->CallRaw("echo", "", echo.Callback());
  ASSERT_TRUE(RunUntil([&] { return !echo.got.empty(); }));
  EXPECT_EQ(echo.got[0].error, "");
  clock.Advance(kMcpStdioCallTimeoutMs);
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(hang.got.size(), 1u);
  EXPECT_EQ(echo.got.size(), 1u);
}

}  // namespace
}  // namespace pavix
