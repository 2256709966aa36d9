#pragma once

#include <cstdint>

namespace pavix {

// What the reload button does.
enum class NavigationPrimaryAction : int32_t {
  kReload = 0,
  kStop = 1,
};

struct NavigationControlState {
  bool back_enabled = false;
  bool forward_enabled = false;
  bool loading = false;
  NavigationPrimaryAction primary_action = NavigationPrimaryAction::kReload;
};

// The arrows follow the history flags; the reload button stops while the page loads.
NavigationControlState ResolveNavigationControlState(bool can_go_back, bool can_go_forward, bool loading);

// "reload", "stop"; "unknown" otherwise.
const char* NavigationPrimaryActionName(NavigationPrimaryAction action);

}  // namespace pavix
