// What the page builders promise beyond what the headless checks see: stable documents and the home
// page URL written into scripts as a literal that cannot end the script element.
#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings_pages.h"

namespace {

// The builders run on the IO thread at the same time as anything else: every page built on several
// threads at once, over and over, is the document built alone.
TEST(SettingsPages, BuildsTheSameDocumentEveryTime) {
  using Builder = std::string (*)();
  const Builder builders[] = {settings::AboutHtml,      settings::ImportDataHtml, settings::DefaultBrowserHtml,
                              settings::AppearanceHtml, settings::ProfilesHtml,   settings::ExtensionsHtml,
                              settings::OnboardingHtml, settings::SessionRecoveryHtml};
  std::vector<std::string> alone;
  for (Builder build : builders) alone.push_back(build());
  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < std::size(builders); ++i) {
          if (builders[i]() != alone[i]) ++differing;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(differing.load(), 0);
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
