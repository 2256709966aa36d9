// The dock window's size formulas, module test and module switch script.
#include "app/dock_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "app/floating_module_policy.h"

namespace pavix::dock {
namespace {

// No trailing slash, because the URL builder appends "/workspace/" directly.
constexpr char kOrigin[] = "https://workspace.pavix.example";

TEST(DockWorkspaceSizeTest, RotationAndExpansionFollowTheIntegerFormulas) {
  // The compact phone shape and its landscape form turn into each other exactly.
  EXPECT_EQ(RotatedSize(true, 743), (Size{702, 393}));
  // The height passed in is that of the shape being left, here the landscape 393.
  EXPECT_EQ(RotatedSize(false, 393), (Size{352, 743}));
  // An unknown height counts as the compact height.
  EXPECT_EQ(RotatedSize(true, 0), (Size{702, 393}));
  // Both sides are 666 x 1405, since 743 is taken as a landscape height here.
  EXPECT_EQ(RotatedSize(false, -5), RotatedSize(false, 743));
  // Other heights keep the aspect with rounding: the expanded size.
  EXPECT_EQ(RotatedSize(true, 929), (Size{(702 * 491 + 196) / 393, 491}));
  // Rounding costs a pixel on the way back: 929 turned to landscape is 491, and 491 turned to
  // portrait is 928.
  EXPECT_EQ(RotatedSize(false, 491), (Size{(352 * 928 + 371) / 743, 928}));

  EXPECT_EQ(ExpandTarget(false, 352, 743), (Size{440, 929}));
  // While not expanded, the restore size plays no part.
  EXPECT_EQ(ExpandTarget(false, 0, 0), (Size{440, 929}));
  EXPECT_EQ(ExpandTarget(true, 400, 844), (Size{400, 844}));
  EXPECT_EQ(ExpandTarget(true, 0, 0), (Size{352, 743}));
  // Only the missing height falls back to the compact one; the recorded width stays.
  EXPECT_EQ(ExpandTarget(true, 500, 0), (Size{500, 743}));
}

TEST(DockWorkspaceModuleTest, ShowsModuleOnlyForTheMatchingFloatingPage) {
  const std::string today = DefaultFloatingWorkspaceUrl(kOrigin);
  EXPECT_EQ(today, "https://workspace.pavix.example/workspace/?presentation=floating");
  // If the builder gave no value, "(none)" would fail the email case below instead of reading an
  // empty optional.
  const std::string email = floating_module::BuildFloatingWorkspaceUrl(
                                "email", std::string(kOrigin) + "/workspace/?mode=module&module=email", kOrigin)
                                .value_or("(none)");
  // The "&x=1" row needs the exact match for "today". The last row contains "module=email" but is
  // not a workspace page, so the text alone must not be enough.
  struct Case {
    std::string url;
    std::string module;
    bool shows;
  } cases[] = {
      {today, "today", true},
      {today, "", false},
      {today + "&x=1", "today", false},
      {email, "email", true},
      {email, "chat", false},
      {email, "", false},
      {"https://example.org/?module=email", "email", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " / " + c.module);
    EXPECT_EQ(ShowsModule(c.url, c.module, kOrigin), c.shows);
  }
  for (const char* id : {"today", "email", "social", "chat", "lomari"}) EXPECT_TRUE(IsDockModuleId(id));
  // The test is exact: case and a trailing space count.
  for (const char* id : {"identity", "Today", "", "today "}) EXPECT_FALSE(IsDockModuleId(id));
}

TEST(DockWorkspaceModuleTest, SwitchScriptCarriesTheModuleAndTheEvent) {
  // Compares the whole script, so a change to the global's name, the event's name or their order
  // fails here.
  EXPECT_EQ(ModuleSwitchScript("chat"),
            "(() => { const module = 'chat'; globalThis.__PAVIX_PENDING_DOCK_MODULE_SWITCH__ = module; "
            "window.dispatchEvent(new CustomEvent('pavix-dock-module-switch', {detail: {module}})); })();");
}

}  // namespace
}  // namespace pavix::dock
