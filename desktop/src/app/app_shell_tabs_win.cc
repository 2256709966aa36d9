// Tab strip: per-tab records, order, pins, groups and the strip layout.

#include <algorithm>
#include <set>

#include "app/app_shell_win.h"

#include <commctrl.h>  // after windows.h

#include "platform/win_text.h"

namespace pavix::shell {

namespace {

// The right and bottom edges are outside, so rectangles that touch never share a point and an
// empty rectangle contains none. In a tab from 18 to 218, x = 217 hits and 218 does not.
bool InRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

constexpr RECT kEmptyRect{0, 0, 0, 0};

}  // namespace

// Switches on the number, so the cases must stay in step with the enum's values; other values get
// the default text. The results are literals, and callers may keep the pointer.
const wchar_t* SecurityTooltipText(SecurityIndicator indicator) {
  switch (static_cast<int>(indicator)) {
    case 1: return L"Connection is secure";
    case 2: return L"Not secure";
    case 3: return L"Dangerous connection";
    case 4: return L"Internal page";
    case 5: return L"Local file";
    case 6: return L"Page load error";
    default: return L"Connection status unavailable";
  }
}

// Adds the tab at the end of the order or renames an existing one, which keeps its place and other
// state. Ids start at 1 because 0 stands for "no tab" in active_tab_ and hover_tab_.
bool ShellChrome::UpsertTabRecord(int tab_id, const std::string& title, bool activate) {
  if (tab_id < 1) return false;
  auto it = tab_controls_.find(tab_id);
  if (it == tab_controls_.end()) {
    it = tab_controls_.emplace(tab_id, TabControls{}).first;
    tab_order_.push_back(tab_id);
  }
  // An invalid title converts to empty text; only an empty given title becomes "New Tab".
  it->second.title = title.empty() ? std::wstring(L"New Tab") : platform::Utf8ToWide(title);
  if (activate) active_tab_ = tab_id;
  return true;
}

// Clears the references to the id along with the record. No neighbour is activated: after the
// active tab is removed, active_tab_ stays 0 until the caller names another.
bool ShellChrome::RemoveTabRecord(int tab_id) {
  if (tab_controls_.erase(tab_id) == 0) return false;
  tab_order_.erase(std::remove(tab_order_.begin(), tab_order_.end(), tab_id), tab_order_.end());
  if (active_tab_ == tab_id) active_tab_ = 0;
  if (hover_tab_ == tab_id) hover_tab_ = 0;
  tab_group_ids_.erase(tab_id);
  return true;
}

bool ShellChrome::ApplyTabOrder(const std::vector<int>& tab_ids) {
  // Equal size, no repeats and known ids together prove that the list is a permutation of the
  // current order. With tabs 1, 2, 3 the list 1, 1, 2 is refused, and the order stays unchanged.
  if (tab_ids.size() != tab_order_.size()) return false;
  std::set<int> seen;
  const std::set<int> current(tab_order_.begin(), tab_order_.end());
  for (int id : tab_ids) {
    if (!seen.insert(id).second || current.count(id) == 0) return false;
  }
  tab_order_ = tab_ids;
  return true;
}

void ShellChrome::ApplyActiveTab(int tab_id) {
  if (tab_id >= 1 && tab_controls_.count(tab_id) != 0) active_tab_ = tab_id;
}

// Moves the tab to the border between the leading pinned tabs and the rest, in both directions.
// Pinning 3 in 1 (pinned), 2, 3 gives 1, 3, 2; unpinning 1 in 1, 2 (both pinned), 3 gives 2, 1, 3.
bool ShellChrome::ApplyTabPinned(int tab_id, bool pinned) {
  auto it = tab_controls_.find(tab_id);
  if (it == tab_controls_.end()) return false;
  it->second.pinned = pinned;
  // The tab is taken out before the search, so it cannot be found as the border itself.
  tab_order_.erase(std::remove(tab_order_.begin(), tab_order_.end(), tab_id), tab_order_.end());
  auto pos = std::find_if(tab_order_.begin(), tab_order_.end(), [this](int id) {
    auto rec = tab_controls_.find(id);
    return rec == tab_controls_.end() || !rec->second.pinned;
  });
  tab_order_.insert(pos, tab_id);
  return true;
}

// Replaces the whole set of groups. Everything is checked into local maps first, so a refused list
// leaves the old groups untouched; an empty list removes all groups.
bool ShellChrome::ApplyTabGroups(const std::vector<TabGroupSpec>& groups) {
  std::map<uint64_t, TabGroupSpec> new_groups;
  std::map<int, uint64_t> new_members;
  for (const TabGroupSpec& group : groups) {
    if (group.id == 0 || group.tab_ids.empty()) return false;
    if (new_groups.count(group.id) != 0) return false;
    size_t lowest = tab_order_.size();
    size_t highest = 0;
    for (int id : group.tab_ids) {
      if (tab_controls_.count(id) == 0) return false;
      auto pos = std::find(tab_order_.begin(), tab_order_.end(), id);
      if (pos == tab_order_.end()) return false;
      // Fails when the tab is already in this or another group. That also rules out repeats, which
      // the adjacency check below relies on.
      if (!new_members.emplace(id, group.id).second) return false;
      const size_t index = static_cast<size_t>(pos - tab_order_.begin());
      lowest = std::min(lowest, index);
      highest = std::max(highest, index);
    }
    // Members must be neighbours in the strip. In the order 5, 6, 7, 8 the group 6, 7 spans 2 - 1
    // + 1 = 2 places and passes; 5, 7 spans 3 places for two tabs and is refused.
    if (highest - lowest + 1 != group.tab_ids.size()) return false;
    new_groups.emplace(group.id, group);
  }
  group_visuals_ = std::move(new_groups);
  tab_group_ids_ = std::move(new_members);
  for (auto& [id, tab] : tab_controls_) {
    auto member = tab_group_ids_.find(id);
    if (member == tab_group_ids_.end()) {
      tab.group_id = 0;
      tab.group_title.clear();
      tab.group_color.clear();
      tab.group_collapsed = false;
      tab.group_lead = false;
      continue;
    }
    const TabGroupSpec& group = group_visuals_.at(member->second);
    tab.group_id = group.id;
    tab.group_title = platform::Utf8ToWide(group.title);
    tab.group_color = group.color;
    tab.group_collapsed = group.collapsed;
    // The lead is the first id in the given list, whatever its place in the strip. It is the tab
    // that stays visible when the group is collapsed.
    tab.group_lead = group.tab_ids.front() == id;
  }
  return true;
}

// False means an unknown tab. Pixels that do not fit the size clear the icon and still count as
// success, so an empty image is the way to remove one.
bool ShellChrome::ApplyTabFavicon(int tab_id, const std::vector<uint8_t>& pixels, int width,
                                  int height) {
  auto it = tab_controls_.find(tab_id);
  if (it == tab_controls_.end()) return false;
  TabControls& tab = it->second;
  if (width > 0 && height > 0 &&
      pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    tab.favicon_pixels = pixels;
    tab.favicon_width = width;
    tab.favicon_height = height;
  } else {
    tab.favicon_pixels.clear();
    tab.favicon_width = 0;
    tab.favicon_height = 0;
  }
  return true;
}

// Assigns the tab, close and new-tab rectangles from the client width and returns the bounds of
// the strip. Tabs that are not shown get empty rectangles, which is how TabAt and the test state
// tell them apart.
RECT ShellChrome::LayoutTabs() {
  RECT& new_tab = part_rects_[kPartNewTab - 1];
  if (floating_presentation_) {
    for (auto& [id, tab] : tab_controls_) {
      tab.tab_rect = kEmptyRect;
      tab.close_rect = kEmptyRect;
    }
    visible_tab_count_ = 0;
    overflowed_tab_count_ = static_cast<int>(tab_order_.size());
    overflowed_before_count_ = 0;
    new_tab = kEmptyRect;
    return kEmptyRect;
  }

  const int width = client_width_;
  std::vector<TabControls*> candidates;
  int active_index = -1;
  for (int id : tab_order_) {
    auto it = tab_controls_.find(id);
    if (it == tab_controls_.end()) continue;
    TabControls& tab = it->second;
    // A collapsed group is represented by its lead alone. Its other members are not candidates and
    // therefore do not count as overflowed.
    if (tab.group_id != 0 && tab.group_collapsed && !tab.group_lead) {
      tab.tab_rect = kEmptyRect;
      tab.close_rect = kEmptyRect;
      continue;
    }
    if (id == active_tab_) active_index = static_cast<int>(candidates.size());
    candidates.push_back(&tab);
  }
  const int count = static_cast<int>(candidates.size());

  // The lower limit of 52 is the left margin of 18 plus the new-tab button's 34.
  const int strip_limit = std::max(width - 150, 52);
  // The 56 pixels are the 18 margin, the 34 button and the 4 gap before it.
  const int space = std::max(strip_limit - 56, 0);
  // A place takes 118 pixels plus a 4 gap, and the last gap is added back. At width 446 the space
  // is 240 and two tabs fit; below that one tab is shown even where the division would give 0.
  const int capacity = width < 446 ? 1 : (space + 4) / 122;
  const int shown = std::min(count, capacity);
  const int overflow = count - shown;
  int first = 0;
  if (capacity < count) {
    // Centres the visible run on the active tab and keeps it within the candidates. At width 800
    // four of six tabs fit; with the last one active, 5 - 2 = 3 is clamped to 2, so the last four
    // are shown.
    first = std::clamp((active_index < 0 ? 0 : active_index) - shown / 2, 0, overflow);
  }

  int pinned = 0;
  for (int i = first; i < first + shown; ++i) {
    if (candidates[i]->pinned) ++pinned;
  }
  const int unpinned = shown - pinned;
  int tab_width = 200;
  if (unpinned >= 1) {
    // Unpinned tabs share what the 42-pixel pinned tabs and the gaps leave, up to 200 each. In a
    // space of 594, one pinned and three unpinned tabs give (594 - 42 - 16 + 4) / 3 = 180.
    tab_width = std::clamp((space - 42 * pinned - 4 * shown + 4) / unpinned, 1, 200);
  }

  int x = 18;
  for (int i = 0; i < count; ++i) {
    TabControls& tab = *candidates[i];
    if (i < first || i >= first + shown) {
      tab.tab_rect = kEmptyRect;
      tab.close_rect = kEmptyRect;
    } else if (tab.pinned) {
      tab.tab_rect = RECT{x, 7, x + 42, 37};
      tab.close_rect = kEmptyRect;
      x += 46;
    } else {
      tab.tab_rect = RECT{x, 7, x + tab_width, 37};
      tab.close_rect = RECT{x + tab_width - 24, 10, x + tab_width, 34};
      x += tab_width + 4;
    }
  }

  // The button follows the last tab but never passes the limit of the strip.
  const int new_tab_left = std::min(x, strip_limit - 34);
  new_tab = RECT{new_tab_left, 7, new_tab_left + 34, 37};
  visible_tab_count_ = shown;
  overflowed_tab_count_ = overflow;
  overflowed_before_count_ = first;
  // Steps back over the gap, so the bounds end at the last tab's right edge.
  const int right = shown > 0 ? std::max(new_tab_left - 4, 18) : std::max(new_tab_left, 18);
  return RECT{18, 7, right, 37};
}

// Returns 0 for a point in a gap or outside the strip. on_close is optional and is reset first, so
// it is false on a miss too.
int ShellChrome::TabAt(POINT point, bool* on_close) const {
  if (on_close) *on_close = false;
  for (int id : tab_order_) {
    auto it = tab_controls_.find(id);
    if (it == tab_controls_.end()) continue;
    if (!InRect(it->second.tab_rect, point)) continue;
    if (on_close) *on_close = InRect(it->second.close_rect, point);
    return id;
  }
  return 0;
}

}  // namespace pavix::shell

// The qualified name is needed: a plain LayoutTabs() would call this wrapper again. Tab changes go
// through here so that the accessibility bounds follow the strip.
void AppShellWin::LayoutTabs() { AccessibilitySetBounds(ShellChrome::LayoutTabs()); }

void AppShellWin::UpsertTab(int tab_id, const std::string& title, bool activate) {
  if (!UpsertTabRecord(tab_id, title, activate)) return;
  LayoutTabs();
  InvalidateChrome();
}

void AppShellWin::RemoveTab(int tab_id) {
  if (!RemoveTabRecord(tab_id)) return;
  LayoutTabs();
  InvalidateChrome();
}

bool AppShellWin::SetTabOrder(const std::vector<int>& tab_ids) {
  if (!ApplyTabOrder(tab_ids)) return false;
  LayoutTabs();
  AccessibilityNotifyStateChanged();
  InvalidateChrome();
  return true;
}

// An unknown id leaves the active tab as it was. The layout is redone because the active tab
// decides which tabs are visible when they do not all fit.
void AppShellWin::SetActiveTab(int tab_id) {
  ApplyActiveTab(tab_id);
  LayoutTabs();
  AccessibilityNotifyStateChanged();
  InvalidateChrome();
}

void AppShellWin::SetTabPinned(int tab_id, bool pinned) {
  if (!ApplyTabPinned(tab_id, pinned)) return;
  LayoutTabs();
  AccessibilityNotifyStateChanged();
  InvalidateChrome();
}

// Muting affects no rectangle, so no new layout is needed; SetTabLoading works the same way.
void AppShellWin::SetTabMuted(int tab_id, bool muted) {
  auto it = tab_controls_.find(tab_id);
  if (it == tab_controls_.end()) return;
  it->second.muted = muted;
  AccessibilityNotifyStateChanged();
  InvalidateChrome();
}

void AppShellWin::SetTabLoading(int tab_id, bool loading) {
  auto it = tab_controls_.find(tab_id);
  if (it == tab_controls_.end()) return;
  it->second.loading = loading;
  AccessibilityNotifyStateChanged();
  InvalidateChrome();
}

void AppShellWin::SetTabFavicon(int tab_id, const std::vector<uint8_t>& pixels, int width,
                                int height) {
  if (!ApplyTabFavicon(tab_id, pixels, width, height)) return;
  InvalidateChrome();
}

bool AppShellWin::SetTabGroups(const std::vector<TabGroupVisual>& groups) {
  std::vector<pavix::shell::TabGroupSpec> specs;
  specs.reserve(groups.size());
  for (const TabGroupVisual& group : groups) {
    specs.push_back({group.id, group.title, group.color, group.collapsed, group.tab_ids});
  }
  // Nothing is laid out or announced for a refused list, since the old groups remain in force.
  if (!ApplyTabGroups(specs)) return false;
  LayoutTabs();
  AccessibilityNotifyStateChanged();
  InvalidateChrome();
  return true;
}

void AppShellWin::SetTabStatus(const std::string& utf8) {
  if (!hwnd_) return;
  const std::wstring title = utf8.empty() ? std::wstring(L"Pavix") : platform::Utf8ToWide(utf8);
  SetWindowTextW(hwnd_, title.c_str());
}

void AppShellWin::SetNavigationState(bool can_go_back, bool can_go_forward, bool loading) {
  // An unchanged state returns early, which saves repainting the buttons.
  if (navigation_state_.back_enabled == can_go_back &&
      navigation_state_.forward_enabled == can_go_forward && navigation_state_.loading == loading) {
    return;
  }
  // Stored even without a window, so the state can still be read back.
  navigation_state_ = pavix::ResolveNavigationControlState(can_go_back, can_go_forward, loading);
  if (!hwnd_) return;
  RECT buttons{};
  UnionRect(&buttons, &PartRect(pavix::shell::kPartBack), &PartRect(pavix::shell::kPartForward));
  UnionRect(&buttons, &buttons, &PartRect(pavix::shell::kPartReload));
  InvalidateRect(hwnd_, &buttons, FALSE);
}

void AppShellWin::SetSecurityIndicator(pavix::SecurityIndicator indicator) {
  security_indicator_ = indicator;
  if (tooltip_) {
    TOOLINFOW tool{};
    // This structure size is accepted by the older common controls too, which reject the larger
    // one.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = hwnd_;
    tool.uId = kSecurityToolId;
    // The field is not const, but the control only reads the text.
    tool.lpszText = const_cast<wchar_t*>(pavix::shell::SecurityTooltipText(indicator));
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  if (hwnd_) InvalidateRect(hwnd_, &security_icon_rect_, FALSE);
}

NavigationUiState AppShellWin::GetNavigationUiStateForTest() const { return navigation_state_; }

TabUiState AppShellWin::GetTabUiStateForTest() const {
  TabUiState state;
  state.strip_visible = !floating_presentation_ && hwnd_ && IsWindowVisible(hwnd_) &&
                        !IsIconic(hwnd_) && client_width_ >= 1;
  const RECT& new_tab = PartRect(pavix::shell::kPartNewTab);
  state.new_tab_visible = state.strip_visible && new_tab.right > new_tab.left;
  state.new_tab_hit_testable = IsRectHitTestable(new_tab);
  state.tab_count = static_cast<int>(tab_order_.size());
  state.visible_tab_count = visible_tab_count_;
  state.overflowed_tab_count = overflowed_tab_count_;
  for (int id : tab_order_) {
    auto it = tab_controls_.find(id);
    if (it == tab_controls_.end()) continue;
    const TabControls& tab = it->second;
    // Listed by having a rectangle; the counters below ask in addition whether the area can really
    // be hit.
    if (tab.tab_rect.right > tab.tab_rect.left) state.visible_tab_ids.push_back(id);
    if (IsRectHitTestable(tab.tab_rect)) ++state.hit_testable_tab_count;
    if (!tab.pinned && IsRectHitTestable(tab.close_rect)) ++state.hit_testable_close_count;
    if (tab.pinned) ++state.pinned_tab_count;
    if (tab.muted) ++state.muted_tab_count;
    if (!tab.favicon_pixels.empty()) ++state.favicon_count;
  }
  for (const auto& [id, group] : group_visuals_) {
    state.grouped_tab_count += static_cast<int>(group.tab_ids.size());
    ++state.group_count;
    if (group.collapsed) ++state.collapsed_group_count;
  }
  state.active_tab_id = active_tab_;
  return state;
}

// Acts only if the control could be clicked on screen. True means it was reachable, even when no
// handler is set; an unknown control or tab gives false.
bool AppShellWin::ClickTabControlForTest(const std::string& control, int tab_id) {
  if (control == "new") {
    if (!IsRectHitTestable(PartRect(pavix::shell::kPartNewTab))) return false;
    if (new_tab_requested) new_tab_requested();
    return true;
  }
  if (control == "account") {
    if (!profile_button_ || !IsWindowVisible(profile_button_) || !IsWindowEnabled(profile_button_)) {
      return false;
    }
    RECT r{};
    if (!GetWindowRect(profile_button_, &r)) return false;
    const POINT center{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // Another window over the button's centre would receive a real click, so the test click is
    // refused then.
    if (WindowFromPoint(center) != profile_button_) return false;
    // Posted, so the click is handled after this method has returned.
    PostMessageW(profile_button_, BM_CLICK, 0, 0);
    return true;
  }
  if (control == "extensions") {
    if (!IsRectHitTestable(PartRect(pavix::shell::kPartExtensions))) return false;
    if (extensions_requested) extensions_requested();
    return true;
  }
  if (control != "activate" && control != "close") return false;
  auto it = tab_controls_.find(tab_id);
  if (it == tab_controls_.end()) return false;
  if (control == "activate") {
    if (!IsRectHitTestable(it->second.tab_rect)) return false;
    if (activate_tab_requested) activate_tab_requested(tab_id);
    return true;
  }
  if (!IsRectHitTestable(it->second.close_rect)) return false;
  // The handler may remove the tab, so the iterator is not used after this call.
  if (close_tab_requested) close_tab_requested(tab_id);
  return true;
}
