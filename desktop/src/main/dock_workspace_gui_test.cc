// The dock workspace window in the running browser: opened beside an ordinary page's window, expanded,
// rotated, hidden and shown again with the sizes of the formulas, its geometry saved in the
// preference and taken up again by the next run.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/floating_module_policy.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"
#include "main/dock_workspace.h"

namespace {

using browser_testing::FrameUrl;
using browser_testing::Windows;

constexpr char kPage[] = "https://example.org/article";
// The first test rests on this address counting as a floating workspace page that shows the module
// "today": that lets a repeated Show hide the window and a Show for "email" switch by script.
constexpr char kToday[] = "https://workspace.pavix.example/workspace/?presentation=floating";

// Built by the policy code, so the served page and the address passed to Show agree. It differs
// from kToday, which sends Show into its branch for a changed address.
std::string EmailUrl() {
  return pavix::floating_module::BuildFloatingWorkspaceUrl(
             "email", "https://workspace.pavix.example/workspace/?mode=module&module=email",
             "https://workspace.pavix.example")
      .value_or("");
}

std::string Preference() {
  return pavix::Prefs::Instance().GetString(kDockWorkspaceWindowPreference, "(none)");
}

// The preference text expected for a state. The restore size is passed in separately because
// DockWorkspaceState does not carry it; flag_a and flag_b take the landscape and expanded flags
// just as PersistDockWorkspacePreferences fills them.
std::string Saved(const DockWorkspaceState& s, int restore_width, int restore_height) {
  pavix::floating_module::WindowPreference p;
  p.x = s.window_left;
  p.y = s.window_top;
  p.width = s.window_width;
  p.height = s.window_height;
  p.flag_a = s.landscape;
  p.flag_b = s.expanded;
  p.width2 = restore_width;
  p.height2 = restore_height;
  return pavix::floating_module::SerializeWindowPreference(p);
}

HWND DockHwnd(uint64_t dock) {
  AppShell* shell = GetAppShellForWindow(dock);
  return shell ? static_cast<HWND>(shell->NativeContentView()) : nullptr;
}

// The native window's outer size equals the state's size (no DPI scaling at 96 DPI).
void ExpectNativeSize(uint64_t dock, int width, int height) {
  // A fatal assertion leaves only this helper; the calling test goes on with its next line.
  RECT r{};
  ASSERT_TRUE(GetWindowRect(DockHwnd(dock), &r));
  EXPECT_EQ(r.right - r.left, width);
  EXPECT_EQ(r.bottom - r.top, height);
}

class DockWorkspaceGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage(kPage, "Article");
    browser_testing::ServePage(kToday, "Today");
    browser_testing::ServePage(EmailUrl(), "Email");
  }

  // Starts the browser on kPage and takes its first window as the owner for Show. It returns void
  // because the fatal assertions need that.
  void StartRun() {
    run_.emplace();
    run_->AddSwitch("url", kPage);
    ASSERT_TRUE(run_->Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    owner_ = Windows()[0].id;
    page_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(Loaded(page_, kPage));
  }

  // May run twice, from a test body and again from TearDown: the reset leaves run_ empty, so the
  // second call does nothing. A failed Stop is recorded without ending the method, so the reset
  // still happens.
  void StopRun() {
    if (run_) {
      EXPECT_TRUE(run_->Stop());
    }
    run_.reset();
  }

  void TearDown() override { StopRun(); }

  // Waits for both the address and the end of loading, since a frame can report its new address
  // while the load is still going on.
  static bool Loaded(int tab, const std::string& url) {
    return engine::testing::RunUntil([&] { return FrameUrl(tab) == url && !PavixClient::main_loading_[tab]; });
  }

  // The owner and the request context both come from the ordinary page, and they matter only when
  // Show has to create the window; a reused dock window keeps what it was made with.
  uint64_t Show(const std::string& url, const std::string& module, bool* toggled) {
    return ShowPavixDockWorkspace(owner_, url, module, PavixClient::RequestContextForMainTab(page_), toggled);
  }

  static int DockTab(uint64_t dock) { return pavix::WindowRegistry::Instance().ActiveMainBrowser(dock); }

  // Optional so that a test can end one run and begin another within its own body.
  std::optional<browser_testing::BrowserRun> run_;
  uint64_t owner_ = 0;
  int page_ = 0;
};

TEST_F(DockWorkspaceGuiTest, OpensBesideItsOwnerAndExpandsRotatesHidesAndShowsAgain) {
  StartRun();
  pavix::WindowRegistry& registry = pavix::WindowRegistry::Instance();
  EXPECT_FALSE(GetPavixDockWorkspaceState().exists);
  EXPECT_FALSE(HidePavixDockWorkspace());
  EXPECT_FALSE(ExpandPavixDockWorkspace());
  EXPECT_FALSE(RotatePavixDockWorkspace());

  // Starts as true, so that finding false afterwards proves the call wrote the flag.
  bool toggled = true;
  const uint64_t dock = Show(kToday, "today", &toggled);
  ASSERT_NE(dock, 0u);
  EXPECT_FALSE(toggled);
  ASSERT_TRUE(Loaded(DockTab(dock), kToday));
  // A popup of the page's window in its profile, without a sidecar, with the one dock tab.
  pavix::WindowSnapshot window;
  for (const pavix::WindowSnapshot& w : Windows()) {
    if (w.id == dock) window = w;
  }
  EXPECT_TRUE(window.popup);
  EXPECT_EQ(window.opener, owner_);
  EXPECT_EQ(window.profile_id, registry.ProfileId(owner_));
  EXPECT_EQ(window.sidecar_browser, 0);
  EXPECT_EQ(window.main_browsers.size(), 1u);

  DockWorkspaceState s = GetPavixDockWorkspaceState();
  EXPECT_TRUE(s.exists);
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.quick_glance);
  EXPECT_FALSE(s.expanded);
  EXPECT_FALSE(s.landscape);
  EXPECT_EQ(s.window_id, dock);
  EXPECT_EQ(s.url, kToday);
  EXPECT_TRUE(IsWindowVisible(DockHwnd(dock)));
  // Beside the owner, phone-shaped.
  const int w0 = s.window_width, h0 = s.window_height;
  // Width follows from height in the ratio 352 to 743, and adding 371, half of 743, rounds to the
  // nearest pixel. A height of 700 gives (246400 + 371) / 743 = 332, where plain division would
  // give 331.
  EXPECT_EQ(w0, (h0 * 352 + 371) / 743);
  ExpectNativeSize(dock, w0, h0);
  RECT owner_rect{};
  ASSERT_TRUE(GetWindowRect(static_cast<HWND>(GetAppShellForWindow(owner_)->NativeContentView()), &owner_rect));
  EXPECT_GE(s.window_left, owner_rect.left);
  EXPECT_LE(s.window_left + w0, owner_rect.right);
  // While the window is not expanded, its restore size is simply its current size.
  EXPECT_EQ(Preference(), Saved(s, w0, h0));

  // Expand to 440 x 929 and back to the size before.
  ASSERT_TRUE(ExpandPavixDockWorkspace());
  s = GetPavixDockWorkspaceState();
  EXPECT_TRUE(s.expanded);
  EXPECT_EQ(s.window_width, 440);
  EXPECT_EQ(s.window_height, 929);
  ExpectNativeSize(dock, 440, 929);
  // The expanded size is saved as the window's size, but the restore size stays at the one from
  // before, which is what the second call goes back to.
  EXPECT_EQ(Preference(), Saved(s, w0, h0));
  ASSERT_TRUE(ExpandPavixDockWorkspace());
  s = GetPavixDockWorkspaceState();
  EXPECT_FALSE(s.expanded);
  EXPECT_EQ(s.window_width, w0);
  EXPECT_EQ(s.window_height, h0);

  // Rotate to landscape and back by the integer formulas.
  ASSERT_TRUE(RotatePavixDockWorkspace());
  s = GetPavixDockWorkspaceState();
  // Only the height before the turn enters the formula; the old width plays no part.
  const pavix::dock::Size landscape = pavix::dock::RotatedSize(true, h0);
  EXPECT_TRUE(s.landscape);
  EXPECT_EQ(s.window_width, landscape.width);
  EXPECT_EQ(s.window_height, landscape.height);
  ExpectNativeSize(dock, landscape.width, landscape.height);
  EXPECT_EQ(Preference(), Saved(s, landscape.width, landscape.height));
  ASSERT_TRUE(RotatePavixDockWorkspace());
  s = GetPavixDockWorkspaceState();
  // The way back starts from the landscape height, so the expected size is computed from that and
  // not assumed to be w0 by h0.
  const pavix::dock::Size portrait = pavix::dock::RotatedSize(false, landscape.height);
  EXPECT_FALSE(s.landscape);
  EXPECT_EQ(s.window_width, portrait.width);
  EXPECT_EQ(s.window_height, portrait.height);
  const DockWorkspaceState before_hide = s;

  // Hiding gives the activation back to the page's window.
  ASSERT_TRUE(HidePavixDockWorkspace());
  EXPECT_FALSE(IsWindowVisible(DockHwnd(dock)));
  EXPECT_FALSE(GetPavixDockWorkspaceState().visible);
  EXPECT_EQ(registry.ActiveWindowId(), owner_);

  // The same request shows it again where it was, without a reload.
  toggled = true;
  EXPECT_EQ(Show(kToday, "today", &toggled), dock);
  EXPECT_FALSE(toggled);
  s = GetPavixDockWorkspaceState();
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.window_left, before_hide.window_left);
  EXPECT_EQ(s.window_top, before_hide.window_top);
  EXPECT_EQ(s.window_width, before_hide.window_width);
  EXPECT_EQ(registry.ActiveWindowId(), dock);

  // Asked for the module it shows while visible, it hides instead; an empty module never hides.
  EXPECT_EQ(Show(kToday, "", &toggled), dock);
  EXPECT_FALSE(toggled);
  EXPECT_TRUE(GetPavixDockWorkspaceState().visible);
  // The id of the dock window comes back even though the call hid it; only the flag tells the
  // caller which of the two happened.
  EXPECT_EQ(Show(kToday, "today", &toggled), dock);
  EXPECT_TRUE(toggled);
  EXPECT_FALSE(GetPavixDockWorkspaceState().visible);
  EXPECT_EQ(registry.ActiveWindowId(), owner_);

  // Another module on the floating page switches by script, without a navigation.
  CefRefPtr<CefBrowser> dock_browser = PavixClient::FindBrowserById(DockTab(dock));
  ASSERT_TRUE(dock_browser);
  // The window is hidden at this point, so the toggle cannot apply. The address differs from the
  // current one while the page is still the floating page, which leads to the script.
  EXPECT_EQ(Show(EmailUrl(), "email", &toggled), dock);
  EXPECT_FALSE(toggled);
  EXPECT_TRUE(GetPavixDockWorkspaceState().visible);
  bool switched = false;
  for (const std::string& script : engine::testing::ExecutedScripts(dock_browser->GetMainFrame())) {
    switched = switched || script == pavix::dock::ModuleSwitchScript("email");
  }
  EXPECT_TRUE(switched);
  // A navigation would need time to show up, so the address is compared only after the message
  // loop has run for a while.
  engine::testing::RunFor(200);
  EXPECT_EQ(FrameUrl(DockTab(dock)), kToday);

  // Closed by other means: the state forgets it and the next request makes a new window.
  PavixClient::CloseWindowBrowsers(dock);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !registry.ContainsWindow(dock); }));
  EXPECT_FALSE(GetPavixDockWorkspaceState().exists);
  const uint64_t again = Show(kToday, "today", &toggled);
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, dock);
  EXPECT_FALSE(toggled);
}

TEST_F(DockWorkspaceGuiTest, TheSavedGeometryComesBackInTheNextRun) {
  StartRun();
  bool toggled = false;
  const uint64_t first = Show(kToday, "today", &toggled);
  ASSERT_NE(first, 0u);
  // Rotating comes first so that the expansion records the landscape size as its restore size; the
  // last checks of this test read it back.
  ASSERT_TRUE(RotatePavixDockWorkspace());
  ASSERT_TRUE(ExpandPavixDockWorkspace());
  const DockWorkspaceState saved = GetPavixDockWorkspaceState();
  ASSERT_TRUE(saved.landscape && saved.expanded);
  // The text and the path are both taken while the first run is still there; the path is asked for
  // again once the second run exists.
  const std::string preference = Preference();
  const std::filesystem::path file = std::filesystem::u8path(pavix::Prefs::PrefsPath());
  StopRun();
  // Read after the run has stopped and held in memory until the next run has its own path. A file
  // that cannot be opened gives an empty string, which the search below rejects.
  const std::string bytes = [&] {
    std::string out;
    FILE* f = _wfopen(file.c_str(), L"rb");
    if (!f) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
  }();
  ASSERT_NE(bytes.find(preference), std::string::npos);

  // A new process with the same preference file.
  run_.emplace();
  // StartRun is not used here because the preference file has to be put in place after the run
  // object is made and before it starts.
  run_->AddSwitch("url", kPage);
  // Opening a file for writing does not create missing directories.
  std::filesystem::create_directories(std::filesystem::u8path(pavix::Prefs::PrefsPath()).parent_path());
  {
    FILE* f = _wfopen(std::filesystem::u8path(pavix::Prefs::PrefsPath()).c_str(), L"wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // The preferences object is shared by the whole process and outlives the first run. It is reset
  // before the start so that the geometry has to come from the file just written.
  pavix::Prefs::Instance().ResetForTest();
  ASSERT_TRUE(run_->Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  owner_ = Windows()[0].id;
  page_ = Windows()[0].main_browsers[0];
  ASSERT_TRUE(Loaded(page_, kPage));
  const uint64_t dock = Show(kToday, "today", &toggled);
  ASSERT_NE(dock, 0u);
  // Nothing in this run has rotated or expanded the window, so both flags can only come from the
  // saved preference.
  const DockWorkspaceState s = GetPavixDockWorkspaceState();
  EXPECT_TRUE(s.landscape);
  EXPECT_TRUE(s.expanded);
  EXPECT_EQ(s.window_left, saved.window_left);
  EXPECT_EQ(s.window_top, saved.window_top);
  EXPECT_EQ(s.window_width, saved.window_width);
  EXPECT_EQ(s.window_height, saved.window_height);
  ExpectNativeSize(dock, saved.window_width, saved.window_height);
  // Undoing the expansion goes back to the saved restore size.
  ASSERT_TRUE(ExpandPavixDockWorkspace());
  // The first run's text is parsed for its restore size, the landscape size from before the
  // expansion.
  const pavix::floating_module::WindowPreference p = pavix::floating_module::ParseWindowPreference(preference);
  EXPECT_EQ(GetPavixDockWorkspaceState().window_width, p.width2);
  EXPECT_EQ(GetPavixDockWorkspaceState().window_height, p.height2);
}

TEST_F(DockWorkspaceGuiTest, AnOutOfRangePreferenceCountsAsNoneAndIsOverwritten) {
  StartRun();
  // Set before the first Show, because the geometry is read while the window is being created.
  pavix::Prefs::Instance().SetString(kDockWorkspaceWindowPreference, "1,0,0,50,743,0,0,0,0");
  bool toggled = false;
  const uint64_t dock = Show(kToday, "today", &toggled);
  ASSERT_NE(dock, 0u);
  const DockWorkspaceState s = GetPavixDockWorkspaceState();
  EXPECT_FALSE(s.landscape);
  EXPECT_FALSE(s.expanded);
  EXPECT_GE(s.window_width, 100);
  // Creation ends by saving the real geometry, which replaces the rejected text; the window is not
  // expanded, so its own size is also the restore size.
  EXPECT_EQ(Preference(), Saved(s, s.window_width, s.window_height));
}

}  // namespace
