// The misc namespaces' Windows pieces: navigation of the calling tab and the sync status file.
#include "api/browser/system/misc_namespaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/storage/storage.h"
#include "api/browser/system/misc_namespaces_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

using misc::testing::Call;

// Stands in for the browser and writes down each navigation call by name instead of carrying it
// out. The cache-ignoring reload has an entry of its own, so a command that took the wrong reload
// would show as a different string.
class NavigationRecorder : public testing::FakeBrowser {
 public:
  void Reload() override { done.push_back("Reload"); }
  void ReloadIgnoreCache() override { done.push_back("ReloadIgnoreCache"); }
  void GoBack() override { done.push_back("GoBack"); }
  void GoForward() override { done.push_back("GoForward"); }
  void StopLoad() override { done.push_back("StopLoad"); }

  std::vector<std::string> done;
};

TEST(MiscCommands, EachCommandRunsItsNavigationOnTheCallingTab) {
  struct Case {
    const char* args;
    const char* command;
    const char* navigation;
  };
  const Case cases[] = {
      {R"(["reload"])", "reload", "Reload"},
      {R"(["go_back"])", "go_back", "GoBack"},
      {R"([{"command": "go_back"}])", "go_back", "GoBack"},  // also with no earlier page
      {R"(["go_forward", "ignored"])", "go_forward", "GoForward"},
      {R"([{"command": "stop", "extra": 1}])", "stop", "StopLoad"},
  };
  for (const Case& c : cases) {
    // Each case gets a new tab, so its list holds the calls of that case alone, and comparing the
    // whole list also catches a second, unwanted call.
    SCOPED_TRACE(c.args);
    CefRefPtr<NavigationRecorder> tab = new NavigationRecorder();
    tab->AddFrame("main", "https://a.example/");
    // The answer is rebuilt from the command name, not echoed from the arguments: ["go_forward",
    // "ignored"] gives {"command":"go_forward","executed":true}, and extra entries or keys leave
    // no trace in it.
    EXPECT_EQ(Call("pavix.commands", "execute", c.args, tab).value,
              std::string(R"({"command":")") + c.command + R"(","executed":true})");
    EXPECT_EQ(tab->done, std::vector<std::string>{c.navigation});
  }
  // An unknown command runs nothing, browser or not.
  CefRefPtr<NavigationRecorder> tab = new NavigationRecorder();
  // Names are matched with their case, so RELOAD is refused; an empty list and a nested list give
  // no usable command name either.
  for (const char* args : {R"(["RELOAD"])", R"(["reload_ignore_cache"])", "[]", R"([["reload"]])"}) {
    SCOPED_TRACE(args);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the message varies with the arguments.
    EXPECT_EQ(Call("pavix.commands", "execute", args, tab).error.rfind("unknown command: ", 0), 0u);
  }
  // One tab serves all the refused calls, so a navigation by any of them would show here.
  EXPECT_TRUE(tab->done.empty());
}

class MiscSyncFileTest : public ::testing::Test {
 protected:
  // Every test gets a data root of its own. File() and ReadSyncStateFile must come to the same
  // path below it, or the tests would write one file and read another.
  void SetUp() override {
    root_ = pavix::testing::MakeTempDir("sync");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root_).c_str());
  }
  // The environment belongs to the whole process, so the variable is pointed back at the shared
  // root before later tests read it.
  void TearDown() override {
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }

  std::filesystem::path File() const { return root_ / "Pavix" / "sync_state.json"; }
  static std::string Status(const std::string& function = "getStatus") { return Call("pavix.sync", function, "[]").value; }
  // Returns the result besides reporting it, so a test can assert on it and stop before it reads a
  // state that was never written.
  bool Write(const std::string& data) {
    std::string error;
    const bool ok = storage::WriteFileAtomically(File(), data, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  std::filesystem::path root_;
};

// The expected answers have their keys in sorted order, while kActiveFile has another order and a
// trailing comma, which strict JSON forbids. A match therefore shows that the file was parsed
// leniently and written anew, not passed through.
constexpr char kNotConfigured[] = R"({"excludedData":[],"numDeviceInChain":0,"state":"not_configured"})";
constexpr char kActive[] = R"({"excludedData":["history"],"numDeviceInChain":2,"state":"active"})";
constexpr char kActiveFile[] = R"({"state": "active", "excludedData": ["history"], "numDeviceInChain": 2,})";

TEST_F(MiscSyncFileTest, WrittenFileIsReadBackAtEveryCallWhateverTheFunction) {
  // Nothing has been written under the new root yet, so this is the answer for a missing file.
  EXPECT_EQ(Status(), kNotConfigured);
  ASSERT_TRUE(Write(kActiveFile));
  for (const char* function : {"getStatus", "", "start", "GETSTATUS"}) {
    SCOPED_TRACE(function);
    EXPECT_EQ(Status(function), kActive);
  }
  // Not cached: a change is seen by the next call.
  ASSERT_TRUE(Write(R"({"state": "paused", "doneLastTimeAt": "2026-12-17T10:00:00Z"})"));
  // Fields the file lacks are filled in, here an empty excludedData and a count of 0;
  // doneLastTimeAt has no such default and is absent from kActive.
  EXPECT_EQ(Status(),
            R"({"doneLastTimeAt":"2026-12-17T10:00:00Z","excludedData":[],"numDeviceInChain":0,"state":"paused"})");
  std::filesystem::remove(File());
  EXPECT_EQ(Status(), kNotConfigured);
}

// The swap of a write fails as a busy file makes it fail.
uint32_t FailTheSwap(storage::WriteStepForTest step, const std::filesystem::path&, const std::filesystem::path&) {
  // 0 lets a step go ahead and another value makes it fail, so the new data gets as far as the
  // swap and only the last step is refused.
  return step == storage::WriteStepForTest::kReplaceTarget ? 32 : 0;
}

TEST_F(MiscSyncFileTest, AWriteThatFailsLeavesTheOldStateWhole) {
  ASSERT_TRUE(Write(kActiveFile));
  {
    // The hook lives only in this block, so the reads below run without it.
    storage::ScopedWriteHookForTest hook(&FailTheSwap);
    std::string error;
    EXPECT_FALSE(storage::WriteFileAtomically(File(), R"({"state": "paused"})", &error));
  }
  EXPECT_EQ(Status(), kActive);
  // No temporary is left to be taken for the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(MiscSyncFileTest, DamagedOrOversizedFileIsNotConfiguredAndKept) {
  // A JSON object of exactly n bytes: the active state padded with blanks.
  const auto padded = [](size_t n) {
    // Blanks go in right after the opening brace, where JSON allows them. n must be at least the
    // length of kActiveFile, as the unsigned subtraction would wrap around otherwise.
    std::string data = kActiveFile;
    data.insert(1, n - data.size(), ' ');
    return data;
  };
  struct Case {
    const char* name;
    std::string data;
    const char* status;
  };
  // The first two cases differ by a single blank, so their different answers can come only from
  // the size limit, which is inclusive.
  const Case cases[] = {
      {"at the cap", padded(misc::kSyncStateCap), kActive},
      {"one byte over the cap", padded(misc::kSyncStateCap + 1), kNotConfigured},
      {"far over the cap", padded(misc::kSyncStateCap * 8), kNotConfigured},
      {"cut off", std::string(kActiveFile).substr(0, 20), kNotConfigured},
      {"binary", std::string("\0\xff\xfe{", 4), kNotConfigured},
      {"a list", "[1, 2]", kNotConfigured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Write(c.data));
    EXPECT_EQ(Status(), c.status);
    // Only read: the file is left as it was.
    EXPECT_EQ(pavix::testing::ReadFileForTest(File()), c.data);
  }
  // A folder in its place reads as no file.
  std::filesystem::remove(File());
  // The file had to be removed first, since no directory can be made where a file of that name
  // stands.
  std::filesystem::create_directories(File());
  EXPECT_EQ(Status(), kNotConfigured);
}

}  // namespace
}  // namespace pavix
