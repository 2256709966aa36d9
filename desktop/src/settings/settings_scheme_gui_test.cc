// The settings pages loaded through the engine: the registered scheme and factory, every page, the
// 404 page, and the pages in a profile's own request context.
#include <string>

#include <gtest/gtest.h>

#include "include/engine_testing.h"
#include "settings/settings_pages.h"
#include "settings/settings_scheme.h"
#include "testing/scheme_browser_testing_win.h"

namespace {

// Runs the settings pages through a started engine: Load opens a browser for one URL and returns
// the page's status, title and source, while client_ keeps the last response of each URL for later
// lookup. The scheme has to be known before the engine starts, so it goes in through
// RegisterSchemes; the handler factory is registered by the test bodies, once the engine runs.
// Until a context has that factory, its loads end in ERR_UNKNOWN_URL_SCHEME.
class SettingsSchemeTest : public scheme_testing::SchemeBrowserTest {
 protected:
  void RegisterSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override { settings::RegisterScheme(registrar); }
};

TEST_F(SettingsSchemeTest, RegistersAStandardCorsEnabledScheme) {
  // CEF_SCHEME_OPTION_STANDARD is 1 and CEF_SCHEME_OPTION_CORS_ENABLED is 16, so the expected mask
  // is 1 | 16 = 17; one more option would change it.
  EXPECT_EQ(engine::testing::RegisteredSchemeOptions("pavix"), 17);
  engine::testing::LogCapture log;
  // A null registrar must return early and leave no log line.
  settings::RegisterScheme(nullptr);
  EXPECT_EQ(log.Count("settings: RegisterScheme"), 0u);
}

TEST_F(SettingsSchemeTest, ServesEveryPageAndA404ThroughTheEngine) {
  engine::testing::LogCapture log;
  settings::RegisterHandlerFactory();
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "settings: RegisterHandlerFactory ok=1"));
  struct Case {
    const char* url;
    std::string page;  // empty: the 404 page
    // Null in the 404 rows: only the 200 branch compares titles, so the null never reaches a
    // string comparison.
    const char* title;
  } cases[] = {
      {"pavix://settings", settings::AboutHtml(), "About \u2014 Pavix"},
      {"pavix://settings/?x=1", settings::AboutHtml(), "About \u2014 Pavix"},
      {"pavix://settings/#top", settings::AboutHtml(), "About \u2014 Pavix"},
      {"pavix://settings/importData", settings::ImportDataHtml(), "Import Data \u2014 Pavix"},
      {"pavix://settings/defaultBrowser.html", settings::DefaultBrowserHtml(), "Default Browser \u2014 Pavix"},
      {"pavix://settings/appearance", settings::AppearanceHtml(), "Appearance \u2014 Pavix"},
      {"pavix://settings/profiles.html?tab=2#list", settings::ProfilesHtml(), "Profiles \u2014 Pavix"},
      {"pavix://settings/extensions", settings::ExtensionsHtml(), "Extensions \u2014 Pavix"},
      {"pavix://settings/onboarding", settings::OnboardingHtml(), "Welcome \u2014 Pavix"},
      {"pavix://settings/session-recovery", settings::SessionRecoveryHtml(), "Session Recovery \u2014 Pavix"},
      {"pavix://settings/About", "", nullptr},
      {"pavix://settings/about/", "", nullptr},
      {"pavix://settings/unknown?x#y", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    scheme_testing::Loaded loaded = Load(c.url);
    // A 404 that carries a body still commits as a page, so the load error stays 0 in these rows
    // too.
    EXPECT_EQ(loaded.error, 0);
    if (c.page.empty()) {
      EXPECT_EQ(loaded.status, 404);
      EXPECT_NE(loaded.source.find("<h2>Page not found</h2>"), std::string::npos) << loaded.source;
    } else {
      EXPECT_EQ(loaded.status, 200);
      EXPECT_EQ(loaded.title, c.title);
      EXPECT_EQ(loaded.source, c.page);
    }
  }
  scheme_testing::Response missing = client_->ResponseFor("pavix://settings/About");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.status_text, "Not Found");
  EXPECT_EQ(missing.mime_type, "text/html");
  EXPECT_EQ(missing.charset, "utf-8");
  // Counted in bytes, not characters: the arrow in the page's link takes three bytes in UTF-8.
  EXPECT_EQ(missing.length, 233);
  scheme_testing::Response about = client_->ResponseFor("pavix://settings/");
  EXPECT_EQ(about.status, 200);
  EXPECT_EQ(about.status_text, "OK");
  EXPECT_EQ(about.charset, "utf-8");
  EXPECT_EQ(about.length, static_cast<int64_t>(settings::AboutHtml().size()));
}

TEST_F(SettingsSchemeTest, PagesLoadInAProfileContextOnlyOnceItsFactoryIsRegistered) {
  CefRefPtr<CefRequestContext> profile = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  ASSERT_TRUE(profile);
  // The process-wide factory serves the global context only.
  settings::RegisterHandlerFactory();
  EXPECT_EQ(Load("pavix://settings/profiles", profile).error, ERR_UNKNOWN_URL_SCHEME);

  engine::testing::LogCapture log;
  EXPECT_FALSE(settings::RegisterHandlerFactoryForContext(nullptr));
  EXPECT_EQ(log.Count("settings: RegisterHandlerFactoryForContext"), 0u);
  EXPECT_TRUE(settings::RegisterHandlerFactoryForContext(profile));
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "settings: RegisterHandlerFactoryForContext ok=1"));
  // The URL and the context are those of the failed load above; only the factory is new, so a
  // context can gain it after it was created and used.
  scheme_testing::Loaded loaded = Load("pavix://settings/profiles", profile);
  EXPECT_EQ(loaded.status, 200);
  EXPECT_EQ(loaded.source, settings::ProfilesHtml());
}

}  // namespace
