#pragma once

// The boss key: Ctrl+Alt+Shift+J, registered system-wide while at least one browser window exists,
// hides every browser window at once and, pressed again, brings back exactly the windows it hid.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pavix::boss_key {

inline constexpr int kHotkeyId = 19034;
inline constexpr unsigned kHotkeyModifiers = 0x4007;  // MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT
inline constexpr unsigned kHotkeyVirtualKey = 0x4A;   // J
inline constexpr char kBossKeyWindowClass[] = "PavixBossKeyMessageWindow";

// One window as the hide transaction sees it.
struct WindowVisibilityState {
  uint64_t window_id = 0;
  bool minimized = false;
  bool hidden = false;  // already hidden by an earlier hide
};

// The window callbacks the transactions work through, by registry window id.
struct WindowOperations {
  std::function<bool(uint64_t)> exists;
  std::function<bool(uint64_t)> hide;  // true when the window is now hidden
  std::function<void(uint64_t)> show;
  std::function<bool(uint64_t)> is_hidden;  // hidden by this feature
};

struct TransactionResult {
  bool committed = false;
  std::vector<uint64_t> window_ids;
};

enum class WindowAction : int {
  kNone = 0,
  kHide = 1,
  kRestore = 2,
};

enum class RegistrationState : int {
  kUninitialized = 0,
  kRegistered = 1,
  kConflict = 2,
  kError = 3,
};

struct Status {
  std::string id;
  std::string state;
  std::string shortcut;
  bool registered = false;
  std::string error;
};

// "uninitialized", "registered", "conflict"; "error" for every other value.
const char* RegistrationStateName(RegistrationState state);

// Restore when windows are hidden; otherwise restore a minimized active window, hide a visible one;
// nothing without an active window.
WindowAction DecideWindowAction(bool has_active_window, bool active_window_minimized, bool has_hidden_windows);

// Hides the windows that are neither minimized nor hidden, in order. Committed with the hidden ids
// when at least one was hidden; on any failure the hidden ones are shown again (last first) and the
// result lists, ascending, those that stayed hidden.
TransactionResult RunHideTransaction(const std::vector<WindowVisibilityState>& windows,
                                     const WindowOperations& operations);

// Shows the hidden windows in the given order with the active window last. Committed when at least
// one came back; window_ids lists those still hidden.
TransactionResult RunRestoreTransaction(const std::vector<uint64_t>& window_ids, uint64_t active_window_id,
                                        const WindowOperations& operations);

// The hotkey action over the window registry, on the UI thread: true when it did what it set out to do.
bool TriggerActiveWindow();

// Windows build only: the reference-counted registration (one reference per browser window) and its
// status.
void RetainGlobalShortcut();
void ReleaseGlobalShortcut();
Status CurrentStatus();

}  // namespace pavix::boss_key
