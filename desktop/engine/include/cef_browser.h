#pragma once

// Browsers and their hosts.

#include <vector>

#include "include/cef_base.h"
#include "include/cef_devtools_message_observer.h"
#include "include/cef_frame.h"
#include "include/cef_image.h"
#include "include/cef_navigation_entry.h"
#include "include/cef_registration.h"
#include "include/cef_values.h"
#include "include/cef_request_context.h"
#include "include/internal/cef_win.h"

class CefClient;
class CefBrowserHost;
class CefDictionaryValue;

class CefDownloadImageCallback : public virtual CefBaseRefCounted {
 public:
  // |image| is null when nothing could be decoded; |http_status_code| 0 when no response came.
  virtual void OnDownloadImageFinished(const CefString& image_url, int http_status_code,
                                       CefRefPtr<CefImage> image) = 0;
};

// Threads: a browser and its host may be used from any thread, except the calls marked "UI thread
// only" (TryCloseBrowser, IsReadyToBeClosed, GetVisibleNavigationEntry, ExecuteDevToolsMethod and
// CreateBrowserSync): on another thread those log an ERROR and fail (false, null or 0). Calls that
// act (navigation, close, focus) are carried out later on the UI thread.
class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  // Unique and positive for the life of the process.
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool HasDocument() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& identifier) = 0;
  virtual size_t GetFrameCount() = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Creation finishes later on the UI thread: OnAfterCreated, then the first navigation (an empty
  // URL stays at about:blank). A null client has no handlers; a null context is the global one.
  // False when the engine is not running.
  static bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefString& url, const CefBrowserSettings& settings,
                            CefRefPtr<CefDictionaryValue> extra_info,
                            CefRefPtr<CefRequestContext> request_context);
  // On the UI thread: OnAfterCreated has run when this returns. Null on failure.
  static CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& window_info,
                                                 CefRefPtr<CefClient> client, const CefString& url,
                                                 const CefBrowserSettings& settings,
                                                 CefRefPtr<CefDictionaryValue> extra_info,
                                                 CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Asks the browser to close (always later, on the UI thread): DoClose, then the window goes, then
  // OnBeforeClose. When DoClose answers true the client destroys the window; when it answers false
  // the engine posts WM_CLOSE to the browser's top-level window (GetAncestor GA_ROOT), and the
  // browser closes once that window is destroyed (a window that refuses keeps the browser open).
  virtual void CloseBrowser(bool force_close) = 0;
  // For a window's CanClose: false while the close protocol is running (and starts it), true
  // once DoClose has been called.
  virtual bool TryCloseBrowser() = 0;
  virtual bool IsReadyToBeClosed() = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual CefWindowHandle GetWindowHandle() = 0;
  virtual CefWindowHandle GetOpenerWindowHandle() = 0;
  virtual bool HasView() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
  virtual void WasHidden(bool hidden) = 0;
  virtual void SetAudioMuted(bool mute) = 0;
  virtual bool IsAudioMuted() = 0;
  // The entry on display; null before the first page.
  virtual CefRefPtr<CefNavigationEntry> GetVisibleNavigationEntry() = 0;
  // Fetches an image through the request pipeline, decodes it (PNG) and answers later on the UI
  // thread. |max_image_size| > 0 scales a larger image down to fit.
  virtual void DownloadImage(const CefString& image_url, bool is_favicon, uint32_t max_image_size,
                             bool bypass_cache, CefRefPtr<CefDownloadImageCallback> callback) = 0;
  // Downloads |url| as a user-started download (CefDownloadHandler).
  virtual void StartDownload(const CefString& url) = 0;

  // Runs a DevTools method (UI thread); |message_id| 0 takes the next free id. Returns the id, 0
  // when the browser is closed, the method is empty or the call is made on another thread. The
  // result reaches every observer later. Supported: "Page.enable" and "Page.captureScreenshot"
  // ({"format": "png" (default), "jpeg" with "quality" 0-100 (default 80), or "webp" where the
  // system has an encoder for it, else the capture fails}).
  virtual int ExecuteDevToolsMethod(int message_id, const CefString& method,
                                    CefRefPtr<CefDictionaryValue> params) = 0;
  // Observes until the registration is released or the browser closes.
  virtual CefRefPtr<CefRegistration> AddDevToolsMessageObserver(CefRefPtr<CefDevToolsMessageObserver> observer) = 0;
};
