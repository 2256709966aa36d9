#pragma once

#include <filesystem>
#include <string>

namespace pavix::testing {

// The private directory of this test process; PAVIX_TEST_DATA_ROOT points at it. Removed at exit.
const std::filesystem::path& DataRoot();

// A fresh empty directory below DataRoot(), unique within the process.
std::filesystem::path MakeTempDir(const std::string& hint = "t");

// A file of the source tree as this process sees it (under Wine, through the Z: drive).
std::filesystem::path SourcePath(const std::string& relative_to_repo_root);

// The folder of the running test executable, where helper executables are built too.
std::filesystem::path ExecutableDir();

// Reads a whole file, empty when it cannot be read.
std::string ReadFileForTest(const std::filesystem::path& path);
void WriteFileForTest(const std::filesystem::path& path, const std::string& data);

// Sets or clears (value null) an environment variable for this process.
void SetEnvForTest(const char* name, const char* value);

}  // namespace pavix::testing
