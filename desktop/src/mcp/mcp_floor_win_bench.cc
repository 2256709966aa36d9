// The floor under the stdio client's round trips: the same request lines through the same child
// command, written and read on one thread with plain blocking pipes, with no JSON and no client.
//   mcp_floor_win_bench.exe <count> <command...>
// Prints "ms=<total> calls=<count>", or an error line and a non-zero exit code.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

HANDLE g_in = INVALID_HANDLE_VALUE;   // the child's input, written here
HANDLE g_out = INVALID_HANDLE_VALUE;  // the child's output, read here
std::string g_buffer;

bool WriteAll(const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    DWORD n = 0;
    if (!WriteFile(g_in, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr) || !n)
      return false;
    done += n;
  }
  return true;
}

// Reads lines until the one with this id (its "id" member ends in "," or "}"); false when the output
// ends first.
bool ReadReply(const std::string& id) {
  const std::string tag = "\"id\":" + id;
  for (;;) {
    for (size_t newline; (newline = g_buffer.find('\n')) != std::string::npos;) {
      bool found = false;
      for (size_t at = g_buffer.find(tag); at < newline && !found; at = g_buffer.find(tag, at + 1)) {
        const char next = g_buffer[at + tag.size()];
        found = next == ',' || next == '}';
      }
      g_buffer.erase(0, newline + 1);
      if (found) return true;
    }
    char chunk[4096];
    DWORD n = 0;
    if (!ReadFile(g_out, chunk, sizeof(chunk), &n, nullptr) || n == 0) return false;
    g_buffer.append(chunk, n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int count = std::atoi(argv[1]);
  std::string command = "cmd.exe /c";
  for (int i = 2; i < argc; ++i) command += " " + std::string(argv[i]);

  HANDLE child_in = nullptr, child_out = nullptr;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  if (!CreatePipe(&child_in, &g_in, &sa, 0) || !CreatePipe(&g_out, &child_out, &sa, 0)) return 3;
  SetHandleInformation(g_in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(g_out, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    std::printf("start failed\n");
    return 3;
  }
  CloseHandle(child_in);
  CloseHandle(child_out);

  // The client's own bytes for the handshake and each call.
  if (!WriteAll("{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":{\"capabilities\":{},"
                "\"clientInfo\":{\"name\":\"Pavix\",\"version\":\"0.2\"},\"protocolVersion\":\"2024-11-05\"}}\n") ||
      !ReadReply("1") ||
      !WriteAll("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n")) {
    std::printf("start failed: no handshake\n");
    return 3;
  }
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(i + 2);
    if (!WriteAll("{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"arguments\":"
                  "{\"message\":\"hello\"},\"name\":\"echo\"}}\n") ||
        !ReadReply(id)) {
      std::printf("call failed after %d\n", i);
      return 4;
    }
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  std::printf("ms=%.1f calls=%d\n", ms, count);
  TerminateProcess(pi.hProcess, 0);
  return 0;
}
