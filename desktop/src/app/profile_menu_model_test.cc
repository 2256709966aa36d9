/*
 * Pins down the item list that Build makes from a set of profiles, and the key combination that
 * IsWindowsShortcut accepts. Picture flattens an item list into strings and WithTail appends the
 * constant ending, so each case spells out just the part that depends on the profiles. What the
 * picture leaves out, such as the enabled flag, is checked item by item in the first test.
 */
#include "app/profile_menu_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavix::profile_menu {
namespace {

// A compact picture of the menu: "[x]" checked, "-" separator, "#" header, then label and action.
std::vector<std::string> Picture(const std::vector<Item>& items) {
  // One string per item, in menu order, so a failed comparison shows the position as well as the
  // text. The action appears as its numeric enum value, so renumbering Action breaks these
  // expectations.
  std::vector<std::string> out;
  for (const Item& item : items) {
    switch (item.kind) {
      case ItemKind::kSeparator:
        out.push_back("-");
        break;
      case ItemKind::kHeader:
        out.push_back("# " + item.label);
        break;
      case ItemKind::kCommand:
        // A checked "Work" with action 1 and id profile_1 becomes "[x] Work /1 profile_1". Without
        // an id the space before it goes too, as in "Customize Profile /2".
        out.push_back(std::string(item.checked ? "[x] " : "") + item.label + " /" +
                      std::to_string(static_cast<int>(item.action)) +
                      (item.profile_id.empty() ? "" : " " + item.profile_id));
        break;
    }
  }
  return out;
}

// These ten entries follow the profile part for every list tested here, and the size checks below
// count on there being ten.
const std::vector<std::string> kTail = {
    "-", "Customize Profile /2", "Open Guest Profile /3", "-", "Add Pavix Profile /4",
    "Manage Pavix Profiles /5", "-", "# Accounts in This Profile",
    "Google Account \xE2\x80\x94 View or Sign In /6", "Sign in to Pavix /7"};

std::vector<std::string> WithTail(std::vector<std::string> head) {
  head.insert(head.end(), kTail.begin(), kTail.end());
  return head;
}

TEST(ProfileMenuBuild, EmptyListIsTheDefaultProfileAlone) {
  std::vector<Item> items = Build({});
  // One profile plus the ten tail entries.
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(Picture(items), WithTail({"[x] Default Profile /1 profile_default"}));
  for (const Item& item : items) {
    SCOPED_TRACE(item.label);
    bool command = item.kind == ItemKind::kCommand;
    // Headers and separators must be disabled, carry no action and name no profile; Picture would
    // not show a violation.
    EXPECT_EQ(item.enabled, command);
    if (!command) {
      EXPECT_EQ(item.action, Action::kNone);
      EXPECT_TRUE(item.profile_id.empty());
    }
    if (item.kind == ItemKind::kSeparator) {
      EXPECT_TRUE(item.label.empty());
    }
  }
}

// The current profile comes first and the others follow in input order. The name "Default" is
// shown as "Default Profile" for the id profile_default alone; profile_7 keeps it.
TEST(ProfileMenuBuild, Variants) {
  const struct {
    const char* what;
    std::vector<Profile> profiles;
    std::vector<std::string> head;
  } cases[] = {
      {"one named default", {{"profile_default", "Work", true}}, {"[x] Work /1 profile_default"}},
      {"default with empty name", {{"profile_default", "", true}}, {"[x] Default Profile /1 profile_default"}},
      {"other id without name", {{"profile_7", "", true}}, {"[x] Profile /1 profile_7"}},
      {"other id named Default", {{"profile_7", "Default", true}}, {"[x] Default /1 profile_7"}},
      {"three, second current",
       {{"profile_default", "Default", false}, {"profile_1", "Work", true}, {"profile_2", "Home", false}},
       {"[x] Work /1 profile_1", "-", "# Other Pavix Profiles", "Default Profile /1 profile_default",
        "Home /1 profile_2"}},
      {"none current: the first",
       {{"profile_1", "A", false}, {"profile_2", "B", false}},
       {"[x] A /1 profile_1", "-", "# Other Pavix Profiles", "B /1 profile_2"}},
      {"two current: the first; the second listed unchecked",
       {{"profile_1", "A", true}, {"profile_2", "B", true}},
       {"[x] A /1 profile_1", "-", "# Other Pavix Profiles", "B /1 profile_2"}},
      {"same id twice is listed once",
       {{"profile_1", "A", true}, {"profile_1", "A again", false}},
       {"[x] A /1 profile_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Picture(Build(c.profiles)), WithTail(c.head));
  }
}

// One current profile, a separator, a header, n - 1 others and ten tail entries make 12 + n, so
// two profiles give 14.
TEST(ProfileMenuBuild, NDistinctProfilesGiveTwelvePlusN) {
  for (int n = 2; n <= 5; ++n) {
    std::vector<Profile> profiles;
    for (int i = 0; i < n; ++i) profiles.push_back({"profile_" + std::to_string(i), "P", i == 0});
    EXPECT_EQ(Build(profiles).size(), static_cast<size_t>(12 + n));
  }
}

// The first call is the accepted combination, and each later one changes a single argument of it.
// 77 is the code of capital M; 109, the lower-case letter, must not match even with the same
// modifiers.
TEST(ProfileMenuShortcut, OnlyCtrlShiftMOnKeyDown) {
  EXPECT_TRUE(IsWindowsShortcut(77, true, true, true, false, false));
  EXPECT_FALSE(IsWindowsShortcut(77, true, true, true, true, false));
  EXPECT_FALSE(IsWindowsShortcut(77, true, true, true, false, true));
  EXPECT_FALSE(IsWindowsShortcut(77, false, true, true, false, false));
  EXPECT_FALSE(IsWindowsShortcut(77, true, true, false, false, false));
  EXPECT_FALSE(IsWindowsShortcut(77, true, false, true, false, false));
  EXPECT_FALSE(IsWindowsShortcut(109, true, true, true, false, false));
}

}  // namespace
}  // namespace pavix::profile_menu
