/*
 * Checks pure string building with fixed tables: quoting one argument, assembling a relaunch
 * command line, and deriving the resource folder from a module path. No process is started and no
 * file is read.
 */
#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/platform.h"

namespace {

TEST(QuoteCommandLineArgument, FollowsTheRulesArgvSplittingReadsBack) {
  const struct {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"with space", R"("with space")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {R"(C:\dir\\)", R"("C:\dir\\\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\b)", R"("a\b")"},
      {"--url=about:blank", R"("--url=about:blank")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(platform::QuoteCommandLineArgument(c.arg), c.quoted);
  }
}

TEST(BuildRelaunchCommandLine, QuotesPathAndEachArgument) {
  EXPECT_EQ(platform::BuildRelaunchCommandLine(R"(C:\A B\app.exe)", {}), R"("C:\A B\app.exe")");
  EXPECT_EQ(platform::BuildRelaunchCommandLine(R"(C:\app.exe)", {"--use-native", "--url=about:blank"}),
            R"("C:\app.exe" "--use-native" "--url=about:blank")");
}

// Either slash counts as a separator, but the appended part uses backslashes.
TEST(PanelResourceRootFor, CutsAtTheLastSeparator) {
  const struct {
    const char* module;
    const char* root;
  } cases[] = {
      {R"(C:\Apps\Browser\app.exe)", R"(C:\Apps\Browser\resources\pavix_web_resources)"},
      {R"(C:\Apps\Browser/app.exe)", R"(C:\Apps\Browser\resources\pavix_web_resources)"},
      {"app.exe", R"(app.exe\resources\pavix_web_resources)"},
      {"", R"(\resources\pavix_web_resources)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    EXPECT_EQ(app_paths::PanelResourceRootFor(c.module), c.root);
  }
}

}  // namespace
