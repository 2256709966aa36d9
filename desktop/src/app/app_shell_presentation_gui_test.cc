// Presentation and placement of the shell window: the floating presentation, the frame within the
// work area, the hides, and the system move and size loops ended from a timer.

#include <string>
#include <vector>

#include "app/app_shell_gui_testing.h"

namespace {

using shell_testing::Log;
using shell_testing::PumpMessages;

RECT WindowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

RECT WorkArea(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

class PresentationTest : public shell_testing::ShellWindowTest {
 protected:
  void SetUp() override {
    ShellWindowTest::SetUp();
    shell_->SetWindowGeometryChangedHandler([](AppShell*) { Log("geometry"); });
  }
  void Floating(bool landscape = false) {
    ASSERT_TRUE(shell_->SetFloatingModulePresentation(true));
    ASSERT_TRUE(shell_->SetFloatingModuleLandscape(landscape));
  }
};

TEST_F(PresentationTest, FloatingPresentationHidesTheChromeAndShapesTheWindow) {
  shell_->SetOmniboxSuggestionHandlers(
      [](const char*) { return std::vector<pavix::OmniboxSuggestion>(2); }, nullptr);
  SetFocus(win_->omnibox_);
  PostMessageW(win_->omnibox_, WM_CHAR, 'a', 1);
  PumpMessages();
  ASSERT_TRUE(IsWindowVisible(win_->suggestion_list_));
  shell_->SetPanelVisible(true, false);

  Floating();
  WindowPresentationState state = shell_->GetWindowPresentationStateForTest();
  EXPECT_TRUE(state.floating_presentation);
  EXPECT_FALSE(state.tab_strip_visible);
  EXPECT_FALSE(state.toolbar_visible);
  EXPECT_TRUE(state.close_control_available);
  EXPECT_EQ(state.chrome_height, 0);
  EXPECT_FALSE(IsWindowVisible(win_->suggestion_list_));
  EXPECT_EQ(shell_->GetOmniboxUiStateForTest().suggestion_count, 0);
  EXPECT_FALSE(win_->panel_visible_);
  EXPECT_FALSE(IsWindowVisible(win_->panel_host_));
  EXPECT_FALSE(IsWindowVisible(win_->omnibox_));
  EXPECT_FALSE(IsWindowVisible(win_->profile_button_));
  EXPECT_TRUE(shell_->IsFloatingModulePresentation());

  // Placed as a phone: the region is the body with the two pills under it.
  ASSERT_TRUE(shell_->SetWindowFrame(200, 100, 1, 743));
  PumpMessages();
  EXPECT_EQ(shell_->GetWindowPresentationStateForTest().window_width, 352);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(top(), region), ERROR);
  RECT box{};
  GetRgnBox(region, &box);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (dpi == 96) {
    EXPECT_EQ(box.left, 12);
    EXPECT_EQ(box.top, 8);
    EXPECT_EQ(box.right, 340);   // the region leaves out the exclusive edge
    EXPECT_EQ(box.bottom, 741);
    EXPECT_TRUE(PtInRegion(region, 100, 720));    // left pill
    EXPECT_FALSE(PtInRegion(region, 191, 720));   // between the pills
    EXPECT_FALSE(PtInRegion(region, 13, 9));      // outside the rounded corner
  }
  DeleteObject(region);

  // Back to normal: omnibox and profile button return, the panel does not, the region goes.
  ASSERT_TRUE(shell_->SetFloatingModulePresentation(false));
  EXPECT_TRUE(IsWindowVisible(win_->omnibox_));
  EXPECT_TRUE(IsWindowVisible(win_->profile_button_));
  EXPECT_FALSE(IsWindowVisible(win_->panel_host_));
  HRGN none = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(top(), none), ERROR);
  DeleteObject(none);
  state = shell_->GetWindowPresentationStateForTest();
  EXPECT_EQ(state.chrome_height, 85);
  EXPECT_TRUE(state.tab_strip_visible);
}

TEST_F(PresentationTest, FrameIsClampedToTheWorkArea) {
  const RECT work = WorkArea(top());
  // Normal: sized down to the work area and moved into it.
  EXPECT_TRUE(shell_->SetWindowFrame(work.left - 500, work.top - 500, 800, 600));
  EXPECT_EQ(WindowRect(top()).left, work.left);
  EXPECT_EQ(WindowRect(top()).top, work.top);
  EXPECT_TRUE(shell_->SetWindowFrame(work.right - 100, 100, 100000, 600));
  RECT r = WindowRect(top());
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.right, work.right);
  // Resizing keeps the top-left corner; the system's minimum size makes the answer false.
  EXPECT_TRUE(shell_->SetWindowFrame(100, 60, 900, 600));
  EXPECT_TRUE(shell_->ResizeWindow(1000, 700));
  r = WindowRect(top());
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right - r.left, 1000);
  EXPECT_FALSE(shell_->ResizeWindow(300, 200));
  EXPECT_FALSE(shell_->ResizeWindow(0, 200));
  EXPECT_FALSE(shell_->SetWindowFrame(0, 0, 800, 0));

  // Floating: the height decides the width by the aspect.
  Floating();
  EXPECT_TRUE(shell_->SetWindowFrame(100, 100, 1000, 743));
  r = WindowRect(top());
  EXPECT_EQ(r.right - r.left, 352);
  EXPECT_EQ(r.bottom - r.top, 743);
  ASSERT_TRUE(shell_->SetFloatingModuleLandscape(true));
  EXPECT_TRUE(shell_->SetWindowFrame(100, 100, 5, 393));
  r = WindowRect(top());
  EXPECT_EQ(r.right - r.left, 702);
}

TEST_F(PresentationTest, SizingAFloatingWindowKeepsItsAspect) {
  Floating();
  ASSERT_TRUE(shell_->SetWindowFrame(100, 100, 352, 743));
  // Dragged from the right edge by 50 pixels: the left side stays, the height follows centred.
  RECT proposed{100, 100, 502, 843};
  EXPECT_EQ(SendMessageW(top(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed)), TRUE);
  EXPECT_EQ(proposed.left, 100);
  EXPECT_EQ(proposed.right, 502);
  EXPECT_EQ(proposed.top, 47);
  EXPECT_EQ(proposed.bottom, 896);

  // A normal window is sized freely.
  ASSERT_TRUE(shell_->SetFloatingModulePresentation(false));
  RECT free{100, 100, 900, 700};
  SendMessageW(top(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&free));
  EXPECT_EQ(free.right, 900);
  EXPECT_EQ(free.bottom, 700);

  MINMAXINFO info{};
  SendMessageW(top(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 720);
}

TEST_F(PresentationTest, HidesMinimizeAndVisibility) {
  EXPECT_TRUE(shell_->IsWindowVisibleOnScreen());
  const RECT work = WorkArea(top());
  const RECT r = WindowRect(top());
  const int width = r.right - r.left;
  // 39 pixels inside the work area is not visible enough; 40 is.
  SetWindowPos(top(), nullptr, work.right - 39, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_FALSE(shell_->IsWindowVisibleOnScreen());
  SetWindowPos(top(), nullptr, work.right - 40, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(shell_->IsWindowVisibleOnScreen());
  SetWindowPos(top(), nullptr, work.left - width + 39, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_FALSE(shell_->IsWindowVisibleOnScreen());
  SetWindowPos(top(), nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  EXPECT_TRUE(shell_->HideWindowForBossKey());
  EXPECT_TRUE(shell_->IsWindowHiddenForBossKey());
  EXPECT_FALSE(shell_->IsWindowVisibleOnScreen());
  shell_->BringToTop();
  EXPECT_TRUE(IsWindowVisible(top()));

  EXPECT_TRUE(shell_->MinimizeWindow());
  EXPECT_TRUE(shell_->IsWindowMinimized());
  EXPECT_FALSE(shell_->HideWindowForBossKey());  // a minimized window stays minimized
  EXPECT_FALSE(shell_->IsWindowHiddenForBossKey());
  EXPECT_TRUE(shell_->IsWindowMinimized());

  // The dock hide restores first, so the window comes back unminimized.
  EXPECT_TRUE(shell_->HideWindowForDock());
  EXPECT_FALSE(IsIconic(top()));
  EXPECT_FALSE(IsWindowVisible(top()));
  shell_->Show();
  EXPECT_TRUE(IsWindowVisible(top()));
}

TEST_F(PresentationTest, QuickGlanceRaisesTheWindow) {
  EXPECT_FALSE(shell_->IsQuickGlanceMode());
  EXPECT_TRUE(shell_->SetQuickGlanceMode(false));  // already off
  shell_->MinimizeWindow();
  EXPECT_TRUE(shell_->SetQuickGlanceMode(true));
  EXPECT_TRUE(shell_->IsQuickGlanceMode());
  EXPECT_FALSE(IsIconic(top()));
  EXPECT_TRUE(IsWindowVisible(top()));
  EXPECT_EQ(GetWindowLongPtrW(top(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_TRUE(shell_->SetQuickGlanceMode(true));
  EXPECT_TRUE(shell_->SetQuickGlanceMode(false));
  EXPECT_FALSE(shell_->IsQuickGlanceMode());
}

TEST_F(PresentationTest, FloatingWindowsFollowTheApplicationsActivation) {
  Floating();
  shell_->Show();  // the foreground window is ours: shown at once
  EXPECT_TRUE(IsWindowVisible(top()));
  EXPECT_TRUE(win_->floating_shown_);
  EXPECT_FALSE(win_->floating_hidden_inactive_);

  std::unique_ptr<AppShell> other(AppShell::Create(800, 600, false));
  HWND other_window = static_cast<HWND>(other->NativeContentView());
  // Deactivation reaches every shell through any of them.
  SendMessageW(other_window, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(top()));
  EXPECT_TRUE(win_->floating_hidden_inactive_);
  SendMessageW(other_window, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_TRUE(IsWindowVisible(top()));
  EXPECT_FALSE(win_->floating_hidden_inactive_);

  // Hidden for the dock, activation does not bring it back.
  EXPECT_TRUE(shell_->HideWindowForDock());
  SendMessageW(other_window, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_FALSE(IsWindowVisible(top()));
  // Raised while no window of this application is in the foreground, it waits for the activation.
  SetForegroundWindow(GetDesktopWindow());
  if (GetForegroundWindow() == nullptr) {
    shell_->BringToTop();
    EXPECT_FALSE(IsWindowVisible(top()));
    EXPECT_TRUE(win_->floating_hidden_inactive_);
    SendMessageW(other_window, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(IsWindowVisible(top()));
  }
  other->Show();
  SetForegroundWindow(other_window);
  shell_->BringToTop();
  EXPECT_TRUE(IsWindowVisible(top()));
  EXPECT_TRUE(shell_->HideWindowForBossKey());
  EXPECT_FALSE(win_->floating_shown_);
  SendMessageW(other_window, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_FALSE(IsWindowVisible(top()));

  // Leaving the floating presentation forgets both flags; normal windows ignore activation.
  shell_->Show();
  ASSERT_TRUE(shell_->SetFloatingModulePresentation(false));
  EXPECT_FALSE(win_->floating_shown_);
  shell_->Show();
  SendMessageW(other_window, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(IsWindowVisible(top()));
}

TEST_F(PresentationTest, DockWorkspaceIsPlacedOnItsAnchor) {
  std::unique_ptr<AppShell> anchor(AppShell::Create(1280, 800, false));
  HWND anchor_window = static_cast<HWND>(anchor->NativeContentView());
  SetWindowPos(anchor_window, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Floating();
  EXPECT_TRUE(shell_->PlaceDockWorkspaceRelativeTo(anchor.get()));
  const RECT r = WindowRect(top());
  EXPECT_EQ(r.left, 132);
  EXPECT_EQ(r.top, 86);
  EXPECT_EQ(r.right - r.left, 347);
  EXPECT_EQ(r.bottom - r.top, 732);
  EXPECT_FALSE(shell_->PlaceDockWorkspaceRelativeTo(nullptr));
  anchor->CloseNativeWindow();
  EXPECT_FALSE(shell_->PlaceDockWorkspaceRelativeTo(anchor.get()));
}

// Ends the system's move or size loop with Enter once it runs.
bool g_loop_ran = false;
void CALLBACK EndLoop(HWND window, UINT, UINT_PTR id, DWORD) {
  g_loop_ran = true;
  KillTimer(window, id);
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
}

TEST_F(PresentationTest, DragAndResizeRunTheSystemLoops) {
  EXPECT_FALSE(shell_->BeginWindowResize("left"));  // normal window
  g_loop_ran = false;
  SetTimer(top(), 7, 50, &EndLoop);
  EXPECT_TRUE(shell_->BeginWindowDrag());
  EXPECT_TRUE(g_loop_ran);
  EXPECT_TRUE(log_.empty());  // a normal window reports no geometry change

  Floating();
  shell_->Show();
  EXPECT_FALSE(shell_->BeginWindowResize("middle"));
  g_loop_ran = false;
  SetTimer(top(), 7, 50, &EndLoop);
  EXPECT_TRUE(shell_->BeginWindowResize("left"));
  EXPECT_TRUE(g_loop_ran);
  EXPECT_EQ(log_, (std::vector<std::string>{"geometry"}));
  KillTimer(top(), 7);
}

TEST(PresentationWithoutWindow, EverythingAnswersFalse) {
  std::unique_ptr<AppShell> shell(AppShell::Create(800, 600, false));
  shell->CloseNativeWindow();
  EXPECT_FALSE(shell->SetFloatingModulePresentation(true));
  EXPECT_FALSE(shell->SetFloatingModuleLandscape(true));
  EXPECT_FALSE(shell->HideWindowForDock());
  EXPECT_FALSE(shell->ResizeWindow(800, 600));
  EXPECT_FALSE(shell->BeginWindowDrag());
  EXPECT_FALSE(shell->BeginWindowResize("left"));
  EXPECT_FALSE(shell->SetQuickGlanceMode(true));
  EXPECT_FALSE(shell->IsWindowVisibleOnScreen());
  const WindowPresentationState state = shell->GetWindowPresentationStateForTest();
  EXPECT_FALSE(state.draggable);
  EXPECT_FALSE(state.close_control_available);
  EXPECT_EQ(state.window_width, 0);
  shell->Show();
  shell->BringToTop();
}

}  // namespace
