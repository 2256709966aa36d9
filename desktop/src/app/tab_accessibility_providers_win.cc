// Raw element providers of the tab strip. They never touch the shell: every call that needs the
// strip copies the layer's snapshot under the root lock and works on the copy.

#include "app/tab_accessibility_providers_win.h"

#include <oleauto.h>

#include <cmath>
#include <string>
#include <utility>

namespace pavix::uia {

namespace {

// Answers UI Automation's questions about a tab strip with a fragment root for the strip and a
// separate item object for a tab, created anew whenever navigation or hit testing returns one. An
// item holds a tab id and a counted reference to the root, so what it reports about its tab comes
// from a fresh snapshot taken through the root, and a tab that has gone yields an
// element-not-available result. The root's model pointer is shared state, read and cleared under
// one mutex, and the objects may outlive the model. Activation travels the other way, as a message
// sent to the host window.
struct CoreFunctions {
  using ReturnRawElementProviderFn = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM,
                                                      IRawElementProviderSimple*);
  using HostProviderFromHwndFn = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
  using RaiseAutomationEventFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
  using DisconnectProviderFn = HRESULT(WINAPI*)(IRawElementProviderSimple*);

  // Each pointer stays null when the library or that one export is absent, so every wrapper below
  // tests its own pointer before calling.
  ReturnRawElementProviderFn return_raw_element_provider = nullptr;
  HostProviderFromHwndFn host_provider_from_hwnd = nullptr;
  RaiseAutomationEventFn raise_automation_event = nullptr;
  DisconnectProviderFn disconnect_provider = nullptr;
};

// A missing export comes back as a null `Fn`. The cast is unchecked, so the signature and the
// WINAPI calling convention in `Fn` must match the real export exactly.
template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  // Through void*: a direct cast between unrelated function pointer types draws a warning.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The static is filled on first use, and the language makes concurrent first calls wait for it. A
// failed load is remembered too: the table stays null and is not tried again.
const CoreFunctions& Core() {
  static const CoreFunctions core = [] {
    CoreFunctions f;
    // Only the system's copy: never one planted beside the program.
    HMODULE module = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return f;  // kept loaded for the life of the process
    f.return_raw_element_provider =
        Lookup<CoreFunctions::ReturnRawElementProviderFn>(module, "UiaReturnRawElementProvider");
    f.host_provider_from_hwnd =
        Lookup<CoreFunctions::HostProviderFromHwndFn>(module, "UiaHostProviderFromHwnd");
    f.raise_automation_event =
        Lookup<CoreFunctions::RaiseAutomationEventFn>(module, "UiaRaiseAutomationEvent");
    f.disconnect_provider =
        Lookup<CoreFunctions::DisconnectProviderFn>(module, "UiaDisconnectProvider");
    return f;
  }();
  return core;
}

}  // namespace

// Without the library the answer is 0, which for WM_GETOBJECT means that no object is offered.
LRESULT ReturnRawElementProvider(HWND window, WPARAM wparam, LPARAM lparam,
                                 IRawElementProviderSimple* provider) {
  const auto fn = Core().return_raw_element_provider;
  return fn ? fn(window, wparam, lparam, provider) : 0;
}

HRESULT HostProviderFromHwnd(HWND window, IRawElementProviderSimple** out) {
  const auto fn = Core().host_provider_from_hwnd;
  // `*out` is cleared as well as the error returned, so a caller that looks at the pointer does
  // not find an uninitialised one.
  if (!fn) {
    *out = nullptr;
    return E_NOTIMPL;
  }
  return fn(window, out);
}

HRESULT RaiseAutomationEvent(IRawElementProviderSimple* provider, EVENTID event) {
  const auto fn = Core().raise_automation_event;
  return fn ? fn(provider, event) : E_NOTIMPL;
}

// The exports are bound one by one, so this can return E_NOTIMPL on a system where the other
// wrappers work.
HRESULT DisconnectProvider(IRawElementProviderSimple* provider) {
  const auto fn = Core().disconnect_provider;
  return fn ? fn(provider) : E_NOTIMPL;
}

// True only if all four exports were found. The wrappers do not depend on it, since each handles
// its own missing export.
bool CoreAvailable() {
  const CoreFunctions& f = Core();
  return f.return_raw_element_provider && f.host_provider_from_hwnd && f.raise_automation_event &&
         f.disconnect_provider;
}

// SendMessageW blocks until the window's thread has handled the message, so the caller must hold
// no lock that the handler could need. A zero reply counts as failure, and so does a window
// destroyed between the check and the send.
bool SendTabActivation(HWND host, int tab_id) {
  if (!host || !IsWindow(host)) return false;
  // Going through INT_PTR sign-extends the id, so a negative one keeps its value when the receiver
  // casts back: -1 becomes all one bits in 64-bit code as well.
  const auto id = static_cast<WPARAM>(static_cast<INT_PTR>(tab_id));
  return SendMessageW(host, kTabActivationMessage, id, 0) != 0;
}

// Builds the spoken description, adding only the states that apply. A pinned, muted tab leading
// the expanded group "Work" with colour "blue" gives "Pinned tab, muted, group lead, Work, blue,
// expanded". Group id 0 means no group and leaves out the whole group part.
std::wstring TabHelpText(const WinAccessibleTab& tab) {
  std::wstring text = tab.pinned ? L"Pinned tab" : L"Tab";
  if (tab.muted) text += L", muted";
  if (tab.loading) text += L", loading";
  if (tab.group_id != 0) {
    text += tab.group_lead ? L", group lead" : L", grouped";
    if (!tab.group_title.empty()) text += L", " + tab.group_title;
    if (!tab.group_color.empty()) text += L", " + tab.group_color;
    text += tab.group_collapsed ? L", collapsed" : L", expanded";
  }
  return text;
}

// Unlike the help text, every field is written in a fixed order, also for a tab outside any group.
// A plain active tab with empty group title and colour gives
// "pinned=false;muted=false;loading=false;groupId=0;groupTitle=;groupColor=;groupCollapsed=false;groupLead=false;selected=true".
std::wstring TabItemStatus(const WinAccessibleTab& tab) {
  auto flag = [](bool on) { return on ? L"true" : L"false"; };
  std::wstring text;
  text += L"pinned=";
  text += flag(tab.pinned);
  text += L";muted=";
  text += flag(tab.muted);
  text += L";loading=";
  text += flag(tab.loading);
  text += L";groupId=" + std::to_wstring(tab.group_id);
  text += L";groupTitle=" + tab.group_title;
  text += L";groupColor=" + tab.group_color;
  text += L";groupCollapsed=";
  text += flag(tab.group_collapsed);
  text += L";groupLead=";
  text += flag(tab.group_lead);
  text += L";selected=";
  text += flag(tab.active);
  return text;
}

}  // namespace pavix::uia

namespace {

using namespace pavix::uia;

// Counts roots and items together. It is atomic because the last Release of an object can come on
// any thread.
std::atomic<int> g_live_objects{0};

void SetBool(VARIANT* out, bool value) {
  out->vt = VT_BOOL;
  // VARIANT_TRUE is -1, so storing a C++ `bool` directly would write 1 and fail a comparison with
  // VARIANT_TRUE.
  out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetInt(VARIANT* out, int value) {
  out->vt = VT_I4;
  out->lVal = value;
}

// Copies by length, so embedded nulls survive. The new BSTR then belongs to the VARIANT, and
// whoever clears the VARIANT frees it.
HRESULT SetString(VARIANT* out, const std::wstring& value) {
  BSTR text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  if (!text && !value.empty()) return E_OUTOFMEMORY;  // `out` stays VT_EMPTY
  out->vt = VT_BSTR;
  out->bstrVal = text;  // a null BSTR is the empty string
  return S_OK;
}

// The answer of a failed coordinate conversion; a failure that names no error leaves S_OK.
HRESULT LastErrorResult() { return HRESULT_FROM_WIN32(GetLastError()); }

// Screen rectangle of `rect`, given in client coordinates of `parent`.
HRESULT ToScreenRect(HWND parent, const RECT& rect, UiaRect* out) {
  POINT top_left{rect.left, rect.top};
  POINT bottom_right{rect.right, rect.bottom};
  // Clears any code left by an earlier call, so a failure that sets no error of its own is not
  // reported with a stale one.
  SetLastError(0);
  if (!ClientToScreen(parent, &top_left)) return LastErrorResult();
  SetLastError(0);
  if (!ClientToScreen(parent, &bottom_right)) return LastErrorResult();
  out->left = top_left.x;
  out->top = top_left.y;
  // The size comes from the converted corners and never goes negative. With the client origin at
  // screen x 200, a rectangle from 10 to 110 gives left 210 and width 100, while one whose right
  // edge lies left of its left edge gives width 0.
  out->width = bottom_right.x > top_left.x ? bottom_right.x - top_left.x : 0;
  out->height = bottom_right.y > top_left.y ? bottom_right.y - top_left.y : 0;
  return S_OK;
}

// A client's coordinate truncated toward zero; false for a value no screen point can have.
bool ToScreenCoordinate(double value, LONG* out) {
  // NaN has to be caught here: both range comparisons below are false for it, and converting it to
  // LONG would be undefined.
  if (!std::isfinite(value)) return false;
  // Truncating before the range check lets 2147483647.5 through as 2147483647, while 2147483648.0
  // is refused. A value of -0.5 becomes 0.
  const double truncated = std::trunc(value);
  if (truncated < -2147483648.0 || truncated > 2147483647.0) return false;
  *out = static_cast<LONG>(truncated);
  return true;
}

// The returned pointer points into `snapshot` and is valid only while that copy lives unchanged.
// `index` may be null, and it is left untouched when the id is not found.
const WinAccessibleTab* FindTab(const TabStripSnapshot& snapshot, int tab_id, size_t* index) {
  for (size_t i = 0; i < snapshot.tabs.size(); ++i) {
    if (snapshot.tabs[i].id == tab_id) {
      if (index) *index = i;
      return &snapshot.tabs[i];
    }
  }
  return nullptr;
}

// No AddRef follows here or at the callers, so the count an item is constructed with must stand
// for the reference handed to the client.
IRawElementProviderFragment* NewItem(TabRootProvider* root, int tab_id) {
  return static_cast<IRawElementProviderFragment*>(new TabItemProvider(root, tab_id));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TabRootProvider

TabRootProvider::TabRootProvider(TabProviderModel* model) : model_(model) { ++g_live_objects; }

TabRootProvider::~TabRootProvider() { --g_live_objects; }

int TabRootProvider::LiveObjectsForTest() { return g_live_objects.load(); }

// The lock is held through the call to Snapshot(), which keeps the model from being detached
// halfway. The mutex is not recursive, so Snapshot() must not come back into this method or
// DetachModel. On false, `out` is left as it was.
bool TabRootProvider::TakeSnapshot(TabStripSnapshot* out) {
  std::lock_guard<std::mutex> lock(model_mutex_);
  if (!model_) return false;
  *out = model_->Snapshot();
  return true;
}

// Must run before the model is destroyed. It waits for a snapshot in progress, so once it returns
// no thread is inside the model through this root, and later calls see a null pointer.
void TabRootProvider::DetachModel() {
  std::lock_guard<std::mutex> lock(model_mutex_);
  model_ = nullptr;
}

// Each interface is a different base of the object, so each needs its own cast. IUnknown is always
// answered through the same base, because COM clients compare that pointer to tell whether two
// references mean one object.
HRESULT TabRootProvider::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRawElementProviderSimple)) {
    *out = static_cast<IRawElementProviderSimple*>(this);
  } else if (IsEqualIID(iid, IID_IRawElementProviderFragment)) {
    *out = static_cast<IRawElementProviderFragment*>(this);
  } else if (IsEqualIID(iid, IID_IRawElementProviderFragmentRoot)) {
    *out = static_cast<IRawElementProviderFragmentRoot*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG TabRootProvider::AddRef() { return ref_count_.fetch_add(1) + 1; }

ULONG TabRootProvider::Release() {
  // The count is kept in a local because no member may be touched after `delete this`. Only the
  // caller that takes the count from 1 to 0 deletes.
  const ULONG count = ref_count_.fetch_sub(1) - 1;
  if (count == 0) delete this;
  return count;
}

// UseComThreading is not set, so UI Automation may call in on threads other than the window's. The
// methods must therefore not rely on running on the UI thread.
HRESULT TabRootProvider::get_ProviderOptions(ProviderOptions* out) {
  if (!out) return E_POINTER;
  *out = ProviderOptions_ServerSideProvider;
  return S_OK;
}

HRESULT TabRootProvider::GetPatternProvider(PATTERNID /*pattern*/, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Success with a null pointer is how a provider says that it does not support the pattern.
  return S_OK;
}

HRESULT TabRootProvider::GetPropertyValue(PROPERTYID property, VARIANT* out) {
  if (!out) return E_POINTER;
  // Makes VT_EMPTY the default answer. A property not listed below then returns S_OK with an empty
  // value, which tells UI Automation that this provider does not supply it.
  VariantInit(out);
  switch (property) {
    case kControlTypeProperty: SetInt(out, kTabControlType); return S_OK;
    case kNameProperty: return SetString(out, L"Tab strip");
    case kHasKeyboardFocusProperty: SetBool(out, false); return S_OK;
    case kIsKeyboardFocusableProperty: SetBool(out, false); return S_OK;
    case kIsEnabledProperty: SetBool(out, true); return S_OK;
    case kAutomationIdProperty: return SetString(out, kStripAutomationId);
    case kClassNameProperty: return SetString(out, kAccessibilityClassName);
    case kIsControlElementProperty: SetBool(out, true); return S_OK;
    case kIsContentElementProperty: SetBool(out, true); return S_OK;
    case kIsOffscreenProperty: {
      TabStripSnapshot snapshot;
      const bool on_screen =
          TakeSnapshot(&snapshot) && snapshot.host != nullptr && IsWindowVisible(snapshot.parent);
      SetBool(out, !on_screen);
      return S_OK;
    }
    case kFrameworkIdProperty: return SetString(out, L"Win32");
    default: return S_OK;
  }
}

// The host window's provider is what ties this fragment to a real window and supplies what the
// root leaves unanswered.
HRESULT TabRootProvider::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TabStripSnapshot snapshot;
  if (!TakeSnapshot(&snapshot) || !snapshot.host) return kElementNotAvailable;
  return HostProviderFromHwnd(snapshot.host, out);
}

HRESULT TabRootProvider::Navigate(NavigateDirection direction, IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TabStripSnapshot snapshot;
  // An empty or torn-down strip simply has no children, which is not an error. Other directions
  // give null too, since the root's parent and siblings are found through its host window.
  if (!TakeSnapshot(&snapshot) || snapshot.tabs.empty()) return S_OK;
  if (direction == NavigateDirection_FirstChild) {
    *out = NewItem(this, snapshot.tabs.front().id);
  } else if (direction == NavigateDirection_LastChild) {
    *out = NewItem(this, snapshot.tabs.back().id);
  }
  return S_OK;
}

HRESULT TabRootProvider::GetRuntimeId(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;  // the host window gives the root its id
  return S_OK;
}

HRESULT TabRootProvider::get_BoundingRectangle(UiaRect* out) {
  if (!out) return E_POINTER;
  *out = UiaRect{};
  TabStripSnapshot snapshot;
  if (!TakeSnapshot(&snapshot) || !snapshot.parent) return kElementNotAvailable;
  return ToScreenRect(snapshot.parent, snapshot.bounds, out);
}

HRESULT TabRootProvider::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

HRESULT TabRootProvider::SetFocus() {
  TabStripSnapshot snapshot;
  if (!TakeSnapshot(&snapshot) || !snapshot.parent) return kElementNotAvailable;
  ::SetFocus(snapshot.parent);
  return S_OK;
}

HRESULT TabRootProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
  if (!out) return E_POINTER;
  *out = static_cast<IRawElementProviderFragmentRoot*>(this);
  AddRef();
  return S_OK;
}

// Tabs are tried in strip order before the strip itself, so the first tab containing the point
// wins and gaps between tabs yield the root. PtInRect leaves out the right and bottom edges: with
// tabs spanning 0 to 100 and 100 to 200, x = 100 hits the second.
HRESULT TabRootProvider::ElementProviderFromPoint(double x, double y,
                                                  IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TabStripSnapshot snapshot;
  TakeSnapshot(&snapshot);  // torn down: the empty snapshot has no parent
  if (!snapshot.parent) return kElementNotAvailable;
  POINT point{};
  // A coordinate that no point can have is treated as hitting nothing, with success and a null
  // element, like a point outside the strip.
  if (!ToScreenCoordinate(x, &point.x) || !ToScreenCoordinate(y, &point.y)) return S_OK;
  SetLastError(0);
  if (!ScreenToClient(snapshot.parent, &point)) return LastErrorResult();
  for (const WinAccessibleTab& tab : snapshot.tabs) {
    if (PtInRect(&tab.rect, point)) {
      *out = NewItem(this, tab.id);
      return S_OK;
    }
  }
  if (PtInRect(&snapshot.bounds, point)) {
    *out = static_cast<IRawElementProviderFragment*>(this);
    AddRef();
  }
  return S_OK;
}

HRESULT TabRootProvider::GetFocus(IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Null says that nothing in this fragment has the focus, in agreement with the false that root
  // and items give for keyboard focus.
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// TabItemProvider

TabItemProvider::TabItemProvider(TabRootProvider* root, int tab_id) : root_(root), tab_id_(tab_id) {
  // The item keeps the root alive, so `root_` can be used without a check for the item's whole
  // life, even after the client has let go of the root.
  root_->AddRef();
  ++g_live_objects;
}

TabItemProvider::~TabItemProvider() {
  // This may be the last reference to the root, in which case the root is deleted here.
  root_->Release();
  --g_live_objects;
}

HRESULT TabItemProvider::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRawElementProviderSimple)) {
    *out = static_cast<IRawElementProviderSimple*>(this);
  } else if (IsEqualIID(iid, IID_IRawElementProviderFragment)) {
    *out = static_cast<IRawElementProviderFragment*>(this);
  } else if (IsEqualIID(iid, kIidSelectionItemProvider)) {
    *out = static_cast<ISelectionItemProvider*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG TabItemProvider::AddRef() { return ref_count_.fetch_add(1) + 1; }

ULONG TabItemProvider::Release() {
  const ULONG count = ref_count_.fetch_sub(1) - 1;
  if (count == 0) delete this;
  return count;
}

HRESULT TabItemProvider::get_ProviderOptions(ProviderOptions* out) {
  if (!out) return E_POINTER;
  *out = ProviderOptions_ServerSideProvider;
  return S_OK;
}

HRESULT TabItemProvider::GetPatternProvider(PATTERNID pattern, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (pattern == kSelectionItemPattern) {
    *out = static_cast<ISelectionItemProvider*>(this);
    AddRef();
  }
  return S_OK;
}

HRESULT TabItemProvider::GetPropertyValue(PROPERTYID property, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  TabStripSnapshot snapshot;
  // The lookup comes before the switch, so even constant properties fail once the tab is gone, and
  // the client learns that its element is stale.
  if (!root_->TakeSnapshot(&snapshot)) return kElementNotAvailable;
  const WinAccessibleTab* tab = FindTab(snapshot, tab_id_, nullptr);
  if (!tab) return kElementNotAvailable;
  switch (property) {
    case kControlTypeProperty: SetInt(out, kTabItemControlType); return S_OK;
    case kNameProperty: return SetString(out, tab->title.empty() ? L"New Tab" : tab->title);
    case kHasKeyboardFocusProperty: SetBool(out, false); return S_OK;
    case kIsKeyboardFocusableProperty: SetBool(out, false); return S_OK;
    case kIsEnabledProperty: SetBool(out, true); return S_OK;
    case kAutomationIdProperty:
      return SetString(out, kTabAutomationIdPrefix + std::to_wstring(tab->id));
    case kClassNameProperty: return SetString(out, kTabItemClassName);
    case kHelpTextProperty: return SetString(out, TabHelpText(*tab));
    case kIsControlElementProperty: SetBool(out, true); return S_OK;
    case kIsContentElementProperty: SetBool(out, true); return S_OK;
    case kIsOffscreenProperty: {
      // A tab with an empty rectangle counts as offscreen even in a visible window, for example
      // when left and right are equal.
      const bool on_screen = snapshot.parent != nullptr && IsWindowVisible(snapshot.parent) &&
                             tab->rect.left < tab->rect.right && tab->rect.top < tab->rect.bottom;
      SetBool(out, !on_screen);
      return S_OK;
    }
    case kFrameworkIdProperty: return SetString(out, L"Win32");
    case kItemStatusProperty: return SetString(out, TabItemStatus(*tab));
    default: return S_OK;
  }
}

HRESULT TabItemProvider::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An item has no window of its own; only the root is tied to one.
  return S_OK;
}

HRESULT TabItemProvider::Navigate(NavigateDirection direction, IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The parent is answered without a snapshot, so a client can still climb to the strip from a tab
  // that has closed.
  if (direction == NavigateDirection_Parent) {
    *out = static_cast<IRawElementProviderFragment*>(root_);
    root_->AddRef();
    return S_OK;
  }
  TabStripSnapshot snapshot;
  if (!root_->TakeSnapshot(&snapshot)) return kElementNotAvailable;
  size_t index = 0;
  if (!FindTab(snapshot, tab_id_, &index)) return kElementNotAvailable;
  // Neighbours follow the current order, not the one at the item's creation. With tabs 5, 9 and
  // 12, item 9 is at index 1, so next is 12 and previous is 5. At either end, and for child
  // directions, the result is null with S_OK.
  if (direction == NavigateDirection_NextSibling) {
    if (index + 1 < snapshot.tabs.size()) *out = NewItem(root_, snapshot.tabs[index + 1].id);
  } else if (direction == NavigateDirection_PreviousSibling) {
    if (index > 0) *out = NewItem(root_, snapshot.tabs[index - 1].id);
  }
  return S_OK;
}

// The leading marker asks UI Automation to put the host's own id in front, which makes the tab id
// unique beyond this strip. Two item objects for the same tab return the same id, and that is how
// clients recognise them as one element.
HRESULT TabItemProvider::GetRuntimeId(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  SAFEARRAY* ids = SafeArrayCreateVector(VT_I4, 0, 2);
  if (!ids) return E_OUTOFMEMORY;
  LONG values[2] = {kAppendRuntimeId, tab_id_};
  for (LONG i = 0; i < 2; ++i) {
    if (FAILED(SafeArrayPutElement(ids, &i, &values[i]))) {
      // The array is still ours here, so it is freed and `*out` stays null. On success it passes
      // to the caller.
      SafeArrayDestroy(ids);
      return E_OUTOFMEMORY;
    }
  }
  *out = ids;
  return S_OK;
}

HRESULT TabItemProvider::get_BoundingRectangle(UiaRect* out) {
  if (!out) return E_POINTER;
  *out = UiaRect{};
  TabStripSnapshot snapshot;
  if (!root_->TakeSnapshot(&snapshot)) return kElementNotAvailable;
  const WinAccessibleTab* tab = FindTab(snapshot, tab_id_, nullptr);
  if (!tab) return kElementNotAvailable;
  return ToScreenRect(snapshot.parent, tab->rect, out);
}

HRESULT TabItemProvider::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

// Tabs report that they cannot take keyboard focus, so a focus request is served by activating the
// tab.
HRESULT TabItemProvider::SetFocus() { return Activate(); }

HRESULT TabItemProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
  if (!out) return E_POINTER;
  *out = static_cast<IRawElementProviderFragmentRoot*>(root_);
  root_->AddRef();
  return S_OK;
}

// No lock is held while the UI thread handles the request: the caller's reference keeps this item
// and, through it, the root alive, and the message needs nothing of the layer but its window.
HRESULT TabItemProvider::Activate() {
  TabStripSnapshot snapshot;
  if (!root_->TakeSnapshot(&snapshot)) return kElementNotAvailable;
  // A missing host window, a destroyed one and a zero reply from the handler all look the same to
  // the client.
  return SendTabActivation(snapshot.host, tab_id_) ? S_OK : kElementNotAvailable;
}

HRESULT TabItemProvider::Select() { return Activate(); }

// Treated exactly as Select, since activating a tab is the only request sent to the host. There is
// no message for deselecting, so RemoveFromSelection is refused.
HRESULT TabItemProvider::AddToSelection() { return Activate(); }

HRESULT TabItemProvider::RemoveFromSelection() { return kInvalidOperation; }

// `*out` is written only on success, so callers must check the result before reading it.
HRESULT TabItemProvider::get_IsSelected(BOOL* out) {
  if (!out) return E_POINTER;
  TabStripSnapshot snapshot;
  if (!root_->TakeSnapshot(&snapshot)) return kElementNotAvailable;
  const WinAccessibleTab* tab = FindTab(snapshot, tab_id_, nullptr);
  if (!tab) return kElementNotAvailable;
  *out = tab->active ? TRUE : FALSE;
  return S_OK;
}

// The container is the root itself, handed out with its own reference and without a snapshot, so
// this works even after the tab or the model has gone.
HRESULT TabItemProvider::get_SelectionContainer(IRawElementProviderSimple** out) {
  if (!out) return E_POINTER;
  *out = static_cast<IRawElementProviderSimple*>(root_);
  root_->AddRef();
  return S_OK;
}
