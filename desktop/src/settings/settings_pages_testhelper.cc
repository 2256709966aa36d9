// Prints one generated settings page (by its page name, as pavix://settings/<name> routes it) to
// standard output, for the headless page checks.
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/settings_pages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_pages_testhelper <page>\n");
    return 2;
  }
  static const struct {
    const char* name;
    std::string (*build)();
  } kPages[] = {{"about", settings::AboutHtml},       {"importData", settings::ImportDataHtml},
                {"defaultBrowser", settings::DefaultBrowserHtml}, {"appearance", settings::AppearanceHtml},
                {"profiles", settings::ProfilesHtml}, {"extensions", settings::ExtensionsHtml},
                {"onboarding", settings::OnboardingHtml}, {"session-recovery", settings::SessionRecoveryHtml}};
  for (const auto& page : kPages) {
    if (std::strcmp(argv[1], page.name) == 0) {
      const std::string html = page.build();
      std::fwrite(html.data(), 1, html.size(), stdout);
      return 0;
    }
  }
  std::fprintf(stderr, "unknown page: %s\n", argv[1]);
  return 2;
}
