// Times sequential tools/call round trips of the stdio client to a server command:
//   mcp_roundtrip_win_bench.exe <count> <command...>
// Prints "ms=<total> calls=<count>", or an error line and a non-zero exit code.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "include/engine_testing.h"
#include "mcp/mcp_stdio_client.h"

// Exit codes: 2 for missing arguments, 3 when the server does not start, 4 when a call fails or
// gets no answer.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  // Text that is not a number gives 0, so no call is made and the output reports calls=0.
  const int count = std::atoi(argv[1]);
  std::string command;
  // Joined with single spaces; quotes already removed by the shell are not put back.
  for (int i = 2; i < argc; ++i) command += (i > 2 ? " " : "") + std::string(argv[i]);

  engine::testing::ScopedEngineThreads threads;
  pavix::McpStdioClient client("bench");
  // 0 while waiting, 1 once started, -1 when the start failed.
  int started = 0;
  std::string start_error;
  client.Start(command, {}, [&](bool ok, const std::string& error) {
    started = ok ? 1 : -1;
    start_error = error;
  });
  if (!engine::testing::RunUntil([&] { return started != 0; }, 30000) || started < 0) {
    std::printf("start failed: %s\n", start_error.c_str());
    return 3;
  }
  const std::string params = R"({"name":"echo","arguments":{"message":"hello"}})";
  int done = 0;
  std::string error;
  // Starting the server is left out of the measured time.
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < count && error.empty(); ++i) {
    bool answered = false;
    client.CallRaw("tools/call", params, [&](CefRefPtr<CefValue>, const std::string& e) {
      answered = true;
      error = e;
      ++done;
    });
    // The next call is sent only after this one's answer, so the total is a sum of single round
    // trips.
    engine::testing::RunUntil([&] { return answered; }, 30000);
    if (!answered) error = "no answer";
  }
  // Taken before Shutdown, whose time must not count.
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  client.Shutdown();
  if (!error.empty()) {
    std::printf("call failed after %d: %s\n", done, error.c_str());
    return 4;
  }
  std::printf("ms=%.1f calls=%d\n", ms, done);
  return 0;
}
