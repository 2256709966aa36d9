/*
 * Keeps the session in a primary, a backup and a recovery archive, and the state of the current
 * run in a lifecycle marker, all in one directory. Save moves a valid primary to the backup before
 * it replaces the primary, and Load reads them in the same order. The marker says "running" from
 * BeginRun until MarkCleanShutdown, so a marker still running at the next BeginRun means the last
 * run did not end cleanly. The methods pass state to one another only through these files; acting
 * on the unclean count, for example by calling EnterCrashRecovery, is left to the caller.
 */
#include "app/session_store.h"

#include <string_view>
#include <vector>

#include "api/browser/storage/storage.h"
#include "app/session_format.h"

namespace pavix::session {

namespace {

constexpr std::string_view kLifecycleHeader = "PAVIX_LIFECYCLE_V1";
// Serves as the largest count ParseLifecycle accepts and as the ceiling at which BeginRun stops
// counting, so a marker written by BeginRun can be read back.
constexpr uint32_t kMaxUncleanRuns = 1000;
constexpr char kAbsentText[] = "file does not exist";

struct LifecycleState {
  bool running = false;
  uint32_t consecutive_unclean_runs = 0;
  uint64_t revision = 0;
};

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Only a file that is not there is absent (system codes 2 and 3); a file that exists but cannot be
// opened is a failure, so it is never mistaken for a first start and overwritten.
bool MeansAbsent(const std::string& read_error) { return read_error == kAbsentText; }

// Read errors are passed on unchanged because the callers compare them with kAbsentText to tell a
// missing file from a bad one. Parse errors get a prefix, so a file that was read but refused can
// never look absent.
bool ReadValidStateFile(const std::filesystem::path& path, std::string* bytes, SessionState* state,
                        std::string* error) {
  if (!storage::ReadBoundedFile(path, storage::kSessionDocumentCap, bytes, error)) return false;
  std::string parse_error;
  if (!Parse(*bytes, state, &parse_error)) {
    SetError(error, "invalid session document: " + parse_error);
    return false;
  }
  if (error) error->clear();
  return true;
}

// The bytes of a document Parse would accept, without building its session.
bool ReadValidStateBytes(const std::filesystem::path& path, std::string* bytes) {
  return storage::ReadBoundedFile(path, storage::kSessionDocumentCap, bytes, nullptr) &&
         ValidateDocument(*bytes, nullptr);
}

// Running, two unclean runs and revision 7 give the header line and then "S", "1", "2" and "7"
// separated by tabs, with a line feed after each of the two lines.
std::string SerializeLifecycle(const LifecycleState& lifecycle) {
  std::string text(kLifecycleHeader);
  text += "\nS\t";
  text += lifecycle.running ? '1' : '0';
  text += '\t';
  text += std::to_string(lifecycle.consecutive_unclean_runs);
  text += '\t';
  text += std::to_string(lifecycle.revision);
  text += '\n';
  return text;
}

bool ParseLifecycle(const std::string& text, LifecycleState* lifecycle, std::string* error) {
  if (text.empty() || text.size() > storage::kLifecycleMarkerCap) {
    SetError(error, "invalid lifecycle document size");
    return false;
  }
  uint64_t position = 0;
  std::string_view line;
  if (!format::NextLine(text, &position, &line) || line != kLifecycleHeader) {
    SetError(error, "lifecycle header mismatch");
    return false;
  }
  if (!format::NextLine(text, &position, &line)) {
    SetError(error, "missing lifecycle state");
    return false;
  }
  const auto fields = format::Split(line, '\t');
  LifecycleState parsed;
  // ParseUnsigned has to run before the range check that reads its result: 1001 fits the field but
  // is still refused. The position must have reached the end of the text, so a third line or stray
  // bytes reject the whole marker. The caller's state is assigned only after all of this has
  // passed.
  if (fields.size() != 4 || fields[0] != "S" || !format::ParseBool(fields[1], &parsed.running) ||
      !format::ParseUnsigned(fields[2], &parsed.consecutive_unclean_runs) ||
      parsed.consecutive_unclean_runs > kMaxUncleanRuns ||
      !format::ParseUnsigned(fields[3], &parsed.revision) || position != text.size()) {
    SetError(error, "malformed lifecycle state");
    return false;
  }
  *lifecycle = parsed;
  return true;
}

// ".<name>.tmp-<digits>-<digits>": the temporary the storage layer writes beside `name`.
bool IsLeftoverTemporaryOf(const std::wstring& file, const std::wstring& name) {
  const std::wstring prefix = L"." + name + L".tmp-";
  if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) return false;
  size_t i = prefix.size();
  // Moves i past a run of digits and fails if there is none. For ".session_state.v1.tmp-123-4" it
  // takes "123", the dash is checked, then it takes "4" and i must be at the end; "tmp--2" fails
  // at the first run.
  const auto digits = [&file, &i] {
    const size_t start = i;
    while (i < file.size() && file[i] >= L'0' && file[i] <= L'9') ++i;
    return i > start;
  };
  if (!digits() || i >= file.size() || file[i] != L'-') return false;
  ++i;
  return digits() && i == file.size();
}

}  // namespace

SessionStore::SessionStore(std::filesystem::path directory)
    : primary_path(directory / "session_state.v1"),
      backup_path(directory / "session_state.backup.v1"),
      recovery_path(directory / "session_state.recovery.v1"),
      lifecycle_path(directory / "session_lifecycle.v1") {}

// The order matters: serializing first means an invalid state touches no file, and rotating before
// writing means the old session is in the backup when the primary is replaced. A failed rotation
// stops the save with the primary unchanged. A primary that is missing or invalid is not rotated,
// so it cannot push out a good backup.
bool SessionStore::Save(const SessionState& state, std::string* error) const {
  std::string document;
  if (!Serialize(state, &document, error)) return false;

  std::string old_bytes;
  if (ReadValidStateBytes(primary_path, &old_bytes)) {
    // The primary is only ever replaced whole, so a second name for it holds its bytes as read; a
    // copy stays the way where no link can be made.
    std::string write_error;
    if (!storage::LinkFileAtomically(primary_path, backup_path, nullptr) &&
        !storage::WriteFileAtomically(backup_path, old_bytes, &write_error)) {
      SetError(error, "could not rotate session backup: " + write_error);
      return false;
    }
  }
  std::string write_error;
  if (!storage::WriteFileAtomically(primary_path, document, &write_error)) {
    SetError(error, "could not write session state: " + write_error);
    return false;
  }
  if (error) error->clear();
  return true;
}

SessionLoadResult SessionStore::Load() const {
  SessionLoadResult result;
  std::string bytes;
  std::string primary_error;
  if (ReadValidStateFile(primary_path, &bytes, &result.state, &primary_error)) {
    result.loaded = true;
    result.source = 1;
    return result;
  }
  result.primary_rejected = !MeansAbsent(primary_error);

  std::string backup_error;
  if (ReadValidStateFile(backup_path, &bytes, &result.state, &backup_error)) {
    result.loaded = true;
    result.source = 2;
    // Set even when the primary was merely absent, so a caller must judge by loaded and the
    // rejected flags and not by whether the error is empty.
    result.error = primary_error;
    return result;
  }
  result.backup_rejected = !MeansAbsent(backup_error);
  if (result.primary_rejected || result.backup_rejected) {
    result.error = "primary: " + primary_error + "; backup: " + backup_error;
  }
  return result;
}

bool SessionStore::ArchiveRecoveryState(const SessionState& state, std::string* error) const {
  std::string document;
  if (!Serialize(state, &document, error)) return false;
  // Archiving this session would overwrite the user's real one, which may already be in the
  // archive.
  if (IsCrashSafeState(state)) {
    SetError(error, "the crash-safe session is not archived");
    return false;
  }
  std::string write_error;
  if (!storage::WriteFileAtomically(recovery_path, document, &write_error)) {
    SetError(error, "could not archive recovery state: " + write_error);
    return false;
  }
  if (error) error->clear();
  return true;
}

SessionLoadResult SessionStore::LoadRecovery() const {
  SessionLoadResult result;
  std::string bytes;
  std::string read_error;
  if (ReadValidStateFile(recovery_path, &bytes, &result.state, &read_error)) {
    result.loaded = true;
    result.source = 1;
    return result;
  }
  if (!MeansAbsent(read_error)) {
    result.primary_rejected = true;
    result.error = read_error;
  }
  return result;
}

// Switches to the crash-safe session only once the loaded one is in the archive. If archiving
// fails, the loaded session is returned with the error set, so it is not replaced without a copy.
// One that is already crash-safe comes back unchanged and without an error.
SessionState SessionStore::EnterCrashRecovery(const SessionState& loaded, std::string* error) const {
  if (error) error->clear();
  if (IsCrashSafeState(loaded)) return loaded;
  if (!ArchiveRecoveryState(loaded, error)) return loaded;
  return MakeCrashSafeState(loaded);
}

size_t SessionStore::RemoveLeftoverTemporaries() const {
  const std::filesystem::path directory = primary_path.parent_path();
  const std::wstring names[] = {primary_path.filename().wstring(), backup_path.filename().wstring(),
                                recovery_path.filename().wstring(), lifecycle_path.filename().wstring()};
  // Paths are collected first and removed afterwards, so the directory does not change under the
  // iterator.
  std::vector<std::filesystem::path> leftovers;
  std::error_code ec;
  // A directory that cannot be opened sets ec and skips the loop; an error midway ends it, and
  // what was found so far is still removed.
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // is_regular_file follows links, so a link to a file needs the second test to be left alone.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    const std::wstring file = it->path().filename().wstring();
    for (const std::wstring& name : names) {
      if (IsLeftoverTemporaryOf(file, name)) {
        leftovers.push_back(it->path());
        break;
      }
    }
  }
  size_t removed = 0;
  for (const std::filesystem::path& path : leftovers) {
    std::error_code remove_ec;
    if (std::filesystem::remove(path, remove_ec)) ++removed;
  }
  return removed;
}

// Judges the previous run by its marker, then writes a running marker for this one. An absent
// marker counts as a first start with 0 unclean runs; one that cannot be read or parsed counts as
// one unclean run, since its own count is unknown. A clean marker resets the count whatever number
// it holds.
LifecycleRunResult SessionStore::BeginRun(uint64_t revision) const {
  // A run killed in the middle of a write leaves its temporary behind; nobody else writes these
  // files while a run begins.
  RemoveLeftoverTemporaries();
  LifecycleRunResult result;
  std::string text;
  std::string read_error;
  if (!storage::ReadBoundedFile(lifecycle_path, storage::kLifecycleMarkerCap, &text, &read_error)) {
    if (!MeansAbsent(read_error)) {
      result.previous_run_unclean = true;
      result.marker_rejected = true;
      result.consecutive_unclean_runs = 1;
      result.error = read_error;
    }
  } else {
    LifecycleState previous;
    std::string parse_error;
    if (!ParseLifecycle(text, &previous, &parse_error)) {
      result.previous_run_unclean = true;
      result.marker_rejected = true;
      result.consecutive_unclean_runs = 1;
      result.error = parse_error;
    } else if (previous.running) {
      result.previous_run_unclean = true;
      result.consecutive_unclean_runs =
          previous.consecutive_unclean_runs < kMaxUncleanRuns ? previous.consecutive_unclean_runs + 1
                                                              : kMaxUncleanRuns;
    }
  }

  LifecycleState now;
  now.running = true;
  now.consecutive_unclean_runs = result.consecutive_unclean_runs;
  now.revision = revision;
  std::string write_error;
  // Written even after a rejected marker, so the next run finds a valid one. A failure here is
  // added to an earlier error instead of replacing it.
  result.marked_running =
      storage::WriteFileAtomically(lifecycle_path, SerializeLifecycle(now), &write_error);
  if (!result.marked_running) {
    if (!result.error.empty()) result.error += "; ";
    result.error += "could not mark session running: " + write_error;
  }
  return result;
}

// Writes running as 0 and the count as 0 without reading the old marker, which ends any series of
// unclean runs.
bool SessionStore::MarkCleanShutdown(uint64_t revision, std::string* error) const {
  LifecycleState clean;
  clean.revision = revision;
  std::string write_error;
  if (!storage::WriteFileAtomically(lifecycle_path, SerializeLifecycle(clean), &write_error)) {
    SetError(error, "could not mark clean shutdown: " + write_error);
    return false;
  }
  if (error) error->clear();
  return true;
}

}  // namespace pavix::session
