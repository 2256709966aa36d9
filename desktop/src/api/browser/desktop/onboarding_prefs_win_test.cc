/*
 * Checks that both onboarding setters reach prefs.json at once, by reading the file under a
 * temporary data root.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "api/browser/core/api_policies.h"
#include "api/browser/storage/prefs.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

TEST(OnboardingPrefsTest, ProgressIsWrittenThroughUnderGlobalKeys) {
  std::filesystem::path root = pavix::testing::MakeTempDir("onboarding");
  // Set before the reset, so that the store starts again on the empty folder.
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root).c_str());
  Prefs::Instance().ResetForTest();

  CompleteOnboarding();
  SetOnboardingImportStatus("skipped");
  std::string text = pavix::testing::ReadFileForTest(root / "Pavix" / "prefs.json");
  EXPECT_EQ(text, R"({"onboarding_completed":true,"onboarding_import_status":"skipped"})");

  // A page's oversized status is refused and the stored progress stays.
  std::string error;
  // 5 << 20 is 5242880 characters, far above the limit of 65536 bytes.
  EXPECT_FALSE(SetOnboardingImportStatus(std::string(5 << 20, 'x'), &error));
  EXPECT_EQ(error, "preference value exceeds 65536 bytes");
  EXPECT_EQ(pavix::testing::ReadFileForTest(root / "Pavix" / "prefs.json"), text);

  Prefs::Instance().ResetForTest();
  // Puts the shared data root back for later tests.
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
}

}  // namespace
}  // namespace pavix
