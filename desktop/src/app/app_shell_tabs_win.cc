// Tab strip: per-tab records, order, pins, groups and the strip layout.

#include <algorithm>
#include <set>

#include "app/shell_chrome_win.h"
#include "platform/win_text.h"

namespace pavix::shell {

namespace {

bool InRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

constexpr RECT kEmptyRect{0, 0, 0, 0};

}  // namespace

const wchar_t* SecurityTooltipText(int indicator) {
  switch (indicator) {
    case 1: return L"Connection is secure";
    case 2: return L"Not secure";
    case 3: return L"Dangerous connection";
    case 4: return L"Internal page";
    case 5: return L"Local file";
    case 6: return L"Page load error";
    default: return L"Connection status unavailable";
  }
}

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

bool ShellChrome::RemoveTabRecord(int tab_id) {
  if (tab_controls_.erase(tab_id) == 0) return false;
  tab_order_.erase(std::remove(tab_order_.begin(), tab_order_.end(), tab_id), tab_order_.end());
  if (active_tab_ == tab_id) active_tab_ = 0;
  if (hover_tab_ == tab_id) hover_tab_ = 0;
  tab_group_ids_.erase(tab_id);
  return true;
}

bool ShellChrome::ApplyTabOrder(const std::vector<int>& tab_ids) {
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

bool ShellChrome::ApplyTabPinned(int tab_id, bool pinned) {
  auto it = tab_controls_.find(tab_id);
  if (it == tab_controls_.end()) return false;
  it->second.pinned = pinned;
  tab_order_.erase(std::remove(tab_order_.begin(), tab_order_.end(), tab_id), tab_order_.end());
  auto pos = std::find_if(tab_order_.begin(), tab_order_.end(), [this](int id) {
    auto rec = tab_controls_.find(id);
    return rec == tab_controls_.end() || !rec->second.pinned;
  });
  tab_order_.insert(pos, tab_id);
  return true;
}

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
      if (!new_members.emplace(id, group.id).second) return false;
      const size_t index = static_cast<size_t>(pos - tab_order_.begin());
      lowest = std::min(lowest, index);
      highest = std::max(highest, index);
    }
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
    tab.group_lead = group.tab_ids.front() == id;
  }
  return true;
}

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

RECT ShellChrome::LayoutTabs() {
  RECT& new_tab = part_rects_[kPartNewTab - 1];
  if (floating_presentation_) {
    for (auto& [id, tab] : tab_controls_) {
      tab.tab_rect = kEmptyRect;
      tab.close_rect = kEmptyRect;
    }
    visible_tab_count_ = 0;
    overflowed_tab_count_ = static_cast<int>(tab_order_.size());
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
    if (tab.group_id != 0 && tab.group_collapsed && !tab.group_lead) {
      tab.tab_rect = kEmptyRect;
      tab.close_rect = kEmptyRect;
      continue;
    }
    if (id == active_tab_) active_index = static_cast<int>(candidates.size());
    candidates.push_back(&tab);
  }
  const int count = static_cast<int>(candidates.size());

  const int strip_limit = std::max(width - 150, 52);
  const int space = std::max(strip_limit - 56, 0);
  const int capacity = width < 446 ? 1 : (space + 4) / 122;
  const int shown = std::min(count, capacity);
  const int overflow = count - shown;
  int first = 0;
  if (capacity < count) {
    first = std::clamp((active_index < 0 ? 0 : active_index) - shown / 2, 0, overflow);
  }

  int pinned = 0;
  for (int i = first; i < first + shown; ++i) {
    if (candidates[i]->pinned) ++pinned;
  }
  const int unpinned = shown - pinned;
  int tab_width = 200;
  if (unpinned >= 1) {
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

  const int new_tab_left = std::min(x, strip_limit - 34);
  new_tab = RECT{new_tab_left, 7, new_tab_left + 34, 37};
  visible_tab_count_ = shown;
  overflowed_tab_count_ = overflow;
  const int right = shown > 0 ? std::max(new_tab_left - 4, 18) : std::max(new_tab_left, 18);
  return RECT{18, 7, right, 37};
}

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
