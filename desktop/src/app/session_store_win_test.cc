/*
 * Runs the session store against real files in temporary directories and compares both the
 * returned results and the bytes left on disk. The first tests cover saving, loading, archiving
 * and the lifecycle marker one by one, with directories put in place of files to force failures.
 * Later ones join the steps into whole start-ups through StartUp, to follow a crash loop from the
 * first unclean run to the archive. The last test kills a helper process while it saves and checks
 * that a complete session can still be loaded each time.
 */
#include "app/session_store.h"

#include <windows.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/storage/storage.h"
#include "app/session_samples_testing.h"
#include "testing/child_process_testing_win.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using namespace pavix::session;
using namespace pavix::session::samples;
using pavix::testing::MakeTempDir;
using pavix::testing::ReadFileForTest;
using pavix::testing::WriteFileForTest;

// Gives the bytes Save is expected to write. The checks in the value-returning helpers here are
// EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning void.
std::string Document(const SessionState& state) {
  std::string text;
  EXPECT_TRUE(Serialize(state, &text, nullptr));
  return text;
}

// compare clamps the length to the text, so a text shorter than the prefix gives false. Used for
// messages whose ending comes from the storage layer and is not fixed here.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Spells the marker out without the store's own serializer, so a change in the written format
// makes the comparisons fail. It also accepts counts the store would not write, such as 1001.
std::string Marker(bool running, uint32_t count, uint64_t revision) {
  return "PAVIX_LIFECYCLE_V1\nS\t" + std::string(running ? "1" : "0") + "\t" +
         std::to_string(count) + "\t" + std::to_string(revision) + "\n";
}

// Starts with the session header but is refused by the parser, with the text in kCorruptText; it
// stands for a file that is there and readable but invalid.
const std::string kCorrupt = "PAVIX_SESSION_V1\nG\t1\t0\t0\n";
const std::string kCorruptText = "invalid session document: malformed session metadata";

TEST(SessionStore, FileNames) {
  const fs::path dir = MakeTempDir();
  const SessionStore store(dir);
  EXPECT_EQ(store.primary_path, dir / "session_state.v1");
  EXPECT_EQ(store.backup_path, dir / "session_state.backup.v1");
  EXPECT_EQ(store.recovery_path, dir / "session_state.recovery.v1");
  EXPECT_EQ(store.lifecycle_path, dir / "session_lifecycle.v1");
  // Constructing a store only works out paths and creates no file.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(SessionStore, SaveRotatesOnlyAValidPrimary) {
  const fs::path dir = MakeTempDir();
  const SessionStore store(dir);
  // Starts with text in it so that the check after the first save proves that success clears the
  // error.
  std::string error = "stale";

  // Over nothing: the primary is written, no backup.
  ASSERT_TRUE(store.Save(Session(1, 1, 1), &error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadFileForTest(store.primary_path), Document(Session(1, 1, 1)));
  EXPECT_FALSE(fs::exists(store.backup_path));

  // Over a valid primary: the backup gets its exact bytes, even where they are not canonical.
  const std::string handwritten =
      "PAVIX_SESSION_V1\nG\t0002\t0\t1\nW\t70726F66696C655F64656661756C74\t0\t1\t0\n"
      "T\t0\t0\t0\t0\t-\t61626F75743A626C616E6B\t1\nH\t-\t61626F75743A626C616E6B\nE\nZ\n";
  WriteFileForTest(store.primary_path, handwritten);
  ASSERT_TRUE(store.Save(Session(3, 2, 2), &error)) << error;
  EXPECT_EQ(ReadFileForTest(store.backup_path), handwritten);
  EXPECT_EQ(ReadFileForTest(store.primary_path), Document(Session(3, 2, 2)));

  // Over a corrupt primary: the backup stays as it was.
  WriteFileForTest(store.primary_path, kCorrupt);
  ASSERT_TRUE(store.Save(Session(4, 1, 3), &error)) << error;
  EXPECT_EQ(ReadFileForTest(store.backup_path), handwritten);
  EXPECT_EQ(ReadFileForTest(store.primary_path), Document(Session(4, 1, 3)));

  // An invalid state: nothing is read or written.
  SessionState invalid = Session(5, 1, 1);
  // Serialize refuses this URL before Save gets to any file, so the error is the validation text,
  // without a prefix from the store.
  invalid.windows[0].tabs[0].url = "ftp://x/";
  EXPECT_FALSE(store.Save(invalid, &error));
  EXPECT_EQ(error, "tab URL or title is unsafe");
  EXPECT_EQ(ReadFileForTest(store.backup_path), handwritten);
  EXPECT_EQ(ReadFileForTest(store.primary_path), Document(Session(4, 1, 3)));
}

// A reader polling the backup must not stop the rotation, nor see later saves change it.
TEST(SessionStore, SaveRotatesWhileAReaderHoldsTheBackup) {
  const fs::path dir = MakeTempDir();
  const SessionStore store(dir);
  ASSERT_TRUE(store.Save(Session(1, 1, 1), nullptr));
  // The first save has nothing to rotate, so it takes this second one to create the backup that
  // the reader opens.
  ASSERT_TRUE(store.Save(Session(2, 1, 1), nullptr));
  // Sharing for delete lets the file's name be replaced while this handle is open; without that
  // flag the open reader would block the rotation.
  HANDLE reader = CreateFileW(store.backup_path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string error;
  const bool saved = store.Save(Session(3, 2, 1), &error);
  // Closed before the assertion, so that a failed save does not leave the handle open.
  CloseHandle(reader);
  ASSERT_TRUE(saved) << error;
  // The third save rotates session 2 into the backup, in place of session 1, which the reader
  // still had open.
  EXPECT_EQ(ReadFileForTest(store.backup_path), Document(Session(2, 1, 1)));
  EXPECT_EQ(ReadFileForTest(store.primary_path), Document(Session(3, 2, 1)));
  // The next save links again, and the backup keeps the bytes it had when the primary moved on.
  ASSERT_TRUE(store.Save(Session(4, 1, 1), &error)) << error;
  EXPECT_EQ(ReadFileForTest(store.backup_path), Document(Session(3, 2, 1)));
  EXPECT_EQ(ReadFileForTest(store.primary_path), Document(Session(4, 1, 1)));
}

TEST(SessionStore, SaveFailures) {
  {
    SCOPED_TRACE("backup cannot be written");
    const fs::path dir = MakeTempDir();
    const SessionStore store(dir);
    ASSERT_TRUE(store.Save(Session(1, 1, 1), nullptr));
    // A directory under the backup's name defeats both the link and the copy, so Save gives up
    // before it writes the primary.
    fs::create_directories(store.backup_path);
    std::string error;
    EXPECT_FALSE(store.Save(Session(2, 1, 1), &error));
    EXPECT_TRUE(StartsWith(error, "could not rotate session backup: ")) << error;
    EXPECT_EQ(ReadFileForTest(store.primary_path), Document(Session(1, 1, 1)));
  }
  {
    SCOPED_TRACE("primary cannot be written");
    const fs::path dir = MakeTempDir();
    const SessionStore store(dir);
    // A directory is no valid primary, so there is nothing to rotate; the save goes straight to
    // the primary, fails there and creates no backup.
    fs::create_directories(store.primary_path);
    std::string error;
    EXPECT_FALSE(store.Save(Session(2, 1, 1), &error));
    EXPECT_TRUE(StartsWith(error, "could not write session state: ")) << error;
    EXPECT_FALSE(fs::exists(store.backup_path));
  }
}

// The seven cases of loading: primary first, then the backup; absent is no failure.
TEST(SessionStore, LoadTable) {
  // Two files with three kinds each would give nine cases, but a valid primary ends the search, so
  // its three cases are covered by one.
  enum Kind { kAbsent, kValid, kRejected };
  const SessionState primary = Session(10, 1, 2);
  const SessionState backup = Session(9, 2, 1);
  const struct {
    Kind primary;
    Kind backup;
    bool loaded;
    int source;
    bool primary_rejected;
    bool backup_rejected;
    std::string error;
  } cases[] = {
      {kValid, kRejected, true, 1, false, false, ""},
      {kAbsent, kValid, true, 2, false, false, "file does not exist"},
      {kRejected, kValid, true, 2, true, false, kCorruptText},
      {kAbsent, kAbsent, false, 0, false, false, ""},
      {kAbsent, kRejected, false, 0, false, true,
       "primary: file does not exist; backup: " + kCorruptText},
      {kRejected, kAbsent, false, 0, true, false,
       "primary: " + kCorruptText + "; backup: file does not exist"},
      {kRejected, kRejected, false, 0, true, true,
       "primary: " + kCorruptText + "; backup: " + kCorruptText},
  };
  for (const auto& c : cases) {
    // The kinds appear as numbers: "2/1" is a rejected primary with a valid backup.
    SCOPED_TRACE(std::to_string(c.primary) + "/" + std::to_string(c.backup));
    const SessionStore store(MakeTempDir());
    if (c.primary != kAbsent) {
      WriteFileForTest(store.primary_path, c.primary == kValid ? Document(primary) : kCorrupt);
    }
    if (c.backup != kAbsent) {
      WriteFileForTest(store.backup_path, c.backup == kValid ? Document(backup) : kCorrupt);
    }
    const SessionLoadResult result = store.Load();
    // With a valid primary the corrupt backup is not reported, because it is not read. With an
    // absent primary and a valid backup the error still says that the file does not exist,
    // although nothing was rejected.
    EXPECT_EQ(result.loaded, c.loaded);
    EXPECT_EQ(result.source, c.source);
    EXPECT_EQ(result.primary_rejected, c.primary_rejected);
    EXPECT_EQ(result.backup_rejected, c.backup_rejected);
    EXPECT_EQ(result.error, c.error);
    // When neither file loads, the state has to equal a default one, so a refused document must
    // leave nothing of itself in the result.
    const SessionState expected = c.source == 1 ? primary : c.source == 2 ? backup : SessionState{};
    EXPECT_EQ(result.state, expected);
  }
}

// A primary that is there but cannot be opened is a failure, not a first start.
TEST(SessionStore, UnopenableFilesAreRejectedNotAbsent) {
  const SessionStore store(MakeTempDir());
  // A directory under the primary's name exists but cannot be opened as a file, which gives a read
  // error other than the one for absence.
  fs::create_directories(store.primary_path);
  WriteFileForTest(store.backup_path, Document(Session(2, 1, 1)));
  SessionLoadResult result = store.Load();
  EXPECT_TRUE(result.loaded);
  EXPECT_EQ(result.source, 2);
  EXPECT_TRUE(result.primary_rejected);
  // With a loaded backup the error is the primary's text alone; once both fail, as below, each
  // text is preceded by the name of its file.
  EXPECT_TRUE(StartsWith(result.error, "could not open file: ")) << result.error;

  fs::remove(store.backup_path);
  result = store.Load();
  EXPECT_FALSE(result.loaded);
  EXPECT_TRUE(result.primary_rejected);
  EXPECT_TRUE(StartsWith(result.error, "primary: could not open file: ")) << result.error;

  // An oversized file is rejected with the storage text.
  const SessionStore big(MakeTempDir());
  // This is 8 MiB (8388608 bytes) plus one byte. The content would not parse either, but the size
  // is refused first, so no "invalid session document" appears in the error.
  WriteFileForTest(big.primary_path, std::string(8388609, 'x'));
  result = big.Load();
  EXPECT_TRUE(result.primary_rejected);
  EXPECT_EQ(result.error, "primary: file exceeds size limit; backup: file does not exist");
}

// Follows the archive through its states: absent, written, kept through two refused writes,
// corrupt, and finally blocked by a directory.
TEST(SessionStore, RecoveryArchive) {
  const SessionStore store(MakeTempDir());
  SessionLoadResult result = store.LoadRecovery();
  EXPECT_FALSE(result.loaded);
  EXPECT_EQ(result.source, 0);
  EXPECT_FALSE(result.primary_rejected);
  EXPECT_EQ(result.error, "");

  std::string error = "stale";
  ASSERT_TRUE(store.ArchiveRecoveryState(Session(7, 3, 2), &error)) << error;
  EXPECT_EQ(error, "");
  // The backup is never consulted, and the archive is not the primary.
  WriteFileForTest(store.backup_path, Document(Session(8, 1, 1)));
  result = store.LoadRecovery();
  EXPECT_TRUE(result.loaded);
  EXPECT_EQ(result.source, 1);
  EXPECT_EQ(result.state, Session(7, 3, 2));

  // Both refusals come before the write, for different reasons: a session without windows fails to
  // serialize, while the crash-safe one serializes but is turned away. The archive must still hold
  // session 7 afterwards.
  SessionState invalid = Session(9, 1, 1);
  invalid.windows.clear();
  EXPECT_FALSE(store.ArchiveRecoveryState(invalid, &error));
  EXPECT_EQ(error, "window count is outside bounds");
  EXPECT_FALSE(store.ArchiveRecoveryState(MakeCrashSafeState(Session(9, 1, 1)), &error));
  EXPECT_EQ(error, "the crash-safe session is not archived");
  EXPECT_EQ(store.LoadRecovery().state, Session(7, 3, 2));

  WriteFileForTest(store.recovery_path, kCorrupt);
  result = store.LoadRecovery();
  EXPECT_FALSE(result.loaded);
  // LoadRecovery reads one file and reports its rejection in primary_rejected; backup_rejected
  // stays false because no second file takes part.
  EXPECT_TRUE(result.primary_rejected);
  EXPECT_FALSE(result.backup_rejected);
  EXPECT_EQ(result.error, kCorruptText);

  fs::remove(store.recovery_path);
  fs::create_directories(store.recovery_path);
  EXPECT_FALSE(store.ArchiveRecoveryState(Session(7, 3, 2), &error));
  EXPECT_TRUE(StartsWith(error, "could not archive recovery state: ")) << error;
}

// Each case puts one marker in a fresh directory and begins a run over it. A valid running marker
// adds one to its count, a clean or absent one gives 0, and a rejected one gives 1 whatever count
// it seems to hold.
TEST(SessionStore, BeginRunJudgesTheMarker) {
  const std::string header = "PAVIX_LIFECYCLE_V1\n";
  // The count is the expected one after BeginRun, not the stored one: a stored 2 becomes 3, 999
  // becomes 1000, and 1000 stays there. The error texts show which check refused the marker. A
  // missing final line feed or a carriage return in the state line counts as no line at all, while
  // "five fields" fails because the trailing tab makes an empty fifth field.
  const struct {
    const char* name;
    bool present;
    std::string marker;
    bool unclean;
    bool rejected;
    uint32_t count;
    std::string error;
  } cases[] = {
      {"absent", false, "", false, false, 0, ""},
      {"clean", true, Marker(false, 0, 7), false, false, 0, ""},
      {"clean with a stored count", true, Marker(false, 5, 7), false, false, 0, ""},
      {"running", true, Marker(true, 0, 7), true, false, 1, ""},
      {"running twice", true, Marker(true, 2, 7), true, false, 3, ""},
      {"running at 999", true, Marker(true, 999, 7), true, false, 1000, ""},
      {"running at 1000", true, Marker(true, 1000, 7), true, false, 1000, ""},
      {"leading zeros", true, header + "S\t1\t002\t0007\n", true, false, 3, ""},
      {"empty", true, "", true, true, 1, "invalid lifecycle document size"},
      {"over 4096 bytes", true, Marker(true, 2, 7) + std::string(4096, 'x'), true, true, 1,
       "file exceeds size limit"},
      {"header in lower case", true, "pavix_lifecycle_v1\nS\t1\t2\t7\n", true, true, 1,
       "lifecycle header mismatch"},
      {"header changed in case", true, "PAVIX_Lifecycle_V1\nS\t1\t2\t7\n", true, true, 1,
       "lifecycle header mismatch"},
      {"CR LF", true, "PAVIX_LIFECYCLE_V1\r\nS\t1\t2\t7\r\n", true, true, 1,
       "lifecycle header mismatch"},
      {"session header", true, "PAVIX_SESSION_V1\nS\t1\t2\t7\n", true, true, 1,
       "lifecycle header mismatch"},
      {"header only", true, header, true, true, 1, "missing lifecycle state"},
      {"no final line feed", true, header + "S\t1\t2\t7", true, true, 1, "missing lifecycle state"},
      {"CR in the state line", true, header + "S\t1\t2\t7\r\n", true, true, 1,
       "missing lifecycle state"},
      {"count 1001", true, Marker(true, 1001, 7), true, true, 1, "malformed lifecycle state"},
      {"count beyond 32 bits", true, header + "S\t1\t4294967296\t7\n", true, true, 1,
       "malformed lifecycle state"},
      {"signed count", true, header + "S\t1\t+2\t7\n", true, true, 1, "malformed lifecycle state"},
      {"third line", true, Marker(true, 2, 7) + "S\t1\t2\t7\n", true, true, 1,
       "malformed lifecycle state"},
      {"trailing bytes", true, Marker(true, 2, 7) + "x", true, true, 1,
       "malformed lifecycle state"},
      {"letter s", true, header + "s\t1\t2\t7\n", true, true, 1, "malformed lifecycle state"},
      {"letter X", true, header + "X\t1\t2\t7\n", true, true, 1, "malformed lifecycle state"},
      {"flag 2", true, header + "S\t2\t2\t7\n", true, true, 1, "malformed lifecycle state"},
      {"three fields", true, header + "S\t1\t2\n", true, true, 1, "malformed lifecycle state"},
      {"five fields", true, header + "S\t1\t2\t7\t\n", true, true, 1, "malformed lifecycle state"},
      {"revision of 2^64", true, header + "S\t1\t2\t18446744073709551616\n", true, true, 1,
       "malformed lifecycle state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionStore store(MakeTempDir());
    // An absent marker and an empty one must differ: no file is a first start, an empty file is a
    // rejected marker.
    if (c.present) WriteFileForTest(store.lifecycle_path, c.marker);
    const LifecycleRunResult result = store.BeginRun(42);
    EXPECT_EQ(result.previous_run_unclean, c.unclean);
    EXPECT_EQ(result.marker_rejected, c.rejected);
    EXPECT_TRUE(result.marked_running);
    EXPECT_EQ(result.consecutive_unclean_runs, c.count);
    EXPECT_EQ(result.error, c.error);
    // Whatever was there before, the new marker is valid, carries the judged count and holds the
    // revision passed in, not the one that was read.
    EXPECT_EQ(ReadFileForTest(store.lifecycle_path), Marker(true, c.count, 42));
  }
}

TEST(SessionStore, MarkerThatCannotBeOpenedOrWritten) {
  const SessionStore store(MakeTempDir());
  // The directory blocks reading as well as writing, so a single BeginRun meets both failures.
  fs::create_directories(store.lifecycle_path);
  const LifecycleRunResult result = store.BeginRun(3);
  EXPECT_TRUE(result.previous_run_unclean);
  EXPECT_TRUE(result.marker_rejected);
  EXPECT_FALSE(result.marked_running);
  EXPECT_EQ(result.consecutive_unclean_runs, 1u);
  EXPECT_TRUE(StartsWith(result.error, "could not open file: ")) << result.error;
  // The read error comes first and the write error is joined to it with "; ", so neither hides the
  // other.
  EXPECT_NE(result.error.find("; could not mark session running: "), std::string::npos)
      << result.error;

  std::string error;
  EXPECT_FALSE(store.MarkCleanShutdown(3, &error));
  EXPECT_TRUE(StartsWith(error, "could not mark clean shutdown: ")) << error;
}

TEST(SessionStore, CountsUncleanRunsUntilACleanShutdown) {
  const SessionStore store(MakeTempDir());
  // The first run finds no marker. Each later one finds the running marker of the run before and
  // adds one to its count, as no clean shutdown comes between them.
  const uint32_t expected[] = {0, 1, 2, 3};
  for (uint32_t i = 0; i < 4; ++i) {
    const LifecycleRunResult result = store.BeginRun(i);
    EXPECT_EQ(result.consecutive_unclean_runs, expected[i]);
    EXPECT_EQ(result.previous_run_unclean, i > 0);
    EXPECT_FALSE(result.marker_rejected);
    EXPECT_EQ(result.error, "");
  }
  std::string error = "stale";
  ASSERT_TRUE(store.MarkCleanShutdown(7, &error));
  EXPECT_EQ(error, "");
  // The stored count was 3 and goes back to 0 here, so the next BeginRun reports no unclean run,
  // and only the one after that counts 1 again.
  EXPECT_EQ(ReadFileForTest(store.lifecycle_path), "PAVIX_LIFECYCLE_V1\nS\t0\t0\t7\n");
  LifecycleRunResult result = store.BeginRun(7);
  EXPECT_FALSE(result.previous_run_unclean);
  EXPECT_EQ(result.consecutive_unclean_runs, 0u);
  result = store.BeginRun(7);
  EXPECT_EQ(result.consecutive_unclean_runs, 1u);
}

// One start-up of the browser as far as the session goes: load, begin the run, switch to the
// crash-safe session after more than two unclean runs, and save what was restored.
SessionState StartUp(const SessionStore& store, std::string* archive_error) {
  const SessionLoadResult loaded = store.Load();
  // Only the marker is judged here, and the count it returns includes the run that just ended.
  // Without a loaded session the revision is 0.
  const LifecycleRunResult run = store.BeginRun(loaded.loaded ? loaded.state.revision : 0);
  EXPECT_TRUE(loaded.loaded);
  SessionState restored = loaded.state;
  archive_error->clear();
  // Counts of 0, 1 and 2 restore the session as it was; 3 is the first to switch.
  if (run.consecutive_unclean_runs > 2) {
    restored = store.EnterCrashRecovery(loaded.state, archive_error);
  }
  // Both the real and the crash-safe session get a new revision on each start, so comparisons
  // between runs have to allow for it.
  restored.revision += 1;
  std::string error;
  EXPECT_TRUE(store.Save(restored, &error)) << error;
  // No clean shutdown is marked, so calling this again behaves like a start after a crash.
  return restored;
}

TEST(SessionStore, RepeatedCrashLoopKeepsTheUsersSessionInTheArchive) {
  const SessionStore store(MakeTempDir());
  SessionState real = GrowingSession(30);
  ASSERT_TRUE(store.Save(real, nullptr));
  std::string archive_error;

  // Three runs that crash restore the real session.
  for (int run = 0; run < 3; ++run) {
    const SessionState restored = StartUp(store, &archive_error);
    EXPECT_FALSE(IsCrashSafeState(restored));
    // Each start saves the session under a higher revision, so the archive is later compared with
    // the last one saved and not with the first.
    real = restored;
  }
  // The fourth switches to the crash-safe session and archives the real one.
  SessionState restored = StartUp(store, &archive_error);
  EXPECT_EQ(archive_error, "");
  EXPECT_TRUE(IsCrashSafeState(restored));
  // The archive takes the session as it was loaded, before StartUp raises the revision, so it
  // equals what the third run saved.
  EXPECT_EQ(store.LoadRecovery().state, real);

  // The crash-safe session is now the primary; further crashes must not archive it.
  for (int run = 0; run < 3; ++run) {
    restored = StartUp(store, &archive_error);
    EXPECT_EQ(archive_error, "");
    EXPECT_TRUE(IsCrashSafeState(restored));
    const SessionLoadResult recovery = store.LoadRecovery();
    ASSERT_TRUE(recovery.loaded);
    EXPECT_EQ(recovery.state, real);
  }

  // A clean shut-down ends the loop.
  ASSERT_TRUE(store.MarkCleanShutdown(restored.revision, nullptr));
  EXPECT_EQ(store.BeginRun(restored.revision).consecutive_unclean_runs, 0u);
}

TEST(SessionStore, CrashSafeStateOnlyWhenTheArchiveWasWritten) {
  const SessionStore store(MakeTempDir());
  const SessionState real = GrowingSession(50);
  ASSERT_TRUE(store.Save(real, nullptr));
  // Takes the archive's name, so that writing the archive fails while saving and loading the
  // session still work.
  fs::create_directories(store.recovery_path);
  // These leave a running marker with count 2, so the start below counts 3 and tries to switch.
  for (uint32_t run = 0; run < 3; ++run) store.BeginRun(real.revision);

  std::string archive_error;
  const SessionState restored = StartUp(store, &archive_error);
  EXPECT_TRUE(StartsWith(archive_error, "could not archive recovery state: ")) << archive_error;
  EXPECT_FALSE(IsCrashSafeState(restored));
  // The user's session goes on unchanged apart from the revision StartUp adds; the failed archive
  // shows only in the error text.
  SessionState expected = real;
  expected.revision += 1;
  EXPECT_EQ(restored, expected);
}

// Starts the save loop and returns once it has finished |saves| saves (it is then inside the next).
PROCESS_INFORMATION StartSaveLoop(const fs::path& dir, uint64_t revision, int saves) {
  const fs::path helper = pavix::testing::ExecutableDir() / "session_save_loop_testhelper_win.exe";
  HANDLE read_end = nullptr;
  PROCESS_INFORMATION process = pavix::testing::StartWithOutputPipe(
      L"\"" + helper.wstring() + L"\" \"" + dir.wstring() + L"\" " + std::to_wstring(revision), &read_end);
  const bool started = process.hProcess != nullptr;
  std::string line;
  // Waits until the helper says it is ready, so start-up time does not count towards the caller's
  // delay. The checks stop at the first false part, so nothing is read from a process that did not
  // start.
  EXPECT_TRUE(started && pavix::testing::ReadChildLine(read_end, &line) && line.rfind("ready", 0) == 0) << line;
  // Each "saved" line is awaited in turn, so with 0 saves the caller may kill the helper before
  // its first save is complete.
  for (int i = 0; i < saves && started; ++i) {
    EXPECT_TRUE(pavix::testing::ReadChildLine(read_end, &line) && line.rfind("saved", 0) == 0) << line;
  }
  // The loop's later lines go nowhere; it is killed long before a pipe buffer fills.
  CloseHandle(read_end);
  return process;
}

TEST(SessionStore, BeginRunRemovesOnlyItsOwnLeftoverTemporaries) {
  const fs::path dir = MakeTempDir();
  const SessionStore store(dir);
  // One temporary for each of the four files, with numbers of different lengths, as the digits are
  // not limited to a fixed width.
  const std::vector<std::string> leftovers = {
      ".session_state.v1.tmp-123-4", ".session_state.backup.v1.tmp-9-0",
      ".session_state.recovery.v1.tmp-77-12", ".session_lifecycle.v1.tmp-1-1"};
  // Each of these names breaks one part of the pattern: the dot, the known file name, the two runs
  // of digits, or the end of the name.
  const std::vector<std::string> kept = {
      "session_state.v1.tmp-1-2",         // no leading dot
      ".prefs.json.tmp-1-2",              // another component's file
      ".session_state.v1.tmp-1",          // not the storage layer's form
      ".session_state.v1.tmp-1-2x",       //
      ".session_state.v1.tmp--2",         //
      ".session_state.v2.tmp-1-2",        //
      ".session_state.v1.tmp-1-2.keep"};  //
  for (const std::string& name : leftovers) WriteFileForTest(dir / name, "partial");
  for (const std::string& name : kept) WriteFileForTest(dir / name, "other");
  // The name fits the pattern exactly, so only the file type protects it.
  fs::create_directories(dir / ".session_state.v1.tmp-5-5");  // a folder is never removed
  fs::create_directories(dir / "sub");
  // This name fits too, but it lies one level down and the search does not enter subdirectories.
  WriteFileForTest(dir / "sub" / ".session_state.v1.tmp-1-1", "elsewhere");

  const LifecycleRunResult run = store.BeginRun(0);
  EXPECT_TRUE(run.marked_running) << run.error;
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir / ".session_state.v1.tmp-5-5"));
  EXPECT_TRUE(fs::exists(dir / "sub" / ".session_state.v1.tmp-1-1"));
  // BeginRun has already removed all the matching files, so a second pass finds none and counts 0.
  EXPECT_EQ(store.RemoveLeftoverTemporaries(), 0u);
  // A missing folder is nothing to clean.
  EXPECT_EQ(SessionStore(dir / "absent").RemoveLeftoverTemporaries(), 0u);
}

TEST(SessionStore, KilledWhileSavingLeavesASavedSession) {
  const fs::path dir = MakeTempDir();
  const SessionStore store(dir);
  // Puts a valid session in place first, so that even a kill before the helper's first save leaves
  // something to load.
  ASSERT_TRUE(store.Save(GrowingSession(1), nullptr));
  // The fixed seed repeats the same choice of delays and save counts, though the moment at which a
  // kill lands still depends on the machine.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> delay_ms(0, 30);
  std::uniform_int_distribution<int> saves_first(0, 2);
  uint64_t revision = 1;
  int from_backup = 0;
  for (int kill = 0; kill < 200; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    // Continues from the revision last loaded, so progress carries over from one kill to the next
    // in the same directory.
    const PROCESS_INFORMATION process = StartSaveLoop(dir, revision + 1, saves_first(random));
    ASSERT_NE(process.hProcess, nullptr);
    Sleep(static_cast<DWORD>(delay_ms(random)));
    TerminateProcess(process.hProcess, 9);
    // TerminateProcess may return before the process has ended, so this waits; otherwise the
    // helper could still be writing while the files are loaded.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // 9 is the code passed to TerminateProcess; any other value means that the helper ended by
    // itself and this round tested no kill.
    ASSERT_EQ(exit_code, 9u) << "the helper ended before it was killed";

    const SessionLoadResult result = store.Load();
    ASSERT_TRUE(result.loaded) << result.error;
    // Either file may supply the session, and the number of loads from the backup is only
    // recorded, not checked.
    ASSERT_TRUE(result.source == 1 || result.source == 2);
    if (result.source == 2) ++from_backup;
    // Every session saved is a function of its revision, so a mix cannot pass for a saved one.
    ASSERT_EQ(result.state, GrowingSession(result.state.revision));
    // Equal is allowed, since a kill can come before a new save is complete. Going back is not:
    // the primary is copied to the backup before it is replaced, so the last loaded session stays
    // available.
    ASSERT_GE(result.state.revision, revision);
    revision = result.state.revision;
  }
  // Guards against a run that proves nothing: if most kills came before a save was finished, the
  // checks above would pass with little having been written.
  EXPECT_GT(revision, 50u) << "the helper hardly saved anything";
  RecordProperty("loads_from_backup", from_backup);
  RecordProperty("last_revision", static_cast<int>(revision));
}

}  // namespace
