#include <gtest/gtest.h>

#include "api/browser/prefs.h"
#include "api/browser/system_settings.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

namespace {

TEST(ClientUrlsTest, SidecarUrlsMatchOnlyTheThreePagesAndTheirSubpaths) {
  struct Case {
    const char* url;
    bool sidecar;
  };
  const Case cases[] = {
      {"https://tarno.example/sidecar", true},
      {"https://tarno.example/sidecar?q=1", true},
      {"https://tarno.example/sidecar#top", true},
      {"https://tarno.example/sidecar/thread/7", true},
      {"https://tarno.example/sidecarx", false},
      {"https://tarno.example/side", false},
      {"https://workspace.pavix.example/workspace", true},
      {"https://workspace.pavix.example/workspace/mail?x=/y", true},
      {"https://workspace.pavix.example/workspaces", false},
      {"pavix-extension://workspace/workspace", true},
      {"pavix-extension://workspace/workspace/index.html", true},
      {"pavix-extension://workspace/other", false},
      {"http://tarno.example/sidecar", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(pavix::client::IsSidecarUrl(c.url), c.sidecar);
  }
}

TEST(ClientUrlsTest, HomeServiceUrlsArePrefixesOfTheHomePage) {
  EXPECT_EQ(pavix::client::DefaultNewTabUrl(), "https://gravlo.example/");
  EXPECT_TRUE(pavix::client::IsGravloUrl("https://gravlo.example/"));
  EXPECT_TRUE(pavix::client::IsGravloUrl("https://gravlo.example/search?q=1"));
  EXPECT_TRUE(pavix::client::IsGravloUrl("https://www.gravlo.example/"));
  EXPECT_FALSE(pavix::client::IsGravloUrl("https://gravlo.example"));
  EXPECT_FALSE(pavix::client::IsGravloUrl("https://GRAVLO.example/"));
  EXPECT_FALSE(pavix::client::IsGravloUrl("http://gravlo.example/"));
  EXPECT_FALSE(pavix::client::IsGravloUrl("https://evilgravlo.example/"));
}

TEST(ClientUrlsTest, UserAgentIsTheFixedBrowserString) {
  std::string agent = PavixClient::MakeUserAgent();
  EXPECT_EQ(agent.size(), 111u);
  EXPECT_EQ(agent.rfind("Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 0), 0u);
}

TEST(ClientUrlsTest, RoleWordsAndRegistryRoles) {
  EXPECT_STREQ(pavix::client::RoleWord(PavixClient::kUnspecified), "unspecified");
  EXPECT_STREQ(pavix::client::RoleWord(PavixClient::kPopup), "popup");
  EXPECT_STREQ(pavix::client::RoleWord(42), "unknown");
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kMain), pavix::WindowBrowserRole::kMain);
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kSidecar), pavix::WindowBrowserRole::kSidecar);
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kAuxiliary), pavix::WindowBrowserRole::kAuxiliary);
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kUnspecified), pavix::WindowBrowserRole::kPopup);
  EXPECT_EQ(pavix::client::RegistryRole(PavixClient::kPopup), pavix::WindowBrowserRole::kPopup);
}

}  // namespace
