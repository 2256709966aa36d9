// Omnibox edit, suggestion list, profile button and menus of the browser shell.
// So far the omnibox keeps and shows its committed text; typing, suggestions and menus are not
// handled yet.

#include "app/app_shell_win.h"
#include "platform/win_text.h"

LRESULT CALLBACK AppShellWin::OmniboxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<AppShellWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->omnibox_default_proc_) return DefWindowProcW(window, message, wparam, lparam);
  return CallWindowProcW(self->omnibox_default_proc_, window, message, wparam, lparam);
}

LRESULT CALLBACK AppShellWin::ProfileButtonWndProc(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam) {
  auto* self = reinterpret_cast<AppShellWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->profile_button_default_proc_) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return CallWindowProcW(self->profile_button_default_proc_, window, message, wparam, lparam);
}

bool AppShellWin::OnOmniboxCommand(int /*control_id*/, int /*notification*/) { return false; }

void AppShellWin::DrawProfileButton(const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, background_brush_);
}

void AppShellWin::PlaceSuggestionList() {}

void AppShellWin::SetOmniboxText(const std::string& utf8) {
  omnibox_committed_text_ = utf8;
  if (!omnibox_ || omnibox_editing_) return;
  suppress_omnibox_change_ = true;
  SetWindowTextW(omnibox_, platform::Utf8ToWide(utf8).c_str());
  suppress_omnibox_change_ = false;
}

OmniboxUiState AppShellWin::GetOmniboxUiStateForTest() const {
  OmniboxUiState state;
  if (omnibox_) {
    const int length = GetWindowTextLengthW(omnibox_);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(omnibox_, text.data(), length + 1)));
    state.text = platform::WideToUtf8(text);
    state.focused = GetFocus() == omnibox_;
  }
  state.editing = omnibox_editing_;
  state.suggestions_visible = suggestion_list_ && IsWindowVisible(suggestion_list_);
  state.suggestion_count = static_cast<int>(suggestions_.size());
  state.selected_suggestion = selected_suggestion_;
  state.security = security_indicator_;
  return state;
}

bool AppShellWin::ShowProfileMenu() { return false; }
