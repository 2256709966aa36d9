#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "api/browser/core/system_namespace.h"
#include "include/cef_parser.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;

struct Answer {
  int calls = 0;
  std::string value;
  std::string error;
};

Answer System(const std::string& function, CefRefPtr<CefListValue> args = CefListValue::Create()) {
  Answer answer;
  HandleSystem(function, args, [&](CefRefPtr<CefValue> value, const std::string& error) {
    ++answer.calls;
    answer.value = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "none";
    answer.error = error;
  });
  return answer;
}

bool IsLowerHex64(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(SystemNamespaceTest, FixedAnswersWhateverTheArguments) {
  CefRefPtr<CefListValue> args = CefListValue::Create();
  args->SetString(0, "ignored");
  args->SetDouble(1, 1e300);
  for (CefRefPtr<CefListValue> a : {CefListValue::Create(), args}) {
    EXPECT_EQ(System("getProductVersion", a).value, R"({"productVersion":"154.0.8037.181-demo"})");
    EXPECT_EQ(System("isBrowserCrashedLastTime", a).value, R"({"crashed":false})");
  }
  Answer unknown = System("isFeatureEnabled");
  EXPECT_EQ(unknown.calls, 1);
  EXPECT_EQ(unknown.value, "none");
  EXPECT_EQ(unknown.error, "system function not implemented in M2/M3: isFeatureEnabled");
  EXPECT_EQ(System("").error, "system function not implemented in M2/M3: ");
}

// Each case in its own user data directory.
class MachineIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pavix::testing::MakeTempDir("machine");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root_).c_str());
  }
  void TearDown() override {
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }
  fs::path File() const { return root_ / "Pavix" / "machine_id.txt"; }
  std::string Id() {
    Answer answer = System("getMachineId");
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.error, "");
    CefRefPtr<CefValue> value = CefParseJSON(answer.value, JSON_PARSER_RFC);
    if (!value || value->GetType() != VTYPE_DICTIONARY) return "";
    return value->GetDictionary()->GetString("machineId").ToString();
  }

  fs::path root_;
};

TEST_F(MachineIdTest, ANewIdIsKeptWithoutLineEnd) {
  std::string id = Id();
  EXPECT_TRUE(IsLowerHex64(id)) << id;
  EXPECT_EQ(pavix::testing::ReadFileForTest(File()), id);
  EXPECT_EQ(Id(), id);
}

TEST_F(MachineIdTest, AKept64CharacterIdIsAnsweredWithoutItsLineEnds) {
  const std::string hex(64, 'a');
  const std::string odd = std::string(63, 'Z') + "!";
  for (const std::string& content : {hex + "\r\n", hex + "\n\r\n\r", odd}) {
    pavix::testing::WriteFileForTest(File(), content);
    std::string expected = content.substr(0, 64);
    EXPECT_EQ(Id(), expected);
    EXPECT_EQ(pavix::testing::ReadFileForTest(File()), content);  // not rewritten
  }
}

TEST_F(MachineIdTest, AnUnusableFileIsReplacedByAFreshId) {
  const std::string unusable[] = {"", std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'a') + " ",
                                  std::string(10000, 'b')};
  for (const std::string& content : unusable) {
    SCOPED_TRACE(content.size());
    pavix::testing::WriteFileForTest(File(), content);
    std::string id = Id();
    EXPECT_TRUE(IsLowerHex64(id)) << id;
    EXPECT_EQ(pavix::testing::ReadFileForTest(File()), id);
    EXPECT_EQ(Id(), id);
  }
}

TEST_F(MachineIdTest, FreshIdsDiffer) {
  std::string first = Id();
  fs::remove(File());
  EXPECT_NE(Id(), first);
}

}  // namespace
}  // namespace pavix
