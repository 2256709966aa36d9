#include "api/browser/storage/prefs.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/storage/storage.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;
using pavix::testing::MakeTempDir;
using pavix::testing::ReadFileForTest;
using pavix::testing::WriteFileForTest;

// Each test gets its own user data directory and a store that has loaded nothing yet.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("prefs");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root_).c_str());
    Prefs::Instance().ResetForTest();
  }
  void TearDown() override {
    Prefs::Instance().ResetForTest();
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT",
                                  ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }
  fs::path File() const { return root_ / "Pavix" / "prefs.json"; }
  std::string Text() const { return ReadFileForTest(File()); }

  fs::path root_;
};

TEST_F(PrefsTest, WithoutAFileEveryGetterFallsBackAndTheFirstSetterCreatesIt) {
  Prefs& prefs = Prefs::Instance();
  EXPECT_EQ(Prefs::PrefsPath(), ::platform::PathToUtf8(root_) + "\\Pavix/prefs.json");
  EXPECT_EQ(prefs.GetString("a", "fb"), "fb");
  EXPECT_EQ(prefs.GetInt("a", 7), 7);
  EXPECT_EQ(prefs.GetDouble("a", 1.5), 1.5);
  EXPECT_TRUE(prefs.GetBool("a", true));
  EXPECT_FALSE(prefs.HasKey("a"));
  EXPECT_FALSE(fs::exists(File()));

  prefs.SetString("pavix.floatingWorkspace.windowPreference.v1", "x");
  EXPECT_EQ(Text(), R"({"pavix.floatingWorkspace.windowPreference.v1":"x"})");
}

// What each getter gives for each stored type. A non-matching type gives the fallback.
TEST_F(PrefsTest, GettersFollowTheTypeRules) {
  WriteFileForTest(File(), R"({"int": 1, "frac": 2.5, "whole": 2.0, "big": 4294967296,
      "text": "true", "empty": "", "yes": true, "no": false, "zero": 0,
      "obj": {"x": 1}, "list": [1, null], "null": null,})");
  constexpr const char* kFb = "<fb>";
  constexpr int kIntFb = -7;
  constexpr double kDoubleFb = -7.5;
  struct Case {
    const char* key;
    std::string as_string;
    int as_int;
    double as_double;
    int as_bool;  // -1: the fallback
  } cases[] = {
      {"int", kFb, 1, 1.0, -1},
      {"frac", kFb, kIntFb, 2.5, -1},
      {"whole", kFb, kIntFb, 2.0, -1},
      {"big", kFb, kIntFb, 4294967296.0, -1},
      {"text", "true", kIntFb, kDoubleFb, -1},
      {"empty", "", kIntFb, kDoubleFb, -1},
      {"yes", kFb, kIntFb, kDoubleFb, 1},
      {"no", kFb, kIntFb, kDoubleFb, 0},
      {"zero", kFb, 0, 0.0, -1},
      {"obj", kFb, kIntFb, kDoubleFb, -1},
      {"list", kFb, kIntFb, kDoubleFb, -1},
      {"null", kFb, kIntFb, kDoubleFb, -1},
      {"missing", kFb, kIntFb, kDoubleFb, -1},
  };
  Prefs& prefs = Prefs::Instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(prefs.GetString(c.key, kFb), c.as_string);
    EXPECT_EQ(prefs.GetInt(c.key, kIntFb), c.as_int);
    EXPECT_EQ(prefs.GetDouble(c.key, kDoubleFb), c.as_double);
    EXPECT_EQ(prefs.GetBool(c.key, true), c.as_bool == -1 ? true : c.as_bool == 1);
    EXPECT_EQ(prefs.GetBool(c.key, false), c.as_bool == -1 ? false : c.as_bool == 1);
    EXPECT_EQ(prefs.HasKey(c.key), std::string(c.key) != "missing");
  }
}

TEST_F(PrefsTest, SettersWriteThroughAndKeepWhatNoGetterReads) {
  WriteFileForTest(File(), R"({"list":[1,null,{}],"null":null,"obj":{},"a.b":{"c":1},"n":5})");
  Prefs& prefs = Prefs::Instance();
  prefs.SetInt("i", -3);
  prefs.SetDouble("d", 2.0);
  prefs.SetBool("b", false);
  prefs.SetString("s", "\xC3\xA9\"<");
  prefs.SetString("n", "now text");  // replaces a value of another type
  EXPECT_EQ(Text(), R"({"a.b":{"c":1},"b":false,"d":2.0,"i":-3,"list":[1,null,{}],"n":"now text",)"
                    R"("null":null,"obj":{},"s":")" "\xC3\xA9" R"(\"\u003C"})");

  // A fresh start reads everything back with its type.
  prefs.ResetForTest();
  EXPECT_EQ(prefs.GetInt("i", 0), -3);
  EXPECT_EQ(prefs.GetInt("d", 99), 99);
  EXPECT_EQ(prefs.GetDouble("d", 0), 2.0);
  EXPECT_FALSE(prefs.GetBool("b", true));
  EXPECT_EQ(prefs.GetString("s", ""), "\xC3\xA9\"<");
  EXPECT_EQ(prefs.GetString("n", ""), "now text");
  EXPECT_TRUE(prefs.HasKey("list"));
  EXPECT_TRUE(prefs.HasKey("null"));
  EXPECT_TRUE(prefs.HasKey("obj"));
  EXPECT_FALSE(prefs.HasKey("a"));
}

// Unloaded before the framework shuts down: nothing is lost, a later access reads the file again,
// and a file that another writer changed meanwhile is what it reads.
TEST_F(PrefsTest, AnUnloadedStoreIsReadAgainOnTheNextAccess) {
  Prefs& prefs = Prefs::Instance();
  prefs.SetInt("i", 4);
  prefs.SetString("s", "kept");
  prefs.Unload();
  EXPECT_EQ(prefs.GetInt("i", 0), 4);
  EXPECT_EQ(prefs.GetString("s", ""), "kept");
  prefs.Unload();
  WriteFileForTest(File(), R"({"i":5})");
  EXPECT_EQ(prefs.GetInt("i", 0), 5);
  EXPECT_FALSE(prefs.HasKey("s"));
}

TEST_F(PrefsTest, DeletedFileEmptiesTheStore) {
  Prefs& prefs = Prefs::Instance();
  prefs.SetInt("k", 1);
  fs::remove(File());
  EXPECT_EQ(prefs.GetInt("k", 0), 0);
  EXPECT_FALSE(prefs.HasKey("k"));
}

TEST_F(PrefsTest, WriteFailureKeepsTheValueInMemory) {
  Prefs& prefs = Prefs::Instance();
  prefs.SetString("kept", "on disk");
  // Every temporary name the writer may try is taken, so the write fails.
  engine::testing::LogCapture log;
  {
    storage::ScopedFixedTempClockForTest clock(91);
    const uint64_t next = storage::PeekTempSequenceForTest();
    for (uint64_t i = 0; i < 8; ++i) {
      WriteFileForTest(File().parent_path() / (".prefs.json.tmp-91-" + std::to_string(next + i)), "x");
    }
    prefs.SetString("new", "only in memory");
  }
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR,
                           "prefs: could not persist store: could not allocate temporary output path"));
  EXPECT_EQ(Text(), R"({"kept":"on disk"})");
  EXPECT_EQ(prefs.GetString("new", ""), "only in memory");
  EXPECT_EQ(prefs.GetString("kept", ""), "on disk");

  // The next successful write carries it to the file.
  prefs.SetInt("later", 2);
  EXPECT_EQ(Text(), R"({"kept":"on disk","later":2,"new":"only in memory"})");
}

// A change the next run could not read back is refused whole: the call reports it, the file and the
// store stay as they were, and every preference survives the next start.
TEST_F(PrefsTest, ChangesThatWouldOutgrowTheStoreAreRefusedAndChangeNothing) {
  // Just under the file cap, so a modest addition takes it over.
  const std::string filler(storage::kPrefsFileCap - 40 * 1024, 'f');
  const std::string original = R"({"big":")" + filler + R"(","keep":"old","n":1})";
  struct Case {
    const char* name;
    std::string key;
    std::string value;
    const char* error;
  };
  const Case cases[] = {
      {"one value over the value cap", "keep", std::string(5 << 20, 'x'), "preference value exceeds 65536 bytes"},
      {"a new key over the file cap", "new", std::string(60000, 'y'), "preferences would exceed the file size limit"},
      {"a replacement over the file cap", "keep", std::string(60000, 'z'),
       "preferences would exceed the file size limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileForTest(File(), original);
    Prefs& prefs = Prefs::Instance();
    prefs.ResetForTest();
    std::string error;
    EXPECT_FALSE(prefs.SetString(c.key, c.value, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Text(), original);
    EXPECT_EQ(prefs.GetString("keep", ""), "old");
    EXPECT_FALSE(prefs.HasKey("new"));
    // The store still takes small changes, and the next run reads everything.
    EXPECT_TRUE(prefs.SetInt("n", 2));
    prefs.ResetForTest();
    EXPECT_EQ(prefs.GetString("keep", ""), "old");
    EXPECT_EQ(prefs.GetInt("n", 0), 2);
    EXPECT_EQ(prefs.GetString("big", "").size(), filler.size());
    EXPECT_FALSE(fs::exists(File().string() + ".corrupt"));
  }
}

TEST_F(PrefsTest, UnreadableFileIsKeptAsCorruptBeforeTheFirstWrite) {
  const std::string over_cap = "{\"a\":\"" + std::string(storage::kPrefsFileCap, 'x') + "\"}";
  struct Case {
    const char* name;
    std::string contents;
    bool read_refused;  // refused by the reader (a WARNING of its own) rather than by the parser
  } cases[] = {
      {"not JSON", "{\"theme\": \"dark\", oops", false},
      {"a list, not an object", "[1,2,3]", false},
      {"a bare string", "\"text\"", false},
      {"over the 4 MiB cap", over_cap, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs& prefs = Prefs::Instance();
    prefs.ResetForTest();
    fs::remove(File().string() + ".corrupt");
    WriteFileForTest(File().string() + ".corrupt", "an older one");
    WriteFileForTest(File(), c.contents);

    engine::testing::LogCapture log;
    // Reading alone changes nothing on disk.
    EXPECT_EQ(prefs.GetString("theme", "light"), "light");
    EXPECT_EQ(log.Contains(cef::logging::LOG_WARNING, "prefs: rejected store: "), c.read_refused);
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_EQ(ReadFileForTest(File()), c.contents);

    prefs.SetString("theme", "blue");
    EXPECT_EQ(ReadFileForTest(File().string() + ".corrupt"), c.contents);
    EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING,
                             "prefs: unreadable store kept as " + Prefs::PrefsPath() + ".corrupt"));
    EXPECT_EQ(Text(), R"({"theme":"blue"})");

    // Once set aside, later writes leave the kept copy alone.
    prefs.SetInt("n", 1);
    EXPECT_EQ(ReadFileForTest(File().string() + ".corrupt"), c.contents);
  }
}

// Another program holds prefs.json open without sharing it, as a scanner or backup tool may.
class Holder {
 public:
  Holder(const fs::path& path, DWORD share)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { Release(); }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST_F(PrefsTest, AFileThatCannotBeReadForAMomentIsReadAgainAndNeverSetAside) {
  const std::string stored = R"({"a":1,"b":"x","c":{"d":[true]}})";
  WriteFileForTest(File(), stored);
  Prefs& prefs = Prefs::Instance();
  engine::testing::LogCapture log;
  Holder holder(File(), 0);
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(prefs.GetInt("a", -1), -1);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING, "prefs: rejected store: could not open file: "));
  holder.Release();

  prefs.SetInt("e", 5);
  EXPECT_FALSE(fs::exists(File().string() + ".corrupt"));
  EXPECT_EQ(Text(), R"({"a":1,"b":"x","c":{"d":[true]},"e":5})");
  EXPECT_EQ(prefs.GetString("b", ""), "x");

  // While the file stays unreadable, a setter writes nothing; the next access reads it again.
  WriteFileForTest(File(), stored);
  prefs.ResetForTest();
  Holder again(File(), 0);
  ASSERT_TRUE(again.held());
  prefs.SetInt("lost", 1);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR,
                           "prefs: could not persist store: the stored preferences could not be read"));
  again.Release();
  EXPECT_EQ(Text(), stored);
  EXPECT_EQ(prefs.GetInt("a", -1), 1);
  EXPECT_FALSE(prefs.HasKey("lost"));
  EXPECT_FALSE(fs::exists(File().string() + ".corrupt"));
}

TEST_F(PrefsTest, AFileThatCannotBeSetAsideIsNotReplaced) {
  WriteFileForTest(File(), "[1]");
  Prefs& prefs = Prefs::Instance();
  EXPECT_EQ(prefs.GetInt("a", -1), -1);
  engine::testing::LogCapture log;
  {
    // Open without delete sharing: it cannot be renamed.
    Holder holder(File(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(holder.held());
    prefs.SetInt("a", 2);
  }
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "prefs: could not persist store: could not set aside unreadable " +
                                                            Prefs::PrefsPath() + " (win32=32)"));
  EXPECT_FALSE(log.Contains(cef::logging::LOG_WARNING, "prefs: unreadable store kept as "));
  EXPECT_EQ(Text(), "[1]");
  EXPECT_FALSE(fs::exists(File().string() + ".corrupt"));

  prefs.SetInt("a", 3);
  EXPECT_EQ(ReadFileForTest(File().string() + ".corrupt"), "[1]");
  EXPECT_EQ(Text(), R"({"a":3})");
}

TEST_F(PrefsTest, ReadableFileIsNeverSetAside) {
  WriteFileForTest(File(), "{\"a\":1,}");
  Prefs& prefs = Prefs::Instance();
  EXPECT_EQ(prefs.GetInt("a", 0), 1);
  EXPECT_EQ(prefs.GetDouble("a", 0), 1.0);
  prefs.SetInt("b", 2);
  EXPECT_FALSE(fs::exists(File().string() + ".corrupt"));
  EXPECT_EQ(Text(), R"({"a":1,"b":2})");
}

TEST_F(PrefsTest, ThreadsSettingDifferentKeysAllEndUpInTheFile) {
  Prefs& prefs = Prefs::Instance();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&prefs, t] {
      for (int i = 0; i < 10; ++i) prefs.SetInt("t" + std::to_string(t) + "." + std::to_string(i), i);
    });
  }
  for (auto& thread : threads) thread.join();
  prefs.ResetForTest();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(prefs.GetInt("t" + std::to_string(t) + "." + std::to_string(i), -1), i);
    }
  }
}

// --- A second process on the same file ------------------------------------------------------------

// Runs the helper with this test's data root; returns what it wrote.
std::string RunHelper(const fs::path& out_dir, const std::wstring& args) {
  static int counter = 0;
  const fs::path out = out_dir / ("answer." + std::to_string(++counter));
  const fs::path exe = pavix::testing::ExecutableDir() / "prefs_testhelper_win.exe";
  std::wstring command = L"\"" + exe.wstring() + L"\" \"" + out.wstring() + L"\" " + args;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW " << GetLastError();
    return "";
  }
  WaitForSingleObject(info.hProcess, 30000);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(code, 0u);
  return ReadFileForTest(out);
}

// Modification times have whole seconds: a change must land in a later second to be seen.
void NextSecond() { Sleep(1100); }

TEST_F(PrefsTest, TwoProcessesSeeEachOthersWrites) {
  const fs::path out = MakeTempDir("prefs-out");
  Prefs& prefs = Prefs::Instance();
  prefs.SetString("mine", "1");
  NextSecond();
  ASSERT_EQ(RunHelper(out, L"set theirs 2"), "ok");
  EXPECT_EQ(prefs.GetString("theirs", ""), "2");
  EXPECT_EQ(prefs.GetString("mine", ""), "1");  // the other process wrote the whole store

  NextSecond();
  prefs.SetString("mine", "3");
  EXPECT_EQ(RunHelper(out, L"get mine"), "3");
  EXPECT_EQ(RunHelper(out, L"get theirs"), "2");
}

}  // namespace
}  // namespace pavix
