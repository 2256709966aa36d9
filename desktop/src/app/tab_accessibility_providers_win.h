#pragma once

// The raw element providers of the tab strip and the UI Automation core calls they need. Private to
// the layer (tab_accessibility_win.cc) and its tests.

#include <windows.h>

#include <ole2.h>
#include <uiautomationcore.h>

#include <atomic>
#include <mutex>

#include "app/tab_accessibility_win.h"

// mingw's headers lack the SelectionItem provider; its layout is the platform's.
inline constexpr IID kIidSelectionItemProvider = {
    0x2acad808, 0xb2d4, 0x452d, {0xa4, 0x07, 0x91, 0xff, 0x1a, 0xd1, 0x67, 0xb2}};

struct ISelectionItemProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) = 0;
};

namespace pavix::uia {

// Values of the platform's UI Automation headers (one of which mingw cannot compile as C++).
constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);
constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80131509);
constexpr long kRootObjectId = -25;
constexpr int kAppendRuntimeId = 3;
constexpr int kTabControlType = 50018;
constexpr int kTabItemControlType = 50019;
constexpr PATTERNID kSelectionItemPattern = 10010;
constexpr EVENTID kLayoutInvalidatedEvent = 20008;

enum PropertyId : PROPERTYID {
  kControlTypeProperty = 30003,
  kNameProperty = 30005,
  kHasKeyboardFocusProperty = 30008,
  kIsKeyboardFocusableProperty = 30009,
  kIsEnabledProperty = 30010,
  kAutomationIdProperty = 30011,
  kClassNameProperty = 30012,
  kHelpTextProperty = 30013,
  kIsControlElementProperty = 30016,
  kIsContentElementProperty = 30017,
  kIsOffscreenProperty = 30022,
  kFrameworkIdProperty = 30024,
  kItemStatusProperty = 30026,
};

// UI Automation core, loaded from the system on first use: mingw has no import library for it.
// Without the library the calls do nothing: the host provider answers E_NOTIMPL, WM_GETOBJECT 0.
LRESULT ReturnRawElementProvider(HWND window, WPARAM wparam, LPARAM lparam,
                                 IRawElementProviderSimple* provider);
HRESULT HostProviderFromHwnd(HWND window, IRawElementProviderSimple** out);
HRESULT RaiseAutomationEvent(IRawElementProviderSimple* provider, EVENTID event);
HRESULT DisconnectProvider(IRawElementProviderSimple* provider);
// Whether the core library and each of the four calls were found.
bool CoreAvailable();

// Sends the tab activation message to `host` and waits for the UI thread's answer. A null or
// destroyed host refuses. Needs no lock and no live layer: the window handle is all it touches.
bool SendTabActivation(HWND host, int tab_id);

// The help text and status text of one tab.
std::wstring TabHelpText(const WinAccessibleTab& tab);
std::wstring TabItemStatus(const WinAccessibleTab& tab);

}  // namespace pavix::uia

// How the providers reach the strip. Called on any thread.
class TabProviderModel {
 public:
  virtual ~TabProviderModel() = default;
  // A deep copy of the strip's current state.
  virtual TabStripSnapshot Snapshot() const = 0;
};

// The strip: fragment root of the tree. Lives as long as anybody holds a reference.
class TabRootProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public IRawElementProviderFragmentRoot {
 public:
  // Count 1, owned by the caller (the layer).
  explicit TabRootProvider(TabProviderModel* model);
  TabRootProvider(const TabRootProvider&) = delete;
  TabRootProvider& operator=(const TabRootProvider&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override;
  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE SetFocus() override;
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;
  // IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override;

  // Copies the strip under the root lock; false once the layer is torn down.
  bool TakeSnapshot(TabStripSnapshot* out);
  // Teardown: the providers answer without the strip from now on.
  void DetachModel();

  // Live provider objects of the process (roots and items), for leak checks.
  static int LiveObjectsForTest();

 private:
  ~TabRootProvider();

  std::mutex model_mutex_;
  TabProviderModel* model_;
  std::atomic<ULONG> ref_count_{1};
};

// One tab. Holds only the tab id; every call looks the tab up again in a fresh snapshot.
class TabItemProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public ISelectionItemProvider {
 public:
  // Count 1, owned by the caller; holds one reference on `root`.
  TabItemProvider(TabRootProvider* root, int tab_id);
  TabItemProvider(const TabItemProvider&) = delete;
  TabItemProvider& operator=(const TabItemProvider&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override;
  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE SetFocus() override;
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;
  // ISelectionItemProvider
  HRESULT STDMETHODCALLTYPE Select() override;
  HRESULT STDMETHODCALLTYPE AddToSelection() override;
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override;
  HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) override;

 private:
  ~TabItemProvider();
  // Asks the shell, through the UI thread, to activate the tab.
  HRESULT Activate();

  TabRootProvider* root_;
  int tab_id_;
  std::atomic<ULONG> ref_count_{1};
};
