#pragma once

// UI Automation of the painted tab strip: a fragment tree of one Tab root and one TabItem per tab,
// served from a copy of the strip's state that the UI thread refreshes and UI Automation's threads
// read under a lock.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One tab as UI Automation sees it; copied whole wherever it goes.
struct WinAccessibleTab {
  int id = 0;
  std::wstring title;
  RECT rect{};  // client coordinates of the top-level window; all zero when the strip hides the tab
  bool active = false;
  bool pinned = false;
  bool muted = false;
  bool loading = false;
  uint64_t group_id = 0;
  std::wstring group_title;
  std::wstring group_color;
  bool group_collapsed = false;
  bool group_lead = false;
};

// Everything a provider needs, taken as one copy.
struct TabStripSnapshot {
  HWND parent = nullptr;
  HWND host = nullptr;
  RECT bounds{};
  std::vector<WinAccessibleTab> tabs;
};

// What the layer asks of the shell window; called on the UI thread only.
class WinTabAccessibilityDelegate {
 public:
  virtual ~WinTabAccessibilityDelegate() = default;
  virtual HWND AccessibilityParentWindow() const = 0;
  virtual std::vector<WinAccessibleTab> AccessibilityTabs() const = 0;
  virtual bool AccessibilityActivateTab(int tab_id) = 0;
};

constexpr wchar_t kAccessibilityClassName[] = L"PavixTabAccessibilityHost";
constexpr wchar_t kStripAutomationId[] = L"PavixTabStrip";
constexpr wchar_t kTabAutomationIdPrefix[] = L"PavixTab.";
constexpr wchar_t kTabItemClassName[] = L"PavixTabItem";
constexpr UINT kTabActivationMessage = WM_APP + 0x2A1;

struct IRawElementProviderSimple;

// The shell window's UI Automation layer. Constructed, refreshed and destroyed on the UI thread.
class WinTabAccessibility {
 public:
  class Impl;

  WinTabAccessibility(HWND parent, WinTabAccessibilityDelegate* delegate);
  ~WinTabAccessibility();
  WinTabAccessibility(const WinTabAccessibility&) = delete;
  WinTabAccessibility& operator=(const WinTabAccessibility&) = delete;

  // Stores the strip's rectangle (client coordinates of the parent) and refreshes the snapshot.
  void SetBounds(const RECT& strip);
  // Refreshes the snapshot with the stored rectangle.
  void NotifyStateChanged();

  // The host window (null when it could not be made) and a new reference on the root provider, as
  // a client would get them through WM_GETOBJECT.
  HWND HostWindowForTest() const;
  IRawElementProviderSimple* RootProviderForTest() const;

 private:
  std::unique_ptr<Impl> impl_;
};
