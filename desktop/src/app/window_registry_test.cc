/*
 * Exercises the window registry through its public calls with hand-written scenarios, then with
 * long random operation sequences. The fixture starts each scenario with an empty registry and
 * numbers its fake shells, so the first window a test adds gets id 1 and shell 0. Refusals are
 * checked by capturing the observable state before a call and comparing it afterwards. A friend
 * struct writes directly into the private records so that the validators can be shown states to
 * reject. The random driver issues calls with mostly plausible arguments and keeps its own id
 * counters, while the test around it checks the invariants after each step.
 */
#include "app/window_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace pavix {

// Reaches into the records to build states the public operations never produce.
struct WindowRegistryTestPeer {
  // Returns a live reference, so an assignment through it damages the registry at once and skips
  // its bookkeeping. The lookup uses at(), which throws for an unknown id, so a mistyped id ends
  // in an exception and not in a silently created record.
  static WindowRegistry::WindowRecord& Window(WindowRegistry& r, uint64_t id) {
    return r.windows_.at(id);
  }
  static WindowRegistry::TabGroupRecord& Group(WindowRegistry& r, uint64_t id) {
    return r.tab_groups_.at(id);
  }
  static DownloadSnapshot& Download(WindowRegistry& r, int64_t id) { return r.downloads_.at(id); }
  // Hands out the whole map and not one entry, because some corruptions need to insert keys or
  // clear everything. Writing BrowserRoles(r)[60] adds an entry for browser 60 when there is none.
  static std::map<int, uint64_t>& BrowserWindows(WindowRegistry& r) { return r.browser_windows_; }
  static std::map<int, WindowBrowserRole>& BrowserRoles(WindowRegistry& r) {
    return r.browser_roles_;
  }
  static std::map<int, uint64_t>& BrowserGroups(WindowRegistry& r) {
    return r.browser_tab_groups_;
  }
  static uint64_t& ActiveWindow(WindowRegistry& r) { return r.active_window_id_; }
};

namespace {

using Peer = WindowRegistryTestPeer;
using Role = WindowBrowserRole;

// Distinct addresses standing in for native windows; never dereferenced.
AppShell* FakeShell(int n) {
  // The array is static so that the same n yields the same address in every call, which lets a
  // test look up a window by repeating FakeShell(1). Valid values of n are 0 to 63. A test that
  // needs more shells than that has to enlarge the array.
  static char slots[64];
  return reinterpret_cast<AppShell*>(&slots[n]);
}

// Everything observable through the public queries, for "a refused call changes nothing".
struct FullState {
  uint64_t active = 0;
  std::vector<WindowSnapshot> windows;
  // Runs parallel to windows. WindowSnapshot has no shell pointer, so without this list a call
  // that swapped the shell of a window would look unchanged.
  std::vector<AppShell*> shells;
  std::vector<std::vector<TabGroupSnapshot>> groups;
  // This list and browser_groups are flat: one entry per listed browser, window after window, in
  // the order Browsers() returns. They capture the lookups by browser id, which could go wrong
  // even while the window lists stay the same.
  std::vector<std::optional<uint64_t>> browser_windows;
  std::vector<std::optional<uint64_t>> browser_groups;
  std::vector<std::vector<DownloadSnapshot>> downloads;

  // Compares member by member, which works because the snapshot structs define equality too. A new
  // field takes part in the refusal checks as soon as Capture fills it.
  bool operator==(const FullState&) const = default;
};

// Upper end of the ids the random driver draws. It picks from kMaxBrowserId + 3 values and
// subtracts 2, giving -2 to 130, so invalid ids turn up as well.
constexpr int kMaxBrowserId = 130;
// Capture finds downloads by probing ids up to one past this value, and the driver draws from the
// same range. A test that binds a larger id, say 50, would have that download missed by Capture
// unless its window also owns one in range.
constexpr int64_t kMaxDownloadId = 40;

// Reads the registry only through const queries, so taking a capture cannot disturb what it
// measures. The id counters are not visible here. Tests that care whether a refusal used up an id
// check the id handed out by the next successful call.
FullState Capture(const WindowRegistry& r) {
  FullState s;
  s.active = r.ActiveWindowId();
  s.windows = r.Snapshot();
  for (const WindowSnapshot& w : s.windows) {
    s.shells.push_back(r.ShellForWindow(w.id));
    s.groups.push_back(r.TabGroups(w.id));
  }
  // Bindings of browsers no window lists are caught by ValidateInvariants, which counts them.
  for (const WindowSnapshot& w : s.windows) {
    for (int b : r.Browsers(w.id)) {
      s.browser_windows.push_back(r.WindowForBrowser(b));
      s.browser_groups.push_back(r.TabGroupForBrowser(b));
    }
  }
  // Downloads outlive their windows; find their windows through the ids.
  std::set<uint64_t> download_windows;
  // Probing starts at -1 and ends at 41, so that a download wrongly recorded under 0, -1 or the id
  // just past the normal range would show up. The set then reduces the windows found to one entry
  // each in ascending order, which keeps two captures comparable.
  for (int64_t d = -1; d <= kMaxDownloadId + 1; ++d) {
    if (auto w = r.WindowForDownload(d)) download_windows.insert(*w);
  }
  for (uint64_t w : download_windows) s.downloads.push_back(r.Downloads(w));

  return s;
}

// Group members must follow the tab order; ValidateInvariants does not look at that.
::testing::AssertionResult MembersFollowTabOrder(const WindowRegistry& r) {
  for (const WindowSnapshot& w : r.Snapshot()) {
    for (const TabGroupSnapshot& g : r.TabGroups(w.id)) {
      // The expected list is built by walking the tabs and keeping those whose group lookup
      // answers this group. Comparing whole vectors therefore also catches a member missing from
      // either side, not just a wrong order.
      std::vector<int> expected;
      for (int tab : w.main_browsers) {
        if (r.TabGroupForBrowser(tab) == g.id) expected.push_back(tab);
      }
      if (expected != g.members) {
        return ::testing::AssertionFailure() << "group " << g.id << " members out of tab order";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class WindowRegistryTest : public ::testing::Test {
 protected:
  // A registered window with the given tabs bound in order; the first is active.
  uint64_t AddWindow(const std::vector<int>& tabs, std::string profile = "profile_default",
                     bool popup = false, uint64_t opener = 0) {
    // Each window takes the next fake shell because a shell that is already registered is refused.
    // Within a test the n-th added window has FakeShell(n - 1), which the shell lookup test relies
    // on.
    const uint64_t id = r_.RegisterWindow(FakeShell(next_shell_++), std::move(profile), popup,
                                          opener);
    // EXPECT is used and not ASSERT because ASSERT macros return without a value and so compile
    // only in void functions. A failed registration is reported and the test carries on with id 0.
    EXPECT_NE(id, 0u);
    for (int tab : tabs) EXPECT_TRUE(r_.BindBrowser(id, tab, Role::kMain));
    return id;
  }

  // Runs a call that must be refused and checks that it changed nothing.
  void ExpectRefused(const std::string& name, const std::function<bool()>& call) {
    // Puts the case name into the output of the checks below, which would otherwise all report the
    // same lines for each refused call.
    SCOPED_TRACE(name);
    // The copy must be taken before the call. The registry may legitimately hold any earlier
    // state, so the comparison is between before and after and not against an expected value.
    const FullState before = Capture(r_);
    EXPECT_FALSE(call());
    EXPECT_EQ(Capture(r_), before);
    EXPECT_TRUE(r_.ValidateInvariants());
  }

  WindowRegistry r_;
  int next_shell_ = 0;
};

// --- windows ---------------------------------------------------------------------------------

TEST_F(WindowRegistryTest, RegisterHandsOutIdsInOrderAndRefusalsConsumeNone) {
  EXPECT_EQ(r_.ActiveWindowId(), 0u);
  EXPECT_EQ(r_.ActiveShell(), nullptr);
  // Ids start at 1, which leaves 0 free to mean "no window" or "refused". The first window becomes
  // active by itself, and the second one below does not take over.
  EXPECT_EQ(r_.RegisterWindow(FakeShell(1), "profile_default", false, 0), 1u);
  EXPECT_EQ(r_.ActiveWindowId(), 1u);
  EXPECT_EQ(r_.RegisterWindow(FakeShell(2), "profile_default", false, 0), 2u);
  EXPECT_EQ(r_.ActiveWindowId(), 1u);

  // Three refusals in a row, followed by a success that must get id 3. If a refusal advanced the
  // counter, that popup would get a higher number. State captures cannot show this, so the test
  // checks it through the ids.
  EXPECT_EQ(r_.RegisterWindow(FakeShell(1), "profile_default", false, 0), 0u);  // same shell
  EXPECT_EQ(r_.RegisterWindow(nullptr, "profile_default", false, 0), 0u);
  EXPECT_EQ(r_.RegisterWindow(FakeShell(3), "profile_default", true, 99), 0u);  // unknown opener
  EXPECT_EQ(r_.RegisterWindow(FakeShell(3), "profile_default", true, 0), 3u);   // popup, no opener
  EXPECT_EQ(r_.RegisterWindow(FakeShell(4), "profile_default", true, 1), 4u);
  EXPECT_EQ(r_.PopupOpener(4), 1u);
  EXPECT_EQ(r_.PopupOpener(3), 0u);

  // A normal window keeps whatever opener it was given but is nobody's popup.
  EXPECT_EQ(r_.RegisterWindow(FakeShell(5), "profile_default", false, 2), 5u);
  EXPECT_EQ(r_.Snapshot().back().opener, 2u);
  EXPECT_EQ(r_.PopupOpener(5), 0u);
  EXPECT_EQ(r_.PopupOpener(77), 0u);

  // An empty profile id is accepted at registration.
  EXPECT_EQ(r_.RegisterWindow(FakeShell(6), "", false, 0), 6u);
  EXPECT_EQ(r_.ProfileId(6), "");
  EXPECT_TRUE(r_.ValidateInvariants());
}

// The middle window of three is activated first, so that the successor says something: the highest
// remaining id, 3, is chosen and not the lowest, 1. Later the registry is empty and the next
// window still gets 4, so an old id held somewhere cannot come to mean a new window.
TEST_F(WindowRegistryTest, UnregisterPicksHighestRemainingAsActiveAndNeverReusesIds) {
  const uint64_t w1 = AddWindow({});
  const uint64_t w2 = AddWindow({});
  const uint64_t w3 = AddWindow({});
  ASSERT_TRUE(r_.ActivateWindow(w2));
  EXPECT_TRUE(r_.UnregisterWindow(w2));
  EXPECT_EQ(r_.ActiveWindowId(), w3);
  EXPECT_FALSE(r_.UnregisterWindow(w2));
  EXPECT_FALSE(r_.ContainsWindow(w2));

  // Unregistering an inactive window leaves the active one alone.
  EXPECT_TRUE(r_.UnregisterWindow(w1));
  EXPECT_EQ(r_.ActiveWindowId(), w3);
  EXPECT_TRUE(r_.UnregisterWindow(w3));
  EXPECT_EQ(r_.ActiveWindowId(), 0u);
  EXPECT_EQ(r_.ActiveShell(), nullptr);
  EXPECT_TRUE(r_.Snapshot().empty());
  EXPECT_EQ(AddWindow({}), 4u);
  EXPECT_TRUE(r_.ValidateInvariants());
}

// Binds one browser of each role besides the tabs, since every list of the window has to be
// released. A browser left in the lookup map would block its id from being bound again.
TEST_F(WindowRegistryTest, UnregisterReleasesBrowsersAndGroupsButKeepsDownloads) {
  const uint64_t w = AddWindow({4, 7, 9});
  ASSERT_TRUE(r_.BindBrowser(w, 20, Role::kSidecar));
  ASSERT_TRUE(r_.BindBrowser(w, 21, Role::kPopup));
  ASSERT_TRUE(r_.BindBrowser(w, 22, Role::kAuxiliary));
  const uint64_t g = r_.CreateTabGroup(w, {7, 9}, "work", "blue");
  ASSERT_NE(g, 0u);
  ASSERT_TRUE(r_.BindDownload(w, 5, 7, "https://example.test/a.zip"));
  const uint64_t other = AddWindow({30});

  EXPECT_TRUE(r_.UnregisterWindow(w));
  for (int b : {4, 7, 9, 20, 21, 22}) {
    EXPECT_FALSE(r_.WindowForBrowser(b)) << b;
    EXPECT_FALSE(r_.TabGroupForBrowser(b)) << b;
  }
  EXPECT_FALSE(r_.TabGroup(g));
  // The download still answers with the id of the removed window. That stays unambiguous because
  // window ids are not handed out twice.
  EXPECT_EQ(r_.WindowForDownload(5), w);
  ASSERT_EQ(r_.Downloads(w).size(), 1u);
  EXPECT_EQ(r_.ActiveWindowId(), other);
  EXPECT_TRUE(r_.ValidateInvariants());
  // The browser ids are free again.
  EXPECT_TRUE(r_.BindBrowser(other, 7, Role::kMain));
}

TEST_F(WindowRegistryTest, UnregisteringAnOpenerClearsItsPopupsOpener) {
  const uint64_t opener = AddWindow({1});
  const uint64_t popup = AddWindow({}, "profile_default", true, opener);
  const uint64_t normal = AddWindow({}, "profile_default", false, opener);
  ASSERT_EQ(r_.PopupOpener(popup), opener);
  ASSERT_TRUE(r_.UnregisterWindow(opener));
  EXPECT_EQ(r_.PopupOpener(popup), 0u);
  // The last snapshot is the normal window, as snapshots come in id order. Its stored opener has
  // to be read from there, because PopupOpener answers 0 for a normal window whether or not the
  // field was cleared.
  EXPECT_EQ(r_.Snapshot().back().opener, 0u);
  EXPECT_TRUE(r_.ContainsWindow(normal));
  EXPECT_TRUE(r_.ValidateInvariants());
}

TEST_F(WindowRegistryTest, ShellLookupsAndActivation) {
  const uint64_t w1 = AddWindow({});
  const uint64_t w2 = AddWindow({});
  EXPECT_EQ(r_.WindowForShell(FakeShell(1)), w2);
  EXPECT_EQ(r_.ShellForWindow(w1), FakeShell(0));
  EXPECT_EQ(r_.ShellForWindow(99), nullptr);
  // A null shell finds nothing, like a shell that was never registered, so callers can pass a
  // missing window without checking it first.
  EXPECT_FALSE(r_.WindowForShell(nullptr));
  EXPECT_FALSE(r_.WindowForShell(FakeShell(40)));

  EXPECT_TRUE(r_.ActivateWindowForShell(FakeShell(1)));
  EXPECT_EQ(r_.ActiveShell(), FakeShell(1));
  EXPECT_TRUE(r_.ActivateWindow(w1));
  EXPECT_EQ(r_.ActiveWindowId(), w1);
  ExpectRefused("activate unknown window", [&] { return r_.ActivateWindow(99); });
  ExpectRefused("activate window 0", [&] { return r_.ActivateWindow(0); });
  ExpectRefused("activate null shell", [&] { return r_.ActivateWindowForShell(nullptr); });
  ExpectRefused("activate unknown shell",
                [&] { return r_.ActivateWindowForShell(FakeShell(40)); });
}

TEST_F(WindowRegistryTest, WindowProfile) {
  const uint64_t w = AddWindow({});
  EXPECT_EQ(r_.ProfileId(w), "profile_default");
  EXPECT_TRUE(r_.SetWindowProfile(w, "profile_3"));
  EXPECT_EQ(r_.ProfileId(w), "profile_3");
  // An unknown window gives the same empty string as a window registered without a profile. Code
  // that must tell the two apart has to ask ContainsWindow.
  EXPECT_EQ(r_.ProfileId(99), "");
  ExpectRefused("empty profile", [&] { return r_.SetWindowProfile(w, ""); });
  ExpectRefused("unknown window", [&] { return r_.SetWindowProfile(99, "profile_4"); });
}

// --- browsers --------------------------------------------------------------------------------

TEST_F(WindowRegistryTest, BindBrowserRefusals) {
  const uint64_t w = AddWindow({4});
  const uint64_t other = AddWindow({5});
  struct Case {
    const char* name;
    uint64_t window;
    int browser;
    // Kept as int so that the table can hold 4 and -1, which are no roles. The enum has int as its
    // fixed underlying type, so casting these values to it is well defined and the registry
    // receives them as they are.
    int role;
  } cases[] = {
      {"browser id 0", w, 0, 0},
      {"negative browser id", w, -3, 0},
      {"unknown window", 99, 6, 0},
      {"window 0", 0, 6, 0},
      {"already bound here", w, 4, 0},
      {"already bound elsewhere", w, 5, 1},
      {"already bound elsewhere as other role", other, 4, 3},
      {"role out of range", w, 6, 4},
      {"negative role", w, 6, -1},
  };
  for (const Case& c : cases) {
    ExpectRefused(c.name, [&] {
      return r_.BindBrowser(c.window, c.browser, static_cast<Role>(c.role));
    });
  }
}

// Fills a window with one browser of each kind and reads back every query. For an unknown window
// the queries answer with 0, an empty list or "empty" and do not fail, so callers cannot take such
// an answer as proof that the window exists.
TEST_F(WindowRegistryTest, BindBrowserPlacesEachRole) {
  const uint64_t w = AddWindow({});
  EXPECT_TRUE(r_.WindowEmpty(w));
  EXPECT_TRUE(r_.WindowEmpty(99));
  ASSERT_TRUE(r_.BindBrowser(w, 4, Role::kMain));
  ASSERT_TRUE(r_.BindBrowser(w, 5, Role::kMain));
  ASSERT_TRUE(r_.BindBrowser(w, 6, Role::kSidecar));
  ASSERT_TRUE(r_.BindBrowser(w, 7, Role::kAuxiliary));
  ASSERT_TRUE(r_.BindBrowser(w, 8, Role::kPopup));
  EXPECT_FALSE(r_.WindowEmpty(w));
  EXPECT_EQ(r_.ActiveMainBrowser(w), 4);  // the first tab, later ones do not take over
  EXPECT_EQ(r_.SidecarBrowser(w), 6);
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{4, 5}));
  // The order is tabs, auxiliary browsers, popup browsers and last the sidecar, not the order of
  // binding: 6 was bound before 7 and 8 and still comes last.
  EXPECT_EQ(r_.Browsers(w), (std::vector<int>{4, 5, 7, 8, 6}));
  EXPECT_EQ(r_.WindowForBrowser(8), w);
  EXPECT_EQ(r_.ActiveMainBrowser(99), 0);
  EXPECT_EQ(r_.SidecarBrowser(99), 0);
  EXPECT_TRUE(r_.MainBrowsers(99).empty());
  EXPECT_TRUE(r_.Browsers(99).empty());
  EXPECT_TRUE(r_.ValidateInvariants());
}

// The demotion must change the recorded role together with the lists. If browser 10 kept the
// sidecar role, unbinding it later would be handled as a sidecar leaving and could clear browser
// 11.
TEST_F(WindowRegistryTest, SecondSidecarDemotesTheFirstToAuxiliary) {
  const uint64_t w = AddWindow({4});
  ASSERT_TRUE(r_.BindBrowser(w, 10, Role::kSidecar));
  ASSERT_TRUE(r_.BindBrowser(w, 11, Role::kSidecar));
  EXPECT_EQ(r_.SidecarBrowser(w), 11);
  EXPECT_EQ(r_.Snapshot()[0].auxiliary_browsers, (std::vector<int>{10}));
  EXPECT_TRUE(r_.ValidateInvariants());

  // The old sidecar now leaves as an auxiliary browser and does not touch the sidecar.
  EXPECT_EQ(r_.UnbindBrowser(10), w);
  EXPECT_EQ(r_.SidecarBrowser(w), 11);
  EXPECT_TRUE(r_.Snapshot()[0].auxiliary_browsers.empty());
  EXPECT_EQ(r_.UnbindBrowser(11), w);
  EXPECT_EQ(r_.SidecarBrowser(w), 0);
  EXPECT_TRUE(r_.ValidateInvariants());
}

// With tabs 4, 7, 9 and 7 active, unbinding 7 activates 9, the last tab left. The return value
// names the window the browser belonged to, which lets the caller find the window and close it
// once it is empty.
TEST_F(WindowRegistryTest, UnbindingTheActiveTabActivatesTheLastTab) {
  const uint64_t w = AddWindow({4, 7, 9});
  ASSERT_TRUE(r_.SetActiveMainBrowser(w, 7));
  EXPECT_EQ(r_.UnbindBrowser(7), w);
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{4, 9}));
  EXPECT_EQ(r_.ActiveMainBrowser(w), 9);

  // An inactive tab leaves without changing the active one.
  ASSERT_TRUE(r_.SetActiveMainBrowser(w, 4));
  EXPECT_EQ(r_.UnbindBrowser(9), w);
  EXPECT_EQ(r_.ActiveMainBrowser(w), 4);
  EXPECT_EQ(r_.UnbindBrowser(4), w);
  EXPECT_EQ(r_.ActiveMainBrowser(w), 0);
  EXPECT_TRUE(r_.WindowEmpty(w));
  EXPECT_TRUE(r_.ContainsWindow(w));  // the caller unregisters it

  // Written out by hand because UnbindBrowser returns an optional, and that does not convert
  // implicitly to the bool ExpectRefused wants. Browser 4 was bound a moment ago and 0 is not a
  // usable id, and both must leave the state alone.
  const FullState before = Capture(r_);
  EXPECT_FALSE(r_.UnbindBrowser(4));
  EXPECT_FALSE(r_.UnbindBrowser(0));
  EXPECT_EQ(Capture(r_), before);
}

TEST_F(WindowRegistryTest, SetActiveMainBrowser) {
  const uint64_t w = AddWindow({4, 7});
  ASSERT_TRUE(r_.BindBrowser(w, 8, Role::kSidecar));
  const uint64_t other = AddWindow({9});
  ASSERT_TRUE(r_.SetActiveMainBrowser(w, 7));
  EXPECT_EQ(r_.ActiveMainBrowser(w), 7);
  EXPECT_EQ(r_.ActiveWindowId(), w);  // the active window is not touched
  // Choosing a tab in an inactive window leaves the active window as it is. Moving a tab between
  // windows behaves differently and activates the target.
  ASSERT_TRUE(r_.SetActiveMainBrowser(other, 9));
  EXPECT_EQ(r_.ActiveWindowId(), w);
  ExpectRefused("sidecar", [&] { return r_.SetActiveMainBrowser(w, 8); });
  ExpectRefused("tab of another window", [&] { return r_.SetActiveMainBrowser(w, 9); });
  ExpectRefused("unknown browser", [&] { return r_.SetActiveMainBrowser(w, 50); });
  ExpectRefused("unknown window", [&] { return r_.SetActiveMainBrowser(99, 4); });
}

TEST_F(WindowRegistryTest, SetMainBrowserOrder) {
  const uint64_t w = AddWindow({4, 7, 9});
  ASSERT_TRUE(r_.BindBrowser(w, 20, Role::kSidecar));
  const uint64_t other = AddWindow({30});
  // The order must be a permutation of the current tabs. The cases include lists of the right
  // length, such as {4, 7, 7} and {4, 7, 50}, so comparing lengths alone would not be enough.
  struct Case {
    const char* name;
    uint64_t window;
    std::vector<int> order;
  } refused[] = {
      {"repeats an id", w, {4, 7, 7}},
      {"leaves one out", w, {4, 7}},
      {"adds a stranger", w, {4, 7, 9, 50}},
      {"stranger instead of a tab", w, {4, 7, 50}},
      {"the sidecar", w, {4, 7, 20}},
      {"a tab of another window", w, {4, 7, 30}},
      {"unknown window", 99, {}},
  };
  for (const Case& c : refused) {
    ExpectRefused(c.name, [&] { return r_.SetMainBrowserOrder(c.window, c.order); });
  }
  ASSERT_TRUE(r_.SetActiveMainBrowser(w, 7));
  // Passing the current order again counts as success, so callers need not compare first. The
  // active tab is tracked by browser id and not by position, which is why 7 stays active after the
  // shuffle to {9, 4, 7}.
  EXPECT_TRUE(r_.SetMainBrowserOrder(w, {4, 7, 9}));
  EXPECT_TRUE(r_.SetMainBrowserOrder(w, {9, 4, 7}));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{9, 4, 7}));
  EXPECT_EQ(r_.ActiveMainBrowser(w), 7);
  EXPECT_EQ(r_.MainBrowsers(other), (std::vector<int>{30}));
  // An empty order is right for a window without tabs. The refused case above passes the same
  // empty list for window 99, so the refusal there comes from the window and not from the list.
  EXPECT_TRUE(r_.SetMainBrowserOrder(AddWindow({}), {}));
}

// --- moves between windows -------------------------------------------------------------------

TEST_F(WindowRegistryTest, MoveTabToAnotherWindow) {
  const uint64_t source = AddWindow({4, 7, 9});
  const uint64_t target = AddWindow({10, 11});
  ASSERT_TRUE(r_.SetActiveMainBrowser(source, 7));
  ASSERT_TRUE(r_.ActivateWindow(source));

  // The index is the position the tab has afterwards in the target: inserting 7 at 1 turns {10,
  // 11} into {10, 7, 11}. One call updates both windows. The source falls back to its last tab, 9,
  // and the target shows the moved tab and becomes the active window.
  EXPECT_TRUE(r_.MoveMainBrowserOwnership(7, target, 1));
  EXPECT_EQ(r_.MainBrowsers(source), (std::vector<int>{4, 9}));
  EXPECT_EQ(r_.ActiveMainBrowser(source), 9);
  EXPECT_EQ(r_.MainBrowsers(target), (std::vector<int>{10, 7, 11}));
  EXPECT_EQ(r_.ActiveMainBrowser(target), 7);
  EXPECT_EQ(r_.ActiveWindowId(), target);
  EXPECT_EQ(r_.WindowForBrowser(7), target);
  EXPECT_TRUE(r_.ValidateInvariants());

  // The last tab, when active, hands over to the new last tab; an inactive one changes nothing.
  ASSERT_TRUE(r_.SetActiveMainBrowser(source, 9));
  EXPECT_TRUE(r_.MoveMainBrowserOwnership(9, target, 3));
  EXPECT_EQ(r_.ActiveMainBrowser(source), 4);
  EXPECT_EQ(r_.MainBrowsers(target), (std::vector<int>{10, 7, 11, 9}));
  // Tab 10 is inactive in the target, whose active tab is 9, so the target keeps 9. In the source
  // the arriving tab takes over from 4 although it is inserted in front of it.
  EXPECT_TRUE(r_.MoveMainBrowserOwnership(10, source, 0));
  EXPECT_EQ(r_.ActiveMainBrowser(target), 9);
  EXPECT_EQ(r_.MainBrowsers(source), (std::vector<int>{10, 4}));
  EXPECT_EQ(r_.ActiveMainBrowser(source), 10);

  // Moving every tab out leaves the source registered with no active tab.
  EXPECT_TRUE(r_.MoveMainBrowserOwnership(10, target, 0));
  EXPECT_TRUE(r_.MoveMainBrowserOwnership(4, target, 0));
  EXPECT_TRUE(r_.ContainsWindow(source));
  EXPECT_EQ(r_.ActiveMainBrowser(source), 0);
  EXPECT_TRUE(r_.ValidateInvariants());
}

// Sets up one window for each reason to refuse a move. The target has two tabs, so 0, 1 and 2 are
// valid positions, with 2 meaning append, and 3 is the first bad one. The two windows with an
// empty profile show that equal profile ids are not enough: an empty one matches nothing.
TEST_F(WindowRegistryTest, MoveTabRefusals) {
  const uint64_t source = AddWindow({4, 7, 9});
  ASSERT_TRUE(r_.BindBrowser(source, 8, Role::kSidecar));
  ASSERT_TRUE(r_.BindBrowser(source, 12, Role::kPopup));
  const uint64_t target = AddWindow({10, 11});
  const uint64_t other_profile = AddWindow({20}, "profile_2");
  const uint64_t popup = AddWindow({30}, "profile_default", true, source);
  const uint64_t no_profile_a = AddWindow({40}, "");
  const uint64_t no_profile_b = AddWindow({41}, "");
  const uint64_t grouped = AddWindow({50, 51, 52});
  ASSERT_NE(r_.CreateTabGroup(grouped, {50, 51}, "", "red"), 0u);
  struct Case {
    const char* name;
    int browser;
    uint64_t target;
    uint64_t index;
  } cases[] = {
      {"index past the end", 7, target, 3},
      {"same window", 7, source, 0},
      {"other profile", 7, other_profile, 0},
      {"popup window target", 7, popup, 0},
      {"unknown target", 7, 99, 0},
      {"window 0", 7, 0, 0},
      {"unbound browser", 70, target, 0},
      {"sidecar", 8, target, 0},
      {"popup browser", 12, target, 0},
      {"empty source and target profile", 40, no_profile_b, 0},
      {"into the middle of a group", 7, grouped, 1},
  };
  for (const Case& c : cases) {
    ExpectRefused(c.name, [&] { return r_.MoveMainBrowserOwnership(c.browser, c.target, c.index); });
  }
  // Either side of the group is fine.
  EXPECT_TRUE(r_.MoveMainBrowserOwnership(7, grouped, 2));
  EXPECT_TRUE(r_.MoveMainBrowserOwnership(9, grouped, 0));
  // Traced from {50, 51, 52} with group {50, 51}: inserting 7 at 2 gives {50, 51, 7, 52}, then 9
  // at 0 gives {9, 50, 51, 7, 52}. Both positions touch the edge of the group, and neither tab
  // joins it.
  EXPECT_EQ(r_.MainBrowsers(grouped), (std::vector<int>{9, 50, 51, 7, 52}));
  EXPECT_TRUE(r_.ValidateInvariants());
  // A tab may move out of a popup window.
  EXPECT_TRUE(r_.MoveMainBrowserOwnership(30, target, 0));
  (void)no_profile_a;
}

// Membership does not travel with a tab. Tab 4 arrives ungrouped while the group goes on with 7,
// and when 7 leaves too the group is deleted, since a group without members may not exist.
TEST_F(WindowRegistryTest, MovedTabLeavesItsGroupWhichStaysInTheSource) {
  const uint64_t source = AddWindow({4, 7, 9});
  const uint64_t target = AddWindow({10});
  const uint64_t g = r_.CreateTabGroup(source, {4, 7}, "x", "green");
  ASSERT_NE(g, 0u);
  ASSERT_TRUE(r_.MoveMainBrowserOwnership(4, target, 1));
  EXPECT_FALSE(r_.TabGroupForBrowser(4));
  ASSERT_TRUE(r_.TabGroup(g));
  EXPECT_EQ(r_.TabGroup(g)->window, source);
  EXPECT_EQ(r_.TabGroup(g)->members, (std::vector<int>{7}));
  ASSERT_TRUE(r_.MoveMainBrowserOwnership(7, target, 0));
  EXPECT_FALSE(r_.TabGroup(g));  // its last member left
  EXPECT_TRUE(r_.ValidateInvariants());
}

// --- tab groups ------------------------------------------------------------------------------

TEST_F(WindowRegistryTest, GroupWorkedExample) {
  const uint64_t w = AddWindow({1, 2, 3, 4, 5});
  // The ids are passed as {4, 2}, but the members end up in tab order. The block forms where its
  // first tab stood: 2 keeps its place and 4 is pulled up behind it, turning {1, 2, 3, 4, 5} into
  // {1, 2, 4, 3, 5}.
  const uint64_t g = r_.CreateTabGroup(w, {4, 2}, "Research", "blue");
  ASSERT_EQ(g, 1u);
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 2, 4, 3, 5}));
  EXPECT_EQ(r_.TabGroup(g), (TabGroupSnapshot{g, w, "Research", "blue", false, {2, 4}}));
  EXPECT_EQ(r_.TabGroupForBrowser(4), g);

  {
    WindowRegistry copy_source;  // the "adding 1 instead" branch, on its own registry
    const uint64_t cw = copy_source.RegisterWindow(FakeShell(60), "profile_default", false, 0);
    for (int t : {1, 2, 3, 4, 5}) ASSERT_TRUE(copy_source.BindBrowser(cw, t, Role::kMain));
    const uint64_t cg = copy_source.CreateTabGroup(cw, {4, 2}, "", "grey");
    // Tab 1 stands before the group and still joins at its end. Taking it out first leaves {2, 4,
    // 3, 5}, and putting it behind 4 gives {2, 4, 1, 3, 5}.
    ASSERT_TRUE(copy_source.AddMainBrowserToTabGroup(cg, 1));
    EXPECT_EQ(copy_source.MainBrowsers(cw), (std::vector<int>{2, 4, 1, 3, 5}));
    EXPECT_EQ(copy_source.TabGroup(cg)->members, (std::vector<int>{2, 4, 1}));
  }

  ASSERT_TRUE(r_.AddMainBrowserToTabGroup(g, 5));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 2, 4, 5, 3}));
  EXPECT_EQ(r_.TabGroup(g)->members, (std::vector<int>{2, 4, 5}));

  // A removed tab cannot stay where it is when others surround it or it leads the block. It is
  // placed directly behind the remaining members, so removing 2 from the block {2, 4, 5} gives {4,
  // 5, 2} and the group stays in one piece.
  ASSERT_TRUE(r_.RemoveMainBrowserFromTabGroup(2));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 4, 5, 2, 3}));
  EXPECT_EQ(r_.TabGroup(g)->members, (std::vector<int>{4, 5}));
  EXPECT_FALSE(r_.TabGroupForBrowser(2));

  // Removing the last member leaves the order alone.
  ASSERT_TRUE(r_.RemoveMainBrowserFromTabGroup(5));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 4, 5, 2, 3}));
  EXPECT_EQ(r_.TabGroup(g)->members, (std::vector<int>{4}));
  EXPECT_TRUE(r_.ValidateInvariants());
}

TEST_F(WindowRegistryTest, MoveTabGroupWorkedExample) {
  const uint64_t w = AddWindow({1, 2, 3, 4, 5});
  const uint64_t g = r_.CreateTabGroup(w, {4, 2}, "", "blue");
  ASSERT_TRUE(r_.SetActiveMainBrowser(w, 3));
  // The index counts only the tabs outside the group. With group {2, 4} those are 1, 3 and 5, so 0
  // to 3 are valid: 0 puts the block first, 3 puts it last, and 4 is refused further down although
  // the window has five tabs.
  ASSERT_TRUE(r_.MoveTabGroup(g, 0));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{2, 4, 1, 3, 5}));
  ASSERT_TRUE(r_.MoveTabGroup(g, 3));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 3, 5, 2, 4}));
  EXPECT_EQ(r_.ActiveMainBrowser(w), 3);
  ExpectRefused("index past the outside tabs", [&] { return r_.MoveTabGroup(g, 4); });
  ExpectRefused("unknown group", [&] { return r_.MoveTabGroup(99, 0); });

  // The block may not land inside another group.
  const uint64_t h = r_.CreateTabGroup(w, {3, 5}, "", "red");
  ASSERT_NE(h, 0u);
  ASSERT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 3, 5, 2, 4}));
  // Seen without the moving block the tabs are 1, 3, 5, and position 2 lies between 3 and 5, which
  // now form a group. Position 1 lies before 3 and is accepted in the next call.
  ExpectRefused("inside another group", [&] { return r_.MoveTabGroup(g, 2); });
  EXPECT_TRUE(r_.MoveTabGroup(g, 1));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 2, 4, 3, 5}));
  EXPECT_TRUE(r_.MoveTabGroup(h, 0));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{3, 5, 1, 2, 4}));
  EXPECT_TRUE(r_.ValidateInvariants());
}

// Checks that a new order may move a group and rearrange its inside but may not pull it apart.
// After each accepted order the member list has to be rebuilt: {4, 2, 1, 3, 5} changes the members
// from {2, 4} to {4, 2}.
TEST_F(WindowRegistryTest, SetMainBrowserOrderKeepsGroupsTogether) {
  const uint64_t w = AddWindow({1, 2, 3, 4, 5});
  const uint64_t g = r_.CreateTabGroup(w, {4, 2}, "", "blue");
  ASSERT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 2, 4, 3, 5}));
  ExpectRefused("splits the group", [&] { return r_.SetMainBrowserOrder(w, {2, 1, 4, 3, 5}); });
  ExpectRefused("splits at the end", [&] { return r_.SetMainBrowserOrder(w, {2, 1, 3, 5, 4}); });
  ASSERT_TRUE(r_.SetMainBrowserOrder(w, {4, 2, 1, 3, 5}));
  EXPECT_EQ(r_.TabGroup(g)->members, (std::vector<int>{4, 2}));
  const uint64_t h = r_.CreateTabGroup(w, {3, 5}, "", "red");
  ExpectRefused("interleaves two groups",
                [&] { return r_.SetMainBrowserOrder(w, {4, 3, 2, 5, 1}); });
  ASSERT_TRUE(r_.SetMainBrowserOrder(w, {5, 3, 1, 2, 4}));
  EXPECT_EQ(r_.TabGroup(h)->members, (std::vector<int>{5, 3}));
  EXPECT_EQ(r_.TabGroup(g)->members, (std::vector<int>{2, 4}));
  EXPECT_TRUE(r_.ValidateInvariants());
}

// One group exists before the refusals and two are created after them, and they must be numbered
// 1, 2 and 3. The last one is in another window, so the counter is shared by all windows.
TEST_F(WindowRegistryTest, CreateTabGroupRefusalsConsumeNoId) {
  const uint64_t w = AddWindow({1, 2, 3});
  ASSERT_TRUE(r_.BindBrowser(w, 8, Role::kSidecar));
  const uint64_t other = AddWindow({10});
  const uint64_t popup = AddWindow({20}, "profile_default", true, w);
  ASSERT_EQ(r_.CreateTabGroup(w, {3}, "", "cyan"), 1u);
  struct Case {
    const char* name;
    uint64_t window;
    std::vector<int> browsers;
    std::string title;
    std::string color;
  } cases[] = {
      {"popup window", popup, {20}, "", "blue"},
      {"unknown window", 99, {1}, "", "blue"},
      {"empty list", w, {}, "", "blue"},
      {"repeated id", w, {1, 2, 1}, "", "blue"},
      {"sidecar", w, {1, 8}, "", "blue"},
      {"tab of another window", w, {1, 10}, "", "blue"},
      {"unbound id", w, {1, 77}, "", "blue"},
      {"already grouped", w, {2, 3}, "", "blue"},
      {"title of 257 bytes", w, {1}, std::string(257, 't'), "blue"},
      {"title with a NUL", w, {1}, std::string("a\0b", 3), "blue"},
      {"capital colour", w, {1}, "", "Blue"},
      {"gray with an a", w, {1}, "", "gray"},
      {"empty colour", w, {1}, "", ""},
      {"colour with a space", w, {1}, "", "blue "},
  };
  for (const Case& c : cases) {
    ExpectRefused(c.name, [&] {
      // CreateTabGroup reports refusal with id 0, and this comparison turns that into the bool
      // ExpectRefused expects.
      return r_.CreateTabGroup(c.window, c.browsers, c.title, c.color) != 0;
    });
  }
  // A title of 256 bytes is just inside kMaxTabGroupTitleBytes, while the table above refuses 257.
  EXPECT_EQ(r_.CreateTabGroup(w, {1}, std::string(256, 't'), "grey"), 2u);
  EXPECT_EQ(r_.CreateTabGroup(other, {10}, "", "orange"), 3u);
}

TEST_F(WindowRegistryTest, TitleAndColourRules) {
  const uint64_t w = AddWindow({1});
  const uint64_t g = r_.CreateTabGroup(w, {1}, "", "grey");
  ASSERT_NE(g, 0u);
  for (const char* color :
       {"grey", "blue", "red", "yellow", "green", "pink", "purple", "cyan", "orange"}) {
    EXPECT_TRUE(WindowRegistry::ValidTabGroupColor(color)) << color;
    EXPECT_TRUE(r_.SetTabGroupColor(g, color)) << color;
    EXPECT_EQ(r_.TabGroup(g)->color, color);
  }
  for (const char* color : {"Blue", "gray", "", "violet", "reds"}) {
    EXPECT_FALSE(WindowRegistry::ValidTabGroupColor(color)) << color;
    ExpectRefused(std::string("colour ") + color, [&] { return r_.SetTabGroupColor(g, color); });
  }
  ExpectRefused("colour of unknown group", [&] { return r_.SetTabGroupColor(99, "blue"); });

  EXPECT_TRUE(r_.SetTabGroupTitle(g, std::string(256, 'x')));
  EXPECT_TRUE(r_.SetTabGroupTitle(g, "\xC3\xA9t\xC3\xA9"));  // bytes, not characters
  EXPECT_EQ(r_.TabGroup(g)->title, "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(r_.SetTabGroupTitle(g, ""));
  ExpectRefused("257 bytes", [&] { return r_.SetTabGroupTitle(g, std::string(257, 'x')); });
  ExpectRefused("128 two-byte characters and one more byte", [&] {
    // 128 characters of two bytes make 256 bytes and would fit. The extra x brings the title to
    // 257 bytes but only 129 characters, so this case fails if the limit is ever counted in
    // characters.
    std::string title;
    for (int i = 0; i < 128; ++i) title += "\xC3\xA9";
    return r_.SetTabGroupTitle(g, title + "x");
  });
  // The explicit length keeps the NUL in the string. Built from the literal alone, the string
  // would stop before it and hold just "a", which is a valid title.
  ExpectRefused("NUL", [&] { return r_.SetTabGroupTitle(g, std::string("a\0", 2)); });
  ExpectRefused("unknown group", [&] { return r_.SetTabGroupTitle(99, "t"); });
}

// Collapsing is only a flag. Setting it twice succeeds, the tab order stays, and tab 3 remains
// active although it sits in the collapsed group. Dissolving likewise leaves {1, 3, 2} as it is
// and does not restore the order from before the grouping.
TEST_F(WindowRegistryTest, CollapseAndDissolve) {
  const uint64_t w = AddWindow({1, 2, 3});
  const uint64_t g = r_.CreateTabGroup(w, {1, 3}, "t", "pink");
  ASSERT_TRUE(r_.SetActiveMainBrowser(w, 3));
  EXPECT_TRUE(r_.SetTabGroupCollapsed(g, true));
  EXPECT_TRUE(r_.SetTabGroupCollapsed(g, true));
  EXPECT_TRUE(r_.TabGroup(g)->collapsed);
  EXPECT_EQ(r_.ActiveMainBrowser(w), 3);
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 3, 2}));
  ExpectRefused("collapse unknown group", [&] { return r_.SetTabGroupCollapsed(99, true); });

  EXPECT_TRUE(r_.DissolveTabGroup(g));
  EXPECT_FALSE(r_.TabGroup(g));
  EXPECT_FALSE(r_.TabGroupForBrowser(1));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 3, 2}));
  ExpectRefused("dissolve twice", [&] { return r_.DissolveTabGroup(g); });
  EXPECT_TRUE(r_.ValidateInvariants());
}

TEST_F(WindowRegistryTest, AddAndRemoveRefusals) {
  const uint64_t w = AddWindow({1, 2, 3, 4});
  ASSERT_TRUE(r_.BindBrowser(w, 8, Role::kSidecar));
  const uint64_t other = AddWindow({10});
  // Two groups of one tab each, so that "already in this group" and "in another group" can be told
  // apart. Adding never takes a tab from one group to another; it has to be removed from its old
  // group first.
  const uint64_t g = r_.CreateTabGroup(w, {1}, "", "blue");
  const uint64_t h = r_.CreateTabGroup(w, {2}, "", "red");
  ExpectRefused("already in this group", [&] { return r_.AddMainBrowserToTabGroup(g, 1); });
  ExpectRefused("in another group", [&] { return r_.AddMainBrowserToTabGroup(g, 2); });
  ExpectRefused("tab of another window", [&] { return r_.AddMainBrowserToTabGroup(g, 10); });
  ExpectRefused("sidecar", [&] { return r_.AddMainBrowserToTabGroup(g, 8); });
  ExpectRefused("unbound", [&] { return r_.AddMainBrowserToTabGroup(g, 77); });
  ExpectRefused("unknown group", [&] { return r_.AddMainBrowserToTabGroup(99, 3); });
  ExpectRefused("remove ungrouped", [&] { return r_.RemoveMainBrowserFromTabGroup(3); });
  ExpectRefused("remove unbound", [&] { return r_.RemoveMainBrowserFromTabGroup(77); });

  // Removing the only member deletes the group.
  EXPECT_TRUE(r_.RemoveMainBrowserFromTabGroup(2));
  EXPECT_FALSE(r_.TabGroup(h));
  EXPECT_FALSE(r_.TabGroupForBrowser(2));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 2, 3, 4}));
  (void)other;
}

// Removes the middle member first, then the two that remain. The tab must leave the group and the
// tab order in one operation, since the validator would otherwise find a member that is no tab, or
// a group with no members at the end.
TEST_F(WindowRegistryTest, UnbindingMembersKeepsTheRestTogether) {
  const uint64_t w = AddWindow({1, 2, 3, 4});
  const uint64_t g = r_.CreateTabGroup(w, {2, 3, 4}, "", "blue");
  ASSERT_EQ(r_.UnbindBrowser(3), w);
  EXPECT_EQ(r_.TabGroup(g)->members, (std::vector<int>{2, 4}));
  EXPECT_EQ(r_.MainBrowsers(w), (std::vector<int>{1, 2, 4}));
  EXPECT_TRUE(r_.ValidateInvariants());
  ASSERT_EQ(r_.UnbindBrowser(2), w);
  ASSERT_EQ(r_.UnbindBrowser(4), w);
  EXPECT_FALSE(r_.TabGroup(g));
  EXPECT_TRUE(r_.TabGroups(w).empty());
  EXPECT_TRUE(r_.ValidateInvariants());
}

TEST_F(WindowRegistryTest, TabGroupsListInCreationOrder) {
  const uint64_t w = AddWindow({1, 2, 3});
  const uint64_t other = AddWindow({9});
  // The first group takes the last tab and the second group the first tab. Creation order and tab
  // order are thus opposites, and the test can tell which of the two TabGroups follows.
  const uint64_t first = r_.CreateTabGroup(w, {3}, "first", "blue");
  const uint64_t second = r_.CreateTabGroup(w, {1}, "second", "red");
  ASSERT_NE(r_.CreateTabGroup(other, {9}, "", "grey"), 0u);
  std::vector<uint64_t> ids;
  for (const TabGroupSnapshot& g : r_.TabGroups(w)) ids.push_back(g.id);
  EXPECT_EQ(ids, (std::vector<uint64_t>{first, second}));
  EXPECT_TRUE(r_.TabGroups(99).empty());
  EXPECT_FALSE(r_.TabGroup(0));
}

// --- downloads -------------------------------------------------------------------------------

TEST_F(WindowRegistryTest, DownloadLifecycle) {
  const uint64_t w = AddWindow({4});
  ASSERT_TRUE(r_.BindDownload(w, 12, 4, ""));  // an empty URL is accepted
  // Bound after 12 but listed before it, because downloads come back in id order. The checks below
  // depend on that when they use index 0 for download 3.
  ASSERT_TRUE(r_.BindDownload(w, 3, 4, "https://example.test/f.bin"));
  const std::vector<DownloadSnapshot> bound = r_.Downloads(w);
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[0], (DownloadSnapshot{3, w, 4, "profile_default", "https://example.test/f.bin",
                                         "", DownloadState::kBound, 0, 0}));
  EXPECT_EQ(bound[1].id, 12);

  // The profile is the one at binding time.
  ASSERT_TRUE(r_.SetWindowProfile(w, "profile_5"));
  EXPECT_TRUE(r_.UpdateDownload(3, DownloadState::kInProgress, "C:\\d\\f.bin", 10, 100));
  EXPECT_EQ(r_.Downloads(w)[0], (DownloadSnapshot{3, w, 4, "profile_default",
                                                  "https://example.test/f.bin", "C:\\d\\f.bin",
                                                  DownloadState::kInProgress, 10, 100}));
  ExpectRefused("negative total", [&] {
    return r_.UpdateDownload(3, DownloadState::kComplete, "x", 10, -1);
  });
  ExpectRefused("negative received", [&] {
    return r_.UpdateDownload(3, DownloadState::kComplete, "x", -1, 10);
  });
  ExpectRefused("unknown download", [&] {
    return r_.UpdateDownload(99, DownloadState::kComplete, "x", 1, 1);
  });
  // Any state may follow any other.
  EXPECT_TRUE(r_.UpdateDownload(3, DownloadState::kComplete, "p", 100, 100));
  EXPECT_TRUE(r_.UpdateDownload(3, DownloadState::kBound, "p", 0, 0));

  EXPECT_TRUE(r_.UnbindDownload(3));
  EXPECT_FALSE(r_.WindowForDownload(3));
  ExpectRefused("unbind twice", [&] { return r_.UnbindDownload(3); });
  EXPECT_TRUE(r_.Downloads(99).empty());
}

TEST_F(WindowRegistryTest, BindDownloadRefusals) {
  const uint64_t w = AddWindow({4});
  ASSERT_TRUE(r_.BindBrowser(w, 5, Role::kSidecar));
  const uint64_t other = AddWindow({6});
  // Registration accepts an empty profile, but a download must record one. Its browser 7 is
  // properly bound here, so the missing profile is the only reason left for the refusal in the
  // table.
  const uint64_t no_profile = AddWindow({7}, "");
  ASSERT_TRUE(r_.BindDownload(w, 1, 4, "u"));
  struct Case {
    const char* name;
    uint64_t window;
    int64_t download;
    int browser;
  } cases[] = {
      {"unknown window", 99, 2, 4},
      {"download id 0", w, 0, 4},
      {"negative download id", w, -2, 4},
      {"browser id 0", w, 2, 0},
      {"recorded download id", w, 1, 4},
      {"browser of another window", w, 2, 6},
      {"unbound browser", w, 2, 77},
      {"window without a profile", no_profile, 2, 7},
  };
  for (const Case& c : cases) {
    ExpectRefused(c.name, [&] { return r_.BindDownload(c.window, c.download, c.browser, "u"); });
  }
  EXPECT_TRUE(r_.BindDownload(w, 2, 5, "u"));  // any role of the window may download
  (void)other;
}

// After the window is gone its download must still accept updates and removal, and the registry
// must count as valid. A validator that insisted on a registered window for each download would
// break this.
TEST_F(WindowRegistryTest, DownloadOutlivesItsWindow) {
  const uint64_t w = AddWindow({4});
  AddWindow({5});
  ASSERT_TRUE(r_.BindDownload(w, 7, 4, "u"));
  ASSERT_TRUE(r_.UnregisterWindow(w));
  EXPECT_EQ(r_.WindowForDownload(7), w);
  EXPECT_EQ(r_.Downloads(w).size(), 1u);
  EXPECT_TRUE(r_.ValidateInvariants());
  EXPECT_TRUE(r_.UpdateDownload(7, DownloadState::kComplete, "p", 1, 1));
  EXPECT_TRUE(r_.UnbindDownload(7));
}

// --- the whole registry ----------------------------------------------------------------------

TEST_F(WindowRegistryTest, SnapshotCopiesEveryWindowInIdOrder) {
  const uint64_t w1 = AddWindow({4, 5});
  ASSERT_TRUE(r_.BindBrowser(w1, 6, Role::kSidecar));
  ASSERT_TRUE(r_.BindBrowser(w1, 7, Role::kAuxiliary));
  const uint64_t w2 = AddWindow({}, "profile_2", true, w1);
  ASSERT_TRUE(r_.BindBrowser(w2, 8, Role::kPopup));
  ASSERT_TRUE(r_.ActivateWindow(w2));
  ASSERT_TRUE(r_.SetActiveMainBrowser(w1, 5));
  const std::vector<WindowSnapshot> snapshot = r_.Snapshot();
  ASSERT_EQ(snapshot.size(), 2u);
  // The values are given in field order: id, profile, popup, opener, active, active tab, sidecar,
  // then the three browser lists. Inserting or swapping fields in WindowSnapshot shifts them, and
  // neighbouring fields of similar type would still compile.
  EXPECT_EQ(snapshot[0], (WindowSnapshot{w1, "profile_default", false, 0, false, 5, 6, {4, 5},
                                         {7}, {}}));
  EXPECT_EQ(snapshot[1], (WindowSnapshot{w2, "profile_2", true, w1, true, 0, 0, {}, {}, {8}}));
}

TEST_F(WindowRegistryTest, ResetForTestStartsOver) {
  const uint64_t w = AddWindow({1, 2});
  ASSERT_NE(r_.CreateTabGroup(w, {1}, "", "blue"), 0u);
  ASSERT_TRUE(r_.BindDownload(w, 1, 1, "u"));
  // Besides emptying the maps the reset has to rewind both id counters, as the window and the
  // group created next must be number 1 again. The corruption table relies on this because it uses
  // fixed ids.
  r_.ResetForTest();
  EXPECT_TRUE(r_.Snapshot().empty());
  EXPECT_EQ(r_.ActiveWindowId(), 0u);
  EXPECT_FALSE(r_.WindowForBrowser(1));
  EXPECT_FALSE(r_.WindowForDownload(1));
  EXPECT_EQ(r_.RegisterWindow(FakeShell(0), "profile_default", false, 0), 1u);
  ASSERT_TRUE(r_.BindBrowser(1, 1, Role::kMain));
  EXPECT_EQ(r_.CreateTabGroup(1, {1}, "", "blue"), 1u);
  EXPECT_TRUE(r_.ValidateInvariants());
}

TEST(WindowRegistryInstanceTest, IsOneObject) {
  EXPECT_EQ(&WindowRegistry::Instance(), &WindowRegistry::Instance());
}

// Each corruption breaks one rule; the whole-registry check must see it, and a window-local one
// must blame the damaged window only.
TEST_F(WindowRegistryTest, ValidatorsSeeEachBrokenRule) {
  struct Case {
    const char* name;
    bool local;  // the damage belongs to window `victim`
    // Damages the freshly built registry. The functions use literal ids for browsers, group 1 and
    // download 1, and even for the second window, so they depend on the setup order in the loop
    // below.
    std::function<void(WindowRegistry&, uint64_t victim)> corrupt;
  } cases[] = {
      {"active window unknown", false,
       [](WindowRegistry& r, uint64_t) { Peer::ActiveWindow(r) = 99; }},
      {"record id differs from key", true,
       [](WindowRegistry& r, uint64_t v) { Peer::Window(r, v).id = 77; }},
      {"null shell", true,
       [](WindowRegistry& r, uint64_t v) { Peer::Window(r, v).shell = nullptr; }},
      {"popup with unknown opener", true,
       [](WindowRegistry& r, uint64_t v) {
         Peer::Window(r, v).popup = true;
         Peer::Window(r, v).opener = 99;
       }},
      {"active tab not a tab", true,
       [](WindowRegistry& r, uint64_t v) { Peer::Window(r, v).active_main_browser = 6; }},
      {"tab listed twice", true,
       [](WindowRegistry& r, uint64_t v) { Peer::Window(r, v).main_browsers.push_back(2); }},
      {"tab bound to another window", true,
       [](WindowRegistry& r, uint64_t) { Peer::BrowserWindows(r)[2] = 2; }},
      {"role does not match the list", true,
       [](WindowRegistry& r, uint64_t) { Peer::BrowserRoles(r)[2] = Role::kPopup; }},
      {"binding without a listed browser", false,
       [](WindowRegistry& r, uint64_t v) {
         // Window and role are both entered, so the two maps agree with each other. What remains
         // wrong is that no list of the window contains 60, which makes it damage of the registry
         // as a whole.
         Peer::BrowserWindows(r)[60] = v;
         Peer::BrowserRoles(r)[60] = Role::kMain;
       }},
      {"role without a binding", false,
       [](WindowRegistry& r, uint64_t) { Peer::BrowserRoles(r)[60] = Role::kMain; }},
      {"download with negative bytes", true,
       [](WindowRegistry& r, uint64_t) { Peer::Download(r, 1).total_bytes = -1; }},
      {"download without profile", true,
       [](WindowRegistry& r, uint64_t) { Peer::Download(r, 1).profile_id.clear(); }},
      {"download id differs from key", true,
       [](WindowRegistry& r, uint64_t) { Peer::Download(r, 1).id = 5; }},
      {"group without members", true,
       [](WindowRegistry& r, uint64_t) {
         // The membership map is emptied as well. Otherwise tabs 1 and 2 would still point at a
         // group that does not list them, and that rule could cause the failure in place of the
         // empty member list.
         Peer::Group(r, 1).members.clear();
         Peer::BrowserGroups(r).clear();
       }},
      {"group in a popup window", true,
       [](WindowRegistry& r, uint64_t v) { Peer::Window(r, v).popup = true; }},
      {"group title too long", true,
       [](WindowRegistry& r, uint64_t) { Peer::Group(r, 1).title = std::string(257, 'x'); }},
      {"group colour unknown", true,
       [](WindowRegistry& r, uint64_t) { Peer::Group(r, 1).color = "gray"; }},
      {"group split in the tab order", true,
       [](WindowRegistry& r, uint64_t v) { Peer::Window(r, v).main_browsers = {1, 3, 2}; }},
      {"membership the group does not list", true,
       [](WindowRegistry& r, uint64_t) { Peer::BrowserGroups(r)[3] = 1; }},
      {"member listed twice", true,
       [](WindowRegistry& r, uint64_t) { Peer::Group(r, 1).members.push_back(1); }},
      {"sidecar as a member", true,
       [](WindowRegistry& r, uint64_t) {
         // Both directions of the membership are filled in, so they agree, and browser 4 really
         // belongs to this window. The fault left to find is that it is the sidecar and not a tab.
         Peer::Group(r, 1).members.push_back(4);
         Peer::BrowserGroups(r)[4] = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the damage of the previous case and restarts the ids, so the victim is window 1 and
    // the bystander window 2 each time. Resetting next_shell_ keeps the loop from using up the
    // fake shells as cases are added.
    r_.ResetForTest();
    next_shell_ = 0;
    // victim: tabs [1, 2, 3], group {1, 2}, sidecar 4, download 1; bystander: tab 5.
    const uint64_t victim = AddWindow({1, 2, 3});
    ASSERT_TRUE(r_.BindBrowser(victim, 4, Role::kSidecar));
    ASSERT_EQ(r_.CreateTabGroup(victim, {1, 2}, "", "blue"), 1u);
    ASSERT_TRUE(r_.BindDownload(victim, 1, 1, "u"));
    const uint64_t bystander = AddWindow({5});
    // Both checks must pass before the damage is done. Otherwise a failure afterwards could come
    // from the setup and would prove nothing about the rule under test.
    ASSERT_TRUE(r_.ValidateInvariants());
    ASSERT_TRUE(r_.ValidateWindowInvariants(victim));
    c.corrupt(r_, victim);
    EXPECT_FALSE(r_.ValidateInvariants());
    EXPECT_TRUE(r_.ValidateWindowInvariants(bystander));
    // When the damage belongs to no particular window, nothing is asserted about the victim's own
    // check, whichever way it answers.
    if (c.local) {
      EXPECT_FALSE(r_.ValidateWindowInvariants(victim));
    }
  }
  EXPECT_FALSE(r_.ValidateWindowInvariants(99));
}

// --- randomized sequences --------------------------------------------------------------------

class RandomDriver {
 public:
  // Keeps a reference, so the registry must outlive the driver. It must also be freshly built,
  // because the driver's counters start at 1 and are compared with the ids handed out. A seed
  // repeats a run with the same toolchain only, since std::shuffle and the order in which
  // arguments are evaluated can differ elsewhere.
  RandomDriver(WindowRegistry& r, uint64_t seed) : r_(r), rng_(seed) {}

  // Runs one random operation; returns its name and whether it was accepted.
  std::pair<const char*, bool> Step() {
    // The number of case labels sets the weight. Binding has 3 chances in 22, while registering,
    // reordering and moving have 2 each, so the registry fills up enough for the other operations
    // to find something. The 22nd value falls through to default.
    switch (Pick(22)) {
      case 0:
      case 1: {
        const bool popup = Chance(5);
        const uint64_t opener = Chance(2) ? AnyWindow() : 0;
        const uint64_t id =
            r_.RegisterWindow(FakeShell(static_cast<int>(Pick(kShells))), AnyProfile(), popup,
                              opener);
        if (id != 0) {
          // The driver advances its counter only on success. If a refused registration had
          // consumed an id, the next accepted one would no longer match.
          EXPECT_EQ(id, next_window_id_);
          ++next_window_id_;
          EXPECT_NE(r_.ActiveWindowId(), 0u);
        }
        return {"RegisterWindow", id != 0};
      }
      case 2:
        // Two times in three the call is skipped and the step reports a refusal, which is
        // trivially true of an untouched registry. This keeps windows from vanishing as fast as
        // they are created. DissolveTabGroup and UnbindDownload are slowed down in the same way.
        return {"UnregisterWindow", Chance(3) && r_.UnregisterWindow(AnyWindow())};
      case 3:
        // Both branches build a pair of const char* and bool, as the literals decay when the pair
        // type is deduced. The conditional operator needs the two types to agree.
        return Chance(2) ? std::pair{"ActivateWindow", r_.ActivateWindow(AnyWindow())}
                         : std::pair{"ActivateWindowForShell",
                                     r_.ActivateWindowForShell(
                                         FakeShell(static_cast<int>(Pick(kShells))))};
      case 4:
        return {"SetWindowProfile", r_.SetWindowProfile(AnyWindow(), AnyProfile())};
      case 5:
      case 6:
      case 7: {
        const uint64_t window = AnyWindow();
        const int browser = static_cast<int>(Pick(kMaxBrowserId + 3)) - 2;
        // One time in 20 the role is 4, which is out of range. Otherwise half the picks are tabs
        // outright and the rest are spread over the four roles, so tabs dominate and moves, orders
        // and groups have material to work on.
        const int role = Chance(20) ? 4 : (Chance(2) ? 0 : static_cast<int>(Pick(4)));
        const bool ok = r_.BindBrowser(window, browser, static_cast<Role>(role));
        if (ok) {
          EXPECT_EQ(r_.WindowForBrowser(browser), window);
        }
        return {"BindBrowser", ok};
      }
      case 8:
        return {"UnbindBrowser", r_.UnbindBrowser(AnyBrowser()).has_value()};
      case 9:
      {
        const uint64_t window = AnyWindow();
        return {"SetActiveMainBrowser", r_.SetActiveMainBrowser(window, TabOf(window))};
      }
      case 10:
      case 11: {
        const uint64_t window = AnyWindow();
        return {"SetMainBrowserOrder", r_.SetMainBrowserOrder(window, ShuffledOrder(window))};
      }
      case 12:
      case 13: {
        const int browser = AnyBrowser();
        const uint64_t target = AnyWindow();
        // Gives 0 to size + 1. With two tabs that is 0 to 3, where 2 appends and 3 must be
        // refused.
        const uint64_t index = Pick(r_.MainBrowsers(target).size() + 2);
        const bool ok = r_.MoveMainBrowserOwnership(browser, target, index);
        if (ok) {
          EXPECT_EQ(r_.ActiveWindowId(), target);
          EXPECT_EQ(r_.ActiveMainBrowser(target), browser);
          // Checks the position against the index asked for. Together with the two checks above it
          // covers what an accepted move promises: active window, active tab and place.
          EXPECT_EQ(r_.MainBrowsers(target).at(index), browser);
        }
        return {"MoveMainBrowserOwnership", ok};
      }
      case 14: {
        const uint64_t window = AnyWindow();
        std::vector<int> tabs = r_.MainBrowsers(window);
        std::shuffle(tabs.begin(), tabs.end(), rng_);
        // Takes up to three tabs from the shuffled list. A window without tabs, or an unknown one,
        // leaves the list empty, which is itself a case to refuse. The browser sometimes added
        // below can be a duplicate, a tab of another window or no tab at all.
        tabs.resize(std::min<size_t>(tabs.size(), 1 + Pick(3)));
        if (Chance(8)) tabs.push_back(AnyBrowser());
        const uint64_t id = r_.CreateTabGroup(window, tabs, AnyTitle(), AnyColor());
        if (id != 0) {
          // One counter serves all windows, matching the registry, where group ids are not counted
          // per window.
          EXPECT_EQ(id, next_group_id_);
          ++next_group_id_;
        }
        return {"CreateTabGroup", id != 0};
      }
      case 15: {
        const uint64_t group = AnyGroup();
        const auto snapshot = r_.TabGroup(group);
        // An unknown group leads to window 0, which has no tabs, so TabOf then picks from all
        // browsers. The call is still made with a browser id worth trying.
        return {"AddMainBrowserToTabGroup",
                r_.AddMainBrowserToTabGroup(group, TabOf(snapshot ? snapshot->window : 0))};
      }
      case 16: {
        const auto snapshot = r_.TabGroup(AnyGroup());
        // Indexing the members needs at least one of them. That holds because a group without
        // members breaks the invariants, and those are checked after each step.
        const int browser = snapshot && !Chance(4)
                                ? snapshot->members[Pick(snapshot->members.size())]
                                : AnyBrowser();
        return {"RemoveMainBrowserFromTabGroup", r_.RemoveMainBrowserFromTabGroup(browser)};
      }
      case 17: {
        const uint64_t group = AnyGroup();
        const auto snapshot = r_.TabGroup(group);
        // Counts all tabs of the window, although valid positions only go up to the number outside
        // the group. With five tabs and a group of two, 0 to 3 can work and the drawn values 4 and
        // 5 are refused.
        const size_t tabs = snapshot ? r_.MainBrowsers(snapshot->window).size() : 3;
        return {"MoveTabGroup", r_.MoveTabGroup(group, Pick(tabs + 1))};
      }
      case 18:
        switch (Pick(4)) {
          case 0:
            return {"DissolveTabGroup", Chance(3) && r_.DissolveTabGroup(AnyGroup())};
          case 1:
            return {"SetTabGroupTitle", r_.SetTabGroupTitle(AnyGroup(), AnyTitle())};
          case 2:
            return {"SetTabGroupColor", r_.SetTabGroupColor(AnyGroup(), AnyColor())};
          default:
            return {"SetTabGroupCollapsed", r_.SetTabGroupCollapsed(AnyGroup(), Chance(2))};
        }
      case 19: {
        const uint64_t window = AnyWindow();
        const std::vector<int> browsers = r_.Browsers(window);
        const int browser =
            browsers.empty() || Chance(4) ? AnyBrowser() : browsers[Pick(browsers.size())];
        // Three times in four an id from 1 to 40 is drawn, which may well be free. In the other
        // case AnyDownload tends to return a recorded id, and binding that again must be refused.
        const int64_t download = Chance(4) ? AnyDownload() : 1 + static_cast<int64_t>(Pick(kMaxDownloadId));
        return {"BindDownload", r_.BindDownload(window, download, browser, "https://d.test/")};
      }
      case 20: {
        // Subtracting 1000 from a value between 0 and 999 makes it negative for certain, so one
        // time in ten this argument forces a refusal.
        const int64_t received = static_cast<int64_t>(Pick(1000)) - (Chance(10) ? 1000 : 0);
        const int64_t total = static_cast<int64_t>(Pick(1000)) - (Chance(10) ? 1000 : 0);
        return {"UpdateDownload",
                r_.UpdateDownload(AnyDownload(), static_cast<DownloadState>(Pick(5)), "C:\\f",
                                  received, total)};
      }
      default:
        return {"UnbindDownload", Chance(2) && r_.UnbindDownload(AnyDownload())};
    }
  }

 private:
  // Small on purpose of collisions: with 14 shells a random one is often already registered, which
  // exercises the duplicate refusal and limits the open windows to 14. It must stay within the 64
  // slots of FakeShell.
  static constexpr uint64_t kShells = 14;

  // A count of 0 returns 0 and avoids a division by zero. Callers that index a vector with the
  // result must still check that it is not empty.
  uint64_t Pick(uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  bool Chance(uint64_t one_in) { return Pick(one_in) == 0; }

  uint64_t AnyWindow() {
    const std::vector<WindowSnapshot> windows = r_.Snapshot();
    // The range runs from 0 to the next id to be handed out. It covers the "none" value, ids of
    // windows already unregistered and one id that does not exist yet.
    if (windows.empty() || Chance(10)) return Pick(next_window_id_ + 1);
    return windows[Pick(windows.size())].id;
  }

  int AnyBrowser() {
    std::vector<int> bound;
    for (const WindowSnapshot& w : r_.Snapshot()) {
      const std::vector<int> all = r_.Browsers(w.id);
      bound.insert(bound.end(), all.begin(), all.end());
    }
    // Ids drawn here reach from -2 to 130. That includes unbound ones and values no browser can
    // have, so the refusals for unknown browsers are exercised too.
    if (bound.empty() || Chance(10)) return static_cast<int>(Pick(kMaxBrowserId + 3)) - 2;
    return bound[Pick(bound.size())];
  }

  uint64_t AnyGroup() {
    std::vector<uint64_t> groups;
    for (const WindowSnapshot& w : r_.Snapshot()) {
      for (const TabGroupSnapshot& g : r_.TabGroups(w.id)) groups.push_back(g.id);
    }
    if (groups.empty() || Chance(10)) return Pick(next_group_id_ + 1);
    return groups[Pick(groups.size())];
  }

  // A tab of the window, now and then any browser at all.
  int TabOf(uint64_t window) {
    const std::vector<int> tabs = r_.MainBrowsers(window);
    return tabs.empty() || Chance(4) ? AnyBrowser() : tabs[Pick(tabs.size())];
  }

  // Mostly a recorded download, sometimes any id.
  int64_t AnyDownload() {
    std::vector<int64_t> recorded;
    for (int64_t d = 1; d <= kMaxDownloadId; ++d) {
      if (r_.WindowForDownload(d)) recorded.push_back(d);
    }
    // Draws from -1 to 41, both ends outside the ids normally bound. The detour is taken one time
    // in four, or when nothing is recorded yet.
    if (recorded.empty() || Chance(4)) return static_cast<int64_t>(Pick(kMaxDownloadId + 3)) - 1;
    return recorded[Pick(recorded.size())];
  }

  std::string AnyProfile() {
    // Nine times in twelve the common profile is chosen. Moves between windows need equal
    // profiles, so an even spread would turn many more of them into refusals.
    switch (Pick(12)) {
      case 0:
        return "";
      case 1:
      case 2:
        return "profile_7";
      default:
        return "profile_default";
    }
  }

  std::string AnyTitle() {
    // One time in eight the length is 250 to 259, straddling the limit of 256, so titles just
    // inside and just outside both occur. The NUL placed below is the second reason to refuse a
    // title.
    std::string title(Chance(8) ? 250 + Pick(10) : Pick(12), 't');
    if (!title.empty() && Chance(20)) title[Pick(title.size())] = '\0';
    return title;
  }

  std::string AnyColor() {
    // The order matters: the first nine names are valid and the last three are not. The index
    // below picks from 9 to 11 one time in six and from 0 to 8 otherwise, so a new valid colour
    // has to go before "Blue" and both ranges must be adjusted.
    static const char* const kNames[] = {"grey", "blue",   "red",  "yellow", "green", "pink",
                                         "purple", "cyan", "orange", "Blue", "gray", ""};
    return kNames[Chance(6) ? 9 + Pick(3) : Pick(9)];
  }

  // Mostly a shuffle that keeps every group in one block, sometimes a plain shuffle (which
  // usually splits a group) or a damaged list.
  std::vector<int> ShuffledOrder(uint64_t window) {
    std::vector<int> tabs = r_.MainBrowsers(window);
    if (Chance(3)) {
      std::shuffle(tabs.begin(), tabs.end(), rng_);
    } else {
      std::vector<std::vector<int>> blocks;
      uint64_t previous = 0;
      for (int tab : tabs) {
        const uint64_t group = r_.TabGroupForBrowser(tab).value_or(0);
        // Starts a new block for each ungrouped tab and whenever the group changes. With tabs {1,
        // 2, 4, 3, 5} and group {2, 4} the blocks are {1}, {2, 4}, {3}, {5}. The first tab opens a
        // block in either case, so back() has something to return. This relies on members standing
        // next to each other.
        if (group == 0 || group != previous) blocks.emplace_back();
        blocks.back().push_back(tab);
        previous = group;
      }
      std::shuffle(blocks.begin(), blocks.end(), rng_);
      tabs.clear();
      for (std::vector<int>& block : blocks) {
        // The order inside a block is shuffled too, since rearranging members within their group
        // is allowed and must be followed by the member list.
        std::shuffle(block.begin(), block.end(), rng_);
        tabs.insert(tabs.end(), block.begin(), block.end());
      }
    }
    // Three kinds of damage: one tab short, the first tab repeated at the end, or the last one
    // replaced. With few tabs the result can still be a correct order, so the driver reports what
    // the registry answered and does not predict it.
    if (Chance(10) && !tabs.empty()) {
      switch (Pick(3)) {
        case 0:
          tabs.pop_back();
          break;
        case 1:
          tabs.back() = tabs.front();
          break;
        default:
          tabs.back() = AnyBrowser();
          break;
      }
    }
    return tabs;
  }

  WindowRegistry& r_;
  std::mt19937_64 rng_;
  // Predicts the ids the registry will hand out. Besides the comparison it tells AnyWindow which
  // ids have ever been in use, so it has to be advanced with each accepted registration.
  uint64_t next_window_id_ = 1;
  uint64_t next_group_id_ = 1;
};

TEST(WindowRegistryRandomTest, RandomOperationsKeepInvariantsAndRefusalsChangeNothing) {
  constexpr int kSteps = 10000;
  for (uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    WindowRegistry registry;
    RandomDriver driver(registry, seed);
    size_t accepted = 0;
    for (int step = 0; step < kSteps; ++step) {
      // Captured before every step because the outcome is not known in advance. It is used only
      // when the step turns out to be refused.
      const FullState before = Capture(registry);
      const auto [name, ok] = driver.Step();
      if (ok) {
        ++accepted;
      } else {
        ASSERT_EQ(Capture(registry), before) << "step " << step << ": refused " << name;
      }
      ASSERT_TRUE(registry.ValidateInvariants()) << "step " << step << ": " << name;
      // Checked separately because a member list in the wrong order passes the invariants. It
      // would show here after any reorder or move that forgot to rebuild the list.
      ASSERT_TRUE(MembersFollowTabOrder(registry)) << "step " << step << ": " << name;
      // The whole-registry check has already passed, so each window on its own must pass too. A
      // window check that is stricter than the global one would be caught here.
      for (const WindowSnapshot& w : registry.Snapshot()) {
        ASSERT_TRUE(registry.ValidateWindowInvariants(w.id)) << "step " << step << ": " << name;
      }
      // The EXPECT checks inside Step record a failure without stopping the test. Leaving at the
      // first one keeps later steps from reporting thousands of follow-up errors.
      if (::testing::Test::HasFailure()) return;
    }
    // Enough of the operations succeeded for the run to mean something.
    EXPECT_GT(accepted, static_cast<size_t>(kSteps) / 5);
  }
}

}  // namespace
}  // namespace pavix
