#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/session_document.h"

namespace pavix::session {

inline constexpr char kRecoveryPageUrl[] = "pavix://settings/session-recovery";
inline constexpr char kRecoveryPageTitle[] = "Restore pages?";

struct SessionLoadResult {
  bool loaded = false;
  int source = 0;  // 0 nothing, 1 the primary (or the recovery archive), 2 the backup
  bool primary_rejected = false;
  bool backup_rejected = false;
  SessionState state;
  std::string error;
};

struct LifecycleRunResult {
  bool previous_run_unclean = false;
  bool marker_rejected = false;
  bool marked_running = false;
  uint32_t consecutive_unclean_runs = 0;
  std::string error;
};

// The saved session of one directory (primary with backup rotation, recovery archive) and the
// lifecycle marker that counts runs that ended without a clean shut-down. Keeps nothing but its
// paths; every file access goes through the storage layer. Windows only.
class SessionStore {
 public:
  explicit SessionStore(std::filesystem::path directory);

  // Writes `state` as the new primary, after copying a valid old primary into the backup.
  bool Save(const SessionState& state, std::string* error) const;
  // The primary if valid, else the backup if valid.
  SessionLoadResult Load() const;

  // Writes `state` as the recovery archive. The crash-safe session itself is never archived, so a
  // crash loop that goes on after the switch keeps the user's session in the archive.
  bool ArchiveRecoveryState(const SessionState& state, std::string* error) const;
  SessionLoadResult LoadRecovery() const;

  // The start-up step after too many unclean runs: archives `loaded` and gives the crash-safe state
  // to restore. When `loaded` is already the crash-safe state the archive is left alone and `loaded`
  // comes back; when the archive cannot be written `loaded` comes back too (with the reason in
  // `*error`), since the crash-safe state would then hide a session that nothing can bring back.
  SessionState EnterCrashRecovery(const SessionState& loaded, std::string* error) const;

  // Removes the temporaries that writes of this store's files left behind when killed midway
  // (".<file name>.tmp-<n>-<n>" in its folder); nothing else. The number removed.
  size_t RemoveLeftoverTemporaries() const;

  // Removes the leftover temporaries, judges the previous run by the marker, then marks this run
  // as running.
  LifecycleRunResult BeginRun(uint64_t revision) const;
  bool MarkCleanShutdown(uint64_t revision, std::string* error) const;

  const std::filesystem::path primary_path;    // "session_state.v1"
  const std::filesystem::path backup_path;     // "session_state.backup.v1"
  const std::filesystem::path recovery_path;   // "session_state.recovery.v1"
  const std::filesystem::path lifecycle_path;  // "session_lifecycle.v1"
};

// One window of the previously active window's profile holding only the recovery page; a state
// without windows when `state` is not valid.
SessionState MakeCrashSafeState(const SessionState& state);

// Whether `state` is a crash-safe session as restored: one window whose one tab shows the recovery
// page (titles, flags and revision aside).
bool IsCrashSafeState(const SessionState& state);

}  // namespace pavix::session
