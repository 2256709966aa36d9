/*
 * Owns the process's one system-wide boss key hotkey on Windows, shared by reference count. The
 * first retain creates a message-only window and registers the hotkey on it; the last release
 * undoes both. WM_HOTKEY then reaches the window procedure, which calls TriggerActiveWindow. The
 * record has no lock and a window can be destroyed only by the thread that created it, so retain
 * and release belong on one thread, which must also pump messages.
 */
#include <windows.h>

#include <string>

#include "app/boss_key.h"

namespace pavix::boss_key {
namespace {

constexpr wchar_t kWindowClass[] = L"PavixBossKeyMessageWindow";

struct RegistrationRecord {
  int retain_count = 0;
  RegistrationState state = RegistrationState::kUninitialized;
  std::string error_code = "boss_key_not_initialized";
  HWND window = nullptr;
  bool hotkey_registered = false;
};

// A function-local static is built on first use, so callers do not depend on the order of static
// initialisation.
RegistrationRecord& Registration() {
  static RegistrationRecord registration;
  return registration;
}

LRESULT CALLBACK BossKeyWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_HOTKEY && wparam == static_cast<WPARAM>(kHotkeyId)) {
    TriggerActiveWindow();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void RetainGlobalShortcut() {
  RegistrationRecord& r = Registration();
  // The count rises even when registration fails below, so each retain needs its release.
  if (r.retain_count++ > 0) return;  // a failed registration waits until every window is gone
  r.state = RegistrationState::kUninitialized;
  r.error_code = "boss_key_not_initialized";

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = BossKeyWindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  // The class is never unregistered here, so a retain after a full release finds it already there.
  if (!RegisterClassW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    r.state = RegistrationState::kError;
    r.error_code = "boss_key_handler_unavailable";
    return;
  }
  r.window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!r.window) {
    r.state = RegistrationState::kError;
    r.error_code = "boss_key_handler_unavailable";
    return;
  }
  if (RegisterHotKey(r.window, kHotkeyId, kHotkeyModifiers, kHotkeyVirtualKey)) {
    r.hotkey_registered = true;
    r.state = RegistrationState::kRegistered;
    // An empty code goes with kRegistered alone.
    r.error_code.clear();
    return;
  }
  // Must be read before DestroyWindow, which may change the last error.
  if (GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED) {
    r.state = RegistrationState::kConflict;
    r.error_code = "boss_key_shortcut_conflict";
  } else {
    r.state = RegistrationState::kError;
    r.error_code = "boss_key_registration_failed";
  }
  DestroyWindow(r.window);
  r.window = nullptr;
}

void ReleaseGlobalShortcut() {
  RegistrationRecord& r = Registration();
  // A surplus release is ignored and cannot drive the count below zero.
  if (r.retain_count == 0) return;
  if (--r.retain_count > 0) return;
  if (r.hotkey_registered) {
    // Goes before DestroyWindow because it needs the live window handle.
    UnregisterHotKey(r.window, kHotkeyId);
    r.hotkey_registered = false;
  }
  if (r.window) {
    DestroyWindow(r.window);
    r.window = nullptr;
  }
  r.state = RegistrationState::kUninitialized;
  r.error_code = "boss_key_not_initialized";
}

Status CurrentStatus() {
  const RegistrationRecord& r = Registration();
  Status status;
  status.id = "pavix.boss-key.v1";
  status.state = RegistrationStateName(r.state);
  // A literal, not built from kHotkeyModifiers and kHotkeyVirtualKey, so it has to be changed
  // along with them.
  status.shortcut = "Control+Alt+Shift+J";
  status.registered = r.state == RegistrationState::kRegistered;
  status.error = r.error_code;
  return status;
}

}  // namespace pavix::boss_key
