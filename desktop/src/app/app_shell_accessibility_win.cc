// UI Automation of the tab strip: the shell owns the layer, tells it about every strip layout and
// state change, and serves it the strip's records and activation requests.

#include "app/app_shell_win.h"

#include "platform/win_text.h"

void AppShellWin::CreateAccessibility() {
  // The window has to exist by now, as its handle is passed to the layer.
  accessibility_ = std::make_unique<WinTabAccessibility>(hwnd_, this);
}

// From here on the two calls below find a null pointer and do nothing, so late layout changes are
// dropped.
void AppShellWin::DestroyAccessibility() { accessibility_.reset(); }

void AppShellWin::AccessibilitySetBounds(const RECT& bounds) {
  if (accessibility_) accessibility_->SetBounds(bounds);
}

void AppShellWin::AccessibilityNotifyStateChanged() {
  if (accessibility_) accessibility_->NotifyStateChanged();
}

HWND AppShellWin::AccessibilityParentWindow() const { return hwnd_; }

std::vector<WinAccessibleTab> AppShellWin::AccessibilityTabs() const {
  std::vector<WinAccessibleTab> tabs;
  // In the floating presentation no tabs are reported, whatever tab_order_ holds.
  if (floating_presentation_) return tabs;
  tabs.reserve(tab_order_.size());
  for (int id : tab_order_) {
    auto it = tab_controls_.find(id);
    // An id without a record is left out, so the result can be shorter than tab_order_; the order
    // is kept.
    if (it == tab_controls_.end()) continue;
    const TabControls& record = it->second;
    WinAccessibleTab tab;
    tab.id = id;
    // A tab without a title still gets a name to be read out.
    tab.title = record.title.empty() ? std::wstring(L"New Tab") : record.title;
    tab.rect = record.tab_rect;
    tab.active = active_tab_ == id;
    tab.pinned = record.pinned;
    tab.muted = record.muted;
    tab.loading = record.loading;
    tab.group_id = record.group_id;
    tab.group_title = record.group_title;
    tab.group_color = platform::Utf8ToWide(record.group_color);
    tab.group_collapsed = record.group_collapsed;
    tab.group_lead = record.group_lead;
    tabs.push_back(std::move(tab));
  }
  return tabs;
}

bool AppShellWin::AccessibilityActivateTab(int tab_id) {
  // False for a tab without a record or when no activation handler is set; true says only that the
  // handler was called.
  if (tab_controls_.count(tab_id) == 0 || !activate_tab_requested) return false;
  activate_tab_requested(tab_id);
  return true;
}
