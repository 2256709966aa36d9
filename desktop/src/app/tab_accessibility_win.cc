// The shell window's UI Automation layer: the host window that hands out the root provider and
// carries activation requests to the UI thread, and the snapshot the providers read.

#include "app/tab_accessibility_win.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "app/tab_accessibility_providers_win.h"

// Owns the host window and one reference on the root provider. The provider is built with a
// pointer back to this object, so the destructor has to cut that link before the object goes away.
class WinTabAccessibility::Impl final : public TabProviderModel {
 public:
  Impl(HWND parent, WinTabAccessibilityDelegate* delegate);
  ~Impl() override;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  TabStripSnapshot Snapshot() const override;

  void SetBounds(const RECT& strip);
  void NotifyStateChanged();

  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND host() const { return host_; }
  TabRootProvider* root() const { return root_; }

 private:
  void Refresh(bool raise_event);

  HWND parent_;
  HWND host_ = nullptr;  // UI thread only: activation requests go to the snapshot's copy
  WinTabAccessibilityDelegate* delegate_;
  TabRootProvider* root_ = nullptr;
  RECT bounds_{};
  // Guards snapshot_ alone; mutable because the const Snapshot() locks it.
  mutable std::mutex snapshot_mutex_;
  TabStripSnapshot snapshot_;
};

WinTabAccessibility::Impl::Impl(HWND parent, WinTabAccessibilityDelegate* delegate)
    : parent_(parent), delegate_(delegate) {
  // Made before the window, because CreateWindowExW already sends messages to WndProc, and
  // WM_GETOBJECT is answered only once root_ is set.
  root_ = new TabRootProvider(this);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &Impl::WndProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kAccessibilityClassName;
  // Nothing here unregisters the class, so a second instance in the same process finds it present;
  // that counts as success.
  const bool registered =
      RegisterClassW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  // On this return host_ stays null and the snapshot stays empty until SetBounds or
  // NotifyStateChanged fills it.
  if (!registered) return;

  host_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_NOPARENTNOTIFY,
                          kAccessibilityClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent_,
                          nullptr, instance, this);
  // Runs after host_ is assigned, so that the first snapshot carries the window handle.
  Refresh(/*raise_event=*/false);
}

WinTabAccessibility::Impl::~Impl() {
  // Destroying the parent destroys its child windows too, so the host may already be gone. It goes
  // before root_, which WndProc can still read while the window is torn down.
  if (host_ && IsWindow(host_)) DestroyWindow(host_);
  host_ = nullptr;
  if (root_) {
    pavix::uia::DisconnectProvider(root_);
    // A client may hold its own reference and keep the provider alive past our Release, so the
    // model is detached first.
    root_->DetachModel();
    root_->Release();
    root_ = nullptr;
  }
}

TabStripSnapshot WinTabAccessibility::Impl::Snapshot() const {
  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  return snapshot_;
}

void WinTabAccessibility::Impl::SetBounds(const RECT& strip) {
  bounds_ = strip;
  Refresh(/*raise_event=*/true);
}

void WinTabAccessibility::Impl::NotifyStateChanged() { Refresh(/*raise_event=*/true); }

void WinTabAccessibility::Impl::Refresh(bool raise_event) {
  // The delegate is asked before the lock is taken, so readers wait only for the swap.
  TabStripSnapshot fresh{parent_, host_, bounds_,
                         delegate_ ? delegate_->AccessibilityTabs() : std::vector<WinAccessibleTab>()};
  {
    std::lock_guard<std::mutex> lock(snapshot_mutex_);
    std::swap(snapshot_, fresh);
  }
  // `fresh` now holds the old copy and is released outside the lock.
  if (raise_event && root_) {
    // Raised after the lock is released, so a provider call that follows can take the mutex and
    // reads the new state.
    pavix::uia::RaiseAutomationEvent(root_, pavix::uia::kLayoutInvalidatedEvent);
  }
}

LRESULT CALLBACK WinTabAccessibility::Impl::WndProc(HWND window, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
  // Null until WM_NCCREATE stores the pointer and again after WM_NCDESTROY, so the cases that use
  // it test it first.
  auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETOBJECT: {
      // Keeping the low 32 bits makes a negative id match however it was widened: 0xFFFFFFFF and
      // 0xFFFFFFFFFFFFFFFF both become -1.
      const auto object_id = static_cast<int32_t>(static_cast<uint32_t>(lparam));
      if (impl && impl->root_ && object_id == pavix::uia::kRootObjectId) {
        return pavix::uia::ReturnRawElementProvider(window, wparam, lparam, impl->root_);
      }
      break;
    }
    case kTabActivationMessage:
      if (impl && impl->delegate_) {
        const auto tab_id = static_cast<int32_t>(static_cast<uint32_t>(wparam));
        return impl->delegate_->AccessibilityActivateTab(tab_id) ? 1 : 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // The BeginPaint and EndPaint pair validates the update region; without it WM_PAINT would
      // keep coming.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST:
      // Lets mouse input through to the window underneath, which belongs to the same thread.
      return HTTRANSPARENT;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

WinTabAccessibility::WinTabAccessibility(HWND parent, WinTabAccessibilityDelegate* delegate)
    : impl_(std::make_unique<Impl>(parent, delegate)) {}

WinTabAccessibility::~WinTabAccessibility() = default;

void WinTabAccessibility::SetBounds(const RECT& strip) { impl_->SetBounds(strip); }

void WinTabAccessibility::NotifyStateChanged() { impl_->NotifyStateChanged(); }

HWND WinTabAccessibility::HostWindowForTest() const { return impl_->host(); }

IRawElementProviderSimple* WinTabAccessibility::RootProviderForTest() const {
  TabRootProvider* root = impl_->root();
  if (!root) return nullptr;
  root->AddRef();
  return root;
}
