#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The native window; the registry only stores the pointer and never dereferences it.
class AppShell;

namespace pavix {

enum class WindowBrowserRole : int {
  kMain = 0,       // a tab
  kSidecar = 1,    // the window's one sidecar browser
  kAuxiliary = 2,  // any further browser of the window, including a replaced sidecar
  kPopup = 3,      // a popup browser
};

enum class DownloadState : int {
  kBound = 0,  // recorded, no update yet
  kInProgress = 1,
  kComplete = 2,
  kCanceled = 3,
  kInterrupted = 4,
};

struct DownloadSnapshot {
  int64_t id = 0;
  uint64_t window = 0;
  int browser = 0;
  std::string profile_id;  // the window's profile when the download was bound
  std::string url;
  std::string full_path;
  DownloadState state = DownloadState::kBound;
  int64_t received_bytes = 0;
  int64_t total_bytes = 0;

  bool operator==(const DownloadSnapshot&) const = default;
};

struct WindowSnapshot {
  uint64_t id = 0;
  std::string profile_id;
  bool popup = false;
  uint64_t opener = 0;
  bool active = false;
  int active_main_browser = 0;
  int sidecar_browser = 0;
  std::vector<int> main_browsers;
  std::vector<int> auxiliary_browsers;
  std::vector<int> popup_browsers;

  bool operator==(const WindowSnapshot&) const = default;
};

struct TabGroupSnapshot {
  uint64_t id = 0;
  uint64_t window = 0;
  std::string title;
  std::string color;
  bool collapsed = false;
  std::vector<int> members;  // in tab order

  bool operator==(const TabGroupSnapshot&) const = default;
};

// Bookkeeping of the native windows, their browsers (by browser id), tab order, tab groups and
// downloads. UI thread only, no locks. Every refused call changes nothing.
class WindowRegistry {
 public:
  static constexpr size_t kMaxTabGroupTitleBytes = 256;

  static WindowRegistry& Instance();

  WindowRegistry() = default;
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  // Windows.
  uint64_t RegisterWindow(AppShell* shell, std::string profile_id, bool popup, uint64_t opener);
  bool UnregisterWindow(uint64_t window);
  bool ContainsWindow(uint64_t window) const;
  bool WindowEmpty(uint64_t window) const;
  std::optional<uint64_t> WindowForShell(const AppShell* shell) const;
  AppShell* ShellForWindow(uint64_t window) const;
  AppShell* ActiveShell() const;
  // The active window; 0 when none.
  uint64_t ActiveWindowId() const { return active_window_id_; }
  bool ActivateWindow(uint64_t window);
  bool ActivateWindowForShell(const AppShell* shell);
  std::string ProfileId(uint64_t window) const;
  bool SetWindowProfile(uint64_t window, std::string profile_id);
  uint64_t PopupOpener(uint64_t window) const;

  // Browsers.
  bool BindBrowser(uint64_t window, int browser, WindowBrowserRole role);
  std::optional<uint64_t> UnbindBrowser(int browser);
  std::optional<uint64_t> WindowForBrowser(int browser) const;
  int ActiveMainBrowser(uint64_t window) const;
  int SidecarBrowser(uint64_t window) const;
  std::vector<int> MainBrowsers(uint64_t window) const;
  std::vector<int> Browsers(uint64_t window) const;
  bool SetActiveMainBrowser(uint64_t window, int browser);
  bool SetMainBrowserOrder(uint64_t window, const std::vector<int>& order);
  bool MoveMainBrowserOwnership(int browser, uint64_t target_window, uint64_t index);

  // Tab groups.
  uint64_t CreateTabGroup(uint64_t window, const std::vector<int>& browsers, std::string title,
                          std::string color);
  bool AddMainBrowserToTabGroup(uint64_t group, int browser);
  bool RemoveMainBrowserFromTabGroup(int browser);
  bool MoveTabGroup(uint64_t group, uint64_t index);
  bool DissolveTabGroup(uint64_t group);
  bool SetTabGroupTitle(uint64_t group, std::string title);
  bool SetTabGroupColor(uint64_t group, std::string color);
  bool SetTabGroupCollapsed(uint64_t group, bool collapsed);
  std::optional<uint64_t> TabGroupForBrowser(int browser) const;
  std::optional<TabGroupSnapshot> TabGroup(uint64_t group) const;
  std::vector<TabGroupSnapshot> TabGroups(uint64_t window) const;
  static bool ValidTabGroupColor(const std::string& color);

  // Downloads.
  bool BindDownload(uint64_t window, int64_t download, int browser, std::string url);
  bool UpdateDownload(int64_t download, DownloadState state, std::string full_path,
                      int64_t received_bytes, int64_t total_bytes);
  bool UnbindDownload(int64_t download);
  std::optional<uint64_t> WindowForDownload(int64_t download) const;
  std::vector<DownloadSnapshot> Downloads(uint64_t window) const;

  // The whole registry.
  std::vector<WindowSnapshot> Snapshot() const;
  bool ValidateInvariants() const;
  // The same rules restricted to one registered window: its record, its browsers, its groups and
  // its downloads. A move or group operation is judged by the windows it touched, so a broken
  // window elsewhere does not turn a good move into a failure.
  bool ValidateWindowInvariants(uint64_t window) const;
  void ResetForTest();

 private:
  friend struct WindowRegistryTestPeer;  // corrupts records to test the checks

  struct WindowRecord {
    uint64_t id = 0;
    AppShell* shell = nullptr;
    std::string profile_id;
    bool popup = false;
    uint64_t opener = 0;
    int active_main_browser = 0;
    int sidecar_browser = 0;
    std::vector<int> main_browsers;
    std::vector<int> auxiliary_browsers;
    std::vector<int> popup_browsers;
  };

  struct TabGroupRecord {
    uint64_t id = 0;
    uint64_t window = 0;
    std::string title;
    std::string color;
    bool collapsed = false;
    std::vector<int> members;
  };

  static bool Contains(const std::vector<int>& list, int value);
  static bool Erase(std::vector<int>* list, int value);
  static bool ValidTabGroupTitle(const std::string& title);
  WindowRecord* MutableWindow(uint64_t window);
  const WindowRecord* FindWindow(uint64_t window) const;

  // Leaves the tab order alone; callers take the tab out of it themselves.
  bool DetachBrowserFromTabGroup(int browser);
  // The group of `id` when `browser` is one of its members, else 0.
  uint64_t GroupOf(int browser) const;
  // True when inserting before position `index` of `order` would land strictly inside a group.
  bool SplitsGroup(const std::vector<int>& order, uint64_t index) const;
  // Rebuilds the member lists of the window's groups in tab order.
  void ResortGroupMembers(const WindowRecord& record);
  bool CheckWindowRecord(uint64_t key, const WindowRecord& record) const;
  bool CheckGroup(uint64_t key, const TabGroupRecord& group) const;
  static bool CheckDownload(int64_t key, const DownloadSnapshot& download);

  uint64_t next_window_id_ = 1;
  uint64_t next_tab_group_id_ = 1;
  uint64_t active_window_id_ = 0;
  std::map<uint64_t, WindowRecord> windows_;
  std::map<int, uint64_t> browser_windows_;
  std::map<int, WindowBrowserRole> browser_roles_;
  std::map<uint64_t, TabGroupRecord> tab_groups_;
  std::map<int, uint64_t> browser_tab_groups_;
  std::map<int64_t, DownloadSnapshot> downloads_;
};

}  // namespace pavix
