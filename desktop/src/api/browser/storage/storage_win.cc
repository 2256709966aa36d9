#include "api/browser/storage/storage.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <system_error>

namespace pavix::storage {

SRWLOCK g_storage_lock = SRWLOCK_INIT;
std::atomic<uint64_t> g_temp_sequence{0};

namespace {

std::atomic<ReadHookForTest> g_read_hook{nullptr};
std::atomic<WriteHookForTest> g_write_hook{nullptr};
std::atomic<bool> g_fixed_clock{false};
std::atomic<int64_t> g_fixed_clock_value{0};

class ExclusiveLock {
 public:
  ExclusiveLock() { AcquireSRWLockExclusive(&g_storage_lock); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(&g_storage_lock); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
};

class HandleCloser {
 public:
  explicit HandleCloser(HANDLE h) : h_(h) {}
  ~HandleCloser() { CloseHandle(h_); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  HANDLE h_;
};

std::string WindowsErrorMessage(DWORD code) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, code, 0x400, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) {
    text.assign(buffer, length);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
      text.resize(text.size() - 2);
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
  } else {
    text = "Unknown error code";
  }
  if (buffer) LocalFree(buffer);
  return text + " (win32=" + std::to_string(static_cast<unsigned long>(code)) + ")";
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

bool IsMissingCode(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// A directory by its link-free status, and by its attributes a directory that is no reparse point.
bool IsRegularDirectory(const std::filesystem::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(dir, ec);
  if (ec || status.type() != std::filesystem::file_type::directory) return false;
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
         FILE_ATTRIBUTE_DIRECTORY;
}

int64_t SteadyNanoseconds() {
  if (g_fixed_clock.load()) return g_fixed_clock_value.load();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool MoveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& path,
                   DWORD* failure) {
  if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  *failure = GetLastError();
  return false;
}

bool WriteAll(HANDLE file, const std::string& data) {
  size_t offset = 0;
  while (offset < data.size()) {
    const size_t rest = data.size() - offset;
    const DWORD ask = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
    DWORD written = 0;
    if (!WriteFile(file, data.data() + offset, ask, &written, nullptr) || written == 0) return false;
    offset += written;
  }
  return true;
}

// The system error code a test hook puts in place of a step's call, 0 for the real call.
DWORD InjectedFailure(WriteStepForTest step, const std::filesystem::path& target,
                      const std::filesystem::path& temporary) {
  auto hook = g_write_hook.load();
  return hook ? static_cast<DWORD>(hook(step, target, temporary)) : 0;
}

}  // namespace

void SetReadHookForTest(ReadHookForTest hook) { g_read_hook.store(hook); }
void SetWriteHookForTest(WriteHookForTest hook) { g_write_hook.store(hook); }

void SetFixedTempClockForTest(bool fixed, int64_t nanoseconds) {
  g_fixed_clock_value.store(nanoseconds);
  g_fixed_clock.store(fixed);
}

uint64_t PeekTempSequenceForTest() { return g_temp_sequence.load(); }

bool ReadBoundedFile(const std::filesystem::path& path, uint64_t maxBytes, std::string* out,
                     std::string* error) {
  if (out) out->clear();
  if (error) error->clear();
  if (!out || path.empty()) {
    SetError(error, "invalid read destination");
    return false;
  }
  ExclusiveLock lock;

  if (!IsRegularDirectory(path.parent_path())) {
    SetError(error, "parent is not a regular directory");
    return false;
  }

  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT |
                                FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    SetError(error, IsMissingCode(code) ? "file does not exist"
                                        : "could not open file: " + WindowsErrorMessage(code));
    return false;
  }
  HandleCloser closer(file);

  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    SetError(error, "could not inspect file: " + WindowsErrorMessage(GetLastError()));
    return false;
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      GetFileType(file) != FILE_TYPE_DISK) {
    SetError(error, "file is not a regular non-symlink file");
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    SetError(error, "could not determine file size: " + WindowsErrorMessage(GetLastError()));
    return false;
  }
  if (size.QuadPart < 0) {
    SetError(error, "could not determine file size: " + WindowsErrorMessage(ERROR_INVALID_DATA));
    return false;
  }
  const uint64_t expected = static_cast<uint64_t>(size.QuadPart);
  if (expected > maxBytes) {
    SetError(error, "file exceeds size limit");
    return false;
  }
  if (auto hook = g_read_hook.load()) hook(path);

  out->resize(expected);
  uint64_t offset = 0;
  while (offset < expected) {
    const uint64_t rest = expected - offset;
    const DWORD ask = rest > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(rest);
    DWORD got = 0;
    if (!ReadFile(file, out->data() + offset, ask, &got, nullptr)) {
      const DWORD code = GetLastError();
      out->clear();
      SetError(error, "could not read file: " + WindowsErrorMessage(code));
      return false;
    }
    if (got == 0) {
      out->clear();
      SetError(error, "short read");
      return false;
    }
    offset += got;
  }
  char extra = 0;
  DWORD got = 0;
  if (!ReadFile(file, &extra, 1, &got, nullptr)) {
    const DWORD code = GetLastError();
    out->clear();
    SetError(error, "could not finish file read: " + WindowsErrorMessage(code));
    return false;
  }
  if (got != 0) {
    out->clear();
    SetError(error, "file changed or exceeds size limit");
    return false;
  }
  return true;
}

namespace {

// A name of the storage layer's temporary form beside `path`, new on every call.
std::filesystem::path TemporaryCandidate(const std::filesystem::path& path) {
  const int64_t now = SteadyNanoseconds();
  const uint64_t sequence = g_temp_sequence.fetch_add(1);
  return path.parent_path() / (L"." + path.filename().wstring() + L".tmp-" + std::to_wstring(now) + L"-" +
                               std::to_wstring(sequence));
}

// A free temporary name beside `path`; empty when none is free.
std::filesystem::path FreeTemporaryName(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path candidate = TemporaryCandidate(path);
    std::error_code status_ec;
    const auto status = std::filesystem::symlink_status(candidate, status_ec);
    const bool absent =
        (!status_ec && status.type() == std::filesystem::file_type::not_found) ||
        status_ec == std::errc::no_such_file_or_directory;
    if (absent) return candidate;
  }
  return {};
}

// Puts the complete `temporary` in the place of `path` in one swap; the temporary is gone afterwards
// unless it holds the only copy of the new contents. Called with the storage lock held.
bool ReplaceWithTemporary(const std::filesystem::path& temporary, const std::filesystem::path& path,
                          std::string* error) {
  std::error_code ec;
  auto fail_replace = [&](DWORD code) {
    std::filesystem::remove(temporary, ec);
    SetError(error, "could not replace output file: " + WindowsErrorMessage(code));
    return false;
  };
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  DWORD inspect_code = InjectedFailure(WriteStepForTest::kInspectTarget, path, temporary);
  if (inspect_code == 0) {
    attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) inspect_code = GetLastError();
  }
  DWORD failure = 0;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = inspect_code;
    if (!IsMissingCode(code)) {
      std::filesystem::remove(temporary, ec);
      SetError(error, "could not inspect output target: " + WindowsErrorMessage(code));
      return false;
    }
    if (MoveIntoPlace(temporary, path, &failure)) return true;
    return fail_replace(failure);
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    std::filesystem::remove(temporary, ec);
    SetError(error, "output target is not a regular non-symlink file");
    return false;
  }
  DWORD code = InjectedFailure(WriteStepForTest::kReplaceTarget, path, temporary);
  // First one rename over the old file: ReplaceFileW takes the old file away before it moves the new
  // one in, so a process killed between the two would leave no file at all. A rename is refused
  // while someone has the old file open (a reader polling it); ReplaceFileW copes with that.
  if (code == 0) {
    if (MoveIntoPlace(temporary, path, &code)) return true;
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
      if (ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr))
        return true;
      code = GetLastError();
    }
  }
  if (IsMissingCode(code)) {
    if (MoveIntoPlace(temporary, path, &failure)) return true;
    return fail_replace(failure);
  }
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old target is already gone and the temporary holds the only copy of the new contents:
    // move it into place rather than delete it; if even that fails, keep it on disk.
    if (MoveIntoPlace(temporary, path, &failure)) return true;
    SetError(error, "could not replace output file: " + WindowsErrorMessage(code));
    return false;
  }
  return fail_replace(code);
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& data,
                         std::string* error) {
  if (error) error->clear();
  if (path.empty() || path.filename().empty()) {
    SetError(error, "invalid output path");
    return false;
  }
  ExclusiveLock lock;

  const std::filesystem::path parent = path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (parent.empty()) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) {
    SetError(error, "could not create output directory: " + ec.message());
    return false;
  }
  if (!IsRegularDirectory(parent)) {
    SetError(error, "output parent is not a regular directory");
    return false;
  }

  const std::filesystem::path temporary = FreeTemporaryName(path);
  if (temporary.empty()) {
    SetError(error, "could not allocate temporary output path");
    return false;
  }

  {
    // Written, forced to the disk and closed through one handle: reopening it for the flush could
    // fail while a scanner or indexer holds the new file. Sharing everything, so such a program never
    // makes the write itself fail. The flush keeps a crash right after the swap from leaving an empty
    // or partial file under the target's name.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      SetError(error, "could not open temporary output file");
      return false;
    }
    bool ok = WriteAll(file, data);
    if (ok) InjectedFailure(WriteStepForTest::kTemporaryWritten, path, temporary);
    ok = ok && FlushFileBuffers(file) != 0;
    ok = CloseHandle(file) != 0 && ok;
    if (!ok) {
      std::filesystem::remove(temporary, ec);
      SetError(error, "could not write complete temporary output file");
      return false;
    }
  }
  return ReplaceWithTemporary(temporary, path, error);
}

bool LinkFileAtomically(const std::filesystem::path& source, const std::filesystem::path& path,
                        std::string* error) {
  if (error) error->clear();
  if (source.empty() || path.empty() || path.filename().empty()) {
    SetError(error, "invalid output path");
    return false;
  }
  ExclusiveLock lock;

  if (!IsRegularDirectory(path.parent_path())) {
    SetError(error, "output parent is not a regular directory");
    return false;
  }
  // The link itself claims the name: one taken already is skipped, as a write skips it.
  std::filesystem::path temporary;
  for (int attempt = 0; attempt < 8 && temporary.empty(); ++attempt) {
    std::filesystem::path candidate = TemporaryCandidate(path);
    if (CreateHardLinkW(candidate.c_str(), source.c_str(), nullptr)) {
      temporary = std::move(candidate);
      continue;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) continue;
    SetError(error, IsMissingCode(code) ? "file does not exist" : "could not link file: " + WindowsErrorMessage(code));
    return false;
  }
  if (temporary.empty()) {
    SetError(error, "could not allocate temporary output path");
    return false;
  }
  // A link to a link or a folder would give the target something other than a plain file's bytes.
  const DWORD attributes = GetFileAttributesW(temporary.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    SetError(error, "file is not a regular non-symlink file");
    return false;
  }
  if (!ReplaceWithTemporary(temporary, path, error)) return false;
  // A rename onto another name of the same file changes nothing and leaves the temporary there.
  if (GetFileAttributesW(temporary.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(temporary.c_str());
  return true;
}

}  // namespace pavix::storage
