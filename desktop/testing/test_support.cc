/*
 * Gives each test process a private scratch directory, plus file, path and environment helpers.
 * The first DataRoot call creates the directory, registers its removal at exit and publishes its
 * path in PAVIX_TEST_DATA_ROOT. MakeTempDir then creates subdirectories inside it. Main makes that
 * first call before tests start, so later calls just read the stored path.
 */
#include "testing/pavix_testing.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

#ifndef PAVIX_REPO_ROOT
#define PAVIX_REPO_ROOT ""
#endif

namespace pavix::testing {

extern std::string g_pavix_test_argv0;

namespace {

// Never destroyed: the cleanup at exit still needs it.
std::filesystem::path& RootStorage() {
  static auto* root = new std::filesystem::path();
  return *root;
}

std::filesystem::path CreateRoot() {
  std::random_device rd;
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "pavix-test-" << std::hex << rd() << rd();
    auto candidate = base / name.str();
    // False means the name already exists or creation failed, so an existing directory is never
    // adopted; either way another random name is tried.
    if (std::filesystem::create_directory(candidate, ec)) return candidate;
  }
  std::abort();
}

void RemoveRootAtExit() {
  // Any value of PAVIX_KEEP_TEST_DATA, even 0, keeps the tree.
  if (RootStorage().empty() || std::getenv("PAVIX_KEEP_TEST_DATA")) return;
  std::error_code ec;
  std::filesystem::remove_all(RootStorage(), ec);
}

}  // namespace

const std::filesystem::path& DataRoot() {
  auto& root = RootStorage();
  if (root.empty()) {
    root = CreateRoot();
    std::atexit(&RemoveRootAtExit);
    SetEnvForTest("PAVIX_TEST_DATA_ROOT", root.string().c_str());
  }
  return root;
}

std::filesystem::path MakeTempDir(const std::string& hint) {
  static std::atomic<unsigned> counter{0};
  // One counter serves all hints: asking for a, then b, then a gives a-0, b-1 and a-2 on a fresh
  // process.
  auto dir = DataRoot() / (hint + "-" + std::to_string(counter.fetch_add(1)));
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path SourcePath(const std::string& relative) {
  std::string root = PAVIX_REPO_ROOT;
#ifdef _WIN32
  // Wine shows the Linux file system as drive Z:.
  if (!root.empty() && root[0] == '/') root = "Z:" + root;
#endif
  return std::filesystem::path(root) / std::filesystem::path(relative).make_preferred();
}

#ifndef _WIN32
std::filesystem::path ExecutableDir() {
  std::error_code ec;
  // The link names the running binary whatever the working directory; argv[0] is used only when
  // reading it fails.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path();
  return std::filesystem::absolute(std::filesystem::path(g_pavix_test_argv0)).parent_path();
}
#endif

std::string ReadFileForTest(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileForTest(const std::filesystem::path& path, const std::string& data) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void SetEnvForTest(const char* name, const char* value) {
#ifdef _WIN32
  // An empty value removes the variable here, so null and "" both unset it, while setenv below
  // keeps an empty one.
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

}  // namespace pavix::testing
