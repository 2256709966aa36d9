// A child process for the stdio process and MCP client tests. The first argument picks what it does:
//   write <bytes> [exit|wait|sleep]  writes the bytes (\r \n \\ and \xNN escapes), then exits, waits
//                                    for the end of its input, or sleeps
//   repeat <char> <count>            writes count copies of char and "\n", then exits
//   env <name>...                    writes "name=value" or "name unset" per name, then exits
//   cwd                              writes its current directory and "\n", then exits
//   cat                              copies its input to its output until the input ends
//   grandchild [mcp]                 starts a sleeping copy of itself that inherits the output pipe,
//                                    then exits, or serves MCP with "mcp"
//   pipes                            writes, for its input and then its output, the pipe's name and
//                                    its access list (one line each), then exits
//   sleep                            sleeps for a minute
//   lend <pid>                       copies its output handle into process pid (outside any job of
//                                    its own), writes "lent <handle>", then sleeps
//   mcp [silent|init-error|init-empty|init-null|init-stringid|init-late|die|log-first]
//                                    a JSON-RPC server: answers "initialize" unless told otherwise;
//                                    a call's method picks its answer (see ServeCall); "silent"
//                                    writes "read initialize" when it gets that request and
//                                    "init-stringid" "answered initialize" after its reply
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win_text.h"

namespace {

HANDLE Out() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void Write(const std::string& bytes) {
  DWORD n = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    if (!WriteFile(Out(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr))
      ExitProcess(3);
    done += n;
  }
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c == 'r') out.push_back('\r');
    else if (c == 'n') out.push_back('\n');
    else if (c == 'x' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else out.push_back(c);
  }
  return out;
}

// Reads one line of input without its "\n"; false at the end of the input.
bool ReadLine(std::string* line) {
  static std::string buffer;
  for (;;) {
    const size_t nl = buffer.find('\n');
    if (nl != std::string::npos) {
      *line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return true;
    }
    char chunk[4096];
    DWORD n = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof(chunk), &n, nullptr) || n == 0)
      return false;
    buffer.append(chunk, n);
  }
}

void DrainInput() {
  std::string line;
  while (ReadLine(&line)) {
  }
}

// Returns the copy's process id, 0 when it could not be started.
DWORD StartSleepingCopy() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(path) + L"\" sleep";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // Inherits this process's standard handles (the pipes), as a careless server's helper would.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

// The text after "key": in a compact JSON line; the raw number, or the string without quotes.
std::string Member(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  size_t p = at + tag.size();
  if (p < line.size() && line[p] == '"') {
    const size_t end = line.find('"', p + 1);
    return line.substr(p + 1, end - p - 1);
  }
  size_t end = p;
  while (end < line.size() && (line[end] == '-' || (line[end] >= '0' && line[end] <= '9'))) ++end;
  return line.substr(p, end - p);
}

std::string Reply(const std::string& id, const std::string& body) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id + "," + body + "}\n";
}

// Answers one call by its method:
//   echo      {"result":{"method":...,"id":...}}   fail   an "error" member
//   empty     neither member                        null   "result": null
//   hang      no answer                             exit   dies without answering
//   partial   half a reply without "\n", then dies  crlf   the reply ending in CRLF
//   noise     a log text, a blank line and an empty line first
//   request   first a request of its own carrying the same id, then the reply
//   stringid  the reply with the id as a string
//   grandchild  "result": the process id of the copy that "grandchild mcp" started
//   flood     65 MiB without a line end, then goes on serving
//   tools/call of the tool "env:NAME"  "result": {"value": that variable of this process}
DWORD g_grandchild = 0;

void ServeCall(const std::string& id, const std::string& method, const std::string& line) {
  // "params" is the last member of the client's sorted, compact line.
  const size_t params_at = line.find("\"params\":");
  const std::string params =
      params_at == std::string::npos ? "\"none\"" : line.substr(params_at + 9, line.size() - params_at - 10);
  const std::string echo = "\"result\":{\"method\":\"" + method + "\",\"id\":" + id +
                           ",\"params\":" + params + "}";
  const std::string tool = method == "tools/call" ? Member(line, "name") : "";
  if (tool.rfind("env:", 0) == 0) {
    wchar_t value[4096] = {};
    const DWORD n = GetEnvironmentVariableW(platform::Utf8ToWide(tool.substr(4)).c_str(), value, 4096);
    Write(Reply(id, "\"result\":{\"value\":\"" + platform::WideToUtf8(std::wstring(value, n < 4096 ? n : 0)) + "\"}"));
    return;
  }
  if (method == "echo" || method == "tools/call") Write(Reply(id, echo));
  else if (method == "fail") Write(Reply(id, "\"error\":{\"code\":-32000,\"message\":\"boom\"}"));
  else if (method == "empty") Write(Reply(id, "\"note\":1"));
  else if (method == "null") Write(Reply(id, "\"result\":null"));
  else if (method == "hang") {
  } else if (method == "exit") ExitProcess(0);
  else if (method == "partial") {
    Write("{\"jsonrpc\":\"2.0\",\"id\":" + id);
    ExitProcess(0);
  } else if (method == "crlf") {
    std::string reply = Reply(id, echo);
    reply.insert(reply.size() - 1, "\r");
    Write(reply);
  } else if (method == "noise") {
    Write("server log text\n   \r\n\r\n");
    Write(Reply(id, echo));
  } else if (method == "request") {
    Write("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"sampling/createMessage\",\"params\":{}}\n");
    Write(Reply(id, echo));
  } else if (method == "stringid") Write(Reply("\"" + id + "\"", echo));
  else if (method == "grandchild") Write(Reply(id, "\"result\":" + std::to_string(g_grandchild)));
  else if (method == "notify-flood") {
    // Answers, then writes valid notifications for as long as anyone reads them.
    Write(Reply(id, echo));
    std::string block;
    for (int i = 0; i < 1000; ++i) block += "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\n";
    for (;;) Write(block);
  } else if (method == "junk") {
    std::string block;
    for (int i = 0; i < 1000; ++i) block += "x\n";
    Write(block);
    Write(Reply(id, echo));
  } else if (method == "flood") {
    const std::string block(1 << 20, 'f');
    for (int i = 0; i < 65; ++i) Write(block);
  }
  else Write(Reply(id, "\"error\":{\"code\":-32601,\"message\":\"no such method\"}"));
}

int ServeMcp(const std::string& mode) {
  if (mode == "die") return 0;
  if (mode == "log-first") Write("starting fake server...\n");
  std::string line;
  bool init_owed = false;
  while (ReadLine(&line)) {
    const std::string method = Member(line, "method");
    const std::string id = Member(line, "id");
    if (mode == "silent") {
      // Not JSON: the client logs it, which tells a test the request got here.
      if (method == "initialize") Write("read initialize\n");
      continue;
    }
    if (mode == "init-late") {
      // Answers "initialize" only once the next line has come in.
      if (method == "initialize") {
        init_owed = true;
        continue;
      }
      if (init_owed) {
        Write(Reply("1", "\"result\":{}"));
        init_owed = false;
      }
    }
    if (method == "initialize") {
      if (mode == "init-error") Write(Reply(id, "\"error\":{\"code\":-32602,\"message\":\"bad version\"}"));
      else if (mode == "init-empty") Write(Reply(id, "\"note\":1"));
      else if (mode == "init-null") Write(Reply(id, "\"result\":null"));
      else if (mode == "init-stringid") Write(Reply("\"" + id + "\"", "\"result\":{}") + "answered initialize\n");
      else {
        Write("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n");
        Write(Reply(id, "\"result\":{\"protocolVersion\":\"2024-11-05\",\"capabilities\":{}}"));
      }
      continue;
    }
    if (id.empty()) {
      if (method == "notifications/initialized") Write("{\"jsonrpc\":\"2.0\",\"method\":\"seen/initialized\"}\n");
      continue;
    }
    ServeCall(id, method, line);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "write" && argc > 2) {
    Write(Unescape(argv[2]));
    const std::string then = argc > 3 ? argv[3] : "exit";
    if (then == "wait") DrainInput();
    if (then == "sleep") Sleep(60000);
    return 0;
  }
  if (what == "repeat" && argc > 3) {
    Write(std::string(static_cast<size_t>(std::atol(argv[3])), argv[2][0]) + "\n");
    return 0;
  }
  if (what == "env") {
    for (int i = 2; i < argc; ++i) {
      std::wstring name = platform::Utf8ToWide(argv[i]);
      std::wstring value(32768, L'\0');
      const DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), 32768);
      value.resize(n);
      Write(std::string(argv[i]) + (n ? "=" + platform::WideToUtf8(value) : " unset") + "\n");
    }
    return 0;
  }
  if (what == "args") {
    Write(std::to_string(argc - 2) + "\n");
    for (int i = 2; i < argc; ++i) Write(std::string(argv[i]) + "\n");
    return 0;
  }
  if (what == "cwd") {
    wchar_t directory[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, directory);
    Write(platform::WideToUtf8(std::wstring(directory, n)) + "\n");
    return 0;
  }
  if (what == "cat") {
    std::string line;
    while (ReadLine(&line)) Write(line + "\n");
    return 0;
  }
  if (what == "grandchild") {
    const DWORD pid = g_grandchild = StartSleepingCopy();
    if (!pid) return 4;
    if (argc > 2 && std::string(argv[2]) == "mcp") return ServeMcp("");
    Write("started " + std::to_string(pid) + "\n");
    return 0;
  }
  if (what == "pipes") {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE}) {
      HANDLE handle = GetStdHandle(which);
      std::string name = "<no name>";
      alignas(FILE_NAME_INFO) char buffer[4096];
      if (GetFileInformationByHandleEx(handle, FileNameInfo, buffer, sizeof(buffer))) {
        auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
        name = platform::WideToUtf8(std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)));
      }
      std::string dacl = "<no access list>";
      PSECURITY_DESCRIPTOR sd = nullptr;
      wchar_t* text = nullptr;
      if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                          nullptr, &sd) == ERROR_SUCCESS &&
          ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr)) {
        dacl = platform::WideToUtf8(text);
        LocalFree(text);
      }
      if (sd) LocalFree(sd);
      Write(name + "\n" + dacl + "\n");
    }
    return 0;
  }
  if (what == "lend" && argc > 2) {
    HANDLE target = OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(std::atol(argv[2])));
    HANDLE lent = nullptr;
    if (!target || !DuplicateHandle(GetCurrentProcess(), Out(), target, &lent, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return 5;
    Write("lent " + std::to_string(reinterpret_cast<uintptr_t>(lent)) + "\n");
    Sleep(60000);
    return 0;
  }
  if (what == "sleep") {
    Sleep(60000);
    return 0;
  }
  if (what == "mcp") return ServeMcp(argc > 2 ? argv[2] : "");
  return 2;
}
