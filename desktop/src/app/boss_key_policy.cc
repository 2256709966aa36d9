/*
 * Decides what a press does and carries out the hide and restore passes purely through the given
 * callbacks. A failure stops the hide pass and rolls it back, while the restore pass carries on
 * with the next window. Both ask for a window's state again after acting on it, since it may have
 * closed or refused.
 */
#include <algorithm>

#include "app/boss_key.h"

namespace pavix::boss_key {

const char* RegistrationStateName(RegistrationState state) {
  switch (state) {
    case RegistrationState::kUninitialized:
      return "uninitialized";
    case RegistrationState::kRegistered:
      return "registered";
    case RegistrationState::kConflict:
      return "conflict";
    case RegistrationState::kError:
      break;
  }
  return "error";
}

WindowAction DecideWindowAction(bool has_active_window, bool active_window_minimized, bool has_hidden_windows) {
  // Tested first because hiding can leave no active window, and the next press must still restore.
  if (has_hidden_windows) return WindowAction::kRestore;
  if (!has_active_window) return WindowAction::kNone;
  return active_window_minimized ? WindowAction::kRestore : WindowAction::kHide;
}

TransactionResult RunHideTransaction(const std::vector<WindowVisibilityState>& windows,
                                     const WindowOperations& ops) {
  TransactionResult result;
  if (!ops.exists || !ops.hide || !ops.show || !ops.is_hidden) return result;

  std::vector<uint64_t> hidden;
  bool aborted = false;
  for (const WindowVisibilityState& w : windows) {
    if (w.minimized || w.hidden) continue;
    if (w.window_id == 0 || !ops.exists(w.window_id)) {
      aborted = true;
      break;
    }
    bool hid = ops.hide(w.window_id);
    if (!ops.exists(w.window_id) || !ops.is_hidden(w.window_id)) {
      aborted = true;
      break;
    }
    // Recorded before the return value is looked at: a window that reports failure but is hidden
    // has to take part in the rollback.
    hidden.push_back(w.window_id);
    if (!hid) {
      aborted = true;
      break;
    }
  }

  if (!aborted) {
    if (!hidden.empty()) {
      result.committed = true;
      result.window_ids = std::move(hidden);
    }
    return result;
  }
  // Roll back: bring back what this press took away, the last hidden first; remember only what
  // could not be shown again, so the next press can retry it.
  for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) {
    if (!ops.exists(*it)) continue;
    ops.show(*it);
    if (ops.exists(*it) && ops.is_hidden(*it)) result.window_ids.push_back(*it);
  }
  // The rollback collects ids last first, so 3, 1 becomes 1, 3.
  std::sort(result.window_ids.begin(), result.window_ids.end());
  return result;
}

TransactionResult RunRestoreTransaction(const std::vector<uint64_t>& window_ids, uint64_t active_window_id,
                                        const WindowOperations& ops) {
  TransactionResult result;
  if (!ops.exists || !ops.show || !ops.is_hidden) {
    // Hands back all ids, so the caller does not forget windows that are still hidden.
    result.window_ids = window_ids;
    return result;
  }
  std::vector<uint64_t> order = window_ids;
  // The active window comes back last, so it ends up in front.
  std::stable_sort(order.begin(), order.end(), [active_window_id](uint64_t a, uint64_t b) {
    // Only the active id sorts after the others, and the stable sort keeps the rest in order: 1,
    // 2, 3 with 2 active becomes 1, 3, 2.
    return b == active_window_id && a != active_window_id;
  });
  for (uint64_t id : order) {
    // Closed or already visible windows stay out of the result, so the caller forgets them.
    if (id == 0 || !ops.exists(id) || !ops.is_hidden(id)) continue;
    ops.show(id);
    if (!ops.exists(id)) continue;
    if (ops.is_hidden(id)) {
      result.window_ids.push_back(id);
    } else {
      result.committed = true;
    }
  }
  return result;
}

}  // namespace pavix::boss_key
