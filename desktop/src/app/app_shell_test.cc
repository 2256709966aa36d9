#include "app/app_shell.h"

#include <gtest/gtest.h>

#include "app/fake_app_shell_for_test.h"

namespace {

void Ignore() {}
void IgnoreBool(bool) {}
void IgnoreShell(AppShell*) {}
void IgnoreAccepted(const pavix::OmniboxSuggestion&) {}
std::vector<pavix::OmniboxSuggestion> NoRows(const char*) { return {}; }
std::vector<pavix::profile_menu::Profile> NoProfiles() { return {}; }
void IgnoreProfileAction(pavix::profile_menu::Action, const char*) {}

TEST(AppShellDefaults, AnImplementationWithOnlyTheRequiredOperations) {
  FakeAppShellForTest fake;
  AppShell& shell = fake;
  EXPECT_TRUE(shell.IsWindowVisibleOnScreen());
  EXPECT_FALSE(shell.IsFloatingModulePresentation());
  EXPECT_FALSE(shell.ResizeWindow(800, 600));
  EXPECT_FALSE(shell.SetWindowFrame(0, 0, 800, 600));
  EXPECT_FALSE(shell.HideWindowForDock());
  EXPECT_FALSE(shell.SetFloatingModuleLandscape(true));
  EXPECT_FALSE(shell.PlaceDockWorkspaceRelativeTo(&fake));
  EXPECT_FALSE(shell.ShowProfileMenu());
  EXPECT_FALSE(shell.TriggerCommandShortcutForTest("new-tab"));

  // The ten no-op defaults accept their calls and change nothing.
  shell.SetPanelVisibilityHandler(IgnoreBool);
  shell.SetWindowGeometryChangedHandler(IgnoreShell);
  shell.SetOmniboxSuggestionHandlers(NoRows, IgnoreAccepted);
  shell.SetSecurityIndicator(pavix::SecurityIndicator::kSecure);
  shell.SetNavigationHandlers(Ignore, Ignore, Ignore);
  shell.SetNavigationState(true, true, true);
  shell.SetToolbarActionHandlers(Ignore, Ignore);
  shell.SetAccountActionHandler(Ignore);
  shell.SetProfileMenuHandlers(NoProfiles, IgnoreProfileAction);
  shell.SetExtensionsActionHandler(Ignore);
  EXPECT_EQ(fake.slots.panel_visibility_requested, nullptr);
  EXPECT_EQ(fake.slots.window_geometry_changed, nullptr);
  EXPECT_EQ(fake.slots.suggestion_provider, nullptr);
  EXPECT_EQ(fake.slots.profile_menu_profiles, nullptr);
  EXPECT_EQ(fake.slots.extensions_requested, nullptr);
  EXPECT_FALSE(shell.GetNavigationUiStateForTest().loading);
}

}  // namespace
