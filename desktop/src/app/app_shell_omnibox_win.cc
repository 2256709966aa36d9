// Omnibox edit, suggestion list, profile button and their menus of the browser shell.

#include <algorithm>
#include <map>

#include "app/app_shell_win.h"
#include "app/line_text_win.h"
#include "app/profile_menu_model.h"
#include "platform/win_text.h"

namespace {

// Further rows from the provider are dropped, so neither the list nor the arrow keys can reach
// them.
constexpr size_t kMaxRows = 8;
// In pixels. The same value sets the height of a list item and the height of the whole list, and
// the two must agree or rows are cut.
constexpr int kRowHeight = 30;
// A narrow omnibox does not narrow the list below this; the list then reaches past the omnibox on
// the right.
constexpr int kMinListWidth = 160;

// TrackMenu returns one of these, or 0 when nothing was chosen, so 0 cannot be used as an id.
constexpr int kOmniboxMenuCut = 45001;
constexpr int kOmniboxMenuCopy = 45002;
constexpr int kOmniboxMenuPaste = 45003;
constexpr int kOmniboxMenuPasteAndGo = 45004;
constexpr int kOmniboxMenuSelectAll = 45005;
// Ids count up from here in the order of the entries and are given out anew each time the menu is
// built.
constexpr int kFirstProfileCommand = 42000;

// The window that takes the focus from the omnibox, known only while its WM_KILLFOCUS runs.
HWND g_omnibox_focus_target = nullptr;

// Tells the state that belongs to the message being handled, which can differ from the key's
// position at this moment.
bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Bit 30 of the key data is set when the key was already down before this message.
bool IsAutoRepeat(LPARAM key_data) { return (key_data & (LPARAM{1} << 30)) != 0; }

// A kind outside the switch gets an empty word, so its row starts with "[]".
const wchar_t* RowLabel(pavix::OmniboxSuggestionKind kind) {
  switch (kind) {
    case pavix::OmniboxSuggestionKind::kTypedUrl:
      return L"URL";
    case pavix::OmniboxSuggestionKind::kSearch:
      return L"Search";
    case pavix::OmniboxSuggestionKind::kKeyword:
      return L"Keyword";
    case pavix::OmniboxSuggestionKind::kHistory:
      return L"History";
    case pavix::OmniboxSuggestionKind::kBookmark:
      return L"Bookmark";
    case pavix::OmniboxSuggestionKind::kOpenTab:
      return L"Tab";
  }
  return L"";
}

// A search row "ab1" without a label becomes "[Search] ab1". With a label, a dash and the label
// follow.
std::wstring RowText(const pavix::OmniboxSuggestion& row) {
  std::wstring text = L"[" + std::wstring(RowLabel(row.kind)) + L"] " + platform::Utf8ToWide(row.text);
  if (!row.label.empty()) text += L"  \u2014  " + platform::Utf8ToWide(row.label);
  return text;
}

// Reads what the control shows now, which while editing can differ from omnibox_committed_text_. A
// missing control reads as empty.
std::string ReadOmniboxText(const AppShellWin& shell) {
  if (!shell.omnibox_) return "";
  const int length = GetWindowTextLengthW(shell.omnibox_);
  if (length <= 0) return "";
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // The buffer has room for the terminator and is then cut to the characters really copied, so no
  // zero ends up in the UTF-8 text.
  text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(shell.omnibox_, text.data(), length + 1))));
  return platform::WideToUtf8(text);
}

// Setting the text makes the edit control send EN_CHANGE before the call returns. The flag makes
// OnOmniboxCommand pass over it, so the shell's own writes do not count as typing.
void WriteOmniboxText(AppShellWin& shell, const std::string& utf8) {
  shell.suppress_omnibox_change_ = true;
  SetWindowTextW(shell.omnibox_, platform::Utf8ToWide(utf8).c_str());
  shell.suppress_omnibox_change_ = false;
}

// Empties the rows, the selection and the control together, so that no index is left without its
// row. The text and the editing flag stay as they are.
void HideOmniboxSuggestions(AppShellWin& shell) {
  shell.suggestions_.clear();
  shell.selected_suggestion_ = -1;
  if (shell.suggestion_list_) {
    ShowWindow(shell.suggestion_list_, SW_HIDE);
    SendMessageW(shell.suggestion_list_, LB_RESETCONTENT, 0, 0);
  }
}

// Asks the provider about the current text and rebuilds the list. Without a provider, during a
// composition or with no rows, the list is closed instead.
void RefreshOmniboxSuggestions(AppShellWin& shell) {
  if (!shell.suggestion_provider || shell.ime_composing_) {
    HideOmniboxSuggestions(shell);
    return;
  }
  shell.suggestions_ = shell.suggestion_provider(ReadOmniboxText(shell).c_str());
  if (shell.suggestions_.size() > kMaxRows) shell.suggestions_.resize(kMaxRows);
  if (shell.suggestions_.empty()) {
    HideOmniboxSuggestions(shell);
    return;
  }
  // Every refresh starts again at the first row, so the row chosen before with the arrow keys is
  // not kept.
  shell.selected_suggestion_ = 0;
  // Rows and selection are already set, so Enter and the arrow keys work even without a list
  // window.
  if (!shell.suggestion_list_) return;
  // The old strings must go first, or the new rows would be added below them and the control's
  // indices would no longer fit suggestions_.
  SendMessageW(shell.suggestion_list_, LB_RESETCONTENT, 0, 0);
  for (const pavix::OmniboxSuggestion& row : shell.suggestions_) {
    const std::wstring text = RowText(row);
    SendMessageW(shell.suggestion_list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // LB_SETCURSEL sends no LBN_SELCHANGE, so this selection is not taken for a click on a row.
  SendMessageW(shell.suggestion_list_, LB_SETCURSEL, 0, 0);
  // Comes last because the height follows from the number of rows, and this also makes the list
  // visible.
  shell.PlaceSuggestionList();
}

// Hands an accepted row to the browser core after closing the edit.
// Without an accept slot the row goes nowhere, but the list still closes and gives up the focus.
void AcceptRow(AppShellWin& shell, size_t index) {
  // A copy, because closing the list clears the vector that holds the row.
  const pavix::OmniboxSuggestion row = shell.suggestions_[index];
  HideOmniboxSuggestions(shell);
  shell.omnibox_editing_ = false;
  if (shell.main_host_) SetFocus(shell.main_host_);
  // Called last, when the list is closed and editing has ended, so an address the handler sets
  // through SetOmniboxText becomes visible at once.
  if (shell.suggestion_accepted) shell.suggestion_accepted(row);
}

// Enter takes the selected row if there is one and a handler for it, and otherwise the text as
// typed. The row's own handler is then not involved.
void SubmitOmnibox(AppShellWin& shell) {
  if (!shell.omnibox_) return;
  const int selected = shell.selected_suggestion_;
  if (selected >= 0 && selected < static_cast<int>(shell.suggestions_.size()) && shell.suggestion_accepted) {
    AcceptRow(shell, static_cast<size_t>(selected));
    return;
  }
  const std::string text = ReadOmniboxText(shell);
  HideOmniboxSuggestions(shell);
  // With nothing to submit the list is closed, but the focus, the editing flag and the committed
  // text stay.
  if (text.empty() || !shell.omnibox_submitted) return;
  // The text is committed before the handler runs, so an address set by the handler is not
  // overwritten afterwards.
  shell.omnibox_committed_text_ = text;
  shell.omnibox_editing_ = false;
  if (shell.main_host_) SetFocus(shell.main_host_);
  shell.omnibox_submitted(text.c_str());
}

// Needs at least one row, since it divides by their number. Adding the number first keeps the sum
// from going negative: with 3 rows, Up from row 0 gives (0 + 3 - 1) % 3 = 2.
void MoveSelection(AppShellWin& shell, int step) {
  const int rows = static_cast<int>(shell.suggestions_.size());
  shell.selected_suggestion_ = (shell.selected_suggestion_ + rows + step) % rows;
  if (shell.suggestion_list_) {
    SendMessageW(shell.suggestion_list_, LB_SETCURSEL, static_cast<WPARAM>(shell.selected_suggestion_), 0);
  }
}

// Shows the menu, waits until it ends and returns the chosen id or 0. It destroys the menu, so the
// caller must not use it afterwards. The owner has to be in the foreground, or a click outside
// would not close the menu.
int TrackMenu(HWND owner, HMENU menu, POINT screen) {
  SetForegroundWindow(owner);
  const int command = static_cast<int>(TrackPopupMenu(
      menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner,
      nullptr));
  DestroyMenu(menu);
  // An empty message to the owner completes the switch of focus after the menu; Windows asks for
  // this together with the foreground call.
  PostMessageW(owner, WM_NULL, 0, 0);
  return command;
}

void ShowOmniboxContextMenu(AppShellWin& shell, LPARAM lparam) {
  HWND edit = shell.omnibox_;
  // The halves are read as signed numbers, because a screen to the left of or above the main one
  // has negative coordinates.
  POINT screen{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  // Both are -1 when the menu was opened from the keyboard. There is no pointer position then, so
  // the menu hangs from the edit's lower edge.
  if (screen.x == -1 && screen.y == -1) {
    RECT r{};
    GetWindowRect(edit, &r);
    screen = POINT{r.left + 12, r.bottom};
  }
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // The selection and the clipboard are looked at once, before the menu opens, and decide which
  // entries are grey.
  const UINT selection = start != end ? 0 : MF_GRAYED;
  const UINT clipboard = IsClipboardFormatAvailable(CF_UNICODETEXT) ? 0 : MF_GRAYED;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING | selection, kOmniboxMenuCut, L"Cut");
  AppendMenuW(menu, MF_STRING | selection, kOmniboxMenuCopy, L"Copy");
  AppendMenuW(menu, MF_STRING | clipboard, kOmniboxMenuPaste, L"Paste");
  AppendMenuW(menu, MF_STRING | clipboard, kOmniboxMenuPasteAndGo, L"Paste and Go");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kOmniboxMenuSelectAll, L"Select all");
  switch (TrackMenu(shell.hwnd_, menu, screen)) {
    case kOmniboxMenuCut:
      SendMessageW(edit, WM_CUT, 0, 0);
      break;
    case kOmniboxMenuCopy:
      SendMessageW(edit, WM_COPY, 0, 0);
      break;
    case kOmniboxMenuPaste:
      SendMessageW(edit, WM_PASTE, 0, 0);
      break;
    case kOmniboxMenuPasteAndGo:
      SendMessageW(edit, WM_PASTE, 0, 0);
      // Asks again for the text as it stands after the paste, so that the submit takes the first
      // of its rows, or the text itself when there are none.
      RefreshOmniboxSuggestions(shell);
      SubmitOmnibox(shell);
      break;
    case kOmniboxMenuSelectAll:
      SendMessageW(edit, EM_SETSEL, 0, -1);
      break;
    default:
      break;
  }
}

// The keys the omnibox takes before the edit control; true when consumed.
bool OmniboxKeyDown(AppShellWin& shell, WPARAM key, LPARAM key_data) {
  // Tab shortcuts go first, so a key taken there does not reach the cases below.
  if (shell.HandleTabShortcut(key, key_data)) return true;
  // A held key opens the profile menu once, not again with each repeat. When the menu cannot be
  // shown, the key goes on to the cases below.
  if (!IsAutoRepeat(key_data) &&
      pavix::profile_menu::IsWindowsShortcut(static_cast<int>(key), true, KeyDown(VK_CONTROL),
                                             KeyDown(VK_SHIFT), KeyDown(VK_MENU), false) &&
      shell.ShowProfileMenuFromShortcut(shell.omnibox_)) {
    return true;
  }
  switch (key) {
    case 'N':
      // Without Ctrl this is an ordinary letter and belongs to the edit control.
      if (!KeyDown(VK_CONTROL) || !shell.new_window_requested) return false;
      shell.new_window_requested(&shell);
      return true;
    case VK_UP:
    case VK_DOWN:
      // After Escape the rows are gone, so the arrow key fetches them. The refresh selects row 0
      // and the key then moves on from there; if there are still none, the edit control gets the
      // key.
      if (shell.suggestions_.empty()) RefreshOmniboxSuggestions(shell);
      if (shell.suggestions_.empty()) return false;
      MoveSelection(shell, key == VK_UP ? -1 : 1);
      return true;
    case VK_ESCAPE:
      // Escape works in two steps: the first press closes a visible list, and the next brings back
      // the committed text, dropping what was typed.
      if (shell.suggestion_list_ && IsWindowVisible(shell.suggestion_list_)) {
        HideOmniboxSuggestions(shell);
      } else {
        WriteOmniboxText(shell, shell.omnibox_committed_text_);
        SendMessageW(shell.omnibox_, EM_SETSEL, 0, -1);
      }
      return true;
    case VK_RETURN:
      SubmitOmnibox(shell);
      // Enter is taken even when nothing was submitted.
      return true;
    case 'L':
      if (!KeyDown(VK_CONTROL)) return false;
      SendMessageW(shell.omnibox_, EM_SETSEL, 0, -1);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Stands in front of the edit control's own procedure, which still gets whatever is not handled
// here. The shell is found through the window's user data; until that and the old procedure are
// set, the default procedure answers.
LRESULT CALLBACK AppShellWin::OmniboxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<AppShellWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->omnibox_default_proc_) return DefWindowProcW(window, message, wparam, lparam);
  const WNDPROC edit = self->omnibox_default_proc_;
  switch (message) {
    case WM_GETDLGCODE:
      // In a dialog-style message loop Enter, Escape and the arrows would otherwise be used for
      // navigation.
      if (wparam == VK_RETURN || wparam == VK_ESCAPE || wparam == VK_UP || wparam == VK_DOWN) {
        return DLGC_WANTALLKEYS;
      }
      break;
    case WM_KEYDOWN:
      if (OmniboxKeyDown(*self, wparam, lparam)) return 0;
      break;
    case WM_CHAR:
      // Enter and Escape were handled on key down; the edit control would only beep at them.
      if (wparam == L'\r' || wparam == 0x1B) return 0;
      break;
    case WM_IME_STARTCOMPOSITION:
      self->ime_composing_ = true;
      break;
    case WM_IME_ENDCOMPOSITION: {
      // The edit control goes first, while the flag is still set, so a change it reports meanwhile
      // asks for no rows. The single refresh after it sees the finished text.
      const LRESULT result = CallWindowProcW(edit, window, message, wparam, lparam);
      self->ime_composing_ = false;
      RefreshOmniboxSuggestions(*self);
      return result;
    }
    case WM_LBUTTONDOWN:
      // The press is reported and then still passed on, so the caret is placed as usual.
      if (self->window_pointer_pressed) self->window_pointer_pressed(self);
      break;
    case WM_CONTEXTMENU:
      ShowOmniboxContextMenu(*self, lparam);
      return 0;
    case WM_KILLFOCUS: {
      // The edit control sends EN_KILLFOCUS from inside its own procedure, and that notification
      // does not say where the focus goes. The handle is kept for just that call and cleared
      // afterwards, so that a later notification does not see an old target.
      g_omnibox_focus_target = reinterpret_cast<HWND>(wparam);
      const LRESULT result = CallWindowProcW(edit, window, message, wparam, lparam);
      g_omnibox_focus_target = nullptr;
      return result;
    }
    default:
      break;
  }
  return CallWindowProcW(edit, window, message, wparam, lparam);
}

// Gives the profile button the same tab and menu shortcuts as the omnibox, so they work whichever
// of the two has the focus. Other messages go on to the button.
LRESULT CALLBACK AppShellWin::ProfileButtonWndProc(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam) {
  auto* self = reinterpret_cast<AppShellWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->profile_button_default_proc_) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // The button still gets the press, or it would not produce a click.
  if (message == WM_LBUTTONDOWN && self->window_pointer_pressed) self->window_pointer_pressed(self);
  if (message == WM_KEYDOWN) {
    if (self->HandleTabShortcut(wparam, lparam)) return 0;
    if (!IsAutoRepeat(lparam) &&
        pavix::profile_menu::IsWindowsShortcut(static_cast<int>(wparam), true, KeyDown(VK_CONTROL),
                                               KeyDown(VK_SHIFT), KeyDown(VK_MENU), false) &&
        self->ShowProfileMenuFromShortcut(window)) {
      return 0;
    }
  }
  return CallWindowProcW(self->profile_button_default_proc_, window, message, wparam, lparam);
}

// Handles the notifications of the list and the edit. False means the notification was not used
// here.
bool AppShellWin::OnOmniboxCommand(int control_id, int notification) {
  if (control_id == kSuggestionListId) {
    // The user's choice in the list arrives this way, and the row is accepted at once.
    if (notification != LBN_SELCHANGE) return false;
    const LRESULT index = suggestion_list_ ? SendMessageW(suggestion_list_, LB_GETCURSEL, 0, 0) : LB_ERR;
    // LB_ERR is negative and fails this test. The upper bound guards against an index without a
    // row in suggestions_.
    if (index >= 0 && index < static_cast<LRESULT>(suggestions_.size())) {
      AcceptRow(*this, static_cast<size_t>(index));
    }
    return true;
  }
  switch (notification) {
    case EN_CHANGE:
      if (suppress_omnibox_change_) return true;
      omnibox_editing_ = true;
      // Half-composed text is not worth asking about; the end of the composition asks instead.
      if (!ime_composing_) RefreshOmniboxSuggestions(*this);
      return true;
    case EN_SETFOCUS:
      omnibox_editing_ = true;
      // Selects the whole text, so that the first letter typed replaces it.
      if (omnibox_) SendMessageW(omnibox_, EM_SETSEL, 0, -1);
      RefreshOmniboxSuggestions(*this);
      return true;
    case EN_KILLFOCUS: {
      // Without a target from WM_KILLFOCUS the window that has the focus now is used.
      HWND target = g_omnibox_focus_target ? g_omnibox_focus_target : GetFocus();
      // A click on the list takes the focus from the edit first. Closing here would clear the rows
      // before the click reports its choice.
      if (target && target == suggestion_list_) return true;
      omnibox_editing_ = false;
      HideOmniboxSuggestions(*this);
      return true;
    }
    default:
      return false;
  }
}

// The rows are drawn here rather than by the list, whose own text output splits surrogate pairs
// under Wine (an emoji in a page title showed as two boxes).
void AppShellWin::DrawSuggestionRow(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  // The whole row is filled before any text, so nothing of an earlier selection shows through.
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // An item number of -1 means that the list is empty and there is no text to fetch.
  if (item.itemID != static_cast<UINT>(-1)) {
    const LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
    if (length > 0) {
      std::wstring text(static_cast<size_t>(length) + 1, L'\0');
      const LRESULT copied =
          SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
      // A failed LB_GETTEXT returns -1, which becomes an empty text instead of a huge size.
      text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
      // The context belongs to the caller, so font, background mode and text colour are put back
      // after drawing.
      HGDIOBJ old_font = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
      const int old_mode = SetBkMode(dc, TRANSPARENT);
      const COLORREF old_colour =
          SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      RECT text_rect = item.rcItem;
      text_rect.left += 2;
      pavix::shell::DrawLineText(dc, text, text_rect, true);
      SetTextColor(dc, old_colour);
      SetBkMode(dc, old_mode);
      SelectObject(dc, old_font);
    }
  }
  // DrawFocusRect inverts the pixels under it, so it has to come after the row is finished.
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &item.rcItem);
}

void AppShellWin::DrawProfileButton(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT& r = item.rcItem;
  // The rounded shape leaves the corners free, and they must show the surface colour.
  FillRect(dc, &r, background_brush_);
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool hot = (item.itemState & ODS_HOTLIGHT) != 0;
  if (pressed || hot) {
    // A button that is both pressed and under the pointer is drawn as pressed.
    const COLORREF colour = pressed ? pavix::shell::colors::kPressed : pavix::shell::colors::kHover;
    HBRUSH brush = CreateSolidBrush(colour);
    // The pen has the fill colour, since RoundRect would otherwise draw the outline with whatever
    // pen is selected.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 10, 10);
    // Pen and brush must be out of the context before they can be deleted.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(pen);
    DeleteObject(brush);
  }
  // Without a pen the two discs have no outline.
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  auto ellipse = [dc](COLORREF colour, int left, int top, int right, int bottom) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ old = SelectObject(dc, brush);
    Ellipse(dc, left, top, right, bottom);
    SelectObject(dc, old);
    DeleteObject(brush);
  };
  // In a 30 by 30 button this disc covers x from 5 to 27 and y from 3 to 27. The next covers 9 to
  // 23 and 7 to 23, so both are centred at (16, 15) and the first shows as a ring.
  ellipse(RGB(19, 56, 61), r.left + 5, r.top + 3, r.right - 3, r.bottom - 3);
  ellipse(RGB(56, 131, 133), r.left + 9, r.top + 7, r.right - 7, r.bottom - 7);
  SelectObject(dc, old_pen);
  if (item.itemState & ODS_FOCUS) {
    RECT focus = r;
    InflateRect(&focus, -1, -1);
    DrawFocusRect(dc, &focus);
  }
}

// Sizes the list for its present rows and shows it right under the chrome band. With no rows it
// does nothing, so hiding is left to HideOmniboxSuggestions.
void AppShellWin::PlaceSuggestionList() {
  if (!suggestion_list_ || suggestions_.empty()) return;
  const int rows = static_cast<int>(std::min(suggestions_.size(), kMaxRows));
  // The list starts a little left of the security icon, but at least 12 pixels from the window's
  // edge.
  const int x = std::max<int>(12, security_icon_rect_.left - 4);
  const int y = pavix::shell::kChromeBandHeight;
  // Reaches 4 pixels past the omnibox, or to the smallest width if that is further: with x at 162
  // the right edge is at 322 or beyond.
  const int width = std::max<int>(1, std::max<int>(omnibox_rect_.right + 4, x + kMinListWidth) - x);
  // The rows need their full height inside the list's own border, or the last one is cut and a
  // scroll bar appears.
  RECT frame{};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(suggestion_list_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(suggestion_list_, GWL_EXSTYLE)));
  const int border = std::max<int>(0, frame.bottom - frame.top);
  // The list is as high as its rows and border, but not higher than the room below. At a client
  // height of 300 that room is 203, less than the 240 of eight rows, and the list then scrolls.
  // The result is at least 1.
  const int height =
      std::max(1, std::min(std::max(0, client_height_ - 97), rows * kRowHeight + border));
  SendMessageW(suggestion_list_, LB_SETITEMHEIGHT, 0, kRowHeight);
  // Shown without being activated, so the focus stays in the edit and typing goes on.
  SetWindowPos(suggestion_list_, HWND_TOP, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// An empty string is ignored. To empty the omnibox, a caller passes the new tab address, which is
// kept as an empty text.
void AppShellWin::SetOmniboxText(const std::string& utf8) {
  if (!omnibox_ || utf8.empty()) return;
  omnibox_committed_text_ = (utf8 == "chrome://newtab" || utf8 == "chrome://newtab/") ? "" : utf8;
  // While the user edits, the visible text is left alone. The new address waits in the committed
  // text until Escape restores it.
  if (omnibox_editing_) return;
  WriteOmniboxText(*this, omnibox_committed_text_);
}

// Takes text, focus and visibility from the windows themselves and the rest from the shell's
// members, so a test can see when the two disagree.
OmniboxUiState AppShellWin::GetOmniboxUiStateForTest() const {
  OmniboxUiState state;
  state.text = ReadOmniboxText(*this);
  state.focused = omnibox_ && GetFocus() == omnibox_;
  state.editing = omnibox_editing_;
  state.suggestions_visible = suggestion_list_ && IsWindowVisible(suggestion_list_);
  state.suggestion_count = static_cast<int>(suggestions_.size());
  state.selected_suggestion = selected_suggestion_;
  state.security = security_indicator_;
  return state;
}

void AppShellWin::DropShortcutCharacter(HWND key_window) {
  // Left queued, the menu loop would take it for a key typed into the menu and close at once. The
  // filter also matches the window's children: take the character only when it is the window's own.
  MSG pending;
  // Looks without removing, because a message of a child window or another character has to stay
  // in the queue.
  if (key_window && PeekMessageW(&pending, key_window, WM_CHAR, WM_CHAR, PM_NOREMOVE) &&
      pending.hwnd == key_window && pending.wParam == L'\r') {
    // The same filter finds the same message, so this removes the one just examined.
    PeekMessageW(&pending, key_window, WM_CHAR, WM_CHAR, PM_REMOVE);
  }
}

bool AppShellWin::ShowProfileMenuFromShortcut(HWND key_window) {
  // Tested before the queue is touched, so that no character is lost when the menu cannot open and
  // the key goes on elsewhere.
  if (!hwnd_ || !profile_menu_profiles || !profile_menu_action_requested) return false;
  DropShortcutCharacter(key_window);
  return ShowProfileMenu();
}

// Builds the menu from the current profiles, waits for the choice and reports it. The result is
// true once the menu was shown, even if it was cancelled, and false when it could not be shown.
bool AppShellWin::ShowProfileMenu() {
  if (!hwnd_ || !profile_menu_profiles || !profile_menu_action_requested) return false;
  const std::vector<pavix::profile_menu::Item> items = pavix::profile_menu::Build(profile_menu_profiles());
  HMENU menu = CreatePopupMenu();
  if (!menu) return false;
  struct Command {
    pavix::profile_menu::Action action;
    std::string profile_id;
    bool enabled;
  };
  // Keeps its own copy of each entry's action and profile id, so that the answer does not depend
  // on the profile list still being the same when the menu ends.
  std::map<int, Command> commands;
  int next_id = kFirstProfileCommand;
  for (const pavix::profile_menu::Item& item : items) {
    if (item.kind == pavix::profile_menu::ItemKind::kSeparator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    std::wstring label = platform::Utf8ToWide(item.label);
    if (label.empty()) label = L"Profile";
    if (item.kind == pavix::profile_menu::ItemKind::kHeader) {
      // The header has id 0 and is disabled, so it cannot be chosen and has no place in the map.
      AppendMenuW(menu, MF_STRING | MF_DISABLED, 0, label.c_str());
      continue;
    }
    // Separators and headers use up no number. With three profiles they have 42000 to 42002, and
    // the first entry after them is 42003 even though other lines lie between.
    const int id = next_id++;
    UINT flags = MF_STRING;
    if (!item.enabled) flags |= MF_GRAYED;
    if (item.checked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, static_cast<UINT_PTR>(id), label.c_str());
    commands[id] = Command{item.action, item.profile_id, item.enabled};
  }
  const RECT& part = PartRect(pavix::shell::kPartProfile);
  POINT corner{part.left, part.bottom};
  // The part's rectangle is in client coordinates, but the menu is placed on the screen.
  ClientToScreen(hwnd_, &corner);
  const int chosen = TrackMenu(hwnd_, menu, corner);
  auto it = commands.find(chosen);
  // A cancelled menu gives 0, which is not in the map. The handler is tested again because
  // messages were handled while the menu was open and may have removed it.
  if (it != commands.end() && it->second.enabled && profile_menu_action_requested) {
    profile_menu_action_requested(it->second.action, it->second.profile_id.c_str());
  }
  return true;
}
