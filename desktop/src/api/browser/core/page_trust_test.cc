#include "api/browser/core/page_trust.h"

#include <gtest/gtest.h>

namespace pavix {
namespace {

TEST(ApiTrustTest, TrustedPagesAreInternalOrConfiguredOrigins) {
  const system_settings::SystemSettings settings;
  struct Case {
    const char* url;
    bool trusted;
  };
  const Case cases[] = {
      {"pavix://settings/profiles", true},
      {"pavix-extension://workspace/workspace", true},
      {"https://workspace.pavix.example/workspace/x?y", true},
      {"https://WORKSPACE.pavix.example:443/", true},
      {"https://tarno.example/sidecar", true},
      {"http://workspace.pavix.example/", false},
      {"https://workspace.pavix.example:8443/", false},
      {"https://workspace.pavix.example.evil.example/", false},
      {"https://evil.example/#https://tarno.example/", false},
      {"https://user@evil.example/", false},
      {"file:///C:/pavix/settings", false},
      {"data:text/html,pavix://settings/", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTrustedApiPage(c.url, settings), c.trusted) << c.url;
}

}  // namespace
}  // namespace pavix
