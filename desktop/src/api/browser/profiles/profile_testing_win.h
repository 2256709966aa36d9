#pragma once

// Shared by the profile tests: a private user data directory per test with a profile service that has
// loaded nothing yet, files held open as a running browser holds them, and real directory links.
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/profiles/profile_manager.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"
#include "testing/pavix_testing.h"

namespace pavix::profile_testing {

class ProfileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pavix::testing::MakeTempDir("profiles");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", platform::PathToUtf8(root_).c_str());
    ProfileManager::Instance().ResetForTest();
  }
  void TearDown() override {
    ProfileManager::Instance().ResetForTest();
    ProfileManager::Instance().SetSchemeRegistrationsForTest(nullptr, nullptr);
    RemoveUnixLinks();
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT",
                                  platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }

  // A new process on the same directory.
  void Restart() { ProfileManager::Instance().ResetForTest(); }

  std::filesystem::path DataDir() const { return root_ / "Pavix"; }
  std::filesystem::path RegistryFile() const { return DataDir() / kProfilesFile; }
  std::filesystem::path PendingFile() const { return DataDir() / kPendingProfileDeletionsFile; }
  std::filesystem::path ProfileFolder(const std::string& id) const { return DataDir() / ("PavixProfile-" + id); }

  // A link at |link| to the folder |target| that the system reports as a reparse point: a symbolic
  // link where the system makes one, else (Wine, whose links are stubs) a link of the host system,
  // which Wine reports as a reparse point. False, with what was tried in |how|, when neither works.
  bool MakeDirectoryLink(const std::filesystem::path& link, const std::filesystem::path& target, std::string* how) {
    std::filesystem::create_directories(link.parent_path());
    if (CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */) &&
        IsReparsePoint(link)) {
      return true;
    }
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) {
      *how = "CreateSymbolicLinkW made no reparse point and this is not Wine";
      return false;
    }
    const std::string unix_link = UnixPath(unix_name, link);
    const std::string unix_target = UnixPath(unix_name, target);
    // Wine's own link call leaves a host link that Wine itself cannot resolve: -f replaces it.
    StartUnix("/bin/ln -sfn " + unix_target + " " + unix_link);
    if (!WaitUntil([&] { return IsReparsePoint(link); })) {
      *how = "neither CreateSymbolicLinkW nor the host's ln made a link Wine reports";
      return false;
    }
    unix_links_.emplace_back(link, unix_link);
    return true;
  }

  std::filesystem::path root_;

 private:
  static bool IsReparsePoint(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  template <typename UnixName>
  static std::string UnixPath(UnixName unix_name, const std::filesystem::path& path) {
    char* name = unix_name(path.wstring().c_str());
    std::string text = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return text;
  }

  // Wine starts host programs given by their host path; their handles cannot be waited on, so the
  // callers wait for the effect.
  static void StartUnix(const std::string& command) {
    std::wstring line = platform::Utf8ToWide(command);
    const std::wstring program = line.substr(0, line.find(L' '));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }

  template <typename Done>
  static bool WaitUntil(Done done) {
    for (int waited = 0; !done(); waited += 20) {
      if (waited > 10000) return false;
      Sleep(20);
    }
    return true;
  }

  // Links of the host system are taken away by the host, so the data root's removal at exit never
  // walks through one.
  void RemoveUnixLinks() {
    for (const auto& [link, unix_link] : unix_links_) {
      StartUnix("/bin/rm -f " + unix_link);
      WaitUntil([&] { return GetFileAttributesW(link.wstring().c_str()) == INVALID_FILE_ATTRIBUTES; });
    }
    unix_links_.clear();
  }

  std::vector<std::pair<std::filesystem::path, std::string>> unix_links_;
};

// Creates |file| and keeps it open without delete sharing, as a running browser keeps its files:
// neither the file nor its folders can be removed until the handle is closed.
inline HANDLE HoldOpen(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  return CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace pavix::profile_testing
