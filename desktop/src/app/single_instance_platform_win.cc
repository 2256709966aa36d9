/*
 * Settles by a named mutex which process owns a user data directory, and passes the launch URLs of
 * later processes to that owner through a queue file in the directory. Claiming, waiting and
 * consuming share one pattern: open the file, lock all of it, act, unlock, close. The lock also
 * covers the mutex checks and creations, so a claim and its queue change act as one step between
 * processes. The mutex handle and the queue path live in two globals that a claim sets, consuming
 * reads and Release clears.
 */
#include "app/single_instance_platform.h"

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/win_text.h"

namespace pavix::single_instance::platform {

namespace {

// Also set when the launch was only forwarded, so a path here does not mean that this process
// holds the claim.
std::filesystem::path g_queue_path;
// Non-null only while this process is the primary. The mutex is never waited on: its name existing
// is the claim, and the name lasts as long as some handle to it is open.
HANDLE g_instance_mutex = nullptr;

// Passed as both the low and the high half of the lock length, so the range also covers bytes
// appended later.
constexpr DWORD kWholeFile = 0xFFFFFFFF;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string WindowsError(DWORD code) { return "Windows error " + std::to_string(code); }

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which is why it goes back through LocalFree. An unknown code
  // yields no text and falls back to the bare number.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer) text.assign(buffer, length);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return WindowsError(code);
  return ::platform::WideToUtf8(text);
}

// Creates dir and any missing parents; on failure *code is the system's error code.
bool CreateDirectories(const std::filesystem::path& dir, DWORD* code) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return true;
  DWORD last = GetLastError();
  // With only C:\a present, creating C:\a\b\c fails here, the recursion makes C:\a\b, and C:\a\b\c
  // is tried again. A path without a parent, or one that is its own parent, ends the recursion.
  if (last == ERROR_PATH_NOT_FOUND) {
    const std::filesystem::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
      if (!CreateDirectories(parent, code)) return false;
      if (CreateDirectoryW(dir.c_str(), nullptr)) return true;
      last = GetLastError();
    }
  }
  if (last == ERROR_ALREADY_EXISTS) {
    // Made by someone else meanwhile, or a file is in the way.
    const DWORD now = GetFileAttributesW(dir.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return true;
  }
  *code = last;
  return false;
}

HANDLE OpenQueue(std::string* error) {
  // Sharing lets several processes have the queue open at once; exclusion comes from LockQueue
  // alone. The attributes take effect only when this call creates the file.
  const HANDLE file = CreateFileW(g_queue_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
  if (file == INVALID_HANDLE_VALUE) SetError(error, WindowsError(GetLastError()));
  return file;
}

// Waits until this process holds the whole file exclusively.
bool LockQueue(HANDLE file, std::string* error) {
  OVERLAPPED at_zero = {};
  // Without the fail-immediately flag the call blocks until the current holder unlocks.
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, kWholeFile, kWholeFile, &at_zero)) return true;
  SetError(error, WindowsError(GetLastError()));
  return false;
}

void UnlockQueue(HANDLE file) {
  OVERLAPPED at_zero = {};
  UnlockFileEx(file, 0, kWholeFile, kWholeFile, &at_zero);
}

bool TruncateTo(HANDLE file, LONGLONG size, std::string* error) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  // SetEndOfFile cuts at the file pointer, so the pointer has to be moved first.
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
      !FlushFileBuffers(file)) {
    SetError(error, WindowsError(GetLastError()));
    return false;
  }
  return true;
}

bool TruncateQueue(HANDLE file, std::string* error) { return TruncateTo(file, 0, error); }

// Appends one frame under the lock. A write that fails part way is cut off again, so its fragment
// cannot swallow the frame of the next launch.
bool AppendFrame(HANDLE file, const std::string& frame, std::string* error) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    SetError(error, WindowsError(GetLastError()));
    return false;
  }
  // A frame that fills the queue to exactly kMaxQueueBytes still fits; one byte more is refused
  // with the file unchanged.
  if (static_cast<unsigned long long>(size.QuadPart) + frame.size() > kMaxQueueBytes) {
    SetError(error, "single-instance queue exceeded its bounded size");
    return false;
  }
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) {
    SetError(error, WindowsError(GetLastError()));
    return false;
  }
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr);
  // A short write can be reported as success and then has no error code of its own, so
  // ERROR_WRITE_FAULT is used for it.
  const DWORD write_error = wrote ? ERROR_WRITE_FAULT : GetLastError();
  if (!wrote || written != frame.size()) {
    SetError(error, WindowsError(write_error));
    // A partial frame left at the end would glue itself to the next launch's frame: cut it back.
    if (written > 0) TruncateTo(file, size.QuadPart, nullptr);
    return false;
  }
  if (!FlushFileBuffers(file)) {
    SetError(error, WindowsError(GetLastError()));
    return false;
  }
  return true;
}

bool ReadWholeQueue(HANDLE file, std::string* contents, std::string* error) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || static_cast<unsigned long long>(size.QuadPart) > kMaxQueueBytes) {
    SetError(error, "single-instance queue exceeded its bounded size");
    return false;
  }
  contents->assign(static_cast<size_t>(size.QuadPart), '\0');
  if (contents->empty()) return true;
  LARGE_INTEGER zero = {};
  DWORD read = 0;
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) ||
      !ReadFile(file, contents->data(), static_cast<DWORD>(contents->size()), &read, nullptr)) {
    SetError(error, WindowsError(GetLastError()));
    return false;
  }
  if (read != contents->size()) {
    SetError(error, WindowsError(ERROR_HANDLE_EOF));
    return false;
  }
  return true;
}

}  // namespace

int ClaimOrForward(const std::string& userDataDir, const std::string& launchUrl, std::string* error) {
  // Checked before anything touches the disk, so a refused URL leaves no directory and no queue
  // file.
  if (!IsAllowedLaunchUrl(launchUrl)) {
    SetError(error, "launch URL was rejected by the forwarding policy");
    return kClaimRejected;
  }
  bool valid = false;
  const std::wstring wide_dir = ::platform::Utf8ToWide(userDataDir, &valid);
  if (!valid) {
    SetError(error, SystemMessage(ERROR_NO_UNICODE_TRANSLATION));
    return kClaimFailed;
  }
  const std::filesystem::path dir(wide_dir);
  DWORD code = 0;
  if (!CreateDirectories(dir, &code)) {
    SetError(error, SystemMessage(code));
    return kClaimFailed;
  }
  g_queue_path = dir / L"single-instance.queue";

  const HANDLE file = OpenQueue(error);
  if (file == INVALID_HANDLE_VALUE) return kClaimFailed;
  // The lock comes before the mutex. Otherwise a second launch could see the new mutex and append
  // its frame just before the new primary empties the queue, and that frame would be lost.
  if (!LockQueue(file, error)) {
    CloseHandle(file);
    return kClaimFailed;
  }
  const std::wstring mutex_name = ::platform::Utf8ToWide(MutexNameFor(userDataDir));
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  // Read at once, because a later system call may overwrite it. An existing name still gives a
  // valid handle, and only this code tells the two cases apart.
  const DWORD mutex_error = GetLastError();
  if (!mutex) {
    SetError(error, WindowsError(mutex_error));
    UnlockQueue(file);
    CloseHandle(file);
    return kClaimFailed;
  }

  int result = kClaimFailed;
  if (mutex_error == ERROR_ALREADY_EXISTS) {
    // Keeping this handle would keep the name alive after the primary ends, and no later launch
    // could claim the directory.
    CloseHandle(mutex);
    // The policy was checked above, so the frame exists.
    if (AppendFrame(file, EncodeFrame(launchUrl).value_or(std::string()), error)) {
      result = kClaimForwarded;
    }
  } else if (!TruncateQueue(file, error)) {
    // The claim counts only with an emptied queue; closing the handle gives it up again.
    CloseHandle(mutex);
  } else {
    g_instance_mutex = mutex;
    result = kClaimPrimary;
  }
  UnlockQueue(file);
  CloseHandle(file);
  return result;
}

int AwaitForwardedLaunch(const std::string& userDataDir, const std::string& launchUrl, int timeoutMs,
                         std::string* error) {
  constexpr DWORD kCheckEveryMs = 100;
  const std::optional<std::string> frame = EncodeFrame(launchUrl);
  bool valid = false;
  const std::wstring wide_dir = ::platform::Utf8ToWide(userDataDir, &valid);
  // Such a launch cannot have a frame in the queue, so there is nothing to wait for.
  if (!frame || !valid) return kClaimForwarded;
  g_queue_path = std::filesystem::path(wide_dir) / L"single-instance.queue";
  const std::wstring mutex_name = ::platform::Utf8ToWide(MutexNameFor(userDataDir));
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const HANDLE file = OpenQueue(error);
    if (file == INVALID_HANDLE_VALUE) return kClaimFailed;
    if (!LockQueue(file, error)) {
      CloseHandle(file);
      return kClaimFailed;
    }
    // Both checks under the queue lock: no other launch can claim between them.
    std::string contents;
    if (!ReadWholeQueue(file, &contents, error)) {
      UnlockQueue(file);
      CloseHandle(file);
      return kClaimFailed;
    }
    // Frames of equal URLs are identical, so this may be another launch's frame; the erase below
    // removes just one of them.
    const size_t at = contents.find(*frame);
    // Stays -1 while the frame is queued and the directory is held by a process, which means
    // another round.
    int result = -1;
    if (at == std::string::npos) {
      result = kClaimForwarded;
    } else if (HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name.c_str())) {
      // Opened only to see whether the name exists, and closed at once so that this probe does not
      // keep it alive.
      CloseHandle(running);
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      // The primary ended without taking this launch: start as the new one, with the other waiting
      // launches still queued for it.
      contents.erase(at, frame->size());
      const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
      const DWORD mutex_error = GetLastError();
      if (!mutex) {
        SetError(error, WindowsError(mutex_error));
        result = kClaimFailed;
      } else if (mutex_error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
      } else if (!TruncateQueue(file, error) || (!contents.empty() && !AppendFrame(file, contents, error))) {
        CloseHandle(mutex);
        result = kClaimFailed;
      } else {
        g_instance_mutex = mutex;
        result = kClaimPrimary;
      }
    }
    UnlockQueue(file);
    CloseHandle(file);
    if (result >= 0) return result;
    // Tested after a full check, so a timeout of 0 still looks once. The frame stays queued for
    // the primary.
    if (GetTickCount64() >= deadline) return kClaimForwarded;
    // Sleeps with the lock released, so the primary can take the queue between two checks.
    Sleep(kCheckEveryMs);
  }
}

DecodedLaunches ConsumeForwardedLaunches(std::string* error) {
  DecodedLaunches result;
  if (!g_instance_mutex || g_queue_path.empty()) return result;
  const HANDLE file = OpenQueue(error);
  if (file == INVALID_HANDLE_VALUE) return result;
  if (!LockQueue(file, error)) {
    CloseHandle(file);
    return result;
  }
  std::string contents;
  if (ReadWholeQueue(file, &contents, error) && !contents.empty()) result = DecodeQueue(contents);
  // Runs even when reading failed: a queue over the cap would otherwise refuse every later launch.
  TruncateQueue(file, error);
  UnlockQueue(file);
  CloseHandle(file);
  return result;
}

// Leaves the queue file in place. Frames in it are dropped by the next ClaimOrForward that becomes
// primary, or kept by a waiting launch that takes over.
void Release() {
  if (g_instance_mutex) {
    CloseHandle(g_instance_mutex);
    g_instance_mutex = nullptr;
  }
  g_queue_path.clear();
}

}  // namespace pavix::single_instance::platform
