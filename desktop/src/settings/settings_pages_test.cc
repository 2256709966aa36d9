// What the page builders promise beyond what the headless checks see: stable documents and the home
// page URL written into scripts as a literal that cannot end the script element.
#include <string>

#include <gtest/gtest.h>

#include "settings/settings_pages.h"

namespace {

TEST(SettingsPages, BuildsTheSameDocumentEveryTime) {
  EXPECT_EQ(settings::ProfilesHtml(), settings::ProfilesHtml());
  EXPECT_EQ(settings::OnboardingHtml(), settings::OnboardingHtml());
}

TEST(SettingsPages, HomePageReachesTheScriptsAsAStringLiteral) {
  const std::string literal = settings::ScriptStringLiteral(settings::ConfiguredHomePageUrl());
  for (const std::string& page : {settings::OnboardingHtml(), settings::SessionRecoveryHtml()}) {
    EXPECT_NE(page.find("var HOME_URL = " + literal + ";"), std::string::npos);
  }
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://gravlo.example/", "\"https://gravlo.example/\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"</script><!--&", "\"\\u003c/script\\u003e\\u003c!--\\u0026\""},
      {std::string("\n\x01\x7f", 3), "\"\\n\\u0001\\u007f\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\x94", "\"\\u2028|\\u2029|\xE2\x80\x94\""},
  };
  for (const Case& c : cases) EXPECT_EQ(settings::ScriptStringLiteral(c.in), c.out) << c.in;
}

}  // namespace
