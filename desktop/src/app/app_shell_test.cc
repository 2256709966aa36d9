/*
 * Checks what a shell answers when it supplies just the required operations: a visible,
 * non-floating window, refusals from the optional commands, and setters that accept their
 * arguments without effect on the recorded state. Calls go through an AppShell reference, so they
 * take the same virtual path as in the application.
 */
#include "app/app_shell.h"

#include <gtest/gtest.h>

#include <tuple>

#include "app/fake_app_shell_testing.h"

namespace {

// Handlers with empty bodies, matching the signatures the setters take, so the setters receive
// real callables rather than null.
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
  // The shell is its own anchor here, so the refusal can't be blamed on a null argument.
  EXPECT_FALSE(shell.PlaceDockWorkspaceRelativeTo(&fake));
  EXPECT_FALSE(shell.ShowProfileMenu());
  EXPECT_FALSE(shell.TriggerCommandShortcutForTest("new-tab"));

  // The ten no-op defaults accept their calls and drive nothing of the window: what the fake
  // records of the operations it implements stays as it was.
  const auto recorded = [&fake] {
    // make_tuple copies the fields, so the snapshot taken before the setters doesn't follow later
    // changes to the fake.
    return std::make_tuple(fake.exists, fake.visible, fake.minimized, fake.quick_glance, fake.floating,
                           fake.bring_to_top_calls, fake.tabs, fake.active_tab, fake.omnibox_text,
                           fake.status);
  };
  const auto before = recorded();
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
  EXPECT_TRUE(recorded() == before);
}

}  // namespace
