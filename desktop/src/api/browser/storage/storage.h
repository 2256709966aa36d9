#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace pavix::storage {

// Reads a whole plain file on a local disk whose parent is a real directory, at most maxBytes long,
// that does not grow while it is read. "file does not exist" means the file is simply not there.
bool ReadBoundedFile(const std::filesystem::path& path, uint64_t maxBytes, std::string* out,
                     std::string* error);

// Replaces the file at path through a temporary file beside it and one atomic swap; creates the
// parent directories as needed. On failure the previous file is unchanged.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& data,
                         std::string* error);

// Gives the file at `source` a second name at `path`, replacing what was there through a temporary
// link beside it and one atomic swap, so the bytes are shared rather than copied. The caller must
// only ever replace `source` as a whole, never write it in place. On failure the previous file is
// unchanged ("file does not exist" when `source` is not there); file systems without links fail.
bool LinkFileAtomically(const std::filesystem::path& source, const std::filesystem::path& path,
                        std::string* error);

// The caps the callers pass, one per file.
inline constexpr uint64_t kPrefsFileCap = 4194304;
inline constexpr uint64_t kProfileRegistryCap = 1048576;
inline constexpr uint64_t kPendingDeletionsCap = 16384;
inline constexpr uint64_t kBlacklistCap = 1048576;
inline constexpr uint64_t kExtensionManifestCap = 1048576;
inline constexpr uint64_t kImportedDataCap = 67108864;
inline constexpr uint64_t kSessionDocumentCap = 8388608;
inline constexpr uint64_t kLifecycleMarkerCap = 4096;

// Test hooks. The read hook runs after the size is taken and before the bytes are read, so a test can
// grow or shrink the file in between. The temp-name hook replaces the clock part of temporary names,
// so a test can occupy every candidate.
using ReadHookForTest = void (*)(const std::filesystem::path& path);
void SetReadHookForTest(ReadHookForTest hook);
void SetFixedTempClockForTest(bool fixed, int64_t nanoseconds);
uint64_t PeekTempSequenceForTest();

// The write hook runs at three steps of a write: when the temporary's bytes are written (before they
// are flushed), before the target is inspected, and before the target is replaced. At the last two a
// nonzero result stands for the system error code of that step, in place of the system call.
enum class WriteStepForTest { kTemporaryWritten, kInspectTarget, kReplaceTarget };
using WriteHookForTest = uint32_t (*)(WriteStepForTest step, const std::filesystem::path& target,
                                      const std::filesystem::path& temporary);
void SetWriteHookForTest(WriteHookForTest hook);

// Set a hook for one scope, so a failing test cannot leave it behind for the next.
class ScopedReadHookForTest {
 public:
  explicit ScopedReadHookForTest(ReadHookForTest hook) { SetReadHookForTest(hook); }
  ~ScopedReadHookForTest() { SetReadHookForTest(nullptr); }
  ScopedReadHookForTest(const ScopedReadHookForTest&) = delete;
  ScopedReadHookForTest& operator=(const ScopedReadHookForTest&) = delete;
};

class ScopedWriteHookForTest {
 public:
  explicit ScopedWriteHookForTest(WriteHookForTest hook) { SetWriteHookForTest(hook); }
  ~ScopedWriteHookForTest() { SetWriteHookForTest(nullptr); }
  ScopedWriteHookForTest(const ScopedWriteHookForTest&) = delete;
  ScopedWriteHookForTest& operator=(const ScopedWriteHookForTest&) = delete;
};

class ScopedFixedTempClockForTest {
 public:
  explicit ScopedFixedTempClockForTest(int64_t nanoseconds) { SetFixedTempClockForTest(true, nanoseconds); }
  ~ScopedFixedTempClockForTest() { SetFixedTempClockForTest(false, 0); }
  ScopedFixedTempClockForTest(const ScopedFixedTempClockForTest&) = delete;
  ScopedFixedTempClockForTest& operator=(const ScopedFixedTempClockForTest&) = delete;
};

}  // namespace pavix::storage
