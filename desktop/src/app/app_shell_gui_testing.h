#pragma once

// Helpers for the shell window's GUI tests: a shown window, posted mouse and key input, the keyboard
// state, and a driver that ends menu loops from a timer by choosing an item.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_shell_win.h"
#include "platform/win_text.h"

namespace shell_testing {

inline void PumpMessages() {
  MSG msg;
  for (int round = 0; round < 3; ++round) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(1);
  }
}

// Pumps until `done` holds or two seconds pass; the display server may answer a state change late.
template <typename Done>
bool PumpUntil(Done done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    PumpMessages();
    Sleep(10);
  }
  return done();
}

inline LPARAM PointParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

// Sets the keys the window reads with GetKeyState; everything else up.
inline void SetModifiers(bool control, bool shift, bool alt) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  auto set = [&keys](int key, bool down) { keys[key] = down ? 0x80 : 0; };
  set(VK_CONTROL, control);
  set(VK_LCONTROL, control);
  set(VK_SHIFT, shift);
  set(VK_LSHIFT, shift);
  set(VK_MENU, alt);
  set(VK_LMENU, alt);
  SetKeyboardState(keys);
}

// One menu item as the menu showed it.
struct MenuEntry {
  int id = 0;  // 0 for separators and entries without id
  std::string text;
  bool separator = false;
  bool grayed = false;
  bool checked = false;
};

// Ends the next popup menu of this thread by choosing the item with `choose` (0: cancel with Escape),
// recording the items it showed. Works while a modal menu loop runs, from a thread timer.
class MenuDriver {
 public:
  explicit MenuDriver(int choose) : choose_(choose) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 30, &MenuDriver::OnTimer);
  }
  ~MenuDriver() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  MenuDriver(const MenuDriver&) = delete;
  MenuDriver& operator=(const MenuDriver&) = delete;

  bool shown() const { return shown_; }
  const std::vector<MenuEntry>& entries() const { return entries_; }
  POINT position() const { return position_; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const MenuEntry& e : entries_) texts.push_back(e.separator ? "-" : e.text);
    return texts;
  }

 private:
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    MenuDriver* self = current_;
    if (!self || self->shown_) return;
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return;
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    if (!menu) return;
    self->shown_ = true;
    SetModifiers(false, false, false);  // a shortcut may have opened the menu
    RECT r{};
    GetWindowRect(popup, &r);
    self->position_ = POINT{r.left, r.top};
    int downs = 0;
    int steps = 0;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      wchar_t text[128] = {};
      info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
      info.dwTypeData = text;
      info.cch = 127;
      GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
      MenuEntry entry;
      entry.separator = (info.fType & MFT_SEPARATOR) != 0;
      entry.id = static_cast<int>(info.wID);
      entry.text = platform::WideToUtf8(text);
      entry.grayed = (info.fState & MFS_GRAYED) != 0;
      entry.checked = (info.fState & MFS_CHECKED) != 0;
      self->entries_.push_back(entry);
      if (!entry.separator) {
        ++steps;
        if (self->choose_ != 0 && entry.id == self->choose_ && downs == 0) downs = steps;
      }
    }
    HWND target = GetCapture() ? GetCapture() : popup;
    auto key = [target](WPARAM vk) {
      PostMessageW(target, WM_KEYDOWN, vk, 1);
      PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    };
    if (downs == 0) {
      key(VK_ESCAPE);
      return;
    }
    for (int i = 0; i < downs; ++i) key(VK_DOWN);
    key(VK_RETURN);
  }

  static inline MenuDriver* current_ = nullptr;
  int choose_ = 0;
  UINT_PTR timer_ = 0;
  bool shown_ = false;
  POINT position_{};
  std::vector<MenuEntry> entries_;
};

// What the handler slots saw.
inline std::vector<std::string>* g_log = nullptr;
inline AppShell* g_last_shell = nullptr;
inline void Log(const std::string& entry) {
  if (g_log) g_log->push_back(entry);
}

// A shown 1000 x 700 window in the foreground.
class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    g_last_shell = nullptr;
    SetModifiers(false, false, false);
    shell_.reset(AppShell::Create(1000, 700, false));
    win_ = static_cast<AppShellWin*>(shell_.get());
    SetWindowPos(top(), nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    shell_->Show();
    SetForegroundWindow(top());
    PumpMessages();
  }
  void TearDown() override {
    SetModifiers(false, false, false);
    shell_.reset();
    g_log = nullptr;
  }

  HWND top() const { return static_cast<HWND>(shell_->NativeContentView()); }

  POINT ToScreen(POINT p) const {
    ClientToScreen(top(), &p);
    return p;
  }
  static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

  // Posted mouse input at client points of the top-level window, then pumped.
  void Press(POINT p) { Post(WM_LBUTTONDOWN, MK_LBUTTON, p); }
  void Move(POINT p, bool button = true) { Post(WM_MOUSEMOVE, button ? MK_LBUTTON : 0, p); }
  void Release(POINT p) { Post(WM_LBUTTONUP, 0, p); }
  void Click(POINT p) {
    Press(p);
    Release(p);
  }
  void Post(UINT message, WPARAM wparam, POINT p) {
    PostMessageW(top(), message, wparam, PointParam(p.x, p.y));
    PumpMessages();
  }
  void Key(HWND target, WPARAM vk, bool repeat = false) {
    PostMessageW(target, WM_KEYDOWN, vk, repeat ? static_cast<LPARAM>(0x40000001) : 1);
    PumpMessages();
  }

  std::vector<std::string> log_;
  std::unique_ptr<AppShell> shell_;
  AppShellWin* win_ = nullptr;
};

}  // namespace shell_testing
