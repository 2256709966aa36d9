/*
 * Drives ProfileManager against real files and compares the values it returns, the warnings it
 * logs and the exact text it leaves on disk. A test typically writes a registry or a list of
 * pending deletions first, because the manager loads them on its first use after a start;
 * Restart() makes the next call load from disk again. Two kinds of state are followed together:
 * the registry, which holds the profiles and the active id, and the pending file, which holds ids
 * whose folders still have to go. Write hooks installed for a scope make chosen writes fail or
 * count them, using globals that a test sets before the calls it measures.
 */
#include "api/browser/profiles/profile_manager.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/profiles/profile_testing_win.h"
#include "api/browser/storage/storage.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;
using engine::testing::LogCapture;
using pavix::testing::ReadFileForTest;
using pavix::testing::WriteFileForTest;

// Compared byte for byte, so the member order and the lack of spaces are part of what the tests
// expect from the manager's writer.
constexpr char kFirstStartRegistry[] = R"({"active":"profile_default","profiles":[{"id":"profile_default","name":"Default"}]})";

// Keeps list order, so comparing the result checks the order of the profiles as well as which ones
// exist.
std::vector<std::string> Ids(const std::vector<ProfileInfo>& profiles) {
  std::vector<std::string> ids;
  for (const ProfileInfo& profile : profiles) ids.push_back(profile.id);
  return ids;
}

// Gives one digit per profile in list order: two profiles with the second active give "01".
// Comparing the whole string also catches two active profiles, or none.
std::string ActiveFlags(const std::vector<ProfileInfo>& profiles) {
  std::string flags;
  for (const ProfileInfo& profile : profiles) flags += profile.is_active ? '1' : '0';
  return flags;
}

// A registry of the given ids, each named after its id, with the first active.
std::string Registry(const std::vector<std::string>& ids, const std::string& active) {
  // The active id is taken as given and need not be among the ids, which lets a test store a
  // registry that names an unknown profile. Ids are pasted in without JSON escaping, so they must
  // hold no quotes or backslashes. For ids {"profile_1"} and active "profile_1" the text is
  // {"active":"profile_1","profiles":[{"id":"profile_1","name":"profile_1"}]}.
  std::string text = R"({"active":")" + active + R"(","profiles":[)";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ",";
    text += R"({"id":")" + ids[i] + R"(","name":")" + ids[i] + R"("})";
  }
  return text + "]}";
}

// Writes to the file named here fail at the swap, as a locked or read-only file makes them fail.
fs::path g_failing_write;
// A nonzero result makes the write fail with that code, while 0 lets it go on. Only the file name
// is compared, so the registry can fail while the pending file still gets written, or the other
// way round.
uint32_t FailNamedWrite(storage::WriteStepForTest step, const fs::path& target, const fs::path&) {
  return step == storage::WriteStepForTest::kReplaceTarget && target.filename() == g_failing_write ? 5 : 0;
}
// A global because the hook is a plain function with no state of its own; a test sets it to 0
// before it starts counting.
int g_writes = 0;
uint32_t CountWrites(storage::WriteStepForTest step, const fs::path&, const fs::path&) {
  // Counting at a single step keeps one write from being counted several times as it passes
  // through its steps.
  if (step == storage::WriteStepForTest::kTemporaryWritten) ++g_writes;
  return 0;
}

using ProfileRegistryTest = profile_testing::ProfileFixture;

TEST_F(ProfileRegistryTest, FirstStartWritesTheDefaultRegistryQuietly) {
  // Capturing starts before the first call on the manager, since that call does the load and any
  // warning from it would otherwise be missed.
  LogCapture log(cef::logging::LOG_WARNING);
  ProfileManager& manager = ProfileManager::Instance();
  const ProfileInfo active = manager.GetActiveProfile();
  EXPECT_EQ(active.id, kDefaultProfileId);
  EXPECT_EQ(active.name, "Default");
  EXPECT_TRUE(active.is_active);
  EXPECT_EQ(Ids(manager.GetProfiles()), std::vector<std::string>{kDefaultProfileId});
  EXPECT_EQ(ReadFileForTest(RegistryFile()), kFirstStartRegistry);
  EXPECT_FALSE(fs::exists(PendingFile()));
  EXPECT_TRUE(log.records().empty());
  // The default profile lives directly in the Pavix folder, whereas other profiles get a folder of
  // their own, as the switch to profile_2 in a later test shows.
  EXPECT_EQ(manager.GetActiveProfileDataDir(), platform::PathToUtf8(root_) + "\\Pavix");
}

// What a start makes of a stored registry: the profiles it keeps, the active one, whether it writes
// the file again and what it warns about.
TEST_F(ProfileRegistryTest, StoredRegistriesAreRepairedAsTheyLoad) {
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::string> ids;
    std::string active;
    // True when the file's bytes after the load differ from the stored ones.
    bool rewritten;
    // Empty means that no record of warning level or above may appear, not merely that the text is
    // left unchecked.
    std::string warning;
  };
  std::vector<std::string> seventy;
  for (int i = 1; i <= 70; ++i) seventy.push_back("profile_" + std::to_string(i));
  std::vector<std::string> first64(seventy.begin(), seventy.begin() + 64);
  // Index 10 holds profile_11, which is replaced by an id with a capital letter that the manager
  // rejects.
  std::vector<std::string> bad_then_65 = seventy;
  bad_then_65[10] = "Profile_bad";
  std::vector<std::string> kept63(seventy.begin(), seventy.begin() + 64);
  // The limit counts stored elements before they are checked. The first 64 include the rejected
  // one, so 63 remain, profile_1 to profile_10 and profile_12 to profile_64, and profile_65 does
  // not move up to fill the gap.
  kept63.erase(kept63.begin() + 10);
  const std::vector<std::string> only_default = {kDefaultProfileId};
  // When the stored active id is missing, malformed or cut off, the first kept profile in file
  // order takes over: profile_3 in "unknown active", although profile_1 has the lower number, and
  // profile_1 when profile_70 falls beyond the limit. If no profile survives, the default one is
  // created. Trailing commas and unknown members are tolerated and are no reason to write the file
  // again.
  const Case cases[] = {
      {"not json", "{\"active\":", only_default, kDefaultProfileId, true,
       "profiles: registry is not a JSON dictionary"},
      {"a list", "[1,2]", only_default, kDefaultProfileId, true, "profiles: registry is not a JSON dictionary"},
      {"no profiles member", R"({"active":"profile_1"})", only_default, kDefaultProfileId, true, ""},
      {"profiles not a list", R"({"active":"profile_1","profiles":{"id":"profile_1"}})", only_default,
       kDefaultProfileId, true, ""},
      {"every element rejected", R"({"active":"profile_1","profiles":[1,{"id":"profile_"},{"id":7},{"name":"x"}]})",
       only_default, kDefaultProfileId, true, ""},
      {"clean with trailing commas and an extra member",
       "{ \"active\": \"profile_2\", \"extra\": 1,\n \"profiles\": [ {\"id\": \"profile_1\", \"name\": \"One\"},"
       " {\"id\": \"profile_2\", \"name\": \"Two\"}, ] }",
       {"profile_1", "profile_2"}, "profile_2", false, ""},
      {"duplicate id", R"({"active":"profile_1","profiles":[{"id":"profile_1","name":"A"},{"id":"profile_1","name":"B"}]})",
       {"profile_1"}, "profile_1", true, ""},
      {"unknown active", R"({"active":"profile_9","profiles":[{"id":"profile_3","name":"A"},{"id":"profile_1","name":"B"}]})",
       {"profile_3", "profile_1"}, "profile_3", true, ""},
      {"active not a string", R"({"active":1,"profiles":[{"id":"profile_1","name":"A"}]})", {"profile_1"},
       "profile_1", true, ""},
      {"seventy profiles", Registry(seventy, "profile_70"), first64, "profile_1", true, ""},
      {"a bad entry among the first 64", Registry(bad_then_65, "profile_1"), kept63, "profile_1", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileForTest(RegistryFile(), c.stored);
    // The manager still holds the previous case's profiles, so without this the newly stored text
    // would not be loaded.
    Restart();
    LogCapture log(cef::logging::LOG_WARNING);
    const std::vector<ProfileInfo> profiles = ProfileManager::Instance().GetProfiles();
    EXPECT_EQ(Ids(profiles), c.ids);
    EXPECT_EQ(ProfileManager::Instance().GetActiveProfile().id, c.active);
    std::string flags;
    // Builds the expected digits from the case itself: ids profile_3 and profile_1 with profile_3
    // active give "10".
    for (const std::string& id : c.ids) flags += id == c.active ? '1' : '0';
    EXPECT_EQ(ActiveFlags(profiles), flags);
    const std::string text = ReadFileForTest(RegistryFile());
    // The clean case has spacing and an extra member that the manager's own output lacks, so even
    // a rewrite with the same meaning would show up here.
    EXPECT_EQ(text != c.stored, c.rewritten) << text;
    if (c.rewritten) {
      // Position 0 means the file starts with the active id, so the repaired choice was stored and
      // not just held in memory.
      EXPECT_EQ(text.find(R"({"active":")" + c.active + "\""), 0u) << text;
      EXPECT_EQ(text.find("profile_65"), std::string::npos);
    }
    // A file that does not parse is kept beside the new one; a repaired one is not.
    const fs::path corrupt = RegistryFile().string() + ".corrupt";
    const bool unparsed = c.warning == "profiles: registry is not a JSON dictionary";
    EXPECT_EQ(fs::exists(corrupt), unparsed);
    if (unparsed) {
      EXPECT_EQ(ReadFileForTest(corrupt), c.stored);
    }
    // Cases share one folder, so a copy left here would make the next case that parses fail its
    // check. Removing a file that does not exist is not an error.
    fs::remove(corrupt);
    if (c.warning.empty()) {
      // The streamed part is evaluated only when the expectation fails, which means there is at
      // least one record for front() to return.
      EXPECT_TRUE(log.records().empty()) << log.records().front().message;
    } else {
      EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, c.warning));
    }
  }
}

TEST_F(ProfileRegistryTest, ARegistryHeldByAnotherProgramIsReadAgainLaterAndNeverOverwritten) {
  const std::string stored = Registry({kDefaultProfileId, "profile_1"}, "profile_1");
  WriteFileForTest(RegistryFile(), stored);
  Restart();
  // A share mode of 0 makes other attempts to open the file fail until this handle is closed,
  // including those of the test itself.
  HANDLE held = CreateFileW(RegistryFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  LogCapture log(cef::logging::LOG_WARNING);
  ProfileManager& manager = ProfileManager::Instance();
  // The default profile stands in while the list cannot be read, but it is not written to the
  // file.
  EXPECT_EQ(Ids(manager.GetProfiles()), std::vector<std::string>{kDefaultProfileId});
  EXPECT_EQ(manager.CreateProfile("Work").id, "");  // would replace the list the file holds
  // Two calls ran into the held file, yet the warning is logged once.
  EXPECT_EQ(log.Count("profiles: rejected registry: "), 1u);
  CloseHandle(held);

  // This has to follow CloseHandle, as the held file could not be opened for reading here either.
  EXPECT_EQ(ReadFileForTest(RegistryFile()), stored);
  EXPECT_FALSE(fs::exists(RegistryFile().string() + ".corrupt"));
  // The same manager picks up the stored list without a restart, so the failed read was not taken
  // as final.
  EXPECT_EQ(Ids(manager.GetProfiles()), (std::vector<std::string>{kDefaultProfileId, "profile_1"}));
  EXPECT_EQ(manager.GetActiveProfile().id, "profile_1");
  EXPECT_EQ(manager.CreateProfile("Work").id, "profile_2");
}

TEST_F(ProfileRegistryTest, NamesAreCleanedAndMissingNamesGetTheirFallback) {
  // The doubled backslashes put the JSON escapes for tab and newline in the file, and the parser
  // turns them into control characters within the name.
  WriteFileForTest(RegistryFile(),
                   "{\"active\":\"profile_default\",\"profiles\":[{\"id\":\"profile_default\"},"
                   "{\"id\":\"profile_1\"},{\"id\":\"profile_2\",\"name\":\"  Wo\\trk\\n \"}]}");
  const std::vector<ProfileInfo> profiles = ProfileManager::Instance().GetProfiles();
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[0].name, "Default");
  EXPECT_EQ(profiles[1].name, "Profile");
  // Control characters are dropped, not replaced by spaces, and the outer spaces are trimmed, so "
  // Wo\trk\n " becomes "Work".
  EXPECT_EQ(profiles[2].name, "Work");
  // Cleaned and filled-in names count as a repair, so loading stores them.
  EXPECT_EQ(ReadFileForTest(RegistryFile()),
            R"({"active":"profile_default","profiles":[{"id":"profile_default","name":"Default"},)"
            R"({"id":"profile_1","name":"Profile"},{"id":"profile_2","name":"Work"}]})");
}

TEST_F(ProfileRegistryTest, AnUnreadableRegistryIsReplacedWithAWarning) {
  // One byte over the cap is enough to reject the file for its size. Unlike a file held by another
  // program, this one will not become readable later, so it is set aside and replaced.
  WriteFileForTest(RegistryFile(), std::string(storage::kProfileRegistryCap + 1, ' '));
  LogCapture log(cef::logging::LOG_WARNING);
  EXPECT_EQ(Ids(ProfileManager::Instance().GetProfiles()), std::vector<std::string>{kDefaultProfileId});
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "profiles: rejected registry: file exceeds size limit"));
  EXPECT_EQ(ReadFileForTest(RegistryFile()), kFirstStartRegistry);
  EXPECT_EQ(fs::file_size(RegistryFile().string() + ".corrupt"), storage::kProfileRegistryCap + 1);
}

TEST_F(ProfileRegistryTest, CreateRenameSwitchAndDeleteLastAcrossARestart) {
  ProfileManager& manager = ProfileManager::Instance();
  const ProfileInfo work = manager.CreateProfile("  Work  ");
  EXPECT_EQ(work.id, "profile_1");
  EXPECT_EQ(work.name, "Work");
  EXPECT_FALSE(work.is_active);
  EXPECT_FALSE(fs::exists(ProfileFolder("profile_1")));  // made when its context is first needed
  // A name that cleans to nothing gets "New Profile" on creation, while a stored profile with no
  // name gets "Profile" on loading.
  const ProfileInfo unnamed = manager.CreateProfile("\t\n");
  EXPECT_EQ(unnamed.id, "profile_2");
  EXPECT_EQ(unnamed.name, "New Profile");
  EXPECT_EQ(manager.GetActiveProfile().id, kDefaultProfileId);

  EXPECT_TRUE(manager.RenameProfile("profile_2", "Home"));
  EXPECT_TRUE(manager.SwitchProfile(nullptr, "profile_2"));
  EXPECT_EQ(manager.GetActiveProfileDataDir(), platform::PathToUtf8(ProfileFolder("profile_2")));
  // The manager has not made this folder yet, so the test fills it with a nested file to have the
  // deletion remove a whole tree.
  fs::create_directories(ProfileFolder("profile_1") / "Cache");
  WriteFileForTest(ProfileFolder("profile_1") / "Cache" / "data", "x");
  EXPECT_TRUE(manager.DeleteProfile("profile_1"));
  EXPECT_FALSE(fs::exists(ProfileFolder("profile_1")));
  EXPECT_EQ(ReadFileForTest(PendingFile()), "");

  // The manager reference stays in use after this, so the reload happens within the same instance.
  Restart();
  const std::vector<ProfileInfo> profiles = manager.GetProfiles();
  EXPECT_EQ(Ids(profiles), (std::vector<std::string>{kDefaultProfileId, "profile_2"}));
  EXPECT_EQ(ActiveFlags(profiles), "01");
  EXPECT_EQ(profiles[1].name, "Home");
  EXPECT_EQ(ReadFileForTest(RegistryFile()),
            R"({"active":"profile_2","profiles":[{"id":"profile_default","name":"Default"},)"
            R"({"id":"profile_2","name":"Home"}]})");
  // The freed number is taken again once nothing of it is left.
  EXPECT_EQ(manager.CreateProfile("Again").id, "profile_1");
}

TEST_F(ProfileRegistryTest, NewIdsSkipRegisteredPendingAndOccupiedNumbers) {
  WriteFileForTest(RegistryFile(), Registry({kDefaultProfileId, "profile_1", "profile_3"}, kDefaultProfileId));
  WriteFileForTest(PendingFile(), "profile_5\n");
  fs::create_directories(ProfileFolder("profile_2"));     // left by an earlier profile
  WriteFileForTest(ProfileFolder("profile_4"), "a file");  // anything in the way counts
  fs::create_directories(ProfileFolder("profile_5") / "in-use");
  // An open file keeps the folder from being removed during the load. Otherwise the start would
  // finish the pending deletion and number 5 would be free again.
  HANDLE busy = profile_testing::HoldOpen(ProfileFolder("profile_5") / "in-use" / "lock");
  ProfileManager& manager = ProfileManager::Instance();
  // Numbers are tried upwards from 1: 1 and 3 are registered, 2 has a folder, 4 has a file in its
  // place and 5 is still pending, which leaves 6.
  EXPECT_EQ(manager.CreateProfile("x").id, "profile_6");
  CloseHandle(busy);
}

TEST_F(ProfileRegistryTest, TheLimitIsSixtyFourProfiles) {
  std::vector<std::string> ids = {kDefaultProfileId};
  // Adds profile_1 to profile_62, so with the default profile 63 are stored. One more can be
  // created, and the attempt after that meets the limit of 64.
  for (int i = 1; i < 63; ++i) ids.push_back("profile_" + std::to_string(i));
  WriteFileForTest(RegistryFile(), Registry(ids, kDefaultProfileId));
  ProfileManager& manager = ProfileManager::Instance();
  EXPECT_EQ(manager.CreateProfile("63rd").id, "profile_63");
  LogCapture log(cef::logging::LOG_WARNING);
  const ProfileInfo refused = manager.CreateProfile("65th");
  // Refusal is reported through an empty ProfileInfo, so callers have to check the id.
  EXPECT_TRUE(refused.id.empty());
  EXPECT_TRUE(refused.name.empty());
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "profiles: profile limit reached"));
  EXPECT_EQ(manager.GetProfiles().size(), 64u);
}

TEST_F(ProfileRegistryTest, OperationsRefuseWhatTheyCannotDoAndChangeNothing) {
  WriteFileForTest(RegistryFile(), Registry({kDefaultProfileId, "profile_1"}, "profile_1"));
  ProfileManager& manager = ProfileManager::Instance();
  // Forces the load now, so that anything it writes lands before the baseline is read and the
  // counter is reset.
  manager.GetProfiles();
  const std::string before = ReadFileForTest(RegistryFile());
  g_writes = 0;
  {
    storage::ScopedWriteHookForTest hook(&CountWrites);
    EXPECT_FALSE(manager.SwitchProfile(nullptr, "profile_7"));
    // Ids are matched with their case, so this does not find profile_1.
    EXPECT_FALSE(manager.SwitchProfile(nullptr, "Profile_1"));
    EXPECT_FALSE(manager.RenameProfile("profile_7", "x"));
    // Renaming to the current name, or to one that cleans to nothing, reports success but keeps
    // the name and writes nothing.
    EXPECT_TRUE(manager.RenameProfile("profile_1", "profile_1"));  // its current name
    EXPECT_TRUE(manager.RenameProfile("profile_1", "\x01\t"));     // cleans to nothing
    // The default profile is refused even though another profile exists and is the active one.
    EXPECT_FALSE(manager.DeleteProfile(kDefaultProfileId));
    EXPECT_FALSE(manager.DeleteProfile("profile_7"));
    // The text begins with a registered id, but ids are compared whole and not resolved as paths.
    EXPECT_FALSE(manager.DeleteProfile("profile_1/../x"));
  }
  EXPECT_EQ(g_writes, 0);
  EXPECT_EQ(ActiveFlags(manager.GetProfiles()), "01");
  EXPECT_EQ(ReadFileForTest(RegistryFile()), before);
  EXPECT_FALSE(fs::exists(PendingFile()));

  EXPECT_TRUE(manager.SwitchProfile(nullptr, "profile_1"));  // already active: writes and succeeds
  EXPECT_TRUE(manager.DeleteProfile("profile_1"));
  EXPECT_FALSE(manager.DeleteProfile(kDefaultProfileId));  // the only one left
}

TEST_F(ProfileRegistryTest, FailedWritesLeaveMemoryAndFilesAsTheyWere) {
  WriteFileForTest(RegistryFile(), Registry({kDefaultProfileId, "profile_1", "profile_2"}, "profile_1"));
  ProfileManager& manager = ProfileManager::Instance();
  manager.GetProfiles();
  fs::create_directories(ProfileFolder("profile_1"));
  const std::string before = ReadFileForTest(RegistryFile());
  {
    // Set before the hook is installed, because the hook reads it during each write. Here the
    // registry fails while the pending file can still be written.
    g_failing_write = kProfilesFile;
    storage::ScopedWriteHookForTest hook(&FailNamedWrite);
    LogCapture log(cef::logging::LOG_ERROR);
    EXPECT_TRUE(manager.CreateProfile("x").id.empty());
    EXPECT_FALSE(manager.RenameProfile("profile_2", "New"));
    EXPECT_FALSE(manager.SwitchProfile(nullptr, "profile_2"));
    // The deletion marks the folder as pending before it writes the registry. When the registry
    // write fails, the marker has to be withdrawn again, which the check of the pending file below
    // confirms.
    EXPECT_FALSE(manager.DeleteProfile("profile_1"));
    EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "profiles: could not persist registry: "));
  }
  {
    g_failing_write = kPendingProfileDeletionsFile;
    storage::ScopedWriteHookForTest hook(&FailNamedWrite);
    // With no marker on disk the deletion stops before it touches the registry or the folder.
    // Otherwise a folder that could not be removed would have nothing to remind a later start of
    // it.
    EXPECT_FALSE(manager.DeleteProfile("profile_1"));
  }
  const std::vector<ProfileInfo> profiles = manager.GetProfiles();
  EXPECT_EQ(Ids(profiles), (std::vector<std::string>{kDefaultProfileId, "profile_1", "profile_2"}));
  EXPECT_EQ(ActiveFlags(profiles), "010");
  // Registry() named the profile after its id, so the refused rename to "New" has left no trace in
  // memory.
  EXPECT_EQ(profiles[2].name, "profile_2");
  EXPECT_EQ(ReadFileForTest(RegistryFile()), before);
  EXPECT_EQ(ReadFileForTest(PendingFile()), "");  // the rolled-back marker was written away again
  EXPECT_TRUE(fs::exists(ProfileFolder("profile_1")));
  // The checks above looked at memory; this loads the files again to show that a start finds three
  // profiles too and leaves the folder in place.
  Restart();
  EXPECT_EQ(manager.GetProfiles().size(), 3u);
  EXPECT_TRUE(fs::exists(ProfileFolder("profile_1")));
}

TEST_F(ProfileRegistryTest, DeletingTheActiveProfileActivatesTheFirstRemaining) {
  WriteFileForTest(RegistryFile(), Registry({"profile_4", "profile_1", kDefaultProfileId}, "profile_1"));
  ProfileManager& manager = ProfileManager::Instance();
  EXPECT_TRUE(manager.DeleteProfile("profile_1"));
  // The choice follows list order and does not favour the default profile, which comes last here.
  EXPECT_EQ(manager.GetActiveProfile().id, "profile_4");
  EXPECT_EQ(ActiveFlags(manager.GetProfiles()), "10");
}

TEST_F(ProfileRegistryTest, AFolderInUseIsRemovedAtTheNextStart) {
  WriteFileForTest(RegistryFile(), Registry({kDefaultProfileId, "profile_1"}, kDefaultProfileId));
  fs::create_directories(ProfileFolder("profile_1") / "Cache");
  WriteFileForTest(ProfileFolder("profile_1") / "Cache" / "a", "a");
  // The open file makes removal of the folder fail, but the profile itself can still be deleted.
  HANDLE busy = profile_testing::HoldOpen(ProfileFolder("profile_1") / "Cookies");
  ProfileManager& manager = ProfileManager::Instance();
  {
    // The capture starts at info level because the deletion message is logged there; the warning
    // is above it and is caught as well.
    LogCapture log(cef::logging::LOG_INFO);
    EXPECT_TRUE(manager.DeleteProfile("profile_1"));
    EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "profiles: deleted profile_1 (data cleanup deferred)"));
    EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "profiles: deferred data removal for profile_1: "));
  }
  // Pending ids are stored one to a line, each ending in a newline.
  EXPECT_EQ(ReadFileForTest(PendingFile()), "profile_1\n");
  EXPECT_EQ(Ids(manager.GetProfiles()), std::vector<std::string>{kDefaultProfileId});
  // While the marker stays, the number is not given out again.
  EXPECT_EQ(manager.CreateProfile("x").id, "profile_2");

  Restart();  // still in use: kept for a later start
  manager.GetProfiles();
  EXPECT_EQ(ReadFileForTest(PendingFile()), "profile_1\n");
  CloseHandle(busy);
  // Cleanup is tried again at a start, so closing the handle is not enough by itself: the next
  // load removes the folder and then clears the marker.
  Restart();
  manager.GetProfiles();
  EXPECT_FALSE(fs::exists(ProfileFolder("profile_1")));
  EXPECT_EQ(ReadFileForTest(PendingFile()), "");
}

TEST_F(ProfileRegistryTest, StartUpReadsThePendingRegistryAsStored) {
  WriteFileForTest(RegistryFile(), Registry({kDefaultProfileId, "profile_2"}, kDefaultProfileId));
  fs::create_directories(ProfileFolder("profile_2") / "keep");
  fs::create_directories(ProfileFolder("profile_3") / "gone");
  // profile_2 is registered again (its deletion never reached the registry): its data stays.
  WriteFileForTest(PendingFile(), "profile_2\r\nnot an id\nprofile_3\nprofile_default\n");
  ProfileManager::Instance().GetProfiles();
  EXPECT_TRUE(fs::exists(ProfileFolder("profile_2") / "keep"));
  EXPECT_FALSE(fs::exists(ProfileFolder("profile_3")));
  EXPECT_EQ(ReadFileForTest(PendingFile()), "");

  // A pending registry that cannot be read is left alone for this run.
  const std::string oversized(storage::kPendingDeletionsCap + 1, 'x');
  WriteFileForTest(PendingFile(), oversized);
  fs::create_directories(ProfileFolder("profile_4"));
  Restart();
  LogCapture log(cef::logging::LOG_WARNING);
  ProfileManager::Instance().GetProfiles();
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING,
                           "profiles: rejected pending deletion registry: file exceeds size limit"));
  EXPECT_EQ(ReadFileForTest(PendingFile()), oversized);
}

// A link in place of a profile folder, or inside it, goes alone: what it points at stays whole.
TEST_F(ProfileRegistryTest, LinksAreRemovedAloneAndTheirTargetsStay) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "sub");
  WriteFileForTest(outside / "precious.txt", "keep me");
  WriteFileForTest(outside / "sub" / "deep.txt", "keep me too");
  WriteFileForTest(RegistryFile(), Registry({kDefaultProfileId, "profile_1", "profile_2"}, kDefaultProfileId));
  fs::create_directories(ProfileFolder("profile_2"));
  WriteFileForTest(ProfileFolder("profile_2") / "own.txt", "mine");
  std::string how;
  // The first call puts a link where the profile folder would be and the second puts one inside a
  // real folder, so both the top level and the walk through the tree are covered. If either cannot
  // be made, there is nothing to test.
  if (!MakeDirectoryLink(ProfileFolder("profile_1"), outside, &how) ||
      !MakeDirectoryLink(ProfileFolder("profile_2") / "linked", outside, &how)) {
    GTEST_SKIP() << "this system makes no directory link that reports itself as one: " << how;
  }
  ProfileManager& manager = ProfileManager::Instance();
  EXPECT_TRUE(manager.DeleteProfile("profile_1"));
  EXPECT_TRUE(manager.DeleteProfile("profile_2"));
  EXPECT_EQ(ReadFileForTest(outside / "precious.txt"), "keep me");
  EXPECT_EQ(ReadFileForTest(outside / "sub" / "deep.txt"), "keep me too");
  // Ordinary files beside the link are still deleted, even where the link itself cannot be
  // removed.
  EXPECT_FALSE(fs::exists(ProfileFolder("profile_2") / "own.txt"));
  // Where the system removes links (Windows) nothing is left and no marker stays; where it refuses
  // (Wine cannot remove a link to a folder that is not empty) the link stays and the marker too.
  for (const char* id : {"profile_1", "profile_2"}) {
    SCOPED_TRACE(id);
    // GetFileAttributesW reports on the link itself, whereas fs::exists would follow it to the
    // target.
    const bool left = GetFileAttributesW(ProfileFolder(id).wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(ReadFileForTest(PendingFile()).find(id) != std::string::npos, left);
  }
  // Where a marker stayed, this start tries the removal again, and that second attempt must spare
  // the targets too.
  Restart();
  manager.GetProfiles();
  EXPECT_EQ(ReadFileForTest(outside / "precious.txt"), "keep me");
  EXPECT_EQ(ReadFileForTest(outside / "sub" / "deep.txt"), "keep me too");
}

TEST_F(ProfileRegistryTest, ListValueAndScopedKeys) {
  WriteFileForTest(RegistryFile(), Registry({kDefaultProfileId, "profile_3"}, "profile_3"));
  ProfileManager& manager = ProfileManager::Instance();
  CefRefPtr<CefValue> value = manager.GetProfilesAsValue();
  ASSERT_EQ(value->GetType(), VTYPE_DICTIONARY);
  // profile_3 is active yet its context is "on-demand": being active in the registry does not
  // create a context. The text comparison also fixes the order of the keys, which is alphabetical.
  EXPECT_EQ(CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString(),
            R"({"profiles":[{"can_delete":false,"context_state":"ready","id":"profile_default","is_active":false,)"
            R"("is_default":true,"name":"profile_default","storage_mode":"default-persistent"},)"
            R"({"can_delete":true,"context_state":"on-demand","id":"profile_3","is_active":true,)"
            R"("is_default":false,"name":"profile_3","storage_mode":"isolated-persistent"}]})");

  // The default profile uses the bare key, others get "profile.", their id and a dot in front. An
  // unregistered or malformed id gives an empty key, so callers must check for that before using
  // it.
  EXPECT_EQ(manager.GetScopedPreferenceKey(kDefaultProfileId, "import_done"), "import_done");
  EXPECT_EQ(manager.GetScopedPreferenceKey("profile_3", "import_done"), "profile.profile_3.import_done");
  EXPECT_EQ(manager.GetScopedPreferenceKey("profile_4", "import_done"), "");
  EXPECT_EQ(manager.GetScopedPreferenceKey("bad id", "import_done"), "");
  EXPECT_EQ(manager.GetActiveScopedPreferenceKey("pavix.sidecar.visible"), "profile.profile_3.pavix.sidecar.visible");
  // The active key is worked out on each call, so it loses its prefix as soon as the default
  // profile is active.
  EXPECT_TRUE(manager.SwitchProfile(nullptr, kDefaultProfileId));
  EXPECT_EQ(manager.GetActiveScopedPreferenceKey("pavix.sidecar.visible"), "pavix.sidecar.visible");
}

}  // namespace
}  // namespace pavix
