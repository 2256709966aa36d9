#include <set>
#include <vector>

#include "app/app_shell.h"
#include "app/boss_key.h"
#include "app/window_registry.h"

namespace pavix::boss_key {
namespace {

// The windows the last hide took away and that are not back yet, by registry id.
std::set<uint64_t>& BossHiddenWindows() {
  static std::set<uint64_t> hidden;
  return hidden;
}

// The window that was active when the hide began. Hiding it makes the system activate another window,
// which moves the registry's active window, so the registry cannot say later which one to restore last.
uint64_t& ActiveAtHide() {
  static uint64_t id = 0;
  return id;
}

// Callbacks that look the shell up again on every call, so a window closed meanwhile is seen as gone.
WindowOperations OperationsForRegistry(WindowRegistry* registry) {
  auto shell = [registry](uint64_t id) -> AppShell* {
    return registry ? registry->ShellForWindow(id) : nullptr;
  };
  WindowOperations ops;
  ops.exists = [shell](uint64_t id) { return shell(id) != nullptr; };
  ops.hide = [shell](uint64_t id) {
    AppShell* s = shell(id);
    return s && s->HideWindowForBossKey();
  };
  ops.show = [shell](uint64_t id) {
    if (AppShell* s = shell(id)) s->BringToTop();
  };
  ops.is_hidden = [shell](uint64_t id) {
    AppShell* s = shell(id);
    return s && s->IsWindowHiddenForBossKey();
  };
  return ops;
}

}  // namespace

bool TriggerActiveWindow() {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::set<uint64_t>& hidden = BossHiddenWindows();
  AppShell* active = registry.ActiveShell();
  const bool active_minimized = active && active->IsWindowMinimized();

  switch (DecideWindowAction(active != nullptr, active_minimized, !hidden.empty())) {
    case WindowAction::kHide: {
      const uint64_t active_id = registry.ActiveWindowId();
      std::vector<WindowVisibilityState> windows;
      for (const WindowSnapshot& window : registry.Snapshot()) {
        WindowVisibilityState state;
        state.window_id = window.id;
        if (AppShell* shell = registry.ShellForWindow(window.id)) {
          state.minimized = shell->IsWindowMinimized();
          state.hidden = shell->IsWindowHiddenForBossKey();
        }
        windows.push_back(state);
      }
      TransactionResult result = RunHideTransaction(windows, OperationsForRegistry(&registry));
      if (!result.window_ids.empty() && (hidden.empty() || ActiveAtHide() == 0)) ActiveAtHide() = active_id;
      hidden.insert(result.window_ids.begin(), result.window_ids.end());
      return result.committed;
    }
    case WindowAction::kRestore: {
      if (hidden.empty()) {
        active->BringToTop();
        return !active->IsWindowMinimized();
      }
      std::vector<uint64_t> ids(hidden.begin(), hidden.end());
      const uint64_t last = ActiveAtHide() != 0 ? ActiveAtHide() : registry.ActiveWindowId();
      TransactionResult result = RunRestoreTransaction(ids, last, OperationsForRegistry(&registry));
      hidden = std::set<uint64_t>(result.window_ids.begin(), result.window_ids.end());
      if (hidden.empty()) ActiveAtHide() = 0;
      return result.committed && hidden.empty();
    }
    case WindowAction::kNone:
      break;
  }
  return false;
}

}  // namespace pavix::boss_key
