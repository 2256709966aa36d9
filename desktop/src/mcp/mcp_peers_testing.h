#pragma once

// Commands that start the test peers as stdio children (Windows tests only).
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

#include "platform/win_text.h"
#include "testing/pavix_testing.h"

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

// The endpoint of a remote peer the mcp_peers fixture serves: "sse" and "json" (stateless, answering
// as an event stream or as plain JSON) or "session" (wants an initialize first). Empty when the
// fixture did not run.
inline std::string RemotePeerUrl(const std::string& kind) {
  std::ifstream in(pavix::testing::ExecutableDir().parent_path() / L"mcp-peers" /
                   platform::Utf8ToWide("remote-" + kind + ".port"));
  std::string port;
  if (!(in >> port)) return "";
  return "http://127.0.0.1:" + port + "/mcp";
}

// A timer on the UI loop: ticks every few milliseconds for as long as it lives and the loop runs
// tasks; each tick runs check (when set).
class UiTicker {
 public:
  explicit UiTicker(std::function<void()> check = nullptr)
      : state_(std::make_shared<State>(State{0, std::move(check)})) {
    Tick(state_);
  }
  int ticks() const { return state_->ticks; }

 private:
  struct State {
    int ticks;
    std::function<void()> check;
  };
  static void Tick(std::weak_ptr<State> weak) {
    std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    ++state->ticks;
    if (state->check) state->check();
    CefPostDelayedTask(TID_UI, base::BindOnce(&UiTicker::Tick, weak), 5);
  }
  std::shared_ptr<State> state_;
};

}  // namespace pavix::mcp_test
