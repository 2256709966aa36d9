// The omnibox, its suggestion list, its menu and the profile button, driven by posted key and mouse
// messages; menus are ended from a timer.

#include <string>
#include <vector>

#include "app/app_shell_gui_testing.h"

namespace {

using pavix::OmniboxSuggestion;
using pavix::OmniboxSuggestionKind;
using shell_testing::Log;
using shell_testing::MenuDriver;
using shell_testing::PumpMessages;
using shell_testing::SetModifiers;

// The provider's answer: a row per letter of the input, at most `g_rows`, each kind in turn.
size_t g_rows = 3;
// Points at the running fixture's asked_, so that the plain function Provide can record its calls.
// While it is null, Provide still answers but records nothing.
std::vector<std::string>* g_asked = nullptr;

// The number of rows depends on g_rows, and empty input gives none: "ab" with g_rows at 3 gives
// ab0, ab1 and ab2.
std::vector<OmniboxSuggestion> Provide(const char* input) {
  if (g_asked) g_asked->push_back(input);
  std::vector<OmniboxSuggestion> rows;
  const std::string text = input;
  if (text.empty()) return rows;
  for (size_t i = 0; i < g_rows; ++i) {
    OmniboxSuggestion row;
    // With twelve rows the kinds wrap round, so row 7 has the kind of row 0 again.
    row.kind = static_cast<OmniboxSuggestionKind>(i % 7);
    row.text = text + std::to_string(i);
    // Row 1 goes without a label, so that the row text is also tested without its dash part.
    row.label = i == 1 ? "" : "label " + std::to_string(i);
    rows.push_back(row);
  }
  return rows;
}

class OmniboxTest : public shell_testing::ShellWindowTest {
 protected:
  // The base class comes first, because the handlers are set on its shell_. They write to the log
  // that the tests compare with log_, while asked_ collects the provider's inputs.
  void SetUp() override {
    ShellWindowTest::SetUp();
    g_rows = 3;
    g_asked = &asked_;
    shell_->SetOmniboxHandler([](const char* text) { Log("submit " + std::string(text)); });
    shell_->SetOmniboxSuggestionHandlers(&Provide, [](const OmniboxSuggestion& row) {
      Log("accept " + row.text);
    });
  }
  // asked_ dies with the fixture, so the pointer to it is dropped before the base class takes the
  // shell down.
  void TearDown() override {
    g_asked = nullptr;
    ShellWindowTest::TearDown();
  }

  HWND edit() const { return win_->omnibox_; }
  HWND list() const { return win_->suggestion_list_; }
  OmniboxUiState State() const { return shell_->GetOmniboxUiStateForTest(); }

  // Setting the focus makes the edit send EN_SETFOCUS, which selects its text and asks for rows.
  // When the edit already has the focus nothing is sent, so neither happens again.
  void Focus() {
    SetFocus(edit());
    PumpMessages();
  }
  // Posts characters without their key-down messages, so the shell's key handling is not run and
  // each letter reaches the edit control as a change of its own. Plain ASCII is assumed: one byte
  // becomes one UTF-16 unit.
  void Type(const std::string& text) {
    for (char c : text) PostMessageW(edit(), WM_CHAR, static_cast<WPARAM>(c), 1);
    PumpMessages();
  }
  // Reads the rows back from the list control, not from the shell's own vector, so a list that
  // fell out of step with the vector is noticed.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    const int count = static_cast<int>(SendMessageW(list(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // LB_GETTEXT takes no buffer size, so the texts used in these tests must stay under 256
      // characters with their terminator.
      wchar_t text[256] = {};
      SendMessageW(list(), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      rows.push_back(platform::WideToUtf8(text));
    }
    return rows;
  }

  // Every row lies whole inside the list and nothing scrolls: no scroll bar, the last row selected
  // leaves the first one on top.
  void ExpectEveryRowShown(int rows) {
    // The client area leaves out the border, so three rows must measure exactly 90 pixels.
    RECT client{};
    GetClientRect(list(), &client);
    EXPECT_EQ(client.bottom, rows * 30);
    RECT window{};
    GetWindowRect(list(), &window);
    RECT frame{};
    // An empty rectangle grows to the border alone. A scroll bar is not counted in it, so one
    // would leave the client area narrower than the window less this border.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(list(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(list(), GWL_EXSTYLE)));
    EXPECT_EQ(client.right, (window.right - window.left) - (frame.right - frame.left))
        << "a vertical scroll bar takes room";
    RECT last{};
    SendMessageW(list(), LB_GETITEMRECT, static_cast<WPARAM>(rows - 1), reinterpret_cast<LPARAM>(&last));
    EXPECT_LE(last.bottom, client.bottom);
    // Selecting a row scrolls the list when that row does not fit, which would move the top index
    // off 0. LB_SETCURSEL sends no LBN_SELCHANGE, so this accepts nothing.
    SendMessageW(list(), LB_SETCURSEL, static_cast<WPARAM>(rows - 1), 0);
    EXPECT_EQ(SendMessageW(list(), LB_GETTOPINDEX, 0, 0), 0);
    // Back to the first row, where the shell's own selection still stands.
    SendMessageW(list(), LB_SETCURSEL, 0, 0);
  }

  // The inputs Provide was called with, oldest first. Tests clear it before the step they want to
  // watch.
  std::vector<std::string> asked_;
};

// Follows one input from the focus through the refreshes to the accepted row, then checks that the
// shell's state and the list control were both emptied.
TEST_F(OmniboxTest, TypingShowsRankedRowsAndEnterAcceptsTheFirst) {
  Focus();
  EXPECT_TRUE(State().focused);
  EXPECT_TRUE(State().editing);
  EXPECT_EQ(asked_, (std::vector<std::string>{""}));  // focus refreshes; no rows for nothing typed
  EXPECT_FALSE(State().suggestions_visible);

  Type("ab");
  // Two letters make two change notifications, so the provider is asked about "a" as well.
  EXPECT_EQ(asked_, (std::vector<std::string>{"", "a", "ab"}));
  OmniboxUiState state = State();
  EXPECT_EQ(state.text, "ab");
  EXPECT_TRUE(state.suggestions_visible);
  EXPECT_EQ(state.suggestion_count, 3);
  EXPECT_EQ(state.selected_suggestion, 0);
  // The escaped bytes are the UTF-8 form of the dash that joins text and label. ab1 has an empty
  // label and so ends after its text.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"[URL] ab0  \xe2\x80\x94  label 0", "[Search] ab1",
                                              "[Keyword] ab2  \xe2\x80\x94  label 2"}));
  // The shell and the control each keep a selection, and both must stand on the first row.
  EXPECT_EQ(SendMessageW(list(), LB_GETCURSEL, 0, 0), 0);

  Key(edit(), VK_RETURN);
  EXPECT_EQ(log_, (std::vector<std::string>{"accept ab0"}));
  state = State();
  EXPECT_FALSE(state.suggestions_visible);
  EXPECT_EQ(state.suggestion_count, 0);
  EXPECT_EQ(state.selected_suggestion, -1);
  EXPECT_FALSE(state.editing);
  // Accepting a row hands the focus to the main host, so further keys do not land in the omnibox.
  EXPECT_EQ(GetFocus(), win_->main_host_);
  EXPECT_EQ(SendMessageW(list(), LB_GETCOUNT, 0, 0), 0);
}

TEST_F(OmniboxTest, ArrowKeysMoveTheSelectionRoundTheRows) {
  Focus();
  Type("q");
  // With three rows the step is taken modulo 3: Down from row 2 gives (2 + 3 + 1) % 3 = 0, and Up
  // from row 0 gives (0 + 3 - 1) % 3 = 2.
  const struct {
    WPARAM key;
    int selected;
  } steps[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 0}, {VK_UP, 2}, {VK_UP, 1}};
  for (const auto& step : steps) {
    Key(edit(), step.key);
    EXPECT_EQ(State().selected_suggestion, step.selected);
    EXPECT_EQ(SendMessageW(list(), LB_GETCURSEL, 0, 0), step.selected);
  }
  Key(edit(), VK_RETURN);
  // The steps ended on row 1, and Enter takes the selected row, not the first.
  EXPECT_EQ(log_, (std::vector<std::string>{"accept q1"}));

  // With the list empty, Up asks for rows first, then moves from row 0 to the last.
  Focus();
  SendMessageW(edit(), EM_SETSEL, 0, -1);
  // Taking the focus has just asked for rows, so that call is cleared before the keys are tested.
  asked_.clear();
  Key(edit(), VK_ESCAPE);  // hides the list
  ASSERT_EQ(State().suggestion_count, 0);
  Key(edit(), VK_UP);
  EXPECT_EQ(asked_, (std::vector<std::string>{"q"}));
  // The refresh selects row 0 and the same key press then moves up from it: (0 + 3 - 1) % 3 = 2.
  EXPECT_EQ(State().selected_suggestion, 2);
  // Still no rows: the key goes on to the edit control.
  shell_->SetOmniboxSuggestionHandlers(nullptr, nullptr);
  // The rows fetched by the earlier key are still listed and must go first, or Down would move
  // among them without asking.
  Key(edit(), VK_ESCAPE);
  Key(edit(), VK_DOWN);
  EXPECT_EQ(State().selected_suggestion, -1);
}

TEST_F(OmniboxTest, EscapeHidesTheListThenRestoresTheCommittedText) {
  shell_->SetOmniboxText("https://one.test/");
  Focus();
  // The focus selected the whole text, and typing would replace it. The address is 17 characters
  // long, so the caret now stands at its end and "xy" is appended.
  SendMessageW(edit(), EM_SETSEL, 17, 17);
  Type("xy");
  // Text set from outside while the user types waits in the committed text.
  shell_->SetOmniboxText("https://two.test/");
  // The visible text keeps what was typed, since the outside text goes to the committed text alone
  // while editing.
  EXPECT_EQ(State().text, "https://one.test/xy");
  EXPECT_TRUE(State().suggestions_visible);
  Key(edit(), VK_ESCAPE);
  EXPECT_FALSE(State().suggestions_visible);
  // The first Escape finds the list visible and closes it without touching the text.
  EXPECT_EQ(State().text, "https://one.test/xy");
  asked_.clear();
  // With the list hidden, the second Escape writes the committed text, which is the later address
  // by now.
  Key(edit(), VK_ESCAPE);
  EXPECT_EQ(State().text, "https://two.test/");
  EXPECT_TRUE(asked_.empty());  // the restore is not typing
  DWORD start = 1, end = 0;
  SendMessageW(edit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  // The restored address is fully selected, so the next letter replaces it.
  EXPECT_EQ(end, 17u);
  EXPECT_TRUE(log_.empty());
}

TEST_F(OmniboxTest, SetOmniboxTextFromOutside) {
  shell_->SetOmniboxText("https://a.test/");
  EXPECT_EQ(State().text, "https://a.test/");
  EXPECT_FALSE(State().editing);
  // The shell suppresses the change notification of its own write, so the provider hears nothing.
  EXPECT_TRUE(asked_.empty());
  shell_->SetOmniboxText("");
  // An empty string is ignored and does not clear the omnibox.
  EXPECT_EQ(State().text, "https://a.test/");
  shell_->SetOmniboxText("chrome://newtab/");
  // The new tab address stands for an empty omnibox, with or without its final slash.
  EXPECT_EQ(State().text, "");
  // The committed text is emptied too, so Escape would not bring the old address back.
  EXPECT_EQ(win_->omnibox_committed_text_, "");
  // A visible address goes in first, so that the emptying by the next call can be seen.
  shell_->SetOmniboxText("https://b.test/");
  shell_->SetOmniboxText("chrome://newtab");
  EXPECT_EQ(State().text, "");
  shell_->SetOmniboxText("https://c.test/");
  shell_->SetOmniboxText("bad \xc3");
  EXPECT_EQ(State().text, "");  // invalid UTF-8 clears the visible text
  EXPECT_TRUE(asked_.empty());
}

TEST_F(OmniboxTest, TwelveRowsShowEightInAListUnderTheOmnibox) {
  g_rows = 12;
  Focus();
  Type("m");
  // The provider gave twelve rows and the shell kept the first eight.
  EXPECT_EQ(State().suggestion_count, 8);
  EXPECT_EQ(Rows().size(), 8u);
  RECT r{};
  GetWindowRect(list(), &r);
  // Turns both corners from screen to client coordinates of the shell window, in which the list is
  // placed.
  MapWindowPoints(nullptr, top(), reinterpret_cast<POINT*>(&r), 2);
  const int right = win_->omnibox_rect_.right + 4;
  EXPECT_EQ(r.left, 162);
  EXPECT_EQ(r.top, 85);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(SendMessageW(list(), LB_GETITEMHEIGHT, 0, 0), 30);
  // Eight rows are the most there can be, so this is the tallest list that must still do without
  // scrolling.
  ExpectEveryRowShown(8);
  // A short window bounds the list by the content height.
  win_->Layout(1000, 300);  // the system keeps the window taller than that
  GetWindowRect(list(), &r);
  // Eight rows want 240 pixels and a border, but a height of 300 leaves 203, so the smaller value
  // wins.
  EXPECT_EQ(r.bottom - r.top, 300 - 97);
}

TEST_F(OmniboxTest, TheListShowsEveryRowWithoutScrolling) {
  // One row and eight are the ends of the range.
  for (size_t rows : {1u, 2u, 5u, 8u}) {
    SCOPED_TRACE(rows);
    g_rows = rows;
    Focus();
    Type("m");
    ASSERT_TRUE(State().suggestions_visible);
    ExpectEveryRowShown(static_cast<int>(rows));
    // Empty text has no rows, so the change closes the list. The edit keeps the focus between
    // rounds, so without this the next "m" would be added to the old one.
    SetWindowTextW(edit(), L"");
    PumpMessages();
  }
}

TEST_F(OmniboxTest, EnterSubmitsTheTextWithoutRowsOrWithoutAnAcceptSlot) {
  // With no rows nothing is selected, and Enter falls through to the text itself.
  g_rows = 0;
  Focus();
  Type("plain words");
  Key(edit(), VK_RETURN);
  EXPECT_EQ(log_, (std::vector<std::string>{"submit plain words"}));
  // Submitting makes the typed text the committed one, so Escape later returns to it.
  EXPECT_EQ(win_->omnibox_committed_text_, "plain words");
  EXPECT_FALSE(State().editing);
  EXPECT_EQ(GetFocus(), win_->main_host_);

  g_rows = 2;
  // Rows are still listed without an accept slot, but Enter then submits the typed "z" instead of
  // row "z0".
  shell_->SetOmniboxSuggestionHandlers(&Provide, nullptr);
  Focus();
  Type("z");
  EXPECT_EQ(State().suggestion_count, 2);
  Key(edit(), VK_RETURN);
  EXPECT_EQ(log_.back(), "submit z");  // focus selected the old text, typing replaced it
  EXPECT_FALSE(State().suggestions_visible);

  // Empty text submits nothing.
  log_.clear();
  Focus();
  SetWindowTextW(edit(), L"");
  // Empty text ends the submit early, before any handler is called.
  Key(edit(), VK_RETURN);
  EXPECT_TRUE(log_.empty());
}

TEST_F(OmniboxTest, ImeCompositionHoldsTheRefreshUntilItEnds) {
  Focus();
  // The message sets the composing flag. From here on changes still mark the omnibox as being
  // edited, but ask for no rows.
  SendMessageW(edit(), WM_IME_STARTCOMPOSITION, 0, 0);
  asked_.clear();
  Type("ka");
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(State().editing);
  EXPECT_EQ(State().suggestion_count, 0);
  SendMessageW(edit(), WM_IME_ENDCOMPOSITION, 0, 0);
  // The end of the composition asks once, for the whole text, and not once per letter.
  EXPECT_EQ(asked_, (std::vector<std::string>{"ka"}));
  EXPECT_EQ(State().suggestion_count, 3);
  EXPECT_FALSE(win_->ime_composing_);
}

TEST_F(OmniboxTest, FocusOnTheListKeepsItAndAClickOnARowAcceptsIt) {
  Focus();
  Type("r");
  SetFocus(list());
  PumpMessages();
  // The edit lost the focus to its own list. That must not close the list, or its rows would be
  // gone before a click could be handled.
  EXPECT_TRUE(State().suggestions_visible);
  EXPECT_TRUE(State().editing);
  SetFocus(edit());
  PumpMessages();
  ASSERT_TRUE(State().suggestions_visible);

  // A click on the third row.
  const LPARAM row = shell_testing::PointParam(20, 2 * 30 + 10);
  PostMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, row);
  PostMessageW(list(), WM_LBUTTONUP, 0, row);
  PumpMessages();
  // The click moved the list's selection to the third row, and that row is accepted, not the one
  // the shell had selected.
  EXPECT_EQ(log_, (std::vector<std::string>{"accept r2"}));
  EXPECT_FALSE(State().suggestions_visible);
  EXPECT_FALSE(State().editing);

  // Focus anywhere else hides the list.
  Focus();
  Type("s");
  ASSERT_TRUE(State().suggestions_visible);
  // The profile button stands for any control other than the list.
  SetFocus(win_->profile_button_);
  PumpMessages();
  EXPECT_FALSE(State().suggestions_visible);
  EXPECT_FALSE(State().editing);

  // Without an accept slot a click on a row reports nothing, and the list still closes.
  log_.clear();
  shell_->SetOmniboxSuggestionHandlers(&Provide, nullptr);
  Focus();
  Type("t");
  ASSERT_TRUE(State().suggestions_visible);
  PostMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, row);
  PostMessageW(list(), WM_LBUTTONUP, 0, row);
  PumpMessages();
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(State().suggestions_visible);
  EXPECT_FALSE(State().editing);
  // The list is hidden by now and must not keep the keyboard.
  EXPECT_NE(GetFocus(), list());
}

TEST_F(OmniboxTest, KeysOfTheShellWorkInTheOmnibox) {
  shell_->SetWindowHandlers(nullptr, nullptr, [](AppShell*) { Log("new window"); });
  shell_->SetTabHandlers(nullptr, [](int id) { Log("activate " + std::to_string(id)); }, nullptr);
  shell_->SetWindowPointerPressHandler([](AppShell*) { Log("pressed"); });
  // Tab 1 is the active one, so Ctrl+Tab has to activate tab 2.
  shell_->UpsertTab(1, "One", true);
  shell_->UpsertTab(2, "Two", false);
  Focus();
  Type("abc");
  // The first argument is Ctrl. It is held for the four keys below and let go before the click.
  SetModifiers(true, false, false);
  Key(edit(), VK_TAB);
  Key(edit(), 'N');
  Key(edit(), 'N', true);  // auto-repeat included
  Key(edit(), 'L');
  SetModifiers(false, false, false);
  EXPECT_EQ(log_, (std::vector<std::string>{"activate 2", "new window", "new window"}));
  DWORD start = 1, end = 0;
  SendMessageW(edit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  // Ctrl+L selected all three typed letters.
  EXPECT_EQ(end, 3u);
  PostMessageW(edit(), WM_LBUTTONDOWN, MK_LBUTTON, shell_testing::PointParam(5, 5));
  PostMessageW(edit(), WM_LBUTTONUP, 0, shell_testing::PointParam(5, 5));
  PumpMessages();
  // The shell is told of the press even though it lands in a child control.
  EXPECT_EQ(log_.back(), "pressed");

  for (WPARAM key : {VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN}) {
    // This answer keeps dialog key handling from using up these keys before the omnibox gets them.
    EXPECT_EQ(SendMessageW(edit(), WM_GETDLGCODE, key, 0), DLGC_WANTALLKEYS);
  }
}

TEST_F(OmniboxTest, ContextMenuEditsAndPasteAndGoSubmits) {
  Focus();
  Type("hello");
  // An empty selection greys Cut and Copy, and the emptied clipboard greys both paste entries.
  SendMessageW(edit(), EM_SETSEL, 0, 0);
  // This is the session's real clipboard, so its contents are lost when the test runs.
  ASSERT_TRUE(OpenClipboard(top()));
  EmptyClipboard();
  CloseClipboard();
  {
    // The driver must exist before the menu opens, because sending the message does not return
    // until the menu has ended. It chooses the command with this id.
    MenuDriver menu(45005);
    // Both coordinates are -1, as when the menu is opened from the keyboard, so the menu is placed
    // by the edit's rectangle.
    SendMessageW(edit(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit()), MAKELPARAM(0xFFFF, 0xFFFF));
    ASSERT_TRUE(menu.shown());
    EXPECT_EQ(menu.Texts(),
              (std::vector<std::string>{"Cut", "Copy", "Paste", "Paste and Go", "-", "Select all"}));
    for (int i : {0, 1, 2, 3}) EXPECT_TRUE(menu.entries()[static_cast<size_t>(i)].grayed) << i;
    EXPECT_FALSE(menu.entries()[5].grayed);
    RECT r{};
    GetWindowRect(edit(), &r);
    EXPECT_EQ(menu.position().x, r.left + 12);
    EXPECT_EQ(menu.position().y, r.bottom);
  }
  DWORD start = 1, end = 0;
  SendMessageW(edit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // "Select all" was chosen and covers the five letters of "hello".
  EXPECT_EQ(end - start, 5u);

  {
    MenuDriver menu(45002);  // copy the selection
    SendMessageW(edit(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit()), MAKELPARAM(0xFFFF, 0xFFFF));
    ASSERT_TRUE(menu.shown());
    EXPECT_FALSE(menu.entries()[1].grayed);
    // The copy takes place after the menu has closed, so the clipboard was still empty when this
    // entry was made.
    EXPECT_TRUE(menu.entries()[2].grayed);
  }
  ASSERT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));

  // Paste and Go replaces the selection, asks for rows and accepts the first.
  SendMessageW(edit(), EM_SETSEL, 5, 5);
  asked_.clear();
  {
    // The caret stands behind the typed word, so the copied "hello" is added to it.
    MenuDriver menu(45004);
    SendMessageW(edit(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit()), MAKELPARAM(0xFFFF, 0xFFFF));
    ASSERT_TRUE(menu.shown());
    EXPECT_FALSE(menu.entries()[3].grayed);
  }
  ASSERT_FALSE(asked_.empty());
  // The paste may ask for rows by itself before the command asks again, so the last call is
  // compared and not their number.
  EXPECT_EQ(asked_.back(), "hellohello");
  EXPECT_EQ(log_, (std::vector<std::string>{"accept hellohello0"}));
  EXPECT_FALSE(State().suggestions_visible);
}

// One active profile, one that is not, and one without a name to bring out the fallback label.
std::vector<pavix::profile_menu::Profile> Profiles() {
  return {{"a", "Ann", true}, {"b", "Bo", false}, {"c", "", false}};
}

TEST_F(OmniboxTest, ProfileMenuNumbersItsCommandsAndReportsTheChoice) {
  // Without handlers no menu opens, so no driver is needed to end one.
  EXPECT_FALSE(shell_->ShowProfileMenu());  // no slots
  shell_->SetProfileMenuHandlers(&Profiles, [](pavix::profile_menu::Action action, const char* id) {
    Log("profile " + std::to_string(static_cast<int>(action)) + " " + id);
  });
  // The commands cover the first profile, the nameless one, the first entry after the profiles and
  // the last entry. The latter two come with an empty profile id.
  const struct {
    int command;
    const char* logged;
  } choices[] = {{42000, "profile 1 a"}, {42002, "profile 1 c"}, {42003, "profile 2 "}, {42008, "profile 7 "}};
  for (const auto& choice : choices) {
    log_.clear();
    MenuDriver menu(choice.command);
    EXPECT_TRUE(shell_->ShowProfileMenu());
    ASSERT_TRUE(menu.shown());
    EXPECT_EQ(log_, (std::vector<std::string>{choice.logged})) << choice.command;
    std::vector<int> ids;
    for (const auto& entry : menu.entries()) {
      // Separators and the header have no command of their own, and the numbering must run on
      // without gaps across them.
      if (!entry.separator && entry.id != 0) ids.push_back(entry.id);
    }
    EXPECT_EQ(ids, (std::vector<int>{42000, 42001, 42002, 42003, 42004, 42005, 42006, 42007, 42008}));
    EXPECT_TRUE(menu.entries()[0].checked);
    EXPECT_EQ(menu.entries()[0].text, "Ann");
    EXPECT_EQ(menu.entries()[2].text, "Other Pavix Profiles");
    EXPECT_EQ(menu.entries()[2].id, 0);
    // The nameless profile gets a label, so that its entry is not blank.
    EXPECT_EQ(menu.entries()[4].text, "Profile");
    // Top-left corner at the bottom-left corner of the profile part.
    const RECT& part = win_->PartRect(pavix::shell::kPartProfile);
    EXPECT_EQ(menu.position().x, ToScreen(POINT{part.left, part.bottom}).x);
  }

  // A cancelled menu was still shown.
  log_.clear();
  {
    MenuDriver menu(0);
    // The result tells whether a menu was shown, not whether something was chosen.
    EXPECT_TRUE(shell_->ShowProfileMenu());
  }
  EXPECT_TRUE(log_.empty());

  // The button's click, and Ctrl+Shift+M on the button, the omnibox and the window open it.
  const struct {
    const char* what;
    HWND target;
    UINT message;
  } openers[] = {{"click", nullptr, BM_CLICK},
                 {"button", win_->profile_button_, WM_KEYDOWN},
                 {"omnibox", win_->omnibox_, WM_KEYDOWN},
                 {"window", top(), WM_KEYDOWN}};
  for (const auto& opener : openers) {
    log_.clear();
    MenuDriver menu(42001);
    // The click is given as the notification a button sends its parent, not as a message to the
    // button.
    if (opener.message == BM_CLICK) {
      SendMessageW(top(), WM_COMMAND, MAKEWPARAM(AppShellWin::kProfileButtonId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(win_->profile_button_));
    } else {
      // The modifiers must be down while the posted key is handled, and the menu runs and ends
      // inside the pump.
      SetModifiers(true, true, false);
      PostMessageW(opener.target, WM_KEYDOWN, 'M', 1);
      PumpMessages();
      SetModifiers(false, false, false);
    }
    EXPECT_TRUE(menu.shown()) << opener.what;
    EXPECT_EQ(log_, (std::vector<std::string>{"profile 1 b"})) << opener.what;
  }
}

TEST_F(OmniboxTest, TheShortcutDropsOnlyItsOwnCharacter) {
  // Whatever is queued when the test begins is not this test's.
  PumpMessages();
  PostMessageW(top(), WM_CHAR, L'\r', 0);           // the shortcut's own character
  PostMessageW(win_->omnibox_, WM_CHAR, L'\r', 0);  // an Enter typed into another control
  PostMessageW(top(), WM_CHAR, L'x', 0);
  // The first queued character is the window's own carriage return, so that one is taken and the
  // other two keep their order.
  AppShellWin::DropShortcutCharacter(top());
  std::vector<std::pair<HWND, WPARAM>> left;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE)) left.emplace_back(msg.hwnd, msg.wParam);
  EXPECT_EQ(left, (std::vector<std::pair<HWND, WPARAM>>{{win_->omnibox_, L'\r'}, {top(), L'x'}}));

  // Without a queued carriage return of the window itself, nothing is taken, not even its child's.
  PostMessageW(win_->omnibox_, WM_CHAR, L'\r', 0);
  AppShellWin::DropShortcutCharacter(top());
  // A null window does nothing. As a filter it would match every window of the thread.
  AppShellWin::DropShortcutCharacter(nullptr);
  EXPECT_TRUE(PeekMessageW(&msg, win_->omnibox_, WM_CHAR, WM_CHAR, PM_REMOVE));
}

// The list is drawn by the shell: each row its background by selection and its text on it.
TEST_F(OmniboxTest, RowsAreDrawnWithTheirTextAndSelection) {
  Focus();
  Type("ab");
  ASSERT_TRUE(State().suggestions_visible);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's context, because a fresh memory context would give a monochrome bitmap.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 30);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    const RECT all{0, 0, 300, 30};
    // Starts each round on black, so that a row that was not painted shows up in the pixel checks.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.CtlID = AppShellWin::kSuggestionListId;
    item.itemID = 0;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = selected ? ODS_SELECTED : 0;
    item.hwndItem = list();
    item.hDC = dc;
    item.rcItem = all;
    // The list's parent gets the message, as it does when the control itself asks for a row.
    EXPECT_EQ(SendMessageW(top(), WM_DRAWITEM, AppShellWin::kSuggestionListId, reinterpret_cast<LPARAM>(&item)),
              TRUE);
    const COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    // These two corners lie away from the text and show that the background fills the row.
    EXPECT_EQ(GetPixel(dc, 299, 0), background);
    EXPECT_EQ(GetPixel(dc, 0, 29), background);
    // Counts the pixels that differ from the background, which works for any font and both colour
    // pairs.
    int ink = 0;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 300; ++x) ink += GetPixel(dc, x, y) != background;
    }
    EXPECT_GT(ink, 50) << "the row's text";
  }
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// Uses a shell of its own instead of the fixture, since it needs neither focus nor handlers.
TEST(ProfileButtonDrawing, DrawsTheAvatarOnTheSurface) {
  std::unique_ptr<AppShell> shell(AppShell::Create(1000, 700, false));
  auto* win = static_cast<AppShellWin*>(shell.get());
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 30, 30);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const struct {
    UINT state;
    COLORREF corner_inside;  // just inside the rounded corner
  } cases[] = {{0, RGB(252, 251, 249)}, {ODS_HOTLIGHT, RGB(232, 230, 227)}, {ODS_SELECTED, RGB(218, 216, 213)}};
  for (const auto& c : cases) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = AppShellWin::kProfileButtonId;
    item.hDC = dc;
    item.rcItem = RECT{0, 0, 30, 30};
    item.itemState = c.state;
    EXPECT_EQ(SendMessageW(static_cast<HWND>(shell->NativeContentView()), WM_DRAWITEM,
                           AppShellWin::kProfileButtonId, reinterpret_cast<LPARAM>(&item)),
              TRUE);
    // The rounded shape does not cover the outermost pixel, so it keeps the surface colour in all
    // three states.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(252, 251, 249)) << c.state;     // outside the rounded corner
    EXPECT_EQ(GetPixel(dc, 3, 15), c.corner_inside) << c.state;       // left of the avatar
    // In a 30 pixel button the outer disc starts at x = 5 and the inner one at x = 9, so x = 6
    // lies between them.
    EXPECT_EQ(GetPixel(dc, 6, 15), RGB(19, 56, 61)) << c.state;       // outer ring
    EXPECT_EQ(GetPixel(dc, 16, 15), RGB(56, 131, 133)) << c.state;    // inner disc
  }
  (void)win;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

}  // namespace
