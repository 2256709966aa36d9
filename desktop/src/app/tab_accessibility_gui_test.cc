// The tab strip's UI Automation layer on a real shell window: provider calls come from other threads
// while the UI thread pumps, as UI Automation makes them.

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/app_shell_win.h"
#include "app/tab_accessibility_providers_win.h"
#include "app/tab_accessibility_win.h"

namespace {

using namespace pavix::uia;

// Empties the message queue without blocking. PeekMessageW also delivers messages sent from other
// threads, which is what lets a provider call waiting for this thread go on.
void PumpOnce() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Client threads join the desktop of the UI thread (each test process has its own), as UI
// Automation's threads would: window visibility is judged against the caller's desktop.
void JoinDesktopOf(DWORD ui_thread) { SetThreadDesktop(GetThreadDesktop(ui_thread)); }

// Runs `work` on a thread of its own while this (UI) thread pumps; false on timeout.
bool RunOffThread(const std::function<void()>& work, int timeout_ms = 20000) {
  // Captured by reference by the thread, so the function may not return before the join below.
  std::atomic<bool> done{false};
  const DWORD ui_thread = GetCurrentThreadId();
  std::thread thread([&] {
    JoinDesktopOf(ui_thread);
    work();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    PumpOnce();
    // Waits for no handle, only for input, and for 1 ms at most: the worker sets `done` without
    // posting a message, so the loop has to look again by itself.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  // Read once before the join, so work that ends only after the deadline still counts as a
  // timeout.
  const bool finished = done;
  if (!finished) ADD_FAILURE() << "the provider thread did not finish: deadlock?";
  thread.join();  // hangs the test (and CTest times it out) if it never ends
  return finished;
}

// An empty result can mean an empty string, a value of another type or a failed call; pass `hr` to
// tell a failure apart.
std::wstring StringProperty(IRawElementProviderSimple* p, PROPERTYID id, HRESULT* hr = nullptr) {
  VARIANT v;
  HRESULT result = p->GetPropertyValue(id, &v);
  if (hr) *hr = result;
  // The length comes from the BSTR itself, so embedded zero characters are kept.
  std::wstring out = v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal))
                                                  : L"";
  VariantClear(&v);
  return out;
}

// -1 when the property is not a flag.
int FlagProperty(IRawElementProviderSimple* p, PROPERTYID id) {
  VARIANT v;
  p->GetPropertyValue(id, &v);
  // VARIANT_TRUE is -1, so the flag is mapped to 1 or 0 and -1 stays free for "not a flag".
  const int out = v.vt == VT_BOOL ? (v.boolVal == VARIANT_TRUE ? 1 : 0) : -1;
  VariantClear(&v);
  return out;
}

// An unchecked cast that takes no reference: pass only tab items, never the root, which is also a
// fragment.
TabItemProvider* AsItem(IRawElementProviderFragment* f) { return static_cast<TabItemProvider*>(f); }

int TabIdOf(IRawElementProviderFragment* f) {
  SAFEARRAY* ids = nullptr;
  if (FAILED(f->GetRuntimeId(&ids)) || !ids) return 0;
  // The tab id is the second element of the runtime id. If it cannot be read, `id` keeps its 0,
  // the same answer as for a failed call.
  LONG index = 1;
  LONG id = 0;
  SafeArrayGetElement(ids, &index, &id);
  SafeArrayDestroy(ids);
  return id;
}

// Items of the root in navigation order; the caller releases them.
std::vector<IRawElementProviderFragment*> Items(TabRootProvider* root) {
  std::vector<IRawElementProviderFragment*> items;
  IRawElementProviderFragment* item = nullptr;
  if (FAILED(root->Navigate(NavigateDirection_FirstChild, &item))) return items;
  while (item) {
    items.push_back(item);
    IRawElementProviderFragment* next = nullptr;
    // A tab removed during the walk makes this call fail, so under concurrent changes the list may
    // be short. The item is already in the list and is released with the others.
    if (FAILED(item->Navigate(NavigateDirection_NextSibling, &next))) break;
    item = next;
  }
  return items;
}

void ReleaseAll(std::vector<IRawElementProviderFragment*>& items) {
  for (IRawElementProviderFragment* item : items) item->Release();
  // Cleared so that a second call cannot release the same pointers again.
  items.clear();
}

// Converts a rectangle in client coordinates of `parent`. With the client area at screen
// (100,200), {10,5,110,35} becomes left 110, top 205, 100 wide and 30 high.
UiaRect ExpectedScreenRect(HWND parent, const RECT& r) {
  POINT a{r.left, r.top};
  POINT b{r.right, r.bottom};
  ClientToScreen(parent, &a);
  ClientToScreen(parent, &b);
  return UiaRect{double(a.x), double(a.y), double(b.x - a.x), double(b.y - a.y)};
}

// Comparing rectangles as text makes a failed expectation print all four numbers at once.
std::string Describe(const UiaRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height) + ")";
}

// The shell's handler slots are plain function pointers.
std::mutex g_activations_mutex;
// Tab ids in the order in which the handler received them.
std::vector<int> g_activations;
AppShell* g_shell = nullptr;

// Stands in for the browser core. It records the id and then activates the tab, so the strip has
// changed by the time the handler returns.
void OnActivateTab(int tab_id) {
  {
    // The inner block ends the lock before SetActiveTab runs, so the shell may call out without
    // this mutex being held.
    std::lock_guard<std::mutex> lock(g_activations_mutex);
    g_activations.push_back(tab_id);
  }
  if (g_shell) g_shell->SetActiveTab(tab_id);  // as the browser core does
}

// Gives each test a shown shell window and a reference to the root provider of its strip. Tests
// change tabs on the UI thread and call providers through RunOffThread, and TearDown checks that
// the number of live provider objects is back where it started.
class TabAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the shell exists, so that the shell's own providers are included in the leak
    // check.
    baseline_ = TabRootProvider::LiveObjectsForTest();
    g_activations.clear();
    shell_.reset(AppShell::Create(1000, 700, false));
    win_ = static_cast<AppShellWin*>(shell_.get());
    ASSERT_NE(win_->hwnd_, nullptr);
    g_shell = shell_.get();
    shell_->SetTabHandlers(nullptr, &OnActivateTab, nullptr);
    shell_->Show();
    PumpOnce();
    ASSERT_NE(win_->accessibility_, nullptr);
    // This comes with a reference, which the fixture holds until TearDown; tests can therefore
    // still ask the root after the shell is gone.
    root_ = static_cast<TabRootProvider*>(win_->accessibility_->RootProviderForTest());
    ASSERT_NE(root_, nullptr);
  }
  void TearDown() override {
    // The check for null matters when an assertion in SetUp returned early. The reference must go
    // before the live objects are counted.
    if (root_) root_->Release();
    DestroyShell();
    EXPECT_EQ(TabRootProvider::LiveObjectsForTest(), baseline_) << "provider objects leaked";
  }

  // May run twice, in a test and again in TearDown, since resetting an empty pointer does nothing.
  // Afterwards `win_` no longer points to an object, so top() and host() must not be called; copy
  // the handles first.
  void DestroyShell() {
    g_shell = nullptr;  // the handler must not reach a shell that is going away
    shell_.reset();
  }

  HWND top() const { return win_->hwnd_; }
  HWND host() const { return win_->accessibility_->HostWindowForTest(); }

  std::unique_ptr<AppShell> shell_;
  AppShellWin* win_ = nullptr;
  TabRootProvider* root_ = nullptr;
  int baseline_ = 0;
};

TEST_F(TabAccessibilityTest, HostWindowIsATransparentChildThatAnswersForTheRoot) {
  ASSERT_NE(host(), nullptr);
  wchar_t name[64] = {};
  GetClassNameW(host(), name, 64);
  EXPECT_STREQ(name, L"PavixTabAccessibilityHost");
  EXPECT_EQ(GetParent(host()), top());
  // Both style words are compared whole, so an extra bit fails just as a missing one does.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(host(), GWL_STYLE)), 0x50000000u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(host(), GWL_EXSTYLE)), 0x08000024u);
  RECT r{};
  GetWindowRect(host(), &r);
  // The host window is a single pixel; the strip's rectangle comes from the provider and not from
  // this window.
  EXPECT_EQ(r.right - r.left, 1);
  EXPECT_EQ(r.bottom - r.top, 1);

  // HTTRANSPARENT makes Windows offer the mouse position to the windows of this thread underneath,
  // so the host takes no clicks.
  EXPECT_EQ(SendMessageW(host(), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(host(), WM_ERASEBKGND, 0, 0), 1);
  // Only the UI Automation root id gets the provider; other ids go to the default procedure.
  EXPECT_EQ(SendMessageW(host(), WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT)), 0);
  // An unknown tab is refused.
  EXPECT_EQ(SendMessageW(host(), kTabActivationMessage, 77, 0), 0);

  // A second window registers the class again and still gets its own host and providers.
  std::unique_ptr<AppShell> second(AppShell::Create(600, 400, false));
  auto* second_win = static_cast<AppShellWin*>(second.get());
  HWND second_host = second_win->accessibility_->HostWindowForTest();
  ASSERT_NE(second_host, nullptr);
  EXPECT_NE(second_host, host());
  EXPECT_EQ(GetParent(second_host), second_win->hwnd_);
  IRawElementProviderSimple* second_root = second_win->accessibility_->RootProviderForTest();
  EXPECT_NE(second_root, static_cast<IRawElementProviderSimple*>(root_));
  // This call handed out a reference too; keeping it would show up as a leak in TearDown.
  second_root->Release();
  second.reset();
  EXPECT_FALSE(IsWindow(second_host));
}

TEST_F(TabAccessibilityTest, LayerWithoutDelegateRefusesActivationAndReportsNoTabs) {
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  {
    // Lives in a block of its own so that the layer is gone before its parent window is destroyed.
    WinTabAccessibility layer(parent, nullptr);
    HWND layer_host = layer.HostWindowForTest();
    ASSERT_NE(layer_host, nullptr);
    EXPECT_EQ(SendMessageW(layer_host, kTabActivationMessage, 1, 0), 0);
    // The bounds are client coordinates of the parent: (100,20) lies inside 200 x 40, and 100
    // pixels further down, at y = 120, lies outside.
    layer.SetBounds(RECT{0, 0, 200, 40});
    auto* root = static_cast<TabRootProvider*>(layer.RootProviderForTest());
    RunOffThread([&] {
      IRawElementProviderFragment* child = nullptr;
      EXPECT_EQ(root->Navigate(NavigateDirection_FirstChild, &child), S_OK);
      EXPECT_EQ(child, nullptr);
      POINT inside{100, 20};
      ClientToScreen(parent, &inside);
      IRawElementProviderFragment* hit = nullptr;
      EXPECT_EQ(root->ElementProviderFromPoint(inside.x, inside.y, &hit), S_OK);
      // With no tab to hit, a point inside the strip belongs to the root.
      EXPECT_EQ(hit, static_cast<IRawElementProviderFragment*>(root));
      if (hit) hit->Release();
      EXPECT_EQ(root->ElementProviderFromPoint(inside.x, inside.y + 100, &hit), S_OK);
      // A miss has to write null, because `hit` still holds the pointer from the first query.
      EXPECT_EQ(hit, nullptr);
      EXPECT_EQ(FlagProperty(root, kIsOffscreenProperty), 0);
    });
    root->Release();
  }
  DestroyWindow(parent);
}

TEST_F(TabAccessibilityTest, TreeGeometryAndStateMatchTheStrip) {
  for (int id : {11, 12, 13, 14}) shell_->UpsertTab(id, "Tab " + std::to_string(id), id == 11);
  shell_->UpsertTab(15, "", false);  // empty title
  shell_->SetTabMuted(13, true);
  shell_->SetTabLoading(11, true);
  // Group 7 is collapsed with tabs 13 and 14. The first member leads the group and the second is
  // hidden, as the expected texts below show.
  ASSERT_TRUE(shell_->SetTabGroups({{7, "Work", "blue", true, {13, 14}}}));
  PumpOnce();
  // Order and rectangles are copied here on the UI thread, so the client thread compares against
  // copies and does not read the shell's containers.
  const std::vector<int> order = win_->tab_order_;
  const RECT strip = win_->ShellChrome::LayoutTabs();
  std::map<int, RECT> rects;
  for (int id : order) rects[id] = win_->tab_controls_.at(id).tab_rect;
  ASSERT_EQ(rects[14].right, 0) << "a collapsed member has no rectangle";
  HWND parent = top();

  RunOffThread([&] {
    std::vector<IRawElementProviderFragment*> items = Items(root_);
    ASSERT_EQ(items.size(), order.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const int id = order[i];
      SCOPED_TRACE(id);
      EXPECT_EQ(TabIdOf(items[i]), id);
      TabItemProvider* item = AsItem(items[i]);
      // A tab with an empty title is announced as "New Tab".
      const std::wstring expected_name = id == 15 ? L"New Tab" : L"Tab " + std::to_wstring(id);
      EXPECT_EQ(StringProperty(item, kNameProperty), expected_name);
      UiaRect rect{};
      EXPECT_EQ(item->get_BoundingRectangle(&rect), S_OK);
      const RECT& r = rects[id];
      // Tab 14 takes the other branch: it is still in the tree but has no width and reports itself
      // as offscreen.
      if (r.right > r.left) {
        EXPECT_EQ(Describe(rect), Describe(ExpectedScreenRect(parent, r)));
        EXPECT_EQ(FlagProperty(item, kIsOffscreenProperty), 0);
      } else {
        EXPECT_EQ(rect.width, 0);
        EXPECT_EQ(FlagProperty(item, kIsOffscreenProperty), 1);
      }
      BOOL selected = FALSE;
      EXPECT_EQ(item->get_IsSelected(&selected), S_OK);
      EXPECT_EQ(selected, id == 11 ? TRUE : FALSE);
    }
    EXPECT_EQ(StringProperty(AsItem(items[0]), kHelpTextProperty), L"Tab, loading");
    // The fixed indexes rely on tabs keeping the order of insertion: items[2] is tab 13 and
    // items[3] is tab 14.
    EXPECT_EQ(StringProperty(AsItem(items[2]), kHelpTextProperty),
              L"Tab, muted, group lead, Work, blue, collapsed");
    EXPECT_EQ(StringProperty(AsItem(items[3]), kItemStatusProperty),
              L"pinned=false;muted=false;loading=false;groupId=7;groupTitle=Work;groupColor=blue;"
              L"groupCollapsed=true;groupLead=false;selected=false");

    UiaRect strip_rect{};
    EXPECT_EQ(root_->get_BoundingRectangle(&strip_rect), S_OK);
    EXPECT_EQ(Describe(strip_rect), Describe(ExpectedScreenRect(parent, strip)));
    EXPECT_EQ(FlagProperty(root_, kIsOffscreenProperty), 0);

    // Hit tests: inside a tab, on its right edge, in the gap between tabs, outside the strip.
    const UiaRect second = ExpectedScreenRect(parent, rects[12]);
    const double mid_y = second.top + second.height / 2;
    struct Hit {
      double x, y;
      int expected;  // tab id; 0 the root; -1 nothing
    };
    // With the tab's left edge at 200, x = 199.9 is cut to 199 and falls into the gap. The right
    // edge is outside the tab, as in a RECT.
    const Hit hits[] = {
        {second.left + 5, mid_y, 12},
        {second.left, mid_y, 12},
        {second.left - 0.1, mid_y, 0},  // truncated toward zero: the last column of the gap
        {second.left + second.width, mid_y, 0},  // the right edge belongs to the gap
        {second.left + 5, second.top + second.height + 30, -1},
    };
    for (const Hit& h : hits) {
      SCOPED_TRACE(std::to_string(h.x) + "," + std::to_string(h.y));
      IRawElementProviderFragment* found = nullptr;
      ASSERT_EQ(root_->ElementProviderFromPoint(h.x, h.y, &found), S_OK);
      if (h.expected < 0) {
        EXPECT_EQ(found, nullptr);
      } else if (h.expected == 0) {
        EXPECT_EQ(found, static_cast<IRawElementProviderFragment*>(root_));
      } else {
        ASSERT_NE(found, nullptr);
        EXPECT_NE(found, static_cast<IRawElementProviderFragment*>(root_));
        EXPECT_EQ(TabIdOf(found), h.expected);
      }
      if (found) found->Release();
    }
    ReleaseAll(items);
  });
  // Tab 11 ends before the column just left of tab 12, so the hit at left - 0.1 can only be gap.
  // Without this, a failed hit test could be a layout change.
  ASSERT_LE(rects[11].right + 1, rects[12].left) << "the hit table expects a gap between tabs";
}

TEST_F(TabAccessibilityTest, SelectActivatesThroughTheUiThread) {
  for (int id : {1, 2, 3}) shell_->UpsertTab(id, "t", id == 1);
  PumpOnce();
  const DWORD ui_thread = GetCurrentThreadId();
  RunOffThread([&] {
    // On the UI thread the calls would not have to cross threads, and the test would prove
    // nothing.
    ASSERT_NE(GetCurrentThreadId(), ui_thread);
    std::vector<IRawElementProviderFragment*> items = Items(root_);
    ASSERT_EQ(items.size(), 3u);
    // Select returns only after the handler has run on the UI thread, which RunOffThread keeps
    // pumping meanwhile.
    EXPECT_EQ(AsItem(items[2])->Select(), S_OK);
    BOOL selected = FALSE;
    EXPECT_EQ(AsItem(items[2])->get_IsSelected(&selected), S_OK);
    EXPECT_TRUE(selected) << "the handler activated at once, so the snapshot already follows";
    EXPECT_EQ(AsItem(items[0])->get_IsSelected(&selected), S_OK);
    EXPECT_FALSE(selected);
    // Focusing a tab and adding it to the selection both activate it. Removing it is refused,
    // because a strip cannot be left without a selected tab this way.
    EXPECT_EQ(AsItem(items[1])->SetFocus(), S_OK);
    EXPECT_EQ(AsItem(items[0])->AddToSelection(), S_OK);
    EXPECT_EQ(AsItem(items[1])->RemoveFromSelection(), kInvalidOperation);
    ReleaseAll(items);
  });
  // Three ids for four requests: the refused removal did not reach the handler.
  EXPECT_EQ(g_activations, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(win_->active_tab_, 1);

  // The browser core activates later: Select still succeeds once the handler has the id.
  shell_->SetTabHandlers(nullptr, [](int id) { g_activations.push_back(id); }, nullptr);
  g_activations.clear();
  RunOffThread([&] {
    std::vector<IRawElementProviderFragment*> items = Items(root_);
    EXPECT_EQ(AsItem(items[1])->Select(), S_OK);
    // Starts as TRUE so that the expected FALSE must have been written by the call.
    BOOL selected = TRUE;
    AsItem(items[1])->get_IsSelected(&selected);
    EXPECT_FALSE(selected);
    ReleaseAll(items);
  });
  EXPECT_EQ(g_activations, (std::vector<int>{2}));

  // An empty handler slot refuses.
  shell_->SetTabHandlers(nullptr, nullptr, nullptr);
  RunOffThread([&] {
    std::vector<IRawElementProviderFragment*> items = Items(root_);
    // Without a handler nothing can activate the tab, so the request is answered like one for a
    // missing tab.
    EXPECT_EQ(AsItem(items[0])->Select(), kElementNotAvailable);
    ReleaseAll(items);
  });
}

TEST_F(TabAccessibilityTest, RemovedTabAndDestroyedStripAnswerElementNotAvailable) {
  for (int id : {1, 2, 3}) shell_->UpsertTab(id, "t", id == 1);
  std::vector<IRawElementProviderFragment*> items;
  // The references taken here outlive both the removal of tab 2 and the shell, so the calls below
  // reach live objects with nothing behind them.
  RunOffThread([&] { items = Items(root_); });
  ASSERT_EQ(items.size(), 3u);
  TabItemProvider* gone = AsItem(items[1]);

  shell_->RemoveTab(2);
  RunOffThread([&] {
    // Starts as success, so the error below can only come from the provider.
    HRESULT hr = S_OK;
    StringProperty(gone, kNameProperty, &hr);
    EXPECT_EQ(hr, kElementNotAvailable);
    UiaRect rect{};
    EXPECT_EQ(gone->get_BoundingRectangle(&rect), kElementNotAvailable);
    BOOL selected = FALSE;
    EXPECT_EQ(gone->get_IsSelected(&selected), kElementNotAvailable);
    IRawElementProviderFragment* sibling = nullptr;
    EXPECT_EQ(gone->Navigate(NavigateDirection_NextSibling, &sibling), kElementNotAvailable);
    EXPECT_EQ(gone->Select(), kElementNotAvailable) << "the shell has no record of the tab";
    // The id and the parent do not depend on the strip's current tabs, so both are still answered
    // for a removed tab.
    EXPECT_EQ(TabIdOf(gone), 2);
    IRawElementProviderFragment* parent = nullptr;
    EXPECT_EQ(gone->Navigate(NavigateDirection_Parent, &parent), S_OK);
    EXPECT_EQ(parent, static_cast<IRawElementProviderFragment*>(root_));
    if (parent) parent->Release();
    // Its neighbours now follow each other.
    EXPECT_EQ(AsItem(items[0])->Navigate(NavigateDirection_NextSibling, &sibling), S_OK);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(TabIdOf(sibling), 3);
    sibling->Release();
  });
  // The refused Select must not have reached the handler.
  EXPECT_TRUE(g_activations.empty());

  // Copied now because host() reads through the shell, which the next line destroys.
  HWND old_host = host();
  DestroyShell();
  EXPECT_FALSE(IsWindow(old_host));
  RunOffThread([&] {
    // The root keeps its name after the strip is gone. It reports itself offscreen and childless,
    // and only the rectangle is refused.
    EXPECT_EQ(StringProperty(root_, kNameProperty), L"Tab strip");
    EXPECT_EQ(FlagProperty(root_, kIsOffscreenProperty), 1);
    IRawElementProviderFragment* child = nullptr;
    EXPECT_EQ(root_->Navigate(NavigateDirection_FirstChild, &child), S_OK);
    EXPECT_EQ(child, nullptr);
    UiaRect rect{};
    EXPECT_EQ(root_->get_BoundingRectangle(&rect), kElementNotAvailable);
    for (IRawElementProviderFragment* item : items) {
      HRESULT hr = S_OK;
      StringProperty(AsItem(item), kNameProperty, &hr);
      EXPECT_EQ(hr, kElementNotAvailable);
      EXPECT_EQ(AsItem(item)->Select(), kElementNotAvailable);
    }
  });
  // The layer is already destroyed, so these are the last references the test holds on the items;
  // TearDown counts on their release.
  ReleaseAll(items);
}

TEST_F(TabAccessibilityTest, TheLayerGoesWithItsWindow) {
  shell_->UpsertTab(1, "t", true);
  HWND old_host = host();
  ASSERT_TRUE(shell_->CloseNativeWindow());
  // Reading `win_` is still valid here: closing the native window leaves the shell object in
  // place.
  EXPECT_EQ(win_->accessibility_, nullptr);
  EXPECT_FALSE(IsWindow(old_host));
  // Later strip changes have no layer to refresh; the root answers as for a destroyed strip.
  shell_->UpsertTab(2, "u", true);
  shell_->RemoveTab(1);
  RunOffThread([&] {
    UiaRect rect{};
    EXPECT_EQ(root_->get_BoundingRectangle(&rect), kElementNotAvailable);
  });

  // A window destroyed from outside takes its layer too.
  std::unique_ptr<AppShell> other(AppShell::Create(800, 600, false));
  auto* other_win = static_cast<AppShellWin*>(other.get());
  ASSERT_NE(other_win->accessibility_, nullptr);
  HWND other_host = other_win->accessibility_->HostWindowForTest();
  // DestroyWindow sends its messages before it returns, so the layer must already be gone on the
  // next line without any pumping.
  DestroyWindow(other_win->hwnd_);
  EXPECT_EQ(other_win->accessibility_, nullptr);
  EXPECT_FALSE(IsWindow(other_host));
  // The shell must accept tab changes with neither window nor layer.
  other->UpsertTab(3, "v", true);
}

TEST_F(TabAccessibilityTest, FloatingPresentationHasNoChildrenAndAnEmptyStrip) {
  for (int id : {1, 2}) shell_->UpsertTab(id, "t", id == 1);
  // The switch can report failure, for which the branch below sets up the same state by hand.
  if (!shell_->SetFloatingModulePresentation(true)) {
    // The layer only sees the flag and the layout's empty strip; set them as the switch does.
    win_->floating_presentation_ = true;
    win_->LayoutTabs();
  }
  PumpOnce();
  RunOffThread([&] {
    IRawElementProviderFragment* child = nullptr;
    EXPECT_EQ(root_->Navigate(NavigateDirection_FirstChild, &child), S_OK);
    EXPECT_EQ(child, nullptr);
    UiaRect rect{};
    // An empty strip is not a destroyed one: the call succeeds with a rectangle of zero size at
    // the client origin, and the root does not count as offscreen.
    EXPECT_EQ(root_->get_BoundingRectangle(&rect), S_OK);
    POINT origin{0, 0};
    ClientToScreen(top(), &origin);
    EXPECT_EQ(Describe(rect), Describe(UiaRect{double(origin.x), double(origin.y), 0, 0}));
    EXPECT_EQ(FlagProperty(root_, kIsOffscreenProperty), 0);
  });
}

// While a client's Select waits for the UI thread, the UI thread may itself call into the providers
// (UI Automation does when an event is raised there): no lock may be held across the wait.
TabRootProvider* g_reentrant_root = nullptr;
// Holds the item status of the first tab, not its name. Written on the UI thread and read there
// after RunOffThread has returned.
std::wstring g_reentrant_name;

// Runs on the UI thread while the client thread is still inside Select. Activating first and
// reading second makes the status show the new selection.
void OnActivateTabAndReadTheStrip(int tab_id) {
  OnActivateTab(tab_id);
  IRawElementProviderFragment* first = nullptr;
  if (SUCCEEDED(g_reentrant_root->Navigate(NavigateDirection_FirstChild, &first)) && first) {
    g_reentrant_name = StringProperty(AsItem(first), kItemStatusProperty);
    first->Release();
  }
}

TEST_F(TabAccessibilityTest, ProviderCallsOnTheUiThreadDuringSelectDoNotDeadlock) {
  // Tab 2 starts active, so the first tab can only read as selected after the client's Select has
  // gone through.
  for (int id : {1, 2}) shell_->UpsertTab(id, "t", id == 2);
  g_reentrant_root = root_;
  g_reentrant_name.clear();
  shell_->SetTabHandlers(nullptr, &OnActivateTabAndReadTheStrip, nullptr);
  RunOffThread([&] {
    IRawElementProviderFragment* first = nullptr;
    ASSERT_EQ(root_->Navigate(NavigateDirection_FirstChild, &first), S_OK);
    EXPECT_EQ(AsItem(first)->Select(), S_OK);
    first->Release();
  });
  g_reentrant_root = nullptr;
  // If the nested calls had failed, the text would still be empty and this would fail as well.
  EXPECT_NE(g_reentrant_name.find(L";selected=true"), std::wstring::npos) << "read after activation";
}

// Clients select tabs from several threads while the UI thread adds and removes tabs and finally
// destroys the window: nothing may deadlock, and every provider object must be freed at the end.
TEST_F(TabAccessibilityTest, ConcurrentSelectsWhileTabsComeAndGo) {
  // Tabs 1 to 6 exist before the clients start; later ids count up from 7, so an id is not used
  // twice.
  for (int id = 1; id <= 6; ++id) shell_->UpsertTab(id, "t" + std::to_string(id), id == 1);
  PumpOnce();
  std::atomic<bool> stop{false};
  std::atomic<int> selects_ok{0};
  std::atomic<int> selects_refused{0};
  std::vector<std::thread> clients;
  const DWORD ui_thread = GetCurrentThreadId();
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread starts.
    clients.emplace_back([&, t] {
      JoinDesktopOf(ui_thread);
      // A seed per thread repeats the same choices in each run, though the interleaving of the
      // threads still varies.
      std::mt19937 random(t);
      while (!stop) {
        std::vector<IRawElementProviderFragment*> items = Items(root_);
        for (IRawElementProviderFragment* item : items) {
          // Selects roughly every third item, mixed with the plain reads below.
          if (random() % 3 == 0) {
            (AsItem(item)->Select() == S_OK ? selects_ok : selects_refused)++;
          }
          BOOL selected;
          // The results of these reads are ignored, since the tab may vanish at any moment; only
          // returning and not blocking matters.
          AsItem(item)->get_IsSelected(&selected);
          UiaRect rect;
          item->get_BoundingRectangle(&rect);
        }
        ReleaseAll(items);
      }
    });
  }

  std::mt19937 random(99);
  int next_id = 7;
  std::vector<int> live = {1, 2, 3, 4, 5, 6};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    // Below three tabs one is added in any case, so the list is never empty when a tab to remove
    // is drawn from it.
    if (live.size() < 3 || random() % 2 == 0) {
      shell_->UpsertTab(next_id, "t", false);
      live.push_back(next_id++);
    } else {
      const size_t index = random() % live.size();
      shell_->RemoveTab(live[index]);
      live.erase(live.begin() + static_cast<long>(index));
    }
    // Pumping is what serves the clients' pending Select calls; without it they would wait for the
    // UI thread.
    PumpOnce();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  // Tear the layer down while the clients are still calling.
  DestroyShell();
  // The clients keep calling for another 200 ms, now against a strip that no longer exists.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < settle) {
    PumpOnce();
    Sleep(1);
  }
  stop = true;
  std::atomic<bool> joined{false};
  // Joining happens on a helper thread so that this one can keep pumping: a client may still be
  // inside a call that waits for it.
  std::thread joiner([&] {
    for (std::thread& c : clients) c.join();
    joined = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!joined && std::chrono::steady_clock::now() < deadline) {
    PumpOnce();
    Sleep(1);
  }
  EXPECT_TRUE(joined) << "a client thread is stuck";
  // If a client is stuck, this waits with it; the failure has been recorded by then.
  joiner.join();
  // Guards against a run in which no Select succeeded and the comparison below would hold as 0 =
  // 0.
  EXPECT_GT(selects_ok.load(), 0);
  std::lock_guard<std::mutex> lock(g_activations_mutex);
  // Success must mean that the handler got the id, exactly once, and a refusal that it did not,
  // even while tabs and window disappear.
  EXPECT_EQ(static_cast<int>(g_activations.size()), selects_ok.load());
}

}  // namespace

namespace {

// The client side of UI Automation's core, declared here: mingw's header for it does not compile
// as C++. Wine implements nodes, properties and navigation, but not pattern calls or events.
DECLARE_HANDLE(UiaNode);
struct UiaConditionTrue {
  int type = 0;  // ConditionType_True
};
// The core reads this structure by position, so the order and types of the fields are fixed. Empty
// arrays with a count of 0 ask for no properties or patterns.
struct UiaCacheRequestElement {
  void* view_condition;
  int scope = 1;  // TreeScope_Element
  PROPERTYID* properties = nullptr;
  int property_count = 0;
  PATTERNID* patterns = nullptr;
  int pattern_count = 0;
  int mode = 1;  // AutomationElementMode_Full
};

// The functions of the core, looked up at run time. The pointers may be used only after Load has
// returned true; the library is never unloaded, so they stay valid.
struct ClientCore {
  HRESULT(WINAPI* node_from_handle)(HWND, UiaNode*) = nullptr;
  HRESULT(WINAPI* get_property_value)(UiaNode, PROPERTYID, VARIANT*) = nullptr;
  HRESULT(WINAPI* navigate)(UiaNode, int, UiaConditionTrue*, UiaCacheRequestElement*, SAFEARRAY**,
                            BSTR*) = nullptr;
  HRESULT(WINAPI* node_from_variant)(VARIANT*, UiaNode*) = nullptr;
  BOOL(WINAPI* node_release)(UiaNode) = nullptr;

  bool Load() {
    // The flag limits the search to the system directory, so a file of the same name elsewhere is
    // not picked up.
    HMODULE core = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!core) return false;
    // Takes the function's type from the pointer it is given, so each member is cast to its own
    // signature.
    auto get = [core](auto* fn, const char* name) {
      *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(
          reinterpret_cast<void*>(GetProcAddress(core, name)));
      return *fn != nullptr;
    };
    // Stops at the first name that is missing and returns false, upon which the test skips itself.
    return get(&node_from_handle, "UiaNodeFromHandle") &&
           get(&get_property_value, "UiaGetPropertyValue") && get(&navigate, "UiaNavigate") &&
           get(&node_from_variant, "UiaHUiaNodeFromVariant") && get(&node_release, "UiaNodeRelease");
  }

  // Gives any outcome as text, so a plain comparison shows what went wrong: integers in decimal,
  // other types as "<vt n>", a failed call as "<error>".
  std::wstring Text(UiaNode node, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    std::wstring out = L"<error>";
    if (SUCCEEDED(get_property_value(node, id, &v))) {
      out = v.vt == VT_BSTR ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal))
                            : v.vt == VT_I4 ? std::to_wstring(v.lVal) : L"<vt " + std::to_wstring(v.vt) + L">";
    }
    VariantClear(&v);
    return out;
  }

  // The node in `direction` from `node`; null when there is none.
  UiaNode Navigate(UiaNode node, int direction) {
    // The request below keeps a pointer to this object, so both have to live until the call has
    // returned.
    UiaConditionTrue condition;
    UiaCacheRequestElement request{&condition};
    SAFEARRAY* data = nullptr;
    BSTR tree = nullptr;
    UiaNode found = nullptr;
    if (SUCCEEDED(navigate(node, direction, &condition, &request, &data, &tree)) && data) {
      // The array has two dimensions, so two indexes are needed; {0, 0} is the node that was
      // found.
      LONG index[2] = {0, 0};
      VARIANT v;
      VariantInit(&v);
      // `found` stays null if the element cannot be read or turned into a node. Otherwise the
      // caller owns it and gives it back with node_release.
      if (SUCCEEDED(SafeArrayGetElement(data, index, &v))) node_from_variant(&v, &found);
      VariantClear(&v);
      SafeArrayDestroy(data);
    }
    if (tree) SysFreeString(tree);
    return found;
  }
};

// A client in this process finds the strip through the host window's WM_GETOBJECT answer and walks
// it through the core, as a screen reader would.
TEST_F(TabAccessibilityTest, ClientFindsTheStripThroughTheCore) {
  ClientCore client;
  if (!client.Load()) GTEST_SKIP() << "no UI Automation client core";
  for (int id : {4, 5}) shell_->UpsertTab(id, "Tab " + std::to_string(id), id == 5);
  // Read on the UI thread, before the client thread starts, because host() goes through the shell.
  HWND strip_host = host();
  RunOffThread([&] {
    // COM is set up per thread. This thread pumps no messages, which suits the multithreaded
    // apartment.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    UiaNode strip = nullptr;
    ASSERT_EQ(client.node_from_handle(strip_host, &strip), S_OK);
    ASSERT_NE(strip, nullptr);
    // The control type is an integer property, which Text returns as decimal digits.
    EXPECT_EQ(client.Text(strip, kControlTypeProperty), L"50018");
    EXPECT_EQ(client.Text(strip, kNameProperty), L"Tab strip");
    EXPECT_EQ(client.Text(strip, kAutomationIdProperty), L"PavixTabStrip");
    UiaNode first = client.Navigate(strip, NavigateDirection_FirstChild);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(client.Text(first, kControlTypeProperty), L"50019");
    EXPECT_EQ(client.Text(first, kNameProperty), L"Tab 4");
    UiaNode second = client.Navigate(first, NavigateDirection_NextSibling);
    ASSERT_NE(second, nullptr);
    // The automation id ends in the tab id, so the sibling reached is tab 5.
    EXPECT_EQ(client.Text(second, kAutomationIdProperty), L"PavixTab.5");
    // A tab without a group reports id 0 and empty title and colour fields rather than leaving
    // them out.
    EXPECT_EQ(client.Text(second, kItemStatusProperty),
              L"pinned=false;muted=false;loading=false;groupId=0;groupTitle=;groupColor=;"
              L"groupCollapsed=false;groupLead=false;selected=true");
    // The nodes go before CoUninitialize, while COM is still available on this thread.
    client.node_release(second);
    client.node_release(first);
    client.node_release(strip);
    CoUninitialize();
  });
}

}  // namespace
