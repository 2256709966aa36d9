#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pavix::profile_menu {

// One profile as the menu sees it.
struct Profile {
  std::string id;
  std::string name;
  bool current = false;
};

// What a chosen item asks the receiver to do; kNone for headers and separators.
enum class Action : int32_t {
  kNone = 0,
  kSwitchProfile = 1,
  kCustomizeProfile = 2,
  kOpenGuestProfile = 3,
  kAddProfile = 4,
  kManageProfiles = 5,
  kGoogleAccount = 6,
  kSignIn = 7,
};

enum class ItemKind : int32_t {
  kCommand = 0,
  kHeader = 1,
  kSeparator = 2,
};

struct Item {
  ItemKind kind = ItemKind::kCommand;
  std::string label;
  Action action = Action::kNone;
  std::string profile_id;
  bool enabled = false;
  bool checked = false;
};

// The whole menu in display order: the current profile, the others, then the fixed commands.
std::vector<Item> Build(const std::vector<Profile>& profiles);

// Ctrl+Shift+M on key down, without Alt or the command key.
bool IsWindowsShortcut(int virtual_key, bool key_down, bool control, bool shift, bool alt, bool meta);

}  // namespace pavix::profile_menu
