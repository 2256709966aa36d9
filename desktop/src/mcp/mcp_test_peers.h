#pragma once

// Commands that start the test peers as stdio children (Windows tests only).
#include <fstream>
#include <string>

#include "platform/win_text.h"
#include "testing/test_support.h"

namespace pavix::mcp_test {

inline std::string HelperPath(const wchar_t* exe) {
  return platform::WideToUtf8((pavix::testing::ExecutableDir() / exe).wstring());
}

// The misbehaving server and raw child of the tests, with its arguments.
inline std::string PeerCommand(const std::string& args) {
  return HelperPath(L"stdio_peer_testhelper_win.exe") + " " + args;
}

// The real MCP example server: the relay to the loopback port that the mcp_peers fixture serves.
// Empty when the fixture did not run.
inline std::string RealServerCommand() {
  std::ifstream in(pavix::testing::ExecutableDir().parent_path() / L"mcp-peers" / L"stdio.port");
  std::string port;
  if (!(in >> port)) return "";
  return HelperPath(L"tcp_relay_testhelper_win.exe") + " " + port;
}

}  // namespace pavix::mcp_test
