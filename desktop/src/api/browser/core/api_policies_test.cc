/*
 * Checks the fixed refusals, the translation state with its dictionary form, and the extension id
 * and folder rules against literal values. The dictionary is built once from the current state and
 * once from a State filled by hand, so the optional texts are seen both as null and as strings.
 * The folder checks compare path text only, so no directory has to exist.
 */
#include "api/browser/core/api_policies.h"

#include <string>

#include <gtest/gtest.h>

namespace pavix {
namespace {

namespace fs = std::filesystem;

TEST(ApiPoliciesTest, AnalyticsAndSigningAreNotConfigured) {
  // An empty and a filled pair must give the same decision, since the arguments play no part in
  // it.
  for (auto [a, b] : {std::pair{"", ""}, std::pair{"page_view", "{\"x\":1}"}}) {
    AnalyticsRecordDecision decision = EvaluateAnalyticsRecordPolicy(a, b);
    EXPECT_FALSE(decision.allowed);
    EXPECT_EQ(decision.reason, "analytics_disabled");
  }
  EXPECT_EQ(signature_policy::SignPayloadErrorCode(), "signature_service_not_configured");
}

TEST(ApiPoliciesTest, TranslationRuntimeCanOnlyBeSwitchedOff) {
  translation_runtime::State state;
  // Starts non-empty so that the check for "" proves that a successful call clears old text.
  std::string error = "stale";
  EXPECT_TRUE(translation_runtime::SetEnabled(false, &state, &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(state.status, "unconfigured");
  EXPECT_EQ(state.contract, "pavix.translation-runtime.v1");
  EXPECT_EQ(state.provider_id, "immersive-translate");

  // Reset so that the values checked below can only come from the second call.
  state = {};
  EXPECT_FALSE(translation_runtime::SetEnabled(true, &state, &error));
  EXPECT_EQ(error, "translation_runtime_not_configured");
  EXPECT_EQ(state.error_code, "translation_runtime_not_configured");
  EXPECT_FALSE(state.enabled);

  // Without out-parameters the return value alone carries the answer, through the early return of
  // !enabled.
  EXPECT_FALSE(translation_runtime::SetEnabled(true, nullptr, nullptr));
  EXPECT_TRUE(translation_runtime::SetEnabled(false, nullptr, nullptr));
}

TEST(ApiPoliciesTest, TranslationRuntimeDictionaryWritesEmptyTextsAsNull) {
  CefRefPtr<CefDictionaryValue> dict = TranslationRuntimeDictionary(translation_runtime::CurrentState());
  EXPECT_EQ(dict->GetString("contract").ToString(), "pavix.translation-runtime.v1");
  EXPECT_EQ(dict->GetString("provider_id").ToString(), "immersive-translate");
  EXPECT_EQ(dict->GetString("status").ToString(), "unconfigured");
  for (const char* flag : {"configured", "installed", "enabled"}) {
    // The type is checked first because GetBool also gives false for a missing key.
    EXPECT_EQ(dict->GetType(flag), VTYPE_BOOL) << flag;
    EXPECT_FALSE(dict->GetBool(flag)) << flag;
  }
  ASSERT_EQ(dict->GetType("capabilities"), VTYPE_LIST);
  EXPECT_EQ(dict->GetList("capabilities")->GetSize(), 0u);
  EXPECT_EQ(dict->GetType("package_version"), VTYPE_NULL);
  EXPECT_EQ(dict->GetString("error_code").ToString(), "translation_runtime_not_configured");

  // The reverse of the case above: the version is set and error_code is empty, so the null moves
  // to the other key.
  translation_runtime::State filled;
  filled.capabilities = {"page", "selection"};
  filled.package_version = "1.2";
  dict = TranslationRuntimeDictionary(filled);
  EXPECT_EQ(dict->GetList("capabilities")->GetString(1).ToString(), "selection");
  EXPECT_EQ(dict->GetString("package_version").ToString(), "1.2");
  EXPECT_EQ(dict->GetType("error_code"), VTYPE_NULL);
  EXPECT_EQ(dict->GetString("contract").ToString(), "");
}

TEST(ApiPoliciesTest, SafeExtensionIds) {
  const std::string max(128, 'a');
  struct Case {
    std::string id;
    bool safe;
  };
  // The length limit is tried from both sides: 128 bytes pass, 129 fail. The last id needs its
  // explicit length of 3, since a plain literal would end at the NUL and leave "a", which is
  // accepted.
  const Case cases[] = {
      {max, true},
      {std::string(64, '7') + std::string(64, 'Z'), true},
      {"ab_c-D9", true},
      {max + "a", false},
      {"", false},
      {"a.b", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"a b", false},
      {"caf\xc3\xa9", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(extension_policy::IsSafeId(c.id), c.safe);
  }
}

TEST(ApiPoliciesTest, PackageDirectoriesStayInsideTheRegistryRoot) {
  const fs::path profile = fs::path("data") / "PavixProfile-3";
  std::optional<fs::path> root = extension_policy::RegistryRoot(profile);
  // Fatal on failure, because the next line dereferences the optional.
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, profile / "pavix_registered_extensions");

  std::optional<fs::path> package = extension_policy::PackageDirectory(profile, "abc_1");
  ASSERT_TRUE(package);
  EXPECT_EQ(*package, profile / "pavix_registered_extensions" / "abc_1");

  // These ids fail the character or length rule before any path is joined, "." and ".." included,
  // as a dot is not an allowed byte.
  for (const char* id : {"..", ".", "a/b", "a b", "", "a\\b"}) {
    EXPECT_FALSE(extension_policy::PackageDirectory(profile, id)) << id;
  }
  EXPECT_FALSE(extension_policy::RegistryRoot(fs::path()));
  EXPECT_FALSE(extension_policy::PackageDirectory(fs::path(), "abc"));
  // A trailing separator makes the normal form end in an empty name: no root.
  EXPECT_FALSE(extension_policy::RegistryRoot(fs::path("data/PavixProfile-3/")));
  // A lexically reducible directory is taken in its normal form.
  EXPECT_EQ(extension_policy::RegistryRoot(fs::path("data/x/../PavixProfile-3")),
            fs::path("data/PavixProfile-3") / "pavix_registered_extensions");
}

}  // namespace
}  // namespace pavix
