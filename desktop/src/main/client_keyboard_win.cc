// Keys typed while a browser has the focus: the tab shortcuts in tab browsers and the profile-menu
// shortcut in every browser, taken before the page sees them.
#include <windows.h>

#include "app/app_shell.h"
#include "app/profile_menu_model.h"
#include "app/window_registry.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

// A tab shortcut's outcome: whether it was used, and whether it counts as a keyboard shortcut.
struct TabShortcut {
  bool used = false;
  bool shortcut_flag = false;
};

// The character Ctrl+Shift+M leaves queued for the browser window: left there, the menu loop would
// take it for a key typed into the menu and close at once.
void DropShortcutCharacter(HWND key_window) {
  MSG pending;
  if (key_window && PeekMessageW(&pending, key_window, WM_CHAR, WM_CHAR, PM_NOREMOVE) && pending.hwnd == key_window &&
      pending.wParam == L'\r') {
    PeekMessageW(&pending, key_window, WM_CHAR, WM_CHAR, PM_REMOVE);
  }
}

int Position(const std::vector<int>& order, int id) {
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == id) return static_cast<int>(i);
  }
  return 0;  // an active tab outside the order counts as the first
}

TabShortcut RunTabShortcut(int key, bool shift, std::optional<uint64_t> window) {
  WindowRegistry& registry = WindowRegistry::Instance();
  const std::vector<int> tabs = window ? registry.MainBrowsers(*window) : std::vector<int>();
  const int count = static_cast<int>(tabs.size());
  if (key == VK_TAB) {
    if (count == 0) return {};
    const int at = Position(tabs, registry.ActiveMainBrowser(*window));
    const int next = shift ? (at + count - 1) % count : (at + 1) % count;
    const bool used = PavixClient::ActivateMainTab(tabs[static_cast<size_t>(next)]);
    return {used, used};
  }
  if (shift) return {};
  if (key == 'T') {
    if (window) PavixClient::ActivateWindow(*window);
    const bool used = PavixClient::CreateMainTab(std::string()) > 0;
    return {used, used};
  }
  if (key == 'W') {
    const int active = window ? registry.ActiveMainBrowser(*window) : 0;
    if (active == 0) return {};
    const bool used = PavixClient::CloseMainTab(active);
    return {used, used};
  }
  if (key >= '1' && key <= '9') {
    if (count == 0) return {};
    const int index = key == '9' ? count - 1 : key - '1';
    if (index >= count) return {};
    const bool used = PavixClient::ActivateMainTab(tabs[static_cast<size_t>(index)]);
    return {used, used};
  }
  if (key == 'N') {
    if (window) PavixClient::ActivateWindow(*window);
    return {CreatePavixWindow(std::string()), false};
  }
  return {};
}

}  // namespace

bool PavixClient::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                                bool* is_keyboard_shortcut) {
  (void)os_event;
  if (!browser) return false;
  const bool first_press = event.type == KEYEVENT_RAWKEYDOWN && !(event.modifiers & EVENTFLAG_IS_REPEAT);
  const bool ctrl = (event.modifiers & EVENTFLAG_CONTROL_DOWN) != 0;
  const bool shift = (event.modifiers & EVENTFLAG_SHIFT_DOWN) != 0;
  const bool alt = (event.modifiers & EVENTFLAG_ALT_DOWN) != 0;
  const bool command = (event.modifiers & EVENTFLAG_COMMAND_DOWN) != 0;
  const int key = event.windows_key_code;

  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser->GetIdentifier());

  if (first_press && ctrl && !alt && !command && pavix::client::IsMainTab(main_browsers_, browser)) {
    TabShortcut result = RunTabShortcut(key, shift, window);
    if (result.used) {
      if (result.shortcut_flag && is_keyboard_shortcut) *is_keyboard_shortcut = true;
      return true;
    }
  }

  if (!pavix::profile_menu::IsWindowsShortcut(key, first_press, ctrl, shift, alt, command)) return false;
  AppShell* shell = window ? registry.ShellForWindow(*window) : GetAppShell();
  if (!shell) return false;
  DropShortcutCharacter(static_cast<HWND>(pavix::client::HostWindow(browser)));
  return shell->ShowProfileMenu();
}
