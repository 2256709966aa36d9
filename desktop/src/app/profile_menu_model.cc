/*
 * Turns a list of profiles into the rows of the profile menu and recognises its keyboard shortcut.
 * Build picks the current profile, lists it first and checked, then adds the others and the fixed
 * commands, using small helpers that each fill one kind of item. It keeps no state, so the menu
 * must be built again when the profiles change.
 */
#include "app/profile_menu_model.h"

namespace pavix::profile_menu {
namespace {

constexpr char kDefaultProfileId[] = "profile_default";
constexpr int kVirtualKeyM = 0x4D;

std::string DisplayName(const Profile& profile) {
  // Only the built-in id gets this label; another profile named "Default" keeps its name.
  if (profile.id == kDefaultProfileId && (profile.name.empty() || profile.name == "Default")) {
    return "Default Profile";
  }
  if (profile.name.empty()) return "Profile";
  return profile.name;
}

Item Command(const char* label, Action action, bool enabled) {
  Item item;
  item.kind = ItemKind::kCommand;
  item.label = label;
  item.action = action;
  item.enabled = enabled;
  return item;
}

// The action stays kNone and enabled stays false, so a header cannot pass for a command.
Item Header(const char* label) {
  Item item;
  item.kind = ItemKind::kHeader;
  item.label = label;
  return item;
}

Item Separator() {
  Item item;
  item.kind = ItemKind::kSeparator;
  return item;
}

Item ProfileEntry(const Profile& profile, bool checked) {
  Item item;
  item.kind = ItemKind::kCommand;
  item.label = DisplayName(profile);
  item.action = Action::kSwitchProfile;
  item.profile_id = profile.id;
  item.enabled = true;
  item.checked = checked;
  return item;
}

}  // namespace

std::vector<Item> Build(const std::vector<Profile>& input) {
  std::vector<Profile> profiles = input;
  if (profiles.empty()) profiles.push_back(Profile{kDefaultProfileId, "Default", true});
  // Taken after the push_back above, which could move the elements. The first profile stands in
  // when none is marked current; if several are, the first marked one wins.
  const Profile* current = &profiles.front();
  for (const Profile& p : profiles) {
    if (p.current) {
      current = &p;
      break;
    }
  }

  std::vector<Item> items;
  items.push_back(ProfileEntry(*current, true));
  bool header_added = false;
  for (const Profile& p : profiles) {
    // Compares ids, so an entry that repeats the current profile's id is left out too.
    if (p.id == current->id) continue;
    // Added with the first other profile, so a lone profile leaves no empty section.
    if (!header_added) {
      items.push_back(Separator());
      items.push_back(Header("Other Pavix Profiles"));
      header_added = true;
    }
    items.push_back(ProfileEntry(p, false));
  }
  items.push_back(Separator());
  items.push_back(Command("Customize Profile", Action::kCustomizeProfile, true));
  items.push_back(Command("Open Guest Profile", Action::kOpenGuestProfile, true));
  items.push_back(Separator());
  items.push_back(Command("Add Pavix Profile", Action::kAddProfile, true));
  items.push_back(Command("Manage Pavix Profiles", Action::kManageProfiles, true));
  items.push_back(Separator());
  items.push_back(Header("Accounts in This Profile"));
  items.push_back(Command("Google Account \xE2\x80\x94 View or Sign In", Action::kGoogleAccount, true));
  items.push_back(Command("Sign in to Pavix", Action::kSignIn, true));
  return items;
}

bool IsWindowsShortcut(int virtual_key, bool key_down, bool control, bool shift, bool alt, bool meta) {
  return virtual_key == kVirtualKeyM && key_down && control && shift && !alt && !meta;
}

}  // namespace pavix::profile_menu
