// The sidecar panel of the real pavix.exe as a person meets it: the toolbar's panel button opens and
// closes it, each tab keeps its own state across tab switches, the saved session carries every tab's
// state through a hard kill, and the profile's preference opens the first tab of a fresh start.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/session_store.h"
#include "main/pavix_process_testing_win.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using browser_testing::BrowserWindows;
using browser_testing::WaitForProcess;
using Pavix = browser_testing::PavixProcess;

std::string Page(const fs::path& dir, const std::string& name) {
  pavix::testing::WriteFileForTest(dir / (name + ".html"), "<html><head><title>" + name + "</title></head><body>" +
                                                                name + "</body></html>");
  std::string path = platform::PathToUtf8(dir / (name + ".html"));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return "file:///" + path;
}

// The window's panel host, as the window system lists it.
HWND PanelHost(HWND shell) { return FindWindowExW(shell, nullptr, L"PavixBrowserHost", L"panel"); }
bool PanelShown(HWND shell) { return IsWindowVisible(PanelHost(shell)) != 0; }
// The tabs' browser windows in the window's main host; a tab is in the strip once its browser is.
int TabBrowserCount(HWND shell) {
  const HWND main = FindWindowExW(shell, nullptr, L"PavixBrowserHost", L"main");
  int count = 0;
  for (HWND child = nullptr; main && (child = FindWindowExW(main, child, L"PavixEngineBrowserWindow", nullptr));) {
    ++count;
  }
  return count;
}

// A click at a client point of the window.
// The process's first browser window once its title holds |title|; null when it never does.
HWND ShellTitled(Pavix& pavix, const std::string& title) {
  HWND shell = nullptr;
  const bool shown = WaitForProcess([&] {
    std::vector<HWND> windows = BrowserWindows(pavix.pid());
    shell = windows.empty() ? nullptr : windows[0];
    return shell && browser_testing::WindowTitle(shell).find(title) != std::string::npos;
  });
  return shown ? shell : nullptr;
}

void Click(HWND shell, int x, int y) {
  PostMessageW(shell, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(shell, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}
int ClientWidth(HWND shell) {
  RECT r{};
  GetClientRect(shell, &r);
  return r.right;
}
void ClickPanelButton(HWND shell) { Click(shell, ClientWidth(shell) - 127, 64); }
// Tabs are 200 pixels wide from x = 18 with 4 pixels between them; the close box is on the right.
void ClickTab(HWND shell, int index) { Click(shell, 18 + index * 204 + 80, 22); }
void ClickNewTab(HWND shell, int tabs) { Click(shell, 18 + tabs * 204 + 17, 22); }

// Types the text into the omnibox and presses Enter.
void TypeIntoOmnibox(HWND shell, const std::string& text) {
  HWND omnibox = FindWindowExW(shell, nullptr, L"Edit", nullptr);
  ASSERT_NE(omnibox, nullptr);
  SendMessageW(omnibox, WM_SETFOCUS, 0, 0);
  SendMessageW(omnibox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  for (char c : text) PostMessageW(omnibox, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
  PostMessageW(omnibox, WM_KEYDOWN, VK_RETURN, 1);
}

std::vector<bool> SavedFlags(const pavix::session::SessionStore& store, uint64_t* active = nullptr) {
  std::vector<bool> flags;
  pavix::session::SessionLoadResult saved = store.Load();
  if (!saved.loaded || saved.state.windows.size() != 1) return flags;
  for (const auto& tab : saved.state.windows[0].tabs) flags.push_back(tab.sidecar_visible);
  if (active) *active = saved.state.windows[0].active_tab_index;
  return flags;
}

TEST(SidecarProcessTest, ThePanelButtonOpensThePanelPerTabAndItSurvivesAKillAndARestart) {
  const fs::path root = pavix::testing::MakeTempDir("sidecar-process");
  const fs::path data = root / "Pavix";
  fs::create_directories(data);
  fs::create_directories(root / "pages");
  const std::string a = Page(root / "pages", "alpha");
  const std::string b = Page(root / "pages", "bravo");
  const pavix::session::SessionStore store(data);

  {
    Pavix pavix(root, {"--url=" + a});
    ASSERT_TRUE(pavix.started());
    const HWND shell = ShellTitled(pavix, "alpha");
    ASSERT_TRUE(shell) << pavix.Stderr();
    ASSERT_TRUE(WaitForProcess([&] { return PanelHost(shell) != nullptr; }));
    EXPECT_FALSE(PanelShown(shell));

    ClickPanelButton(shell);
    ASSERT_TRUE(WaitForProcess([&] { return PanelShown(shell); })) << "the panel button opens the panel";
    ClickPanelButton(shell);
    ASSERT_TRUE(WaitForProcess([&] { return !PanelShown(shell); })) << "and closes it";
    ClickPanelButton(shell);
    ASSERT_TRUE(WaitForProcess([&] { return PanelShown(shell); }));

    // A second tab starts with the panel closed; the first tab gets its panel back.
    ClickNewTab(shell, 1);
    ASSERT_TRUE(WaitForProcess([&] { return SavedFlags(store).size() == 2; })) << pavix.Stderr();
    EXPECT_TRUE(WaitForProcess([&] { return !PanelShown(shell); }));
    TypeIntoOmnibox(shell, b);
    ASSERT_TRUE(WaitForProcess([&] { return browser_testing::WindowTitle(shell).find("bravo") != std::string::npos; }))
        << browser_testing::WindowTitle(shell);
    ClickTab(shell, 0);
    EXPECT_TRUE(WaitForProcess([&] { return PanelShown(shell); }));
    ClickTab(shell, 1);
    EXPECT_TRUE(WaitForProcess([&] { return !PanelShown(shell); }));
    ClickTab(shell, 0);
    EXPECT_TRUE(WaitForProcess([&] { return PanelShown(shell); }));

    uint64_t active = 9;
    ASSERT_TRUE(WaitForProcess([&] { return SavedFlags(store, &active) == std::vector<bool>{true, false} && active == 0; }))
        << "the saved session carries each tab's panel state";
    pavix.Kill();
  }

  // After the kill the session comes back with each tab's state, whatever the preference says.
  {
    Pavix pavix(root, {});
    ASSERT_TRUE(pavix.started());
    const HWND shell = ShellTitled(pavix, "alpha");
    ASSERT_TRUE(shell) << pavix.Stderr();
    EXPECT_TRUE(WaitForProcess([&] { return PanelShown(shell); })) << "the restored active tab had it open";
    // The restore adds the second tab after the first one shows; clicks go to tabs that are there.
    ASSERT_TRUE(WaitForProcess([&] { return TabBrowserCount(shell) == 2; }));
    ClickTab(shell, 1);
    EXPECT_TRUE(WaitForProcess([&] { return !PanelShown(shell); })) << "the other restored tab had it closed";
    ClickTab(shell, 0);
    EXPECT_TRUE(WaitForProcess([&] { return PanelShown(shell); }));
    // Both tabs open now, so the preference reads open whichever tab the close activates last.
    ClickTab(shell, 1);
    EXPECT_TRUE(WaitForProcess([&] { return !PanelShown(shell); }));
    ClickPanelButton(shell);
    EXPECT_TRUE(WaitForProcess([&] { return PanelShown(shell); }));
    PostMessageW(shell, WM_CLOSE, 0, 0);
    EXPECT_EQ(pavix.Wait(), 0) << pavix.Stderr();
  }

  // A start without the session: the profile's preference (open) opens the first tab's panel.
  {
    Pavix pavix(root, {"--pavix-no-session-restore", "--url=" + b});
    ASSERT_TRUE(pavix.started());
    const HWND shell = ShellTitled(pavix, "bravo");
    ASSERT_TRUE(shell) << pavix.Stderr();
    EXPECT_TRUE(WaitForProcess([&] { return PanelShown(shell); }));
    PostMessageW(shell, WM_CLOSE, 0, 0);
    EXPECT_EQ(pavix.Wait(), 0) << pavix.Stderr();
  }
}

}  // namespace
