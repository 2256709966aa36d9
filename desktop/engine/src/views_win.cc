// Views: a plain top-level window whose child views (browser views) fill its client area.

#include <windows.h>

#include <map>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/views/cef_browser_view.h"
#include "include/views/cef_window.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/browser_win.h"
#include "src/views_win.h"
#include "src/implements.h"

namespace engine::views {
namespace {

// Creates top-level Win32 windows and hosts browsers in them as child windows. A browser view
// stores its creation arguments until it is added to a window, and its browser is created at that
// point. The window procedure finds the WindowImpl through the window's user data and hands it the
// close, size and destroy messages. A map keyed by window handle keeps a reference to each window
// until its destruction has been handled. A window ends either through the message path, which
// consults the delegate, or through DestroyAll, which does not.
const wchar_t kViewsClass[] = L"PavixEngineViewsWindow";
class WindowImpl;
std::map<HWND, CefRefPtr<WindowImpl>>& Windows() {
  static std::map<HWND, CefRefPtr<WindowImpl>> windows;
  return windows;
}

class BrowserViewImpl final : public ::engine::Implements<CefBrowserView> {
 public:
  BrowserViewImpl(CefRefPtr<CefClient> client, std::string url, CefRefPtr<CefDictionaryValue> extra,
                  CefRefPtr<CefRequestContext> context, CefRefPtr<CefBrowserViewDelegate> delegate)
      : client_(client), url_(std::move(url)), extra_(extra), context_(context), delegate_(delegate) {}

  CefRefPtr<CefBrowserView> AsBrowserView() override { return this; }
  CefRefPtr<CefPanel> AsPanel() override { return nullptr; }
  CefRefPtr<CefWindow> GetWindow() override { return window_; }
  // Null before Attach, after Detach, and also once the browser reports itself invalid, so callers
  // must check the result each time.
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_ && browser_->IsValid() ? browser_ : nullptr; }

  // Creates the browser as a child of |window|; once only.
  void Attach(CefRefPtr<CefWindow> window, HWND hwnd) {
    if (window_) return;
    // From here the view refers to the window while the window's children_ refers to the view.
    // Detach breaks that cycle; without it neither would be freed.
    window_ = window;
    RECT rc;
    GetClientRect(hwnd, &rc);
    CefWindowInfo info;
    info.SetAsChild(hwnd, CefRect(0, 0, rc.right, rc.bottom));
    browser_ = engine::browser::CreateHosted(info, client_, url_, extra_, context_, hwnd);
    if (!browser_) LOG(WARNING) << "browser view could not create its browser";
    // The client and extra info are needed just for creation, so the view drops its references
    // even when creation failed.
    client_ = nullptr;
    extra_ = nullptr;
  }
  void Detach() {
    window_ = nullptr;
    browser_ = nullptr;
    context_ = nullptr;
    delegate_ = nullptr;
  }

 private:
  CefRefPtr<CefClient> client_;
  std::string url_;
  CefRefPtr<CefDictionaryValue> extra_;
  CefRefPtr<CefRequestContext> context_;
  CefRefPtr<CefBrowserViewDelegate> delegate_;
  CefRefPtr<CefWindow> window_;
  CefRefPtr<CefBrowser> browser_;
  IMPLEMENT_REFCOUNTING(BrowserViewImpl);
};

LRESULT CALLBACK ViewsWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class WindowImpl final : public ::engine::Implements<CefWindow> {
 public:
  explicit WindowImpl(CefRefPtr<CefWindowDelegate> delegate) : delegate_(delegate) {}

  // The caller must already hold a reference: passing this to the delegate makes a temporary
  // CefRefPtr, whose release would otherwise delete the object.
  bool Create() {
    // The class is registered on the first call and the result is kept for later windows. A class
    // that already exists counts as success.
    static bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = ViewsWndProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = kViewsClass;
      return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return false;
    CefSize size = delegate_ ? delegate_->GetPreferredSize(this) : CefSize();
    // One unusable dimension discards both, so a preferred size of 1024x0 gives 800x600.
    if (size.width <= 0 || size.height <= 0) size = CefSize(800, 600);
    RECT rc{0, 0, size.width, size.height};
    // The preferred size is for the client area, so the rectangle is grown by the frame and
    // caption. Its left and top may become negative, which is why the width below is right minus
    // left.
    AdjustWindowRectEx(&rc, WS_OVERLAPPEDWINDOW, FALSE, 0);
    hwnd_ = CreateWindowExW(0, kViewsClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                            rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) return false;
    // Messages sent during CreateWindowExW arrive before this pointer is set and get default
    // handling.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    Windows()[hwnd_] = this;
    return true;
  }

  CefRefPtr<CefBrowserView> AsBrowserView() override { return nullptr; }
  CefRefPtr<CefPanel> AsPanel() override { return this; }
  CefRefPtr<CefWindow> AsWindow() override { return this; }
  CefRefPtr<CefWindow> GetWindow() override { return this; }

  void AddChildView(CefRefPtr<CefView> view) override {
    if (closed_ || !view) return;
    children_.push_back(view);
    // The cast relies on browser views being BrowserViewImpl objects, which is what
    // CreateBrowserView returns.
    if (CefRefPtr<CefBrowserView> bv = view->AsBrowserView())
      static_cast<BrowserViewImpl*>(bv.get())->Attach(this, hwnd_);
  }
  void Show() override {
    if (hwnd_) ShowWindow(hwnd_, SW_SHOW);
  }
  void Hide() override {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
  }
  bool IsVisible() override { return hwnd_ && IsWindowVisible(hwnd_); }
  void Close() override {
    // Posting lets Close return before the delegate is asked; OnClose runs later from the message
    // loop.
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }
  bool IsClosed() override { return closed_; }
  void SetTitle(const CefString& title) override {
    if (hwnd_) SetWindowTextW(hwnd_, title.ToWString().c_str());
  }
  CefWindowHandle GetWindowHandle() override { return hwnd_; }

  void OnClose() {
    bool can = delegate_ ? delegate_->CanClose(this) : true;
    // The handle is tested after CanClose because the delegate may have destroyed the window
    // during that call.
    if (can && hwnd_) DestroyWindow(hwnd_);
  }
  void OnSize() {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    // Each direct child gets the whole client area, so several children overlap rather than share
    // the space.
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
      MoveWindow(child, 0, 0, rc.right, rc.bottom, TRUE);
  }
  void OnDestroyed() {
    HWND old = hwnd_;
    // Clearing the handle at once turns Show, Hide, Close and SetTitle into no-ops while the
    // posted task is pending.
    hwnd_ = nullptr;
    closed_ = true;
    CefRefPtr<WindowImpl> self(this);
    // The delegate is told from a separate task, outside the DestroyWindow call. It is called
    // before ReleaseAll, so the views still have their browsers then, and the bound reference
    // keeps the window alive until the end.
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<WindowImpl> w, HWND h) {
                  if (w->delegate_) w->delegate_->OnWindowDestroyed(w);
                  w->ReleaseAll();
                  Windows().erase(h);
                }, self, old));
  }
  // A second run finds no children and no delegate, so Destroy may run while the task from
  // OnDestroyed is still queued; that task then skips the delegate call.
  void ReleaseAll() {
    for (auto& v : children_) {
      if (CefRefPtr<CefBrowserView> bv = v->AsBrowserView()) static_cast<BrowserViewImpl*>(bv.get())->Detach();
    }
    children_.clear();
    delegate_ = nullptr;
  }
  void Destroy() {
    if (hwnd_) {
      // With the pointer cleared first, WM_DESTROY no longer reaches OnDestroyed, and so no task
      // is posted and the delegate is not called.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
      hwnd_ = nullptr;
    }
    closed_ = true;
    ReleaseAll();
  }

 private:
  // The Win32 call, not the view method.
  static HWND GetWindow(HWND hwnd, UINT cmd) { return ::GetWindow(hwnd, cmd); }

  CefRefPtr<CefWindowDelegate> delegate_;
  HWND hwnd_ = nullptr;
  bool closed_ = false;
  std::vector<CefRefPtr<CefView>> children_;
  IMPLEMENT_REFCOUNTING(WindowImpl);
};

LRESULT CALLBACK ViewsWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* w = reinterpret_cast<WindowImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (w) {
    switch (msg) {
      case WM_CLOSE:
        w->OnClose();
        return 0;
      case WM_SIZE:
        w->OnSize();
        return 0;
      case WM_DESTROY: {
        // Messages that follow WM_DESTROY, such as WM_NCDESTROY, then go to default handling
        // instead of this object.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        w->OnDestroyed();
        return 0;
      }
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void DestroyAll() {
  // The copy holds its own references, so the map may change while the windows are being
  // destroyed.
  std::vector<CefRefPtr<WindowImpl>> all;
  for (auto& [h, w] : Windows()) all.push_back(w);
  for (auto& w : all) w->Destroy();
  Windows().clear();
}

}  // namespace engine::views

CefRefPtr<CefBrowserView> CefBrowserView::CreateBrowserView(CefRefPtr<CefClient> client, const CefString& url,
                                                           const CefBrowserSettings& settings,
                                                           CefRefPtr<CefDictionaryValue> extra_info,
                                                           CefRefPtr<CefRequestContext> request_context,
                                                           CefRefPtr<CefBrowserViewDelegate> delegate) {
  (void)settings;
  // No browser exists yet; the arguments wait in the view until AddChildView attaches it.
  return new engine::views::BrowserViewImpl(client, url.ToString(), extra_info, request_context, delegate);
}

CefRefPtr<CefWindow> CefWindow::CreateTopLevelWindow(CefRefPtr<CefWindowDelegate> delegate) {
  // The window map has no lock, so windows are created on the UI thread alone.
  if (!CefCurrentlyOn(TID_UI)) return nullptr;
  CefRefPtr<engine::views::WindowImpl> window(new engine::views::WindowImpl(delegate));
  if (!window->Create()) return nullptr;
  // The handle exists by now, so the delegate can add child views here. The window stays hidden
  // until Show is called.
  if (delegate) delegate->OnWindowCreated(window);
  return window.get();
}
