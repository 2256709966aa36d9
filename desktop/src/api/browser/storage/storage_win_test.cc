/*
 * Runs the bounded reader, the atomic writer and the atomic linker on real files and checks three
 * things after a call: the result, the error text, and what is left on disk. A fault or race that
 * plain files cannot produce on demand comes from a scoped hook, and a fixed clock makes temporary
 * names predictable. The hook functions get their data through the g_ globals, so a test fills
 * these before the call that fires the hook. Leftover temporaries are recognised by ".tmp-" in
 * their names. Handles that block or watch a file are closed before the file is read back.
 */
#include "api/browser/storage/storage.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using pavix::storage::LinkFileAtomically;
using pavix::storage::ReadBoundedFile;
using pavix::storage::WriteFileAtomically;
using pavix::testing::MakeTempDir;
using pavix::testing::ReadFileForTest;
using pavix::testing::WriteFileForTest;

// A text shorter than the prefix compares unequal; compare clamps the length, so no size check is
// needed.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Looks only at the directory itself, not below it, and counts directories as well as files. The
// marker may stand anywhere in the name, as in ".target.tmp-77-5". A missing directory makes the
// iterator throw, which fails the test.
std::vector<std::string> TemporariesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The cap is inclusive: 4 bytes pass under a cap of 4 and 5 bytes do not. An empty file passes
// even with a cap of 0.
TEST(ReadBoundedFile, SizeAgainstTheCap) {
  const fs::path dir = MakeTempDir();
  // The last row holds a NUL, a CR LF pair and a byte above 0x7F, so text-mode translation or a
  // stop at the NUL would show. Its length of 5 is given because a plain literal would end at the
  // NUL.
  const struct {
    std::string content;
    uint64_t cap;
    bool ok;
  } cases[] = {
      {"", 0, true},          {"", 100, true},          {"a", 0, false},
      {"abcd", 4, true},      {"abcde", 4, false},      {std::string(70000, 'x'), 70000, true},
      {std::string("a\0\r\n\xff", 5), 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.content.size()) + " bytes, cap " + std::to_string(c.cap));
    const fs::path file = dir / "f.bin";
    WriteFileForTest(file, c.content);
    // Both strings start out filled to show that the reader overwrites them: success must clear
    // the old error, and a refusal must clear the old data.
    std::string out = "stale";
    std::string error = "stale";
    EXPECT_EQ(ReadBoundedFile(file, c.cap, &out, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.content);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(error, "file exceeds size limit");
    }
  }
}

// A missing file and a missing parent give different errors, so a caller can tell "not written
// yet" from a wrong location.
TEST(ReadBoundedFile, RefusesWhatIsNotAPlainFileInARealDirectory) {
  const fs::path dir = MakeTempDir();
  fs::create_directories(dir / "sub");
  WriteFileForTest(dir / "file", "x");
  // The third path has a plain file where its parent directory should be. The last has no
  // directory part at all, so its parent path is empty and is refused instead of being taken as
  // the current directory.
  const struct {
    fs::path path;
    const char* error_prefix;
  } cases[] = {
      {dir / "missing", "file does not exist"},
      {dir / "no-dir" / "missing", "parent is not a regular directory"},
      {dir / "file" / "below-a-file", "parent is not a regular directory"},
      {fs::path("relative-without-parent"), "parent is not a regular directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string out = "stale";
    std::string error;
    EXPECT_FALSE(ReadBoundedFile(c.path, 100, &out, &error));
    // Compared as a whole, not as a prefix: these refusals carry no system text or code.
    EXPECT_EQ(error, c.error_prefix);
    EXPECT_EQ(out, "");
  }
  // A directory at the path is refused by the open or by its attributes.
  std::string out;
  std::string error;
  EXPECT_FALSE(ReadBoundedFile(dir / "sub", 100, &out, &error));
  EXPECT_TRUE(error == "file is not a regular non-symlink file" ||
              StartsWith(error, "could not open file: "))
      << error;
  // Only a failed open comes from a system call with an error code to report; the attribute check
  // has its own fixed text.
  if (StartsWith(error, "could not open file: ")) {
    EXPECT_NE(error.find(" (win32="), std::string::npos);
  }
}

// A null output and an empty path share one error. The error pointer may be null on success and on
// failure alike.
TEST(ReadBoundedFile, BadArgumentsAndNullError) {
  const fs::path dir = MakeTempDir();
  WriteFileForTest(dir / "file", "data");
  std::string error;
  EXPECT_FALSE(ReadBoundedFile(dir / "file", 100, nullptr, &error));
  EXPECT_EQ(error, "invalid read destination");
  std::string out = "stale";
  EXPECT_FALSE(ReadBoundedFile(fs::path(), 100, &out, &error));
  EXPECT_EQ(error, "invalid read destination");
  EXPECT_EQ(out, "");
  EXPECT_TRUE(ReadBoundedFile(dir / "file", 100, &out, nullptr));
  EXPECT_EQ(out, "data");
  // At this point out still holds "data" from the read before, so the check after it shows that a
  // failed read clears the output even when nobody asks for the error.
  EXPECT_FALSE(ReadBoundedFile(dir / "missing", 100, &out, nullptr));
  EXPECT_EQ(out, "");
}

// The file the hook may change. A read of another path passes through the hook untouched.
fs::path g_hook_target;
// What the hook writes into the file; set anew for each case before the read starts.
std::string g_hook_content;

// Overwrites the file in place from its first byte, so the reader's open handle sees the change. A
// swap by rename would leave that handle on the old bytes.
void ReplaceContentHook(const fs::path& path) {
  if (path != g_hook_target) return;
  // The reader shares write and delete access, so another writer can change the file meanwhile.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A fatal assertion returns from this function only, not from the test, and needs a function
  // that returns void.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, g_hook_content.data(), static_cast<DWORD>(g_hook_content.size()), &written, nullptr);
  // Cuts the file at the current position, just behind the bytes written. Without it "12" written
  // over "12345" would leave five bytes and the short read would never happen.
  SetEndOfFile(file);
  CloseHandle(file);
}

// Growing from 5 to 7 bytes fails although the cap is 100: the reader holds the file to the size
// it first saw, not just to the cap. Shrinking from 5 to 2 bytes leaves too little to read.
// Neither case may hand out partial data.
TEST(ReadBoundedFile, FileChangingDuringTheRead) {
  const fs::path dir = MakeTempDir();
  g_hook_target = dir / "changing";
  pavix::storage::ScopedReadHookForTest hook(&ReplaceContentHook);
  const struct {
    const char* before;
    const char* during;
    const char* error;
  } cases[] = {
      {"12345", "1234567", "file changed or exceeds size limit"},
      {"12345", "12", "short read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    WriteFileForTest(g_hook_target, c.before);
    g_hook_content = c.during;
    std::string out = "stale";
    std::string error;
    EXPECT_FALSE(ReadBoundedFile(g_hook_target, 100, &out, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out, "");
  }
}

// Neither "a" nor "b" exists at first; the writer creates the missing directories itself. The
// later writes take the other path, where a target is already there to be replaced.
TEST(WriteFileAtomically, CreatesReplacesAndLeavesNoTemporary) {
  const fs::path dir = MakeTempDir();
  const fs::path target = dir / "a" / "b" / "state.json";
  std::string error = "stale";
  ASSERT_TRUE(WriteFileAtomically(target, "first", &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadFileForTest(target), "first");
  // Seven bytes with a NUL, a CR LF and a lone LF: contents must go to disk unchanged.
  const std::string binary("x\0y\r\nz\n", 7);
  ASSERT_TRUE(WriteFileAtomically(target, binary, &error));
  EXPECT_EQ(ReadFileForTest(target), binary);
  // Empty contents are a valid write and leave an empty file, not a missing one. The null error
  // pointer is accepted here too.
  ASSERT_TRUE(WriteFileAtomically(target, "", nullptr));
  EXPECT_EQ(ReadFileForTest(target), "");
  EXPECT_TRUE(TemporariesIn(target.parent_path()).empty());

  // Non-ASCII names round-trip through the wide calls.
  const fs::path unicode = dir / fs::path(u8"\u00e4\u6587") / fs::path(u8"d\u00e9j\u00e0.txt");
  ASSERT_TRUE(WriteFileAtomically(unicode, "u", &error)) << error;
  std::string out;
  EXPECT_TRUE(ReadBoundedFile(unicode, 10, &out, &error));
  EXPECT_EQ(out, "u");
}

// A reader holding the old file (as the session's readers poll it) must not make the write fail.
TEST(WriteFileAtomically, ReplacesAFileAReaderHoldsOpen) {
  const fs::path target = MakeTempDir() / "state.json";
  ASSERT_TRUE(WriteFileAtomically(target, "old", nullptr));
  // FILE_SHARE_DELETE is what lets Windows replace a file that is open elsewhere. The case of a
  // holder without it is tested further down.
  HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string error;
  // The result is kept in a variable so that the reader stays open for the whole write and is
  // closed before the checks.
  const bool written = WriteFileAtomically(target, "new", &error);
  CloseHandle(reader);
  EXPECT_TRUE(written) << error;
  EXPECT_EQ(ReadFileForTest(target), "new");
  EXPECT_TRUE(TemporariesIn(target.parent_path()).empty());
}

// Refusals must come before anything is changed: the directory and the file used as bad targets
// are still intact at the end.
TEST(WriteFileAtomically, RefusesBadTargetsAndKeepsThem) {
  const fs::path dir = MakeTempDir();
  fs::create_directories(dir / "existing-dir");
  WriteFileForTest(dir / "a-file", "keep");
  // A path that ends with a separator has an empty file name, so there is nothing to write to.
  // "a-file/below" would need a directory where a file stands, and the bare name has an empty
  // parent that cannot be created.
  const struct {
    fs::path path;
    const char* error_prefix;
  } cases[] = {
      {fs::path(), "invalid output path"},
      {dir / "ends-with-separator" / "", "invalid output path"},
      {dir / "existing-dir", "output target is not a regular non-symlink file"},
      {dir / "a-file" / "below", "could not create output directory: "},
      {fs::path("no-directory-part.txt"), "could not create output directory: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(c.path, "data", &error));
    EXPECT_TRUE(StartsWith(error, c.error_prefix)) << error;
    // These refusals must not end in a win32 code, unlike a failed swap, whose error does.
    EXPECT_EQ(error.find(" (win32="), std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(dir / "existing-dir"));
  EXPECT_EQ(ReadFileForTest(dir / "a-file"), "keep");
  EXPECT_TRUE(TemporariesIn(dir).empty());
}

// After linking, both names lead to the same file. The writer puts a new file under the source
// name instead of changing the bytes in place, so the target keeps "one" until it is linked again.
// Writing in place would change the backup together with the primary.
TEST(LinkFileAtomically, TargetSharesTheSourceUntilTheSourceIsReplaced) {
  const fs::path dir = MakeTempDir();
  const fs::path source = dir / "primary";
  const fs::path target = dir / "backup";
  ASSERT_TRUE(WriteFileAtomically(source, "one", nullptr));
  std::string error = "stale";
  ASSERT_TRUE(LinkFileAtomically(source, target, &error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadFileForTest(target), "one");

  // Replacing the source leaves the target's bytes alone; linking again moves the target on.
  ASSERT_TRUE(WriteFileAtomically(source, "two", nullptr));
  EXPECT_EQ(ReadFileForTest(target), "one");
  ASSERT_TRUE(LinkFileAtomically(source, target, &error)) << error;
  EXPECT_EQ(ReadFileForTest(target), "two");
  // Linked onto a name the file already has: nothing changes, and no temporary stays behind.
  ASSERT_TRUE(LinkFileAtomically(source, target, &error)) << error;
  EXPECT_EQ(ReadFileForTest(target), "two");
  EXPECT_EQ(ReadFileForTest(source), "two");
  EXPECT_TRUE(TemporariesIn(dir).empty());
}

// A reader holding the old target (as the session's readers poll it) must not make the link fail.
TEST(LinkFileAtomically, ReplacesATargetAReaderHoldsOpen) {
  const fs::path dir = MakeTempDir();
  WriteFileForTest(dir / "source", "new");
  WriteFileForTest(dir / "target", "old");
  HANDLE reader = CreateFileW((dir / "target").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string error;
  // The reader must still be open while the target is replaced, so the result is checked only
  // after the handle is closed.
  const bool linked = LinkFileAtomically(dir / "source", dir / "target", &error);
  CloseHandle(reader);
  EXPECT_TRUE(linked) << error;
  EXPECT_EQ(ReadFileForTest(dir / "target"), "new");
  EXPECT_TRUE(TemporariesIn(dir).empty());
}

// The linker tries eight temporary names and then gives up without touching the target. A name is
// a dot, the target's file name, ".tmp-", the clock value and a running number.
TEST(LinkFileAtomically, AllEightTemporaryNamesTaken) {
  const fs::path dir = MakeTempDir();
  WriteFileForTest(dir / "source", "new");
  WriteFileForTest(dir / "target", "old");
  // With the clock fixed, only the running number varies. If next is 5, the loop below occupies
  // ".target.tmp-77-5" to ".target.tmp-77-12".
  pavix::storage::ScopedFixedTempClockForTest clock(77);
  // Read the number right before use: an atomic write or link in between could advance it, and the
  // occupied names would no longer be the ones tried.
  const uint64_t next = pavix::storage::PeekTempSequenceForTest();
  for (uint64_t i = 0; i < 8; ++i) WriteFileForTest(dir / (".target.tmp-77-" + std::to_string(next + i)), "taken");
  std::string error;
  EXPECT_FALSE(LinkFileAtomically(dir / "source", dir / "target", &error));
  EXPECT_EQ(error, "could not allocate temporary output path");
  EXPECT_EQ(ReadFileForTest(dir / "target"), "old");
  // The occupied names belong to somebody else, so the linker may neither overwrite nor delete
  // them.
  for (uint64_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ReadFileForTest(dir / (".target.tmp-77-" + std::to_string(next + i))), "taken");
  }
  // The failed call used up its eight numbers, so this one starts at next + 8, which is free. A
  // retry does not run into the same names again.
  EXPECT_TRUE(LinkFileAtomically(dir / "source", dir / "target", &error)) << error;
  EXPECT_EQ(ReadFileForTest(dir / "target"), "new");
}

// The same directory and file serve as good and bad arguments in turn, so the checks at the end
// cover both sides of a refused link.
TEST(LinkFileAtomically, RefusesBadSourcesAndTargetsAndKeepsThem) {
  const fs::path dir = MakeTempDir();
  fs::create_directories(dir / "existing-dir");
  WriteFileForTest(dir / "a-file", "source");
  WriteFileForTest(dir / "target", "keep");
  // An absent source has its own error, while a directory as source is refused only by the link
  // step, since hard links cannot be made to directories.
  const struct {
    fs::path source;
    fs::path target;
    const char* error_prefix;
  } cases[] = {
      {dir / "a-file", fs::path(), "invalid output path"},
      {fs::path(), dir / "target", "invalid output path"},
      {dir / "absent", dir / "target", "file does not exist"},
      {dir / "existing-dir", dir / "target", "could not link file: "},
      {dir / "a-file", dir / "existing-dir", "output target is not a regular non-symlink file"},
      {dir / "a-file", dir / "no-folder" / "target", "output parent is not a regular directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string() + " -> " + c.target.string());
    std::string error;
    EXPECT_FALSE(LinkFileAtomically(c.source, c.target, &error));
    EXPECT_TRUE(StartsWith(error, c.error_prefix)) << error;
  }
  EXPECT_TRUE(fs::is_directory(dir / "existing-dir"));
  EXPECT_EQ(ReadFileForTest(dir / "target"), "keep");
  EXPECT_EQ(ReadFileForTest(dir / "a-file"), "source");
  // Unlike the writer, the linker does not create a missing parent directory.
  EXPECT_FALSE(fs::exists(dir / "no-folder"));
  EXPECT_TRUE(TemporariesIn(dir).empty());
}

// The writer follows the same naming scheme and the same limit of eight attempts as the linker.
TEST(WriteFileAtomically, AllEightTemporaryNamesTaken) {
  const fs::path dir = MakeTempDir();
  const fs::path target = dir / "state";
  WriteFileForTest(target, "old");
  pavix::storage::ScopedFixedTempClockForTest clock(77);
  const uint64_t next = pavix::storage::PeekTempSequenceForTest();
  for (uint64_t i = 0; i < 8; ++i) {
    const fs::path taken = dir / (".state.tmp-77-" + std::to_string(next + i));
    // Odd offsets become directories and even ones files. Both must count as a taken name that
    // sends the writer on to the next number, not as an error that ends the search.
    if (i % 2) {
      fs::create_directories(taken);
    } else {
      WriteFileForTest(taken, "someone else's");
    }
  }
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(target, "new", &error));
  EXPECT_EQ(error, "could not allocate temporary output path");
  EXPECT_EQ(ReadFileForTest(target), "old");
  // Exactly the eight occupants remain: none was deleted and the writer added none of its own.
  EXPECT_EQ(TemporariesIn(dir).size(), 8u);

  // The ninth name is free: the next call succeeds.
  EXPECT_TRUE(WriteFileAtomically(target, "new", &error)) << error;
  EXPECT_EQ(ReadFileForTest(target), "new");
}

TEST(WriteFileAtomically, ReplaceRefusedBySystemKeepsTheOldFile) {
  const fs::path dir = MakeTempDir();
  const fs::path target = dir / "state";
  WriteFileForTest(target, "old");
  // Another program has the target open without delete sharing: it cannot be replaced.
  HANDLE holder = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::string error;
  // The holder has to stay open during the call, as its missing delete sharing is what makes the
  // system refuse.
  const bool written = WriteFileAtomically(target, "new", &error);
  CloseHandle(holder);
  EXPECT_FALSE(written);
  EXPECT_TRUE(StartsWith(error, "could not replace output file: ")) << error;
  EXPECT_NE(error.find(" (win32="), std::string::npos) << error;
  EXPECT_EQ(ReadFileForTest(target), "old");
  // The old file still stands, so the temporary is not needed and is removed. It is kept only when
  // the target is gone.
  EXPECT_TRUE(TemporariesIn(dir).empty());
}

// What the write hook does at the step it names.
struct InjectedStep {
  pavix::storage::WriteStepForTest step;
  // The win32 error reported for that step.
  uint32_t code;
  bool target_taken_away;      // the system removed the old target before failing
  bool directory_at_target;    // and something the temporary cannot be moved over stands there
};
// Read by the hook at each step, so it must be set before the write starts.
InjectedStep g_injected;
// The temporary paths in the order the hook saw them; the last one names the file that should
// remain when a write keeps its temporary.
std::vector<fs::path> g_temporaries_seen;

// Returning 0 lets the writer carry on; another value makes the step fail with that code.
uint32_t InjectStepFailure(pavix::storage::WriteStepForTest step, const fs::path& target,
                           const fs::path& temporary) {
  // Recorded before the step is compared, so the path is known even for steps that are not made to
  // fail.
  g_temporaries_seen.push_back(temporary);
  if (step != g_injected.step) return 0;
  // The file has to go first, since a directory cannot be created under a name that a file still
  // holds.
  if (g_injected.target_taken_away) fs::remove(target);
  if (g_injected.directory_at_target) fs::create_directories(target);
  return g_injected.code;
}

// What survives depends on whether the old target is still there. If it is, the write fails, the
// old contents stay and the temporary is deleted. If it is gone, the temporary is moved into its
// place and the write succeeds; only when that move fails too does the temporary remain.
TEST(WriteFileAtomically, FailuresAtTheSwapDecideWhatSurvives) {
  using Step = pavix::storage::WriteStepForTest;
  const struct {
    const char* name;
    InjectedStep inject;
    bool ok;
    std::string error;            // exact, with the system text of the code
    std::string target_after;     // "<dir>": a directory stands there
    bool temporary_kept;
  } cases[] = {
      {"target attributes unreadable", {Step::kInspectTarget, ERROR_ACCESS_DENIED, false, false}, false,
       "could not inspect output target: ", "old", false},
      {"replace refused", {Step::kReplaceTarget, ERROR_SHARING_VIOLATION, false, false}, false,
       "could not replace output file: ", "old", false},
      {"target vanished before the replace", {Step::kReplaceTarget, ERROR_FILE_NOT_FOUND, true, false},
       true, "", "new", false},
      // The system took the old file away and could not move the new one in: it is moved in here.
      {"1176, moved into place", {Step::kReplaceTarget, ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, false},
       true, "", "new", false},
      {"1177, moved into place", {Step::kReplaceTarget, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, false},
       true, "", "new", false},
      // The move fails too: the temporary holds the only copy of the new contents and stays.
      {"1176, move fails", {Step::kReplaceTarget, ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, true}, false,
       "could not replace output file: ", "<dir>", true},
  };
  pavix::storage::ScopedWriteHookForTest hook(&InjectStepFailure);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, because the last one leaves a directory and a temporary
    // behind.
    const fs::path dir = MakeTempDir();
    const fs::path target = dir / "state";
    WriteFileForTest(target, "old");
    g_injected = c.inject;
    g_temporaries_seen.clear();
    std::string error = "stale";
    EXPECT_EQ(WriteFileAtomically(target, "new", &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(error, "");
    } else {
      // The table holds only the leading part of the message; the system's own text follows it.
      EXPECT_TRUE(StartsWith(error, c.error)) << error;
      const std::string code = " (win32=" + std::to_string(c.inject.code) + ")";
      // Asks for at least one byte of system text between the lead and the code. For
      // ERROR_ACCESS_DENIED the lead has 33 bytes and " (win32=5)" has 10, so the error must be
      // longer than 43. The size test comes first, as the subtraction would wrap on a short error.
      EXPECT_TRUE(error.size() > c.error.size() + code.size() &&
                  error.compare(error.size() - code.size(), code.size(), code) == 0)
          << error;
    }
    if (c.target_after == "<dir>") {
      EXPECT_TRUE(fs::is_directory(target));
    } else {
      EXPECT_EQ(ReadFileForTest(target), c.target_after);
    }
    const std::vector<std::string> left = TemporariesIn(dir);
    if (c.temporary_kept) {
      // Fatal, because the lines below index the first entry and take the last recorded path.
      ASSERT_EQ(left.size(), 1u);
      ASSERT_FALSE(g_temporaries_seen.empty());
      EXPECT_EQ(left[0], g_temporaries_seen.back().filename().string());
      // The kept temporary must hold the complete new contents, as they exist nowhere else.
      EXPECT_EQ(ReadFileForTest(dir / left[0]), "new");
    } else {
      EXPECT_TRUE(left.empty());
    }
  }
}

// Carries the open handle from one hook call to the next; INVALID_HANDLE_VALUE means that none is
// open.
HANDLE g_scanner = INVALID_HANDLE_VALUE;
// Kept apart from the handle, which the hook resets on closing, so the test can still tell
// afterwards that the open worked.
bool g_scanner_opened = false;

// Opens the temporary once it is written and closes it at the next other step, so the handle
// overlaps the writer's own work on the file. It asks for DELETE access as well, which conflicts
// with an open that does not share delete.
uint32_t ScanTheTemporary(pavix::storage::WriteStepForTest step, const fs::path&,
                          const fs::path& temporary) {
  if (step == pavix::storage::WriteStepForTest::kTemporaryWritten) {
    // As a scanner or indexer does: it opens a new file as soon as it appears, sharing everything,
    // and lets go of it a moment later.
    g_scanner = CreateFileW(temporary.c_str(), GENERIC_READ | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    g_scanner_opened = g_scanner != INVALID_HANDLE_VALUE;
  } else if (g_scanner != INVALID_HANDLE_VALUE) {
    CloseHandle(g_scanner);
    g_scanner = INVALID_HANDLE_VALUE;
  }
  // No failure is injected; a failed write could come only from the open handle.
  return 0;
}

TEST(WriteFileAtomically, AScannerLookingAtTheTemporaryDoesNotFailTheWrite) {
  const fs::path dir = MakeTempDir();
  const fs::path target = dir / "state";
  WriteFileForTest(target, "old");
  pavix::storage::ScopedWriteHookForTest hook(&ScanTheTemporary);
  std::string error;
  EXPECT_TRUE(WriteFileAtomically(target, "new", &error)) << error;
  // Without this check the test would also pass if the scanner had never got hold of the file.
  EXPECT_TRUE(g_scanner_opened);
  // Covers a write that ends before a later step could close the handle.
  if (g_scanner != INVALID_HANDLE_VALUE) CloseHandle(g_scanner);
  g_scanner = INVALID_HANDLE_VALUE;
  EXPECT_EQ(ReadFileForTest(target), "new");
  EXPECT_TRUE(TemporariesIn(dir).empty());
}

// Four threads make 25 rounds each on one target, so 100 replacements compete with each other and
// with the reads.
TEST(WriteFileAtomically, ConcurrentWritersNeverMix) {
  const fs::path dir = MakeTempDir();
  const fs::path target = dir / "shared";
  // The contents differ in length and in every byte, so a mixture shows up as a wrong size or a
  // wrong byte.
  const std::string a(200000, 'a');
  const std::string b(150000, 'b');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the rest
    // is shared by reference and outlives the threads through the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string error;
        EXPECT_TRUE(WriteFileAtomically(target, t % 2 ? a : b, &error)) << error;
        std::string out;
        // The cap of 1048576 bytes lies far above both contents, so the size limit cannot be what
        // fails here.
        EXPECT_TRUE(ReadBoundedFile(target, 1 << 20, &out, &error)) << error;
        // Another thread may have replaced the file since this one wrote it, so either content is
        // right as long as it is whole.
        EXPECT_TRUE(out == a || out == b);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string final_content = ReadFileForTest(target);
  EXPECT_TRUE(final_content == a || final_content == b);
  EXPECT_TRUE(TemporariesIn(dir).empty());
}

}  // namespace
