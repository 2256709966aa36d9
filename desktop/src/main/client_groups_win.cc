// Tab groups as the tab menu, pages, duplication and the restore change them. The registry keeps the
// groups and their rules; here come the checks only the tab model can make (tab browsers, pinned
// tabs, the active tab), the redraw of the window's strip and the save after each change.
#include <algorithm>

#include "app/app_shell.h"
#include "app/window_registry.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

bool IsTabBrowser(int id) { return pavix::client::BrowserById(PavixClient::main_browsers_, id) != nullptr; }

bool IsPinned(int id) {
  auto it = PavixClient::main_pinned_.find(id);
  return it != PavixClient::main_pinned_.end() && it->second;
}

// The end of every change: redraw the window, and save only what the shell shows.
bool SyncAndSave(uint64_t window) {
  if (!PavixClient::SyncTabGroupsForWindow(window)) return false;
  PavixClient::PersistSessionState();
  return true;
}

}  // namespace

bool PavixClient::SyncTabGroupsForWindow(uint64_t window) {
  WindowRegistry& registry = WindowRegistry::Instance();
  AppShell* shell = registry.ShellForWindow(window);
  if (!shell || !shell->SetTabOrder(registry.MainBrowsers(window))) return false;
  std::vector<AppShell::TabGroupVisual> groups;
  for (const pavix::TabGroupSnapshot& group : registry.TabGroups(window)) {
    groups.push_back({group.id, group.title, group.color, group.collapsed, group.members});
  }
  return shell->SetTabGroups(groups);
}

std::vector<PavixClient::TabGroupInfo> PavixClient::GetTabGroups() {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::vector<TabGroupInfo> groups;
  const uint64_t window = registry.ActiveWindowId();
  if (window == 0) return groups;
  for (const pavix::TabGroupSnapshot& group : registry.TabGroups(window)) {
    groups.push_back({group.id, group.window, group.title, group.color, group.collapsed, group.members});
  }
  return groups;
}

uint64_t PavixClient::CreateTabGroup(const std::vector<int>& browser_ids, const std::string& title,
                                     const std::string& color) {
  if (browser_ids.empty()) return 0;
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_ids.front());
  if (!window) return 0;
  for (int id : browser_ids) {
    if (registry.WindowForBrowser(id) != window || !IsTabBrowser(id) || IsPinned(id)) return 0;
  }
  // The registry gathers the members into one block; the order before it is what an undo returns to.
  const std::vector<int> order = registry.MainBrowsers(*window);
  const uint64_t group = registry.CreateTabGroup(*window, browser_ids, title, color);
  if (group == 0) return 0;
  if (SyncAndSave(*window)) return group;
  registry.DissolveTabGroup(group);
  registry.SetMainBrowserOrder(*window, order);
  SyncTabGroupsForWindow(*window);
  return 0;
}

bool PavixClient::AddTabToGroup(uint64_t group, int browser_id) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(group);
  if (!snapshot || !IsTabBrowser(browser_id) || IsPinned(browser_id)) return false;
  if (!registry.AddMainBrowserToTabGroup(group, browser_id)) return false;
  return SyncAndSave(snapshot->window);
}

bool PavixClient::RemoveTabFromGroup(int browser_id) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!window || !registry.RemoveMainBrowserFromTabGroup(browser_id)) return false;
  return SyncAndSave(*window);
}

bool PavixClient::SetTabGroupTitle(uint64_t group, const std::string& title) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(group);
  if (!snapshot || !registry.SetTabGroupTitle(group, title)) return false;
  if (SyncAndSave(snapshot->window)) return true;
  registry.SetTabGroupTitle(group, snapshot->title);
  SyncTabGroupsForWindow(snapshot->window);
  return false;
}

bool PavixClient::SetTabGroupColor(uint64_t group, const std::string& color) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(group);
  if (!snapshot || !registry.SetTabGroupColor(group, color)) return false;
  if (SyncAndSave(snapshot->window)) return true;
  registry.SetTabGroupColor(group, snapshot->color);
  SyncTabGroupsForWindow(snapshot->window);
  return false;
}

bool PavixClient::SetTabGroupCollapsed(uint64_t group, bool collapsed) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(group);
  if (!snapshot || snapshot->members.empty()) return false;
  const uint64_t window = snapshot->window;
  const int active = registry.ActiveMainBrowser(window);
  const std::vector<int>& members = snapshot->members;
  // A collapsed group shows only its first tab, so the active tab must be that one.
  if (collapsed && active != members.front() && std::find(members.begin(), members.end(), active) != members.end()) {
    if (!ActivateMainTab(members.front())) return false;
  }
  if (!registry.SetTabGroupCollapsed(group, collapsed)) return false;
  if (SyncAndSave(window)) return true;
  registry.SetTabGroupCollapsed(group, snapshot->collapsed);
  SyncTabGroupsForWindow(window);
  if (active != 0 && registry.ActiveMainBrowser(window) != active) ActivateMainTab(active);
  return false;
}

bool PavixClient::MoveTabGroup(uint64_t group, int target_index) {
  if (target_index < 0) return false;
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(group);
  if (!snapshot) return false;
  const std::vector<int> order = registry.MainBrowsers(snapshot->window);
  if (!order.empty() && static_cast<size_t>(target_index) < pavix::client::PinnedCount(order, main_pinned_)) {
    return false;
  }
  if (!registry.MoveTabGroup(group, static_cast<uint64_t>(target_index))) return false;
  return SyncAndSave(snapshot->window);
}

bool PavixClient::CloseTabGroup(uint64_t group) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(group);
  if (!snapshot || snapshot->members.empty()) return false;
  const std::vector<int> members = snapshot->members;
  // A group holding every tab of its window takes the window with it: a window is never left with
  // its side panel alone.
  std::vector<int> tabs = registry.MainBrowsers(snapshot->window);
  std::vector<int> sorted_members = members;
  std::sort(tabs.begin(), tabs.end());
  std::sort(sorted_members.begin(), sorted_members.end());
  if (tabs == sorted_members) {
    CloseWindowBrowsers(snapshot->window);
    return true;
  }
  bool all_closed = true;
  for (int id : members) all_closed = CloseMainTab(id) && all_closed;
  return all_closed;
}
