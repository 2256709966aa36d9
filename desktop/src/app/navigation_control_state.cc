/*
 * Maps the back, forward and loading flags to the state of the navigation controls, and gives the
 * primary action a text name.
 */
#include "app/navigation_control_state.h"

namespace pavix {

NavigationControlState ResolveNavigationControlState(bool can_go_back, bool can_go_forward, bool loading) {
  NavigationControlState state;
  state.back_enabled = can_go_back;
  state.forward_enabled = can_go_forward;
  state.loading = loading;
  state.primary_action = loading ? NavigationPrimaryAction::kStop : NavigationPrimaryAction::kReload;
  return state;
}

const char* NavigationPrimaryActionName(NavigationPrimaryAction action) {
  switch (action) {
    case NavigationPrimaryAction::kReload:
      return "reload";
    case NavigationPrimaryAction::kStop:
      return "stop";
  }
  // Reached only if action holds a value outside the two cases above.
  return "unknown";
}

}  // namespace pavix
