/*
 * Keeps in memory which shell each window belongs to, which browsers, tab groups and downloads it
 * has, and which window is active. A window record lists its browsers by role, while
 * browser_windows_ and browser_roles_ lead back from a browser id; group member lists and
 * browser_tab_groups_ are paired the same way. A change must update both sides, so a window is
 * registered before browsers are bound to it, and browsers are bound before they are grouped.
 * Requests are checked before the first write, and a refusal returns false, 0 or nullopt. Nothing
 * here takes a lock, so calls must not overlap across threads.
 */
#include "app/window_registry.h"

#include <algorithm>
#include <set>
#include <utility>

namespace pavix {

WindowRegistry& WindowRegistry::Instance() {
  static WindowRegistry registry;
  return registry;
}

// --- helpers ---------------------------------------------------------------------------------

bool WindowRegistry::Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Removes every occurrence and learns from the change in size whether there was one. A null list
// counts as nothing removed.
bool WindowRegistry::Erase(std::vector<int>* list, int value) {
  if (!list) return false;
  const size_t before = list->size();
  list->erase(std::remove(list->begin(), list->end(), value), list->end());
  return list->size() != before;
}

bool WindowRegistry::ValidTabGroupTitle(const std::string& title) {
  // The limit counts bytes, not characters, so a UTF-8 "é" uses up two. An empty title passes; an
  // embedded NUL does not.
  return title.size() <= kMaxTabGroupTitleBytes && title.find('\0') == std::string::npos;
}

bool WindowRegistry::ValidTabGroupColor(const std::string& color) {
  static const std::set<std::string> kColors = {"grey", "blue",   "red",  "yellow", "green",
                                                "pink", "purple", "cyan", "orange"};
  // The match is exact and case-sensitive: "grey" passes, while "gray", "Grey" and the empty
  // string are refused.
  return kColors.count(color) != 0;
}

WindowRegistry::WindowRecord* WindowRegistry::MutableWindow(uint64_t window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

const WindowRegistry::WindowRecord* WindowRegistry::FindWindow(uint64_t window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

// Returns 0 for a browser in no group. That is unambiguous because group ids start at 1 and
// CheckGroup refuses 0.
uint64_t WindowRegistry::GroupOf(int browser) const {
  auto it = browser_tab_groups_.find(browser);
  return it == browser_tab_groups_.end() ? 0 : it->second;
}

// Tells whether inserting at index would separate two tabs of one group. With order [10, 11, 12]
// and 10 and 11 grouped, index 1 splits them; index 2 does not, and neither do the ends 0 and 3.
bool WindowRegistry::SplitsGroup(const std::vector<int>& order, uint64_t index) const {
  if (index == 0 || index >= order.size()) return false;
  const uint64_t before = GroupOf(order[index - 1]);
  return before != 0 && before == GroupOf(order[index]);
}

// Rebuilds the member lists of the window's groups from the strip order, with browser_tab_groups_
// deciding who belongs where. AddMainBrowserToTabGroup and RemoveMainBrowserFromTabGroup take
// members.back() for the last tab of the block, so the lists must follow the strip.
void WindowRegistry::ResortGroupMembers(const WindowRecord& record) {
  for (auto& [id, group] : tab_groups_) {
    if (group.window != record.id) continue;
    std::vector<int> sorted;
    sorted.reserve(group.members.size());
    for (int tab : record.main_browsers) {
      if (GroupOf(tab) == id) sorted.push_back(tab);
    }
    group.members = std::move(sorted);
  }
}

// --- windows ---------------------------------------------------------------------------------

uint64_t WindowRegistry::RegisterWindow(AppShell* shell, std::string profile_id, bool popup,
                                        uint64_t opener) {
  // One shell can stand for one window only. The test is on the optional having a value, so a
  // shell that is already registered is refused.
  if (!shell || WindowForShell(shell)) return 0;
  // A popup may come without an opener, given as 0, but a named opener must be registered. For
  // other windows the opener is stored unchecked, and PopupOpener never returns it.
  if (popup && opener != 0 && !ContainsWindow(opener)) return 0;
  WindowRecord record;
  record.id = next_window_id_++;
  record.shell = shell;
  record.profile_id = std::move(profile_id);
  record.popup = popup;
  record.opener = opener;
  const uint64_t id = record.id;
  windows_.emplace(id, std::move(record));
  // Only the first window becomes active by being registered; later ones need ActivateWindow.
  if (active_window_id_ == 0) active_window_id_ = id;
  return id;
}

bool WindowRegistry::UnregisterWindow(uint64_t window) {
  if (!ContainsWindow(window)) return false;
  // Browsers() returns a copy, so the loop does not depend on the record. Detaching each browser
  // also erases every group that runs empty, which leaves no group naming the closed window.
  for (int browser : Browsers(window)) {
    DetachBrowserFromTabGroup(browser);
    browser_windows_.erase(browser);
    browser_roles_.erase(browser);
  }
  windows_.erase(window);
  // A popup whose opener is gone has no opener; leaving the stale id would break the registry's
  // consistency for as long as the popup lives.
  for (auto& [id, record] : windows_) {
    if (record.opener == window) record.opener = 0;
  }
  if (active_window_id_ == window) {
    // The closed window is already erased here, so the highest remaining id is the newest window
    // left: with 1, 2 and 3 open and 3 active, closing 3 activates 2.
    active_window_id_ = windows_.empty() ? 0 : windows_.rbegin()->first;
  }
  return true;
}

bool WindowRegistry::ContainsWindow(uint64_t window) const { return FindWindow(window) != nullptr; }

// Also true for an unknown window, because Browsers() returns an empty list for one.
bool WindowRegistry::WindowEmpty(uint64_t window) const { return Browsers(window).empty(); }

std::optional<uint64_t> WindowRegistry::WindowForShell(const AppShell* shell) const {
  if (!shell) return std::nullopt;
  for (const auto& [id, record] : windows_) {
    if (record.shell == shell) return id;
  }
  return std::nullopt;
}

AppShell* WindowRegistry::ShellForWindow(uint64_t window) const {
  const WindowRecord* record = FindWindow(window);
  return record ? record->shell : nullptr;
}

// Null while no window is registered, because the active id is then 0 and window ids start at 1.
AppShell* WindowRegistry::ActiveShell() const { return ShellForWindow(active_window_id_); }

bool WindowRegistry::ActivateWindow(uint64_t window) {
  if (!ContainsWindow(window)) return false;
  active_window_id_ = window;
  return true;
}

bool WindowRegistry::ActivateWindowForShell(const AppShell* shell) {
  std::optional<uint64_t> window = WindowForShell(shell);
  return window && ActivateWindow(*window);
}

std::string WindowRegistry::ProfileId(uint64_t window) const {
  const WindowRecord* record = FindWindow(window);
  return record ? record->profile_id : std::string();
}

bool WindowRegistry::SetWindowProfile(uint64_t window, std::string profile_id) {
  WindowRecord* record = MutableWindow(window);
  // An empty profile is refused because BindDownload and MoveMainBrowserOwnership turn away
  // windows without one. Downloads bound earlier keep the profile copied into them.
  if (!record || profile_id.empty()) return false;
  record->profile_id = std::move(profile_id);
  return true;
}

// The result 0 covers an unknown window, a window that is not a popup and a popup that has no
// opener.
uint64_t WindowRegistry::PopupOpener(uint64_t window) const {
  const WindowRecord* record = FindWindow(window);
  return record && record->popup ? record->opener : 0;
}

// --- browsers --------------------------------------------------------------------------------

bool WindowRegistry::BindBrowser(uint64_t window, int browser, WindowBrowserRole role) {
  WindowRecord* record = MutableWindow(window);
  // Browser ids must be positive because 0 means "none" in active_main_browser and
  // sidecar_browser. A bound browser must be unbound before it can be bound again.
  if (!record || browser <= 0 || browser_windows_.count(browser) != 0) return false;
  // The role is checked ahead of the writes below, so an unknown one leaves neither the maps nor
  // the sidecar slot changed.
  switch (role) {
    case WindowBrowserRole::kMain:
    case WindowBrowserRole::kSidecar:
    case WindowBrowserRole::kAuxiliary:
    case WindowBrowserRole::kPopup:
      break;
    default:
      return false;  // no list to put it in
  }
  // A window has one sidecar slot, so the previous holder is demoted instead of unbound. With 5 in
  // the slot, binding 8 moves 5 to the auxiliary list, changes its role to match and then gives 8
  // the slot.
  if (role == WindowBrowserRole::kSidecar && record->sidecar_browser != 0) {
    record->auxiliary_browsers.push_back(record->sidecar_browser);
    browser_roles_[record->sidecar_browser] = WindowBrowserRole::kAuxiliary;
  }
  browser_windows_[browser] = window;
  browser_roles_[browser] = role;
  switch (role) {
    case WindowBrowserRole::kMain:
      record->main_browsers.push_back(browser);
      // The first main browser becomes active; later ones leave the choice alone.
      if (record->active_main_browser == 0) record->active_main_browser = browser;
      break;
    case WindowBrowserRole::kSidecar:
      record->sidecar_browser = browser;
      break;
    case WindowBrowserRole::kAuxiliary:
      record->auxiliary_browsers.push_back(browser);
      break;
    case WindowBrowserRole::kPopup:
      record->popup_browsers.push_back(browser);
      break;
  }
  return true;
}

std::optional<uint64_t> WindowRegistry::UnbindBrowser(int browser) {
  auto bound = browser_windows_.find(browser);
  if (bound == browser_windows_.end()) return std::nullopt;
  const uint64_t window = bound->second;
  WindowRecord* record = MutableWindow(window);
  auto role = browser_roles_.find(browser);
  if (!record || role == browser_roles_.end()) return std::nullopt;

  // Done while the browser is still bound, so no group is left listing an unbound tab. It touches
  // only the group maps, so the bound and role iterators stay valid for the erasures at the end.
  DetachBrowserFromTabGroup(browser);
  switch (role->second) {
    case WindowBrowserRole::kMain:
      Erase(&record->main_browsers, browser);
      // The erased tab can't stay active, so the last tab of the strip takes over: closing 4 in
      // [4, 7, 9] while it is active makes 9 active. MoveMainBrowserOwnership picks the neighbour
      // instead.
      if (record->active_main_browser == browser) {
        record->active_main_browser =
            record->main_browsers.empty() ? 0 : record->main_browsers.back();
      }
      break;
    case WindowBrowserRole::kSidecar:
      if (record->sidecar_browser == browser) record->sidecar_browser = 0;
      break;
    case WindowBrowserRole::kAuxiliary:
      Erase(&record->auxiliary_browsers, browser);
      break;
    case WindowBrowserRole::kPopup:
      Erase(&record->popup_browsers, browser);
      break;
  }
  browser_windows_.erase(bound);
  browser_roles_.erase(role);
  return window;
}

std::optional<uint64_t> WindowRegistry::WindowForBrowser(int browser) const {
  auto it = browser_windows_.find(browser);
  if (it == browser_windows_.end()) return std::nullopt;
  return it->second;
}

int WindowRegistry::ActiveMainBrowser(uint64_t window) const {
  const WindowRecord* record = FindWindow(window);
  return record ? record->active_main_browser : 0;
}

int WindowRegistry::SidecarBrowser(uint64_t window) const {
  const WindowRecord* record = FindWindow(window);
  return record ? record->sidecar_browser : 0;
}

std::vector<int> WindowRegistry::MainBrowsers(uint64_t window) const {
  const WindowRecord* record = FindWindow(window);
  return record ? record->main_browsers : std::vector<int>();
}

// Returns a copy in a fixed sequence: main browsers in strip order, then auxiliary ones, popups
// and last the sidecar. Callers may therefore unbind browsers while walking the result.
std::vector<int> WindowRegistry::Browsers(uint64_t window) const {
  const WindowRecord* record = FindWindow(window);
  if (!record) return {};
  std::vector<int> all = record->main_browsers;
  all.insert(all.end(), record->auxiliary_browsers.begin(), record->auxiliary_browsers.end());
  all.insert(all.end(), record->popup_browsers.begin(), record->popup_browsers.end());
  if (record->sidecar_browser != 0) all.push_back(record->sidecar_browser);
  return all;
}

bool WindowRegistry::SetActiveMainBrowser(uint64_t window, int browser) {
  WindowRecord* record = MutableWindow(window);
  // Only a main browser of this very window can be active, which is what CheckWindowRecord
  // expects.
  if (!record || !Contains(record->main_browsers, browser)) return false;
  record->active_main_browser = browser;
  return true;
}

bool WindowRegistry::SetMainBrowserOrder(uint64_t window, const std::vector<int>& order) {
  WindowRecord* record = MutableWindow(window);
  if (!record || order.size() != record->main_browsers.size()) return false;

  // The new order must be a permutation of the current tabs. The set sizes expose duplicates that
  // the length test lets through: [1, 1, 2] is as long as [1, 2, 3] but gives a set of two.
  const std::set<int> current(record->main_browsers.begin(), record->main_browsers.end());
  const std::set<int> wanted(order.begin(), order.end());
  if (current.size() != record->main_browsers.size() || wanted.size() != order.size() ||
      current != wanted) {
    return false;
  }
  for (int browser : order) {
    auto bound = browser_windows_.find(browser);
    auto role = browser_roles_.find(browser);
    if (bound == browser_windows_.end() || bound->second != window ||
        role == browser_roles_.end() || role->second != WindowBrowserRole::kMain) {
      return false;
    }
  }
  // Each group's members must stay one block: a group may start only once.
  std::set<uint64_t> seen;
  uint64_t previous = 0;
  for (int browser : order) {
    const uint64_t group = GroupOf(browser);
    // Where the group changes, the insert fails if that group already had a block. The group
    // sequence 5, 5, 0, 5 is refused at its last entry: 5 was inserted at the start, and the
    // ungrouped tab reset previous to 0.
    if (group != 0 && group != previous && !seen.insert(group).second) return false;
    previous = group;
  }

  record->main_browsers = order;
  // The same groups may now have their tabs in another sequence, so their member lists are brought
  // in line with the strip.
  ResortGroupMembers(*record);
  return true;
}

bool WindowRegistry::MoveMainBrowserOwnership(int browser, uint64_t target_window,
                                              uint64_t index) {
  auto bound = browser_windows_.find(browser);
  auto role = browser_roles_.find(browser);
  if (bound == browser_windows_.end() || role == browser_roles_.end() ||
      role->second != WindowBrowserRole::kMain) {
    return false;
  }
  const uint64_t source_window = bound->second;
  // This call only moves tabs between windows; reordering within one goes through
  // SetMainBrowserOrder or MoveTabGroup.
  if (source_window == target_window) return false;
  WindowRecord* source = MutableWindow(source_window);
  WindowRecord* target = MutableWindow(target_window);
  if (!source || !target || target->popup) return false;
  // A tab may only move to a window with the same profile. Two empty profiles do not count as a
  // match.
  if (source->profile_id.empty() || source->profile_id != target->profile_id) return false;
  // An index equal to the number of tabs is allowed and appends.
  if (index > target->main_browsers.size()) return false;
  auto position = std::find(source->main_browsers.begin(), source->main_browsers.end(), browser);
  if (position == source->main_browsers.end() || Contains(target->main_browsers, browser)) {
    return false;
  }
  // Landing between two members of one group would tear that group apart.
  if (SplitsGroup(target->main_browsers, index)) return false;

  const bool was_active = source->active_main_browser == browser;
  const size_t old_position = static_cast<size_t>(position - source->main_browsers.begin());
  // A group belongs to a single window, so the tab leaves its group before it leaves the window; a
  // group that loses its last member this way is erased. The strip itself is untouched here, so
  // old_position still holds.
  DetachBrowserFromTabGroup(browser);
  source->main_browsers.erase(source->main_browsers.begin() + old_position);
  target->main_browsers.insert(target->main_browsers.begin() + static_cast<ptrdiff_t>(index),
                               browser);
  // The role map needs no change, because the browser stays a main browser in its new window.
  bound->second = target_window;
  // The moved tab becomes active in the target, and the target becomes the active window, whether
  // or not the tab was active before.
  target->active_main_browser = browser;
  active_window_id_ = target_window;
  // After the erasure, old_position holds the tab that stood to the right. From [4, 7, 9], moving
  // the active 7 activates 9, while moving an active 9 finds nothing at position 2 and falls back
  // to 7.
  if (was_active) {
    if (source->main_browsers.empty()) {
      source->active_main_browser = 0;
    } else if (old_position < source->main_browsers.size()) {
      source->active_main_browser = source->main_browsers[old_position];
    } else {
      source->active_main_browser = source->main_browsers.back();
    }
  }
  return true;
}

// --- tab groups ------------------------------------------------------------------------------

bool WindowRegistry::DetachBrowserFromTabGroup(int browser) {
  // Takes the browser out of its group without moving it in the strip. For a tab that stays in its
  // window use RemoveMainBrowserFromTabGroup, since one left standing inside the block would break
  // it in two.
  auto membership = browser_tab_groups_.find(browser);
  if (membership == browser_tab_groups_.end()) return false;
  auto group = tab_groups_.find(membership->second);
  if (group == tab_groups_.end()) return false;
  Erase(&group->second.members, browser);
  browser_tab_groups_.erase(membership);
  // A group has at least one member, so it goes with its last one.
  if (group->second.members.empty()) tab_groups_.erase(group);
  return true;
}

uint64_t WindowRegistry::CreateTabGroup(uint64_t window, const std::vector<int>& browsers,
                                        std::string title, std::string color) {
  WindowRecord* record = MutableWindow(window);
  if (!record || record->popup || browsers.empty()) return 0;
  if (!ValidTabGroupTitle(title) || !ValidTabGroupColor(color)) return 0;
  const std::set<int> wanted(browsers.begin(), browsers.end());
  // A browser named twice is refused, not counted once.
  if (wanted.size() != browsers.size()) return 0;
  // Each browser must be an ungrouped main browser of this window. Tabs of another group are not
  // taken over; they have to leave that group first.
  for (int browser : browsers) {
    auto bound = browser_windows_.find(browser);
    auto role = browser_roles_.find(browser);
    if (bound == browser_windows_.end() || bound->second != window ||
        role == browser_roles_.end() || role->second != WindowBrowserRole::kMain ||
        browser_tab_groups_.count(browser) != 0 || !Contains(record->main_browsers, browser)) {
      return 0;
    }
  }

  std::vector<int> members;
  std::vector<int> others;
  size_t first_member = record->main_browsers.size();
  // Splits the strip into members and others, both in strip order, whatever the order of the
  // argument. For strip [1, 2, 3, 4, 5] and request {4, 2} this gives members [2, 4], others [1,
  // 3, 5] and first_member 1, so the new strip is [1, 2, 4, 3, 5].
  for (size_t i = 0; i < record->main_browsers.size(); ++i) {
    const int tab = record->main_browsers[i];
    if (wanted.count(tab)) {
      if (members.empty()) first_member = i;
      members.push_back(tab);
    } else {
      others.push_back(tab);
    }
  }
  // Every tab before the first member is an outside tab, so the block goes in at that index.
  std::vector<int> order(others.begin(), others.begin() + static_cast<ptrdiff_t>(first_member));
  // The block cannot land inside another group: the first member was ungrouped, so any group to
  // its left already ended there.
  order.insert(order.end(), members.begin(), members.end());
  order.insert(order.end(), others.begin() + static_cast<ptrdiff_t>(first_member), others.end());

  TabGroupRecord group;
  // The id is taken only after every check has passed, so a refused call does not use one up.
  group.id = next_tab_group_id_++;
  group.window = window;
  group.title = std::move(title);
  group.color = std::move(color);
  group.members = members;
  const uint64_t id = group.id;
  tab_groups_.emplace(id, std::move(group));
  // The reverse entries must match the member list one for one, because ValidateInvariants
  // compares their number.
  for (int member : members) browser_tab_groups_[member] = id;
  record->main_browsers = std::move(order);
  return id;
}

bool WindowRegistry::AddMainBrowserToTabGroup(uint64_t group, int browser) {
  auto found = tab_groups_.find(group);
  // A browser that is already in a group is refused, even when it is this group; it must be
  // removed from the old one first.
  if (found == tab_groups_.end() || browser_tab_groups_.count(browser) != 0) return false;
  TabGroupRecord& record = found->second;
  WindowRecord* window = MutableWindow(record.window);
  if (!window || record.members.empty()) return false;
  auto bound = browser_windows_.find(browser);
  auto role = browser_roles_.find(browser);
  if (bound == browser_windows_.end() || bound->second != record.window ||
      role == browser_roles_.end() || role->second != WindowBrowserRole::kMain) {
    return false;
  }
  if (!Contains(window->main_browsers, browser) ||
      !Contains(window->main_browsers, record.members.back())) {
    return false;
  }

  // The tab is erased before the block's end is looked up, because erasing shifts positions and
  // invalidates iterators. Adding 4 to group {1, 2} in [1, 2, 3, 4] goes through [1, 2, 3] to [1,
  // 2, 4, 3].
  Erase(&window->main_browsers, browser);
  auto last = std::find(window->main_browsers.begin(), window->main_browsers.end(),
                        record.members.back());
  window->main_browsers.insert(last + 1, browser);
  // Appending to the member list matches the tab's new place at the end of the block, so no resort
  // is needed.
  record.members.push_back(browser);
  browser_tab_groups_[browser] = group;
  return true;
}

bool WindowRegistry::RemoveMainBrowserFromTabGroup(int browser) {
  auto membership = browser_tab_groups_.find(browser);
  if (membership == browser_tab_groups_.end()) return false;
  auto found = tab_groups_.find(membership->second);
  if (found == tab_groups_.end()) return false;
  TabGroupRecord& record = found->second;
  WindowRecord* window = MutableWindow(record.window);
  if (!window || !Contains(window->main_browsers, browser)) return false;

  Erase(&record.members, browser);
  browser_tab_groups_.erase(membership);
  // The tab was the only member, so no block is left that it could split, and it keeps its place
  // in the strip.
  if (record.members.empty()) {
    tab_groups_.erase(found);
    return true;
  }
  // Stand just behind the group's block.
  Erase(&window->main_browsers, browser);
  auto last = std::find(window->main_browsers.begin(), window->main_browsers.end(),
                        record.members.back());
  window->main_browsers.insert(last + 1, browser);
  return true;
}

// The index counts only tabs outside the group, as if the block had been lifted out first. Moving
// group {1, 2} of [1, 2, 3, 4] to index 1 leaves others [3, 4] and gives [3, 1, 2, 4].
bool WindowRegistry::MoveTabGroup(uint64_t group, uint64_t index) {
  auto found = tab_groups_.find(group);
  if (found == tab_groups_.end()) return false;
  const TabGroupRecord& record = found->second;
  WindowRecord* window = MutableWindow(record.window);
  if (!window || record.members.empty()) return false;

  std::vector<int> others;
  for (int tab : window->main_browsers) {
    if (GroupOf(tab) != group) others.push_back(tab);
  }
  // An index equal to the number of outside tabs puts the block at the end.
  if (index > others.size()) return false;
  // Dropping the block inside another group would tear that group apart.
  if (SplitsGroup(others, index)) return false;

  std::vector<int> order(others.begin(), others.begin() + static_cast<ptrdiff_t>(index));
  order.insert(order.end(), record.members.begin(), record.members.end());
  order.insert(order.end(), others.begin() + static_cast<ptrdiff_t>(index), others.end());
  window->main_browsers = std::move(order);
  return true;
}

bool WindowRegistry::DissolveTabGroup(uint64_t group) {
  auto found = tab_groups_.find(group);
  if (found == tab_groups_.end()) return false;
  // The tabs stay where they are in the strip; only the memberships and the group record go.
  for (int member : found->second.members) browser_tab_groups_.erase(member);
  tab_groups_.erase(found);
  return true;
}

bool WindowRegistry::SetTabGroupTitle(uint64_t group, std::string title) {
  auto found = tab_groups_.find(group);
  if (found == tab_groups_.end() || !ValidTabGroupTitle(title)) return false;
  found->second.title = std::move(title);
  return true;
}

bool WindowRegistry::SetTabGroupColor(uint64_t group, std::string color) {
  auto found = tab_groups_.find(group);
  if (found == tab_groups_.end() || !ValidTabGroupColor(color)) return false;
  found->second.color = std::move(color);
  return true;
}

bool WindowRegistry::SetTabGroupCollapsed(uint64_t group, bool collapsed) {
  auto found = tab_groups_.find(group);
  if (found == tab_groups_.end()) return false;
  // Only the flag is stored; neither the tab order nor the active browser changes.
  found->second.collapsed = collapsed;
  return true;
}

std::optional<uint64_t> WindowRegistry::TabGroupForBrowser(int browser) const {
  auto it = browser_tab_groups_.find(browser);
  if (it == browser_tab_groups_.end()) return std::nullopt;
  return it->second;
}

std::optional<TabGroupSnapshot> WindowRegistry::TabGroup(uint64_t group) const {
  auto found = tab_groups_.find(group);
  if (found == tab_groups_.end()) return std::nullopt;
  const TabGroupRecord& r = found->second;
  // A copy, filled by position, so the values must follow the field order of TabGroupSnapshot.
  // Later changes to the group do not reach it.
  return TabGroupSnapshot{r.id, r.window, r.title, r.color, r.collapsed, r.members};
}

std::vector<TabGroupSnapshot> WindowRegistry::TabGroups(uint64_t window) const {
  std::vector<TabGroupSnapshot> groups;
  if (!ContainsWindow(window)) return groups;
  // The result follows the order of tab_groups_, not the order of the blocks in the strip.
  for (const auto& [id, r] : tab_groups_) {
    if (r.window == window) {
      groups.push_back(TabGroupSnapshot{r.id, r.window, r.title, r.color, r.collapsed, r.members});
    }
  }
  return groups;
}

// --- downloads -------------------------------------------------------------------------------

bool WindowRegistry::BindDownload(uint64_t window, int64_t download, int browser,
                                  std::string url) {
  const WindowRecord* record = FindWindow(window);
  // Ids must be positive, and a download already on record is refused, not overwritten.
  if (!record || download <= 0 || browser <= 0 || downloads_.count(download) != 0) return false;
  auto bound = browser_windows_.find(browser);
  // The browser must be bound to the named window, but it may have any role there.
  if (bound == browser_windows_.end() || bound->second != window) return false;
  // A record without a profile would be unattributable; windows always carry one in practice.
  if (record->profile_id.empty()) return false;
  DownloadSnapshot snapshot;
  snapshot.id = download;
  snapshot.window = window;
  snapshot.browser = browser;
  // Copied at binding time, so a later SetWindowProfile does not change which profile the download
  // belongs to.
  snapshot.profile_id = record->profile_id;
  snapshot.url = std::move(url);
  downloads_.emplace(download, std::move(snapshot));
  return true;
}

bool WindowRegistry::UpdateDownload(int64_t download, DownloadState state, std::string full_path,
                                    int64_t received_bytes, int64_t total_bytes) {
  auto found = downloads_.find(download);
  // Negative byte counts are refused before anything is written. The two counts are not compared
  // with each other.
  if (found == downloads_.end() || received_bytes < 0 || total_bytes < 0) return false;
  found->second.state = state;
  found->second.full_path = std::move(full_path);
  found->second.received_bytes = received_bytes;
  found->second.total_bytes = total_bytes;
  return true;
}

bool WindowRegistry::UnbindDownload(int64_t download) { return downloads_.erase(download) != 0; }

std::optional<uint64_t> WindowRegistry::WindowForDownload(int64_t download) const {
  auto found = downloads_.find(download);
  if (found == downloads_.end()) return std::nullopt;
  return found->second.window;
}

std::vector<DownloadSnapshot> WindowRegistry::Downloads(uint64_t window) const {
  std::vector<DownloadSnapshot> result;
  for (const auto& [id, download] : downloads_) {
    if (download.window == window) result.push_back(download);
  }
  return result;
}

// --- the whole registry ----------------------------------------------------------------------

std::vector<WindowSnapshot> WindowRegistry::Snapshot() const {
  std::vector<WindowSnapshot> result;
  result.reserve(windows_.size());
  for (const auto& [id, r] : windows_) {
    // Filled by position, so the values must follow the field order of WindowSnapshot. The active
    // flag is not stored in the record but worked out from active_window_id_, so at most one
    // window carries it.
    result.push_back(WindowSnapshot{r.id, r.profile_id, r.popup, r.opener,
                                    id == active_window_id_, r.active_main_browser,
                                    r.sidecar_browser, r.main_browsers, r.auxiliary_browsers,
                                    r.popup_browsers});
  }
  return result;
}

bool WindowRegistry::CheckWindowRecord(uint64_t key, const WindowRecord& record) const {
  // The id is stored both as key and in the record, and the two must agree.
  if (record.id != key || !record.shell) return false;
  if (record.popup && record.opener != 0 && !ContainsWindow(record.opener)) return false;
  if (record.active_main_browser != 0 &&
      !Contains(record.main_browsers, record.active_main_browser)) {
    return false;
  }
  std::set<int> listed;
  // Checks one listed browser from both sides: the shared set catches an id that appears twice in
  // this window's lists, and the two maps must give back this window and the role of the list it
  // was found in.
  auto check = [&](int browser, WindowBrowserRole role) {
    if (browser <= 0 || !listed.insert(browser).second) return false;
    auto bound = browser_windows_.find(browser);
    auto bound_role = browser_roles_.find(browser);
    return bound != browser_windows_.end() && bound->second == key &&
           bound_role != browser_roles_.end() && bound_role->second == role;
  };
  for (int b : record.main_browsers) {
    if (!check(b, WindowBrowserRole::kMain)) return false;
  }
  for (int b : record.auxiliary_browsers) {
    if (!check(b, WindowBrowserRole::kAuxiliary)) return false;
  }
  for (int b : record.popup_browsers) {
    if (!check(b, WindowBrowserRole::kPopup)) return false;
  }
  // A sidecar of 0 means the slot is empty, so there is nothing to check.
  if (record.sidecar_browser != 0 && !check(record.sidecar_browser, WindowBrowserRole::kSidecar)) {
    return false;
  }
  return true;
}

bool WindowRegistry::CheckGroup(uint64_t key, const TabGroupRecord& group) const {
  // Refusing an empty group here also keeps the span computed at the end from wrapping around
  // below zero.
  if (group.id == 0 || group.id != key || group.members.empty()) return false;
  const WindowRecord* window = FindWindow(group.window);
  if (!window || window->popup) return false;
  if (!ValidTabGroupTitle(group.title) || !ValidTabGroupColor(group.color)) return false;
  std::set<int> seen;
  size_t lowest = window->main_browsers.size();
  size_t highest = 0;
  for (int member : group.members) {
    // Members must be distinct, or the comparison of span and count at the end would prove
    // nothing.
    if (!seen.insert(member).second || GroupOf(member) != key) return false;
    auto bound = browser_windows_.find(member);
    auto role = browser_roles_.find(member);
    if (bound == browser_windows_.end() || bound->second != group.window ||
        role == browser_roles_.end() || role->second != WindowBrowserRole::kMain) {
      return false;
    }
    auto at = std::find(window->main_browsers.begin(), window->main_browsers.end(), member);
    if (at == window->main_browsers.end()) return false;
    const size_t position = static_cast<size_t>(at - window->main_browsers.begin());
    lowest = std::min(lowest, position);
    highest = std::max(highest, position);
  }
  // Distinct members form one block exactly when their span equals their number. Positions 2, 3
  // and 4 give 4 - 2 + 1 = 3 for three members; positions 2, 3 and 5 give 4, so that group has a
  // gap.
  return highest - lowest + 1 == group.members.size();
}

// Looks only at the record's own fields. UnbindBrowser leaves downloads on record, so one may name
// a browser that is no longer bound.
bool WindowRegistry::CheckDownload(int64_t key, const DownloadSnapshot& download) {
  return download.id > 0 && download.id == key && download.window != 0 && download.browser > 0 &&
         !download.profile_id.empty() && download.received_bytes >= 0 &&
         download.total_bytes >= 0;
}

bool WindowRegistry::ValidateInvariants() const {
  // The active id must be 0 when there are no windows and must name a registered one otherwise.
  if (windows_.empty() ? active_window_id_ != 0 : !ContainsWindow(active_window_id_)) {
    return false;
  }
  if (browser_windows_.size() != browser_roles_.size()) return false;
  size_t listed = 0;
  for (const auto& [id, record] : windows_) {
    if (!CheckWindowRecord(id, record)) return false;
    listed += record.main_browsers.size() + record.auxiliary_browsers.size() +
              record.popup_browsers.size() + (record.sidecar_browser != 0 ? 1 : 0);
  }
  // CheckWindowRecord has shown that each listed browser has its map entries. Equal totals then
  // rule out the reverse fault, a map entry for a browser that no window lists.
  if (browser_windows_.size() != listed) return false;
  for (const auto& [id, download] : downloads_) {
    if (!CheckDownload(id, download)) return false;
  }
  size_t members = 0;
  for (const auto& [id, group] : tab_groups_) {
    if (!CheckGroup(id, group)) return false;
    members += group.members.size();
  }
  // The same counting argument for groups: every member has its reverse entry, so equal numbers
  // leave no membership without a group that lists it.
  return browser_tab_groups_.size() == members &&
         browser_tab_groups_.size() <= browser_windows_.size();
}

// Checks one window with its groups and downloads. The active window and the totals of the browser
// maps concern the whole registry and are left to ValidateInvariants.
bool WindowRegistry::ValidateWindowInvariants(uint64_t window) const {
  const WindowRecord* record = FindWindow(window);
  if (!record || !CheckWindowRecord(window, *record)) return false;
  // Every group membership of the window's browsers names one of its own groups; together with
  // the member count below this leaves no membership that a group does not list.
  size_t memberships = 0;
  for (int browser : Browsers(window)) {
    const uint64_t group = GroupOf(browser);
    if (group == 0) continue;
    auto found = tab_groups_.find(group);
    if (found == tab_groups_.end() || found->second.window != window) return false;
    ++memberships;
  }
  size_t members = 0;
  for (const auto& [id, group] : tab_groups_) {
    if (group.window != window) continue;
    if (!CheckGroup(id, group)) return false;
    members += group.members.size();
  }
  if (members != memberships) return false;
  for (const auto& [id, download] : downloads_) {
    if (download.window == window && !CheckDownload(id, download)) return false;
  }
  return true;
}

void WindowRegistry::ResetForTest() {
  // Numbering restarts at 1, which keeps 0 free to mean "none". Ids handed out before the reset
  // will be given out again, so none of them may be used afterwards.
  next_window_id_ = 1;
  next_tab_group_id_ = 1;
  active_window_id_ = 0;
  windows_.clear();
  browser_windows_.clear();
  browser_roles_.clear();
  tab_groups_.clear();
  browser_tab_groups_.clear();
  downloads_.clear();
}

}  // namespace pavix
