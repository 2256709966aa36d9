// A deletion that a kill interrupts is finished by the next start, wherever the kill lands.
#include <windows.h>

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "api/browser/profiles/profile_manager.h"
#include "api/browser/profiles/profile_testing_win.h"
#include "testing/child_process_testing_win.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;
using pavix::testing::ReadFileForTest;
using pavix::testing::WriteFileForTest;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 50;

using pavix::testing::ReadChildLine;

class ProfileDeletionKillTest : public profile_testing::ProfileFixture {
 protected:
  // A profile with a data folder of many small files, as a browser's cache is.
  void Prepare() {
    fs::remove_all(DataDir());
    WriteFileForTest(RegistryFile(), R"({"active":"profile_1","profiles":[{"id":"profile_default","name":"D"},)"
                                     R"({"id":"profile_1","name":"One"}]})");
    for (int d = 0; d < kFolders; ++d) {
      const fs::path folder = ProfileFolder("profile_1") / "Cache" / ("f" + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) WriteFileForTest(folder / std::to_string(f), "cached bytes");
    }
  }

  size_t FilesLeft() {
    size_t count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(ProfileFolder("profile_1"), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) ++count;
    }
    return count;
  }

  // Starts the helper and returns once it has loaded the registry; |read_end| gets its later lines.
  PROCESS_INFORMATION StartDeletion(HANDLE* read_end) {
    const fs::path helper = pavix::testing::ExecutableDir() / "profile_deletion_testhelper_win.exe";
    PROCESS_INFORMATION process = pavix::testing::StartWithOutputPipe(L"\"" + helper.wstring() + L"\" profile_1", read_end);
    const bool started = process.hProcess != nullptr;
    std::string line;
    EXPECT_TRUE(started && ReadChildLine(*read_end, &line) && line == "ready") << line;
    return process;
  }

  uint64_t RegistrySize() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(RegistryFile().wstring().c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  static void Kill(const PROCESS_INFORMATION& process) {
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, 20000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }

  // The next start: the profile is either whole and registered, or gone with its data and marker.
  void ExpectFinishedAtTheNextStart() {
    Restart();
    const std::vector<ProfileInfo> profiles = ProfileManager::Instance().GetProfiles();
    const bool registered = profiles.size() == 2;
    if (registered) {
      EXPECT_EQ(FilesLeft(), static_cast<size_t>(kFolders * kFilesPerFolder));
      EXPECT_EQ(ProfileManager::Instance().GetActiveProfile().id, "profile_1");
    } else {
      ASSERT_EQ(profiles.size(), 1u);
      EXPECT_EQ(profiles[0].id, kDefaultProfileId);
      EXPECT_TRUE(profiles[0].is_active);
      EXPECT_FALSE(fs::exists(ProfileFolder("profile_1")));
    }
    const std::string pending = ReadFileForTest(PendingFile());
    EXPECT_EQ(pending, "");
  }
};

TEST_F(ProfileDeletionKillTest, KilledWhileRemovingTheFolder) {
  // On a busy machine the whole removal can end before this process gets to kill it; such a round
  // is still checked, and another round is tried until one kill lands during the removal.
  bool killed_during_removal = false;
  for (int round = 0; round < 20 && !killed_during_removal; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Prepare();
    HANDLE read_end = nullptr;
    const PROCESS_INFORMATION process = StartDeletion(&read_end);
    // The registry is rewritten without the profile just before the removal begins. It is watched
    // by its size alone: a reader holding it open would make that write fail.
    const uint64_t listed_size = RegistrySize();
    while (RegistrySize() == listed_size && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) Sleep(1);
    Kill(process);
    CloseHandle(read_end);
    const size_t left = FilesLeft();
    if (left > 0) {
      killed_during_removal = true;
      EXPECT_LT(left, static_cast<size_t>(kFolders * kFilesPerFolder) + 1);
      EXPECT_EQ(ReadFileForTest(PendingFile()), "profile_1\n");
    }
    ExpectFinishedAtTheNextStart();
  }
  EXPECT_TRUE(killed_during_removal) << "the removal ended before the kill in every round";
}

TEST_F(ProfileDeletionKillTest, KilledAnywhereDuringTheDeletion) {
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_ms(0, 60);
  for (int kill = 0; kill < 12; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    Prepare();
    HANDLE read_end = nullptr;
    const PROCESS_INFORMATION process = StartDeletion(&read_end);
    Sleep(static_cast<DWORD>(delay_ms(random)));
    Kill(process);
    CloseHandle(read_end);
    ExpectFinishedAtTheNextStart();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace pavix
