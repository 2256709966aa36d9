/*
 * Runs the URL rules against one fixed configuration. The first test walks a table and checks the
 * trust and dock answers for each URL; the second pins down the workspace prefix and its trailing
 * slash.
 */
#include "api/render/render_page_rules.h"

#include <gtest/gtest.h>

namespace {

using pavix::render_rules::RenderPageConfig;

// The workspace host lies under the maker's domain and the answer service's host does not, so
// workspace rows are never dock-eligible while answer service rows can be.
const RenderPageConfig kConfig{"https://workspace.pavix.example", "https://www.tarno.example", "pavix.example"};

TEST(RenderPageRulesTest, PageClasses) {
  // The two expectations are independent, and the table holds all four combinations of them.
  struct Case {
    const char* url;
    bool trusted;
    bool dock_eligible;
  };
  // The row with an upper-case host and port 443 expects both to be normalized away, since 443 is
  // the default port of https.
  const Case cases[] = {
      {"pavix://settings/", true, false},
      {"pavix-extension://workspace/workspace", true, false},
      {"https://workspace.pavix.example/workspace/", true, false},
      {"https://WORKSPACE.pavix.example:443/x", true, false},
      // Another port or scheme is another origin.
      {"https://workspace.pavix.example:8443/workspace/", false, false},
      {"http://workspace.pavix.example/workspace/", false, false},
      // The answer service: trusted everywhere, dock only outside its sidecar path.
      {"https://www.tarno.example/sidecar", true, false},
      {"https://www.tarno.example/sidecar/thread?x=1", true, false},
      {"https://www.tarno.example/sidecars", true, true},
      {"https://www.tarno.example/", true, true},
      // The host without its leading "www" label is the service's host as well.
      {"https://tarno.example/sidecar/", false, false},
      {"https://tarno.example/search", false, true},
      // The maker's domain and every host below it get no dock; a look-alike does.
      {"https://pavix.example/", false, false},
      {"https://a.b.pavix.example/", false, false},
      {"https://notpavix.example/", false, true},
      {"https://news.example.org/story", false, true},
      {"http://127.0.0.1:8080/", false, true},
      {"file:///C:/page.html", false, false},
      {"about:blank", false, false},
      {"data:text/html,<p>x", false, false},
      {"", false, false},
      {"not a url", false, false},
  };
  for (const Case& c : cases) {
    // Adds the row's URL to a failure message, which would otherwise not say which row failed.
    SCOPED_TRACE(c.url);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure.
    EXPECT_EQ(pavix::render_rules::IsTrustedPageUrl(c.url, kConfig), c.trusted);
    EXPECT_EQ(pavix::render_rules::IsDockEligibleUrl(c.url, kConfig), c.dock_eligible);
  }
}

TEST(RenderPageRulesTest, DockWorkspacePage) {
  EXPECT_EQ(pavix::render_rules::DockWorkspaceUrl(kConfig), "https://workspace.pavix.example/workspace/");
  EXPECT_TRUE(pavix::render_rules::IsDockWorkspaceUrl("https://workspace.pavix.example/workspace/", kConfig));
  // Whatever follows the prefix is free, including a query.
  EXPECT_TRUE(pavix::render_rules::IsDockWorkspaceUrl("https://workspace.pavix.example/workspace/today?x", kConfig));
  // One character short of the prefix, so it does not match.
  EXPECT_FALSE(pavix::render_rules::IsDockWorkspaceUrl("https://workspace.pavix.example/workspace", kConfig));
  EXPECT_FALSE(pavix::render_rules::IsDockWorkspaceUrl("https://workspace.pavix.example/other/", kConfig));
}

}  // namespace
