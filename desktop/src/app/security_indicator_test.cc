/*
 * Covers two small resolvers, the one for the navigation buttons and the one for the security
 * indicator, together with the functions that name their results. The indicator is tested with a
 * table in which Input fills in the fields a case does not mention. The name tests also cast
 * numbers outside the enums to reach the "unknown" answer.
 */
#include "app/security_indicator.h"

#include <gtest/gtest.h>

#include "app/navigation_control_state.h"

namespace pavix {
namespace {

TEST(ResolveNavigationControlState, LoadingTurnsReloadIntoStop) {
  // The loading flag alone selects stop or reload; the other two arguments pass through to back
  // and forward.
  NavigationControlState s = ResolveNavigationControlState(false, false, true);
  EXPECT_FALSE(s.back_enabled);
  EXPECT_FALSE(s.forward_enabled);
  EXPECT_TRUE(s.loading);
  EXPECT_EQ(s.primary_action, NavigationPrimaryAction::kStop);
  s = ResolveNavigationControlState(true, true, false);
  EXPECT_TRUE(s.back_enabled);
  EXPECT_TRUE(s.forward_enabled);
  EXPECT_FALSE(s.loading);
  EXPECT_EQ(s.primary_action, NavigationPrimaryAction::kReload);
  s = ResolveNavigationControlState(true, false, false);
  EXPECT_TRUE(s.back_enabled);
  EXPECT_FALSE(s.forward_enabled);

  EXPECT_STREQ(NavigationPrimaryActionName(NavigationPrimaryAction::kReload), "reload");
  EXPECT_STREQ(NavigationPrimaryActionName(NavigationPrimaryAction::kStop), "stop");
  // The value 2 matches neither action, so it must be named "unknown".
  EXPECT_STREQ(NavigationPrimaryActionName(static_cast<NavigationPrimaryAction>(2)), "unknown");
}

SecurityIndicatorInput Input(const char* url, bool has_ssl = false, bool secure = false, int cert = 0,
                             int content = 0, int error = 0) {
  // The values are assigned by position, so their order must follow the members of
  // SecurityIndicatorInput. Swapping two of the ints would still compile.
  return SecurityIndicatorInput{url, has_ssl, secure, cert, content, error};
}

// Error -3 is ignored and the scheme decides, while -2 on the same URL gives kError; -105 wins
// even over an empty URL. A nonzero certificate or content status is enough for kDangerous,
// whichever of the two it is. The http, wss and httpsx cases carry good SSL flags to show that
// these count for https only.
TEST(ResolveSecurityIndicator, Table) {
  const struct {
    SecurityIndicatorInput input;
    SecurityIndicator expected;
  } cases[] = {
      {Input("https://a.example/", true, true), SecurityIndicator::kSecure},
      {Input("HTTPS://a.example/", true, true), SecurityIndicator::kSecure},
      {Input("https://a.example/", true, true, 0, 0, -3), SecurityIndicator::kSecure},
      {Input("https://a.example/", true, true, 0, 0, -2), SecurityIndicator::kError},
      {Input("", false, false, 0, 0, -105), SecurityIndicator::kError},
      {Input("https://a.example/", false, true), SecurityIndicator::kNeutral},
      {Input("https://a.example/", true, false), SecurityIndicator::kNeutral},
      {Input("https://a.example/", true, true, 1, 0), SecurityIndicator::kDangerous},
      {Input("https://a.example/", true, true, 0, 1), SecurityIndicator::kDangerous},
      {Input("https://a.example/", true, true, -1, 0), SecurityIndicator::kDangerous},
      {Input("http://a.example/", true, true), SecurityIndicator::kInsecure},
      {Input("HtTp://a.example/", false, false, 0, 0, -3), SecurityIndicator::kInsecure},
      {Input("ftp://a.example/"), SecurityIndicator::kInsecure},
      {Input("file:///C:/a.txt"), SecurityIndicator::kLocal},
      {Input("about:blank"), SecurityIndicator::kInternal},
      {Input("pavix://settings/"), SecurityIndicator::kInternal},
      {Input("chrome://newtab/"), SecurityIndicator::kInternal},
      {Input("view-source:https://a.example/"), SecurityIndicator::kInternal},
      {Input("pavix-extension://workspace/"), SecurityIndicator::kInternal},
      // data: content can come from anywhere: it claims nothing.
      {Input("data:text/html,hi"), SecurityIndicator::kNeutral},
      {Input("DATA:text/plain,x"), SecurityIndicator::kNeutral},
      {Input(""), SecurityIndicator::kNeutral},
      {Input("no-colon-here"), SecurityIndicator::kNeutral},
      {Input(":https"), SecurityIndicator::kNeutral},
      {Input("javascript:alert(1)"), SecurityIndicator::kNeutral},
      {Input("wss://a.example/", true, true), SecurityIndicator::kNeutral},
      {Input("httpsx://a.example/", true, true), SecurityIndicator::kNeutral},
  };
  for (const auto& c : cases) {
    // The error code is part of the trace because several cases share one URL.
    SCOPED_TRACE(c.input.url + " error " + std::to_string(c.input.error_code));
    EXPECT_EQ(ResolveSecurityIndicator(c.input), c.expected);
  }
}

TEST(SecurityIndicatorName, AllValues) {
  // The position in the array is the enum's number, so a new or moved enumerator needs a change
  // here too.
  const char* names[] = {"neutral", "secure", "insecure", "dangerous", "internal", "local", "error"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(SecurityIndicatorName(static_cast<SecurityIndicator>(i)), names[i]);
  // 7 and -1 lie just outside the range on either side.
  EXPECT_STREQ(SecurityIndicatorName(static_cast<SecurityIndicator>(7)), "unknown");
  EXPECT_STREQ(SecurityIndicatorName(static_cast<SecurityIndicator>(-1)), "unknown");
}

}  // namespace
}  // namespace pavix
