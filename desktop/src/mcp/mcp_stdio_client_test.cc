// The client against a scripted in-memory child: exact bytes on the wire and the lifetime rules
// (callbacks that destroy the client, lines that arrive after it is gone). The real child process
// and misbehaving servers are covered by the Windows tests.
#include "mcp/mcp_stdio_client.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_parser.h"
#include "include/engine_testing.h"

namespace pavix {
namespace {

using engine::testing::RunUntil;

// What the scripted child shares with the test; the client owns the process object itself.
struct Child {
  std::mutex mutex;
  std::condition_variable changed;
  std::string output;  // bytes not read yet
  bool output_closed = false;
  bool killed = false;
  bool start_ok = true;
  std::vector<std::string> written;
  // Answers a written line with output bytes (called under the lock).
  std::function<std::string(const std::string& line)> serve;

  void Emit(const std::string& bytes, bool close = false) {
    std::lock_guard<std::mutex> lock(mutex);
    output += bytes;
    output_closed = output_closed || close;
    changed.notify_all();
  }
};

class ScriptedProcess : public StdioProcess {
 public:
  explicit ScriptedProcess(std::shared_ptr<Child> child) : child_(std::move(child)) {}
  using StdioProcess::Start;
  bool Start(const std::string&, const std::map<std::string, std::string>&, const std::string&) override {
    return child_->start_ok;
  }
  bool WriteStdin(const std::string& data) override {
    std::lock_guard<std::mutex> lock(child_->mutex);
    if (child_->killed || child_->output_closed) return false;
    child_->written.push_back(data);
    if (child_->serve) child_->output += child_->serve(data);
    child_->changed.notify_all();
    return true;
  }
  bool ReadStdoutLine(std::string* line) override {
    std::unique_lock<std::mutex> lock(child_->mutex);
    for (;;) {
      if (child_->killed) return false;
      const size_t newline = child_->output.find('\n');
      if (newline != std::string::npos) {
        line->assign(child_->output, 0, newline);
        child_->output.erase(0, newline + 1);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      if (child_->output_closed) return false;
      child_->changed.wait(lock);
    }
  }
  void Kill() override {
    std::lock_guard<std::mutex> lock(child_->mutex);
    child_->killed = true;
    child_->changed.notify_all();
  }
  // A child may close its output and live on.
  bool IsRunning() override {
    std::lock_guard<std::mutex> lock(child_->mutex);
    return !child_->killed;
  }

 private:
  std::shared_ptr<Child> child_;
};

std::string IdOf(const std::string& line) {
  CefRefPtr<CefValue> value = CefParseJSON(CefString(line), JSON_PARSER_RFC);
  if (!value || value->GetType() != VTYPE_DICTIONARY || !value->GetDictionary()->HasKey("id")) return "";
  return std::to_string(value->GetDictionary()->GetInt("id"));
}

// A well-behaved server: answers "initialize" and echoes each call's id as its result.
std::string Serve(const std::string& line) {
  const std::string id = IdOf(line);
  if (id.empty()) return "";
  if (line.find("\"initialize\"") != std::string::npos)
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n";
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + id + "}\n";
}

class McpStdioClientScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    NewChild();
  }
  // The next client's child.
  void NewChild() {
    child_ = std::make_shared<Child>();
    SetStdioProcessFactoryForTest([child = child_] { return std::make_unique<ScriptedProcess>(child); });
  }
  void TearDown() override { SetStdioProcessFactoryForTest(nullptr); }

  std::unique_ptr<McpStdioClient> StartReady() {
    child_->serve = Serve;
    auto client = std::make_unique<McpStdioClient>("scripted");
    bool ok = false;
    client->Start("server", {}, [&](bool success, const std::string&) { ok = success; });
    EXPECT_TRUE(RunUntil([&] { return ok; }));
    return client;
  }

  std::vector<std::string> Written() {
    std::lock_guard<std::mutex> lock(child_->mutex);
    return child_->written;
  }

  engine::testing::ScopedEngineThreads threads_;
  std::shared_ptr<Child> child_;
};

TEST_F(McpStdioClientScriptedTest, WritesOneCompactLinePerMessage) {
  auto client = StartReady();
  int answered = 0;
  auto count = [&](CefRefPtr<CefValue>, const std::string&) { ++answered; };
  client->CallRaw("tools/call", R"({"name":"echo","arguments":{"message":"a\nb"}})", count);
  client->CallRaw("tools/list", "", count);
  ASSERT_TRUE(RunUntil([&] { return answered == 2; }));
  const std::vector<std::string> expected = {
      R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"Pavix","version":"0.2"},"protocolVersion":"2024-11-05"}})"
      "\n",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n",
      R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"message":"a\nb"},"name":"echo"}})"
      "\n",
      R"({"id":3,"jsonrpc":"2.0","method":"tools/list","params":{}})"
      "\n",
  };
  EXPECT_EQ(Written(), expected);
}

TEST_F(McpStdioClientScriptedTest, ACallbackMayDestroyTheClientWhileLinesAreOnTheirWay) {
  auto client = StartReady();
  child_->serve = nullptr;  // the test answers by hand
  bool first = false;
  std::vector<std::string> later;
  client->CallRaw("a", "", [&](CefRefPtr<CefValue>, const std::string&) {
    first = true;
    client.reset();
  });
  client->CallRaw("b", "", [&](CefRefPtr<CefValue>, const std::string& error) { later.push_back(error); });
  // Both replies and more noise are read and posted before the first one is handled.
  child_->Emit("{\"id\":2,\"result\":1}\n{\"id\":3,\"result\":1}\nnot json\n");
  ASSERT_TRUE(RunUntil([&] { return first; }));
  child_->Emit("{\"id\":3,\"result\":2}\n", true);
  engine::testing::RunFor(100);
  EXPECT_FALSE(client);
  // Its reply never reaches it, but the call the destroyed client left is answered once.
  EXPECT_EQ(later, std::vector<std::string>{"stdio server stopped"});
}

TEST_F(McpStdioClientScriptedTest, TheEndOfOutputAnswersEachPendingCallOnce) {
  auto client = StartReady();
  child_->serve = nullptr;
  std::vector<std::string> errors;
  for (int i = 0; i < 3; ++i) {
    client->CallRaw("hang", "", [&, i](CefRefPtr<CefValue> result, const std::string& error) {
      EXPECT_FALSE(result);
      errors.push_back(error);
      if (i == 0) client.reset();  // the others are out of the client already
    });
  }
  child_->Emit("{\"id\":9,\"result\":1}\npartial reply", true);
  ASSERT_TRUE(RunUntil([&] { return errors.size() == 3; }));
  engine::testing::RunFor(50);
  EXPECT_EQ(errors, std::vector<std::string>(3, "stdio server exited"));
}

// A child that closed its output (or outgrew the line bound) but lives on can answer nothing: it is
// ended and reads as not running, so its owner can start it again.
TEST_F(McpStdioClientScriptedTest, AChildWhoseOutputEndedIsEndedAndNotRunning) {
  auto client = StartReady();
  EXPECT_TRUE(client->running());
  child_->Emit("", true);
  ASSERT_TRUE(RunUntil([&] { return !client->running(); }));
  std::lock_guard<std::mutex> lock(child_->mutex);
  EXPECT_TRUE(child_->killed);
}

TEST_F(McpStdioClientScriptedTest, ASecondStartIsRefusedAndChangesNothing) {
  auto client = StartReady();
  std::vector<std::string> refusals;
  auto refused = [&](bool ok, const std::string& error) {
    EXPECT_FALSE(ok);
    refusals.push_back(error);
  };
  client->Start("other", {}, refused);
  std::string reply;
  client->CallRaw("still", "", [&](CefRefPtr<CefValue> result, const std::string& error) {
    reply = result ? CefWriteJSON(result, JSON_WRITER_DEFAULT).ToString() : error;
  });
  ASSERT_TRUE(RunUntil([&] { return !reply.empty(); }));
  EXPECT_EQ(reply, "2");
  EXPECT_TRUE(client->running());
  EXPECT_EQ(Written().size(), 3u);  // initialize, initialized, the call

  // Nor does a client that was shut down before it started spawn anything.
  NewChild();
  McpStdioClient stopped("scripted");
  stopped.Shutdown();
  stopped.Start("server", {}, refused);
  EXPECT_EQ(refusals, (std::vector<std::string>{"client already started", "client shut down"}));
  EXPECT_TRUE(Written().empty());
  EXPECT_FALSE(stopped.running());
}

TEST_F(McpStdioClientScriptedTest, TheStartCallbackMayDestroyTheClient) {
  for (bool spawn : {false, true}) {
    SCOPED_TRACE(spawn);
    NewChild();
    child_->start_ok = spawn;
    child_->serve = [](const std::string& line) {
      return line.find("initialize") != std::string::npos ? "{\"id\":1,\"error\":{\"code\":1}}\n"
                                                         : std::string();
    };
    auto client = std::make_unique<McpStdioClient>("scripted");
    std::string error;
    client->Start("server", {}, [&](bool, const std::string& text) {
      error = text;
      client.reset();
    });
    ASSERT_TRUE(RunUntil([&] { return !client; }));
    EXPECT_EQ(error, spawn ? R"({"code":1})" : "failed to spawn: server");
    // The armed time-out finds the client gone.
    engine::testing::RunFor(50);
  }
}

TEST_F(McpStdioClientScriptedTest, CallsBeforeTheHandshakeEndsAreKeptUntilTheirReply) {
  engine::testing::VirtualClock clock;
  McpStdioClient client("scripted");
  int starts = 0;
  std::string start_error;
  client.Start("server", {}, [&](bool, const std::string& error) {
    ++starts;
    start_error = error;
  });
  std::string reply;
  client.CallRaw("early", "", [&](CefRefPtr<CefValue> result, const std::string&) {
    reply = CefWriteJSON(result, JSON_WRITER_DEFAULT).ToString();
  });
  child_->Emit("{\"id\":2,\"result\":\"first\"}\n");
  ASSERT_TRUE(RunUntil([&] { return !reply.empty(); }));
  EXPECT_EQ(reply, "\"first\"");
  EXPECT_EQ(starts, 0);
  clock.Advance(5000);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(start_error, "initialize handshake timed out");
  client.Shutdown();
  clock.Advance(5000);
  EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace pavix
