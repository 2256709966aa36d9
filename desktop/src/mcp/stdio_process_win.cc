#include "mcp/stdio_process.h"

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win_text.h"

namespace pavix {
namespace {

void CloseIfOpen(HANDLE* handle) {
  if (*handle != INVALID_HANDLE_VALUE && *handle != nullptr) CloseHandle(*handle);
  *handle = INVALID_HANDLE_VALUE;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool NameLess(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
}

// The browser's environment with the given variables laid over it (names compare without case, as
// Windows does), sorted as CreateProcess expects. False for a variable that cannot be put in a block.
bool BuildEnvironmentBlock(const std::map<std::string, std::string>& overlay, std::wstring* block) {
  std::vector<std::pair<std::wstring, std::wstring>> vars;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      // Names may begin with '=' (the per-drive directories), so the separator is searched after it.
      size_t eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      vars.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [key, value] : overlay) {
    if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return false;
    }
    bool ok_key = false;
    bool ok_value = false;
    std::wstring wide_key = platform::Utf8ToWide(key, &ok_key);
    std::wstring wide_value = platform::Utf8ToWide(value, &ok_value);
    if (!ok_key || !ok_value) return false;
    std::erase_if(vars, [&](const auto& v) { return SameName(v.first, wide_key); });
    vars.emplace_back(std::move(wide_key), std::move(wide_value));
  }
  std::stable_sort(vars.begin(), vars.end(),
                   [](const auto& a, const auto& b) { return NameLess(a.first, b.first); });
  block->clear();
  for (const auto& [key, value] : vars) {
    block->append(key);
    block->push_back(L'=');
    block->append(value);
    block->push_back(L'\0');
  }
  block->push_back(L'\0');
  return true;
}

std::atomic<int> g_write_timeout_ms{kStdioWriteTimeoutMs};

// A pipe name no other process can guess.
bool UnguessablePipeName(std::wstring* name) {
  unsigned char bytes[16];
  if (BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
  static const wchar_t kHex[] = L"0123456789abcdef";
  *name = L"\\\\.\\pipe\\pavix-stdio-";
  for (unsigned char b : bytes) {
    name->push_back(kHex[b >> 4]);
    name->push_back(kHex[b & 15]);
  }
  return true;
}

// A security descriptor that lets only this process's user open the pipe; LocalFree releases it.
PSECURITY_DESCRIPTOR OwnerOnlySecurityDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size ? size : 1);
  PSECURITY_DESCRIPTOR sd = nullptr;
  wchar_t* sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
      sd = nullptr;
    LocalFree(sid);
  }
  CloseHandle(token);
  return sd;
}

// One direction of the child's standard input or output. The browser's end is overlapped, so its
// waits can be bounded and cancelled; the child's end is an ordinary blocking, inheritable handle.
// Only this user may open the pipe, and its name cannot be guessed, so no other process can get
// between the two ends.
bool CreateChildPipe(bool browser_writes, HANDLE* browser_end, HANDLE* child_end) {
  std::wstring name;
  if (!UnguessablePipeName(&name)) return false;
  PSECURITY_DESCRIPTOR sd = OwnerOnlySecurityDescriptor();
  if (!sd) return false;
  SECURITY_ATTRIBUTES owner_only{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  *browser_end = CreateNamedPipeW(
      name.c_str(),
      (browser_writes ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
          FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0,
      &owner_only);
  LocalFree(sd);
  if (*browser_end == INVALID_HANDLE_VALUE) return false;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The attribute rights let the child's runtime query and set the pipe's mode, as with CreatePipe.
  *child_end = CreateFileW(name.c_str(),
                           browser_writes ? GENERIC_READ | FILE_WRITE_ATTRIBUTES
                                          : GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                           0, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (*child_end == INVALID_HANDLE_VALUE) {
    CloseIfOpen(browser_end);
    return false;
  }
  return true;
}

class StdioProcessWin : public StdioProcess {
 public:
  StdioProcessWin() = default;
  ~StdioProcessWin() override {
    Kill();
    buffer_.clear();
  }

  using StdioProcess::Start;
  bool Start(const std::string& command, const std::map<std::string, std::string>& environment,
             const std::string& working_directory) override;
  bool WriteStdin(const std::string& data) override;
  bool ReadStdoutLine(std::string* line) override;
  void Kill() override;
  bool IsRunning() override;

 private:
  HANDLE process_ = INVALID_HANDLE_VALUE;
  HANDLE stdin_write_ = INVALID_HANDLE_VALUE;
  HANDLE stdout_read_ = INVALID_HANDLE_VALUE;
  std::string buffer_;

  // The job holds the child and everything it starts; closing it ends them all.
  HANDLE job_ = INVALID_HANDLE_VALUE;
  size_t scanned_ = 0;  // bytes of buffer_ already searched for "\n"

  // Lets Kill release a read blocked on the reader thread and close the read end only once that
  // read has returned.
  std::mutex mutex_;
  std::condition_variable read_done_;
  bool killed_ = false;
  bool reading_ = false;
  HANDLE stop_event_ = nullptr;   // set by Kill: the reader cancels its read
  HANDLE read_event_ = nullptr;   // signals the end of an output read
  HANDLE write_event_ = nullptr;  // signals the end of an input write
};

bool StdioProcessWin::Start(const std::string& command,
                            const std::map<std::string, std::string>& environment,
                            const std::string& working_directory) {
  if (process_ != INVALID_HANDLE_VALUE || killed_) return false;

  bool command_ok = false;
  const std::wstring command_text = platform::Utf8ToWide(command, &command_ok);
  if (!command_ok || command.find('\0') != std::string::npos) return false;
  // The interpreter of the system folder, never one found through the search path (the program's
  // folder, the current or the package folder first). "/s" takes the text between the outer quotes
  // as it stands.
  wchar_t system[MAX_PATH] = {};
  const UINT system_length = GetSystemDirectoryW(system, MAX_PATH);
  if (system_length == 0 || system_length >= MAX_PATH) return false;
  const std::wstring interpreter = std::wstring(system, system_length) + L"\\cmd.exe";
  std::wstring command_line = L"\"" + interpreter + L"\" /s /c \"" + command_text + L"\"";
  bool directory_ok = false;
  const std::wstring directory = platform::Utf8ToWide(working_directory, &directory_ok);
  if (!directory_ok) return false;
  std::wstring env_block;
  if (!environment.empty() && !BuildEnvironmentBlock(environment, &env_block)) return false;

  HANDLE in_read = INVALID_HANDLE_VALUE, in_write = INVALID_HANDLE_VALUE;
  HANDLE out_read = INVALID_HANDLE_VALUE, out_write = INVALID_HANDLE_VALUE;
  if (!CreateChildPipe(true, &in_write, &in_read)) return false;
  if (!CreateChildPipe(false, &out_read, &out_write)) {
    CloseIfOpen(&in_read);
    CloseIfOpen(&in_write);
    return false;
  }
  HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE read_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  auto close_all = [&] {
    if (stop_event) CloseHandle(stop_event);
    if (read_event) CloseHandle(read_event);
    stop_event = read_event = nullptr;
    CloseIfOpen(&in_read);
    CloseIfOpen(&in_write);
    CloseIfOpen(&out_read);
    CloseIfOpen(&out_write);
  };

  HANDLE job = stop_event && read_event ? CreateJobObjectW(nullptr, nullptr) : nullptr;
  if (!job) {
    close_all();
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    CloseHandle(job);
    close_all();
    return false;
  }

  // The child's standard error is the browser's; it must be inheritable to be handed on.
  HANDLE err = INVALID_HANDLE_VALUE;
  HANDLE own_err = GetStdHandle(STD_ERROR_HANDLE);
  if (own_err && own_err != INVALID_HANDLE_VALUE &&
      !DuplicateHandle(GetCurrentProcess(), own_err, GetCurrentProcess(), &err, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    err = INVALID_HANDLE_VALUE;
  }

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = err == INVALID_HANDLE_VALUE ? nullptr : err;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');
  // Suspended until it is in the job, so nothing it starts can escape the job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  const BOOL created =
      CreateProcessW(interpreter.c_str(), writable.data(), nullptr, nullptr, TRUE, flags,
                     env_block.empty() ? nullptr : env_block.data(),
                     directory.empty() ? nullptr : directory.c_str(), &si, &pi);
  CloseIfOpen(&in_read);
  CloseIfOpen(&out_write);
  CloseIfOpen(&err);
  if (!created) {
    CloseHandle(job);
    close_all();
    return false;
  }
  if (!AssignProcessToJobObject(job, pi.hProcess)) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 2000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(job);
    close_all();
    return false;
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  std::lock_guard<std::mutex> lock(mutex_);
  process_ = pi.hProcess;
  job_ = job;
  stdin_write_ = in_write;
  stdout_read_ = out_read;
  stop_event_ = stop_event;
  read_event_ = read_event;
  return true;
}

bool StdioProcessWin::WriteStdin(const std::string& data) {
  if (stdin_write_ == INVALID_HANDLE_VALUE) return false;
  if (data.empty()) return true;
  if (!write_event_) write_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!write_event_) return false;
  HANDLE event = write_event_;
  size_t written = 0;
  bool ok = true;
  while (ok && written < data.size()) {
    const size_t left = data.size() - written;
    const DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD n = 0;
    if (!WriteFile(stdin_write_, data.data() + written, chunk, &n, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        ok = false;
        break;
      }
      if (WaitForSingleObject(event, static_cast<DWORD>(g_write_timeout_ms.load())) != WAIT_OBJECT_0) {
        CancelIoEx(stdin_write_, &overlapped);
        GetOverlappedResult(stdin_write_, &overlapped, &n, TRUE);
        // Part of a message may sit in the pipe now; nothing written later could be read right.
        CloseIfOpen(&stdin_write_);
        ok = false;
        break;
      }
      if (!GetOverlappedResult(stdin_write_, &overlapped, &n, FALSE)) {
        ok = false;
        break;
      }
    }
    if (n == 0) ok = false;
    written += n;
  }
  return ok;
}

bool StdioProcessWin::ReadStdoutLine(std::string* line) {
  HANDLE handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (killed_ || stdout_read_ == INVALID_HANDLE_VALUE) return false;
    handle = stdout_read_;
  }
  char chunk[4096];
  for (;;) {
    const size_t newline = buffer_.find('\n', scanned_);
    if (newline != std::string::npos) {
      line->assign(buffer_, 0, newline);
      buffer_.erase(0, newline + 1);
      scanned_ = 0;
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
    scanned_ = buffer_.size();
    if (buffer_.size() > kMaxStdioLineBytes) return false;

    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (killed_) return false;
      reading_ = true;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = read_event_;
    DWORD n = 0;
    BOOL ok = ReadFile(handle, chunk, sizeof(chunk), nullptr, &overlapped);
    if (ok || GetLastError() == ERROR_IO_PENDING) {
      // Kill's stop event ends the wait; the read is then cancelled, and its end awaited, since it
      // writes into this frame.
      const HANDLE waits[2] = {read_event_, stop_event_};
      if (!ok && WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(handle, &overlapped);
      }
      ok = GetOverlappedResult(handle, &overlapped, &n, TRUE);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reading_ = false;
    }
    read_done_.notify_all();
    if (!ok || n == 0) return false;
    buffer_.append(chunk, n);
  }
}

void StdioProcessWin::Kill() {
  CloseIfOpen(&stdin_write_);
  std::unique_lock<std::mutex> lock(mutex_);
  killed_ = true;
  if (stop_event_) SetEvent(stop_event_);
  if (job_ != INVALID_HANDLE_VALUE) TerminateJobObject(job_, 1);
  if (process_ != INVALID_HANDLE_VALUE) {
    TerminateProcess(process_, 1);
    lock.unlock();
    WaitForSingleObject(process_, 2000);
    lock.lock();
  }
  // The reader cancels its own read once the stop event is set, whoever still holds the output's
  // write end; the read end is closed only once no read uses it.
  read_done_.wait(lock, [this] { return !reading_; });
  CloseIfOpen(&stdout_read_);
  CloseIfOpen(&process_);
  CloseIfOpen(&job_);
  for (HANDLE* event : {&stop_event_, &read_event_, &write_event_}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
}

bool StdioProcessWin::IsRunning() {
  if (process_ == INVALID_HANDLE_VALUE) return false;
  return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

}  // namespace

std::unique_ptr<StdioProcess> CreatePlatformStdioProcess() { return std::make_unique<StdioProcessWin>(); }

void SetStdioWriteTimeoutForTest(int milliseconds) {
  g_write_timeout_ms = milliseconds > 0 ? milliseconds : kStdioWriteTimeoutMs;
}

}  // namespace pavix
