// The tab strip's raw element providers over a model that needs no window: properties, navigation,
// identities, error results and reference counts.

#include "app/tab_accessibility_providers_win.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pavix::uia;

// Stands in for the strip. The providers ask it for a fresh copy on their calls, so a test changes
// what they report by replacing the snapshot between two calls. The mutex matters because calls
// may come from several threads at once.
class FakeModel : public TabProviderModel {
 public:
  TabStripSnapshot Snapshot() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made while the lock is still held, so a reader gets either the old strip or the
    // new one, not a mixture.
    return snapshot_;
  }
  void Set(TabStripSnapshot snapshot) {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_ = std::move(snapshot);
  }

 private:
  // Mutable because Snapshot() is const and still has to lock.
  mutable std::mutex mutex_;
  TabStripSnapshot snapshot_;
};

// Fields not set here keep their defaults. The expected texts below rely on that: not pinned,
// muted, loading or active, group id 0 and an all-zero rectangle.
WinAccessibleTab Tab(int id, const wchar_t* title) {
  WinAccessibleTab tab;
  tab.id = id;
  tab.title = title;
  return tab;
}

std::wstring BstrOf(const VARIANT& v) {
  // The length comes from the BSTR header, not from a terminator. A null BSTR and a non-string
  // VARIANT both give an empty string, which is why the tests compare the type as well.
  return v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"";
}

// Reads one property; the VARIANT is cleared before returning.
struct Value {
  HRESULT hr = E_FAIL;
  VARTYPE vt = VT_EMPTY;
  // Holds a VT_I4 or a VT_BOOL value. VARIANT_TRUE is -1, so booleans are compared with the
  // VARIANT constants and not with 1.
  long i = 0;
  std::wstring s;
};
// Flattens the VARIANT into plain values that outlive it. A provider that leaves the VARIANT alone
// shows up as VT_ERROR, a type no test expects.
Value Read(IRawElementProviderSimple* p, PROPERTYID id) {
  VARIANT v;
  v.vt = VT_ERROR;  // a provider must initialise it
  Value out;
  out.hr = p->GetPropertyValue(id, &v);
  out.vt = v.vt;
  if (v.vt == VT_I4) out.i = v.lVal;
  if (v.vt == VT_BOOL) out.i = v.boolVal;
  out.s = BstrOf(v);
  // Frees the BSTR, so the string must have been copied out before this point.
  VariantClear(&v);
  return out;
}

// Returns the id parts as a vector. A null array, the root's answer, also comes back empty, so
// callers look at `hr` to tell it from a failure.
std::vector<LONG> RuntimeId(IRawElementProviderFragment* f, HRESULT* hr) {
  SAFEARRAY* ids = nullptr;
  *hr = f->GetRuntimeId(&ids);
  std::vector<LONG> out;
  if (!ids) return out;
  // With the upper bound starting below the lower one, the loop runs zero times if the bounds
  // cannot be read.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(ids, 1, &low);
  SafeArrayGetUBound(ids, 1, &high);
  // SAFEARRAY upper bounds are inclusive, hence <=.
  for (LONG i = low; i <= high; ++i) {
    LONG value = 0;
    SafeArrayGetElement(ids, &i, &value);
    out.push_back(value);
  }
  // The array belongs to the caller of GetRuntimeId.
  SafeArrayDestroy(ids);
  return out;
}

// One row of a provider's property table: the VARIANT type and its integer or string value.
struct PropertyCase {
  PROPERTYID id;
  VARTYPE vt;
  long i;
  // Must not be null: it is compared with a std::wstring. Rows without a string use L"".
  const wchar_t* s;
};

// Takes the table by reference to an array so that its length is deduced and no row can be left
// out by a wrong count.
template <size_t N>
void ExpectProperties(IRawElementProviderSimple* provider, const PropertyCase (&cases)[N]) {
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.id);
    Value v = Read(provider, c.id);
    // S_OK is expected for unsupported ids too. Such a property is reported as VT_EMPTY, which is
    // how UI Automation learns to use its default.
    EXPECT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.vt, c.vt);
    EXPECT_EQ(v.i, c.i);
    EXPECT_EQ(v.s, c.s);
  }
}

// Owns one reference on a root provider over the fake model and checks after each test that the
// process has as many provider objects as before. A test that gives up the root itself must set
// root_ to null so that TearDown does not release it again.
class ProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the root is created, so the root counts as a leak as well. Comparing with a
    // baseline instead of zero keeps objects leaked by an earlier test from failing this one.
    baseline_ = TabRootProvider::LiveObjectsForTest();
    root_ = new TabRootProvider(&model_);
  }
  void TearDown() override {
    if (root_) root_->Release();
    // A leaked item shows up as two objects, because it holds a reference on the root and keeps
    // that alive too.
    EXPECT_EQ(TabRootProvider::LiveObjectsForTest(), baseline_) << "provider objects leaked";
  }

  // Replaces the whole snapshot, so the parent window and the bounds fall back to their defaults:
  // no window and no geometry.
  void SetTabs(std::vector<WinAccessibleTab> tabs) {
    TabStripSnapshot s;
    s.tabs = std::move(tabs);
    model_.Set(std::move(s));
  }

  // Navigates from the root. The caller owns the returned reference. A direction that leads
  // nowhere is S_OK with a null result, so null is a normal answer here and not an error.
  IRawElementProviderFragment* Child(NavigateDirection d) {
    IRawElementProviderFragment* out = nullptr;
    EXPECT_EQ(root_->Navigate(d, &out), S_OK);
    return out;
  }

  int IdOf(IRawElementProviderFragment* f) {
    HRESULT hr;
    std::vector<LONG> ids = RuntimeId(f, &hr);
    // An item's runtime id is {kAppendRuntimeId, tab id}, so tab 5 gives {3, 5} and this returns
    // 5. Other shapes, such as the root's empty id, give -1.
    return ids.size() == 2 ? ids[1] : -1;
  }

  // The root keeps a plain pointer to the model. The model is a member, so it is destroyed only
  // after TearDown has released the root.
  FakeModel model_;
  TabRootProvider* root_ = nullptr;
  int baseline_ = 0;
};

TEST_F(ProvidersTest, RootPropertiesAreFixedAndOffscreenWithoutAHost) {
  SetTabs({Tab(1, L"a")});
  IRawElementProviderSimple* root = root_;
  // The ids and control types are written as numbers, so a mistyped constant in the header fails
  // here instead of agreeing with itself.
  const PropertyCase cases[] = {
      {30003, VT_I4, 50018, L""},
      {30005, VT_BSTR, 0, L"Tab strip"},
      {30008, VT_BOOL, VARIANT_FALSE, L""},
      {30009, VT_BOOL, VARIANT_FALSE, L""},
      {30010, VT_BOOL, VARIANT_TRUE, L""},
      {30011, VT_BSTR, 0, L"PavixTabStrip"},
      {30012, VT_BSTR, 0, L"PavixTabAccessibilityHost"},
      {30013, VT_EMPTY, 0, L""},  // not listed for the root
      {30016, VT_BOOL, VARIANT_TRUE, L""},
      {30017, VT_BOOL, VARIANT_TRUE, L""},
      {30022, VT_BOOL, VARIANT_TRUE, L""},  // no host window, no visible parent
      {30024, VT_BSTR, 0, L"Win32"},
      {30026, VT_EMPTY, 0, L""},
      {12345, VT_EMPTY, 0, L""},
  };
  ExpectProperties(root, cases);
  ProviderOptions options{};
  EXPECT_EQ(root_->get_ProviderOptions(&options), S_OK);
  EXPECT_EQ(options, ProviderOptions_ServerSideProvider);
}

TEST_F(ProvidersTest, ItemPropertiesFollowTheRecord) {
  // The record drives the expected rows: id 12 ends the automation id, `muted` extends the help
  // text, and `active` becomes selected=true in the status. Being active does not make the tab
  // report keyboard focus.
  WinAccessibleTab tab = Tab(12, L"Example");
  tab.active = true;
  tab.muted = true;
  SetTabs({tab, Tab(13, L"")});
  IRawElementProviderFragment* first = Child(NavigateDirection_FirstChild);
  ASSERT_NE(first, nullptr);
  IRawElementProviderSimple* item = nullptr;
  // Navigate hands out the fragment interface, while properties live on the simple one. The query
  // adds a second reference to the same item, released separately from `first`.
  ASSERT_EQ(first->QueryInterface(IID_IRawElementProviderSimple, reinterpret_cast<void**>(&item)),
            S_OK);
  const PropertyCase cases[] = {
      {30003, VT_I4, 50019, L""},
      {30005, VT_BSTR, 0, L"Example"},
      {30008, VT_BOOL, VARIANT_FALSE, L""},
      {30009, VT_BOOL, VARIANT_FALSE, L""},
      {30010, VT_BOOL, VARIANT_TRUE, L""},
      {30011, VT_BSTR, 0, L"PavixTab.12"},
      {30012, VT_BSTR, 0, L"PavixTabItem"},
      {30013, VT_BSTR, 0, L"Tab, muted"},
      {30016, VT_BOOL, VARIANT_TRUE, L""},
      {30017, VT_BOOL, VARIANT_TRUE, L""},
      {30022, VT_BOOL, VARIANT_TRUE, L""},  // all-zero rectangle and no parent
      {30024, VT_BSTR, 0, L"Win32"},
      {30026, VT_BSTR, 0,
       L"pinned=false;muted=true;loading=false;groupId=0;groupTitle=;groupColor=;"
       L"groupCollapsed=false;groupLead=false;selected=true"},
      {30004, VT_EMPTY, 0, L""},
  };
  ExpectProperties(item, cases);
  ProviderOptions options{};
  EXPECT_EQ(item->get_ProviderOptions(&options), S_OK);
  EXPECT_EQ(options, ProviderOptions_ServerSideProvider);
  item->Release();

  // A record whose title is empty is named "New Tab".
  IRawElementProviderFragment* last = Child(NavigateDirection_LastChild);
  ASSERT_NE(last, nullptr);
  IRawElementProviderSimple* untitled = nullptr;
  last->QueryInterface(IID_IRawElementProviderSimple, reinterpret_cast<void**>(&untitled));
  EXPECT_EQ(Read(untitled, 30005).s, L"New Tab");
  EXPECT_EQ(Read(untitled, 30011).s, L"PavixTab.13");
  untitled->Release();
  last->Release();
  first->Release();
}

// These are free functions of the record, so the test needs no provider and no fixture.
TEST(TabTextsTest, HelpAndStatusTexts) {
  struct Case {
    const char* what;
    WinAccessibleTab tab;
    const wchar_t* help;
    const wchar_t* status;
  };
  WinAccessibleTab pinned_muted;
  pinned_muted.pinned = pinned_muted.muted = true;
  // Without a title the help text drops that part and goes from "group lead" straight to the
  // colour, while the status keeps the key with an empty value.
  WinAccessibleTab lead;
  lead.loading = true;
  lead.group_id = 7;
  lead.group_lead = true;
  lead.group_color = L"blue";
  lead.group_collapsed = true;
  WinAccessibleTab member;
  // The largest 64-bit value: the status must print it unsigned and in full, and a nonzero id
  // alone is enough to make the tab "grouped".
  member.group_id = 18446744073709551615ull;
  WinAccessibleTab titled;
  titled.group_id = 3;
  titled.group_title = L"a;b=c";
  titled.group_color = L"red";
  // Being active shows only in the status text; the help text does not mention it.
  titled.active = true;
  const Case cases[] = {
      {"pinned, muted, no group", pinned_muted, L"Pinned tab, muted",
       L"pinned=true;muted=true;loading=false;groupId=0;groupTitle=;groupColor=;"
       L"groupCollapsed=false;groupLead=false;selected=false"},
      {"loading lead of a collapsed group without title", lead,
       L"Tab, loading, group lead, blue, collapsed",
       L"pinned=false;muted=false;loading=true;groupId=7;groupTitle=;groupColor=blue;"
       L"groupCollapsed=true;groupLead=true;selected=false"},
      {"member of an expanded group without title or colour", member, L"Tab, grouped, expanded",
       L"pinned=false;muted=false;loading=false;groupId=18446744073709551615;groupTitle=;"
       L"groupColor=;groupCollapsed=false;groupLead=false;selected=false"},
      {"title with separators inserted unchanged", titled, L"Tab, grouped, a;b=c, red, expanded",
       L"pinned=false;muted=false;loading=false;groupId=3;groupTitle=a;b=c;groupColor=red;"
       L"groupCollapsed=false;groupLead=false;selected=true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TabHelpText(c.tab), c.help);
    EXPECT_EQ(TabItemStatus(c.tab), c.status);
  }
}

TEST_F(ProvidersTest, NavigationWalksTheStripInOrder) {
  // No tabs: no children.
  EXPECT_EQ(Child(NavigateDirection_FirstChild), nullptr);
  EXPECT_EQ(Child(NavigateDirection_LastChild), nullptr);

  // The ids are out of numeric order on purpose of the check: navigation must follow the strip's
  // order, 5, 3, 9, and not sort by id.
  SetTabs({Tab(5, L"a"), Tab(3, L"b"), Tab(9, L"c")});
  // A fragment root answers null for its parent and siblings, since UI Automation takes those from
  // the host window. The value 7 is outside the enumeration and must be handled the same way.
  for (NavigateDirection d : {NavigateDirection_Parent, NavigateDirection_NextSibling,
                              NavigateDirection_PreviousSibling, static_cast<NavigateDirection>(7)}) {
    EXPECT_EQ(Child(d), nullptr) << d;
  }

  // Forward through every sibling, then back.
  std::vector<int> forward;
  IRawElementProviderFragment* item = Child(NavigateDirection_FirstChild);
  // Ends when the last tab answers its next sibling with S_OK and null. The next item is fetched
  // before the current one is released, because the call is made on the current one.
  while (item) {
    forward.push_back(IdOf(item));
    IRawElementProviderFragment* next = nullptr;
    EXPECT_EQ(item->Navigate(NavigateDirection_NextSibling, &next), S_OK);
    item->Release();
    item = next;
  }
  EXPECT_EQ(forward, (std::vector<int>{5, 3, 9}));

  std::vector<int> backward;
  item = Child(NavigateDirection_LastChild);
  while (item) {
    backward.push_back(IdOf(item));
    IRawElementProviderFragment* previous = nullptr;
    EXPECT_EQ(item->Navigate(NavigateDirection_PreviousSibling, &previous), S_OK);
    item->Release();
    item = previous;
  }
  EXPECT_EQ(backward, (std::vector<int>{9, 3, 5}));

  // Every item leads back to the same root object; items have no children.
  IRawElementProviderFragment* middle = nullptr;
  IRawElementProviderFragment* first = Child(NavigateDirection_FirstChild);
  first->Navigate(NavigateDirection_NextSibling, &middle);
  IRawElementProviderFragment* parent = nullptr;
  EXPECT_EQ(middle->Navigate(NavigateDirection_Parent, &parent), S_OK);
  EXPECT_EQ(parent, static_cast<IRawElementProviderFragment*>(root_));
  for (NavigateDirection d : {NavigateDirection_FirstChild, NavigateDirection_LastChild}) {
    // Starts out non-null, so the check below passes only if the provider writes the null itself.
    IRawElementProviderFragment* none = middle;
    EXPECT_EQ(middle->Navigate(d, &none), S_OK);
    EXPECT_EQ(none, nullptr);
  }
  IRawElementProviderFragmentRoot* fragment_root = nullptr;
  EXPECT_EQ(middle->get_FragmentRoot(&fragment_root), S_OK);
  EXPECT_EQ(fragment_root, static_cast<IRawElementProviderFragmentRoot*>(root_));
  IRawElementProviderFragmentRoot* own_root = nullptr;
  EXPECT_EQ(root_->get_FragmentRoot(&own_root), S_OK);
  EXPECT_EQ(own_root, fragment_root);

  HRESULT hr;
  // The first 3 is kAppendRuntimeId, which has the platform complete the id with the host window's
  // part; the second is the tab's own id.
  EXPECT_EQ(RuntimeId(middle, &hr), (std::vector<LONG>{3, 3}));
  EXPECT_EQ(hr, S_OK);
  // The root returns no id of its own: for a fragment root hosted in a window, the platform
  // derives it from the window.
  EXPECT_TRUE(RuntimeId(root_, &hr).empty());
  EXPECT_EQ(hr, S_OK);

  // Five references were handed out. The last three all point at the root, so it is released three
  // times here and the fixture's own reference remains.
  for (IUnknown* u : std::initializer_list<IUnknown*>{
           static_cast<IRawElementProviderFragment*>(middle), static_cast<IUnknown*>(first),
           static_cast<IRawElementProviderFragment*>(parent),
           static_cast<IRawElementProviderFragmentRoot*>(fragment_root),
           static_cast<IRawElementProviderFragmentRoot*>(own_root)}) {
    u->Release();
  }
}

TEST_F(ProvidersTest, InterfacesAndPatterns) {
  SetTabs({Tab(1, L"a")});
  IRawElementProviderFragment* item = Child(NavigateDirection_FirstChild);
  ASSERT_NE(item, nullptr);
  const IID kSelection = kIidSelectionItemProvider;
  const IID kOther = IID_IDispatch;
  struct Case {
    IUnknown* object;
    const IID* iid;
    bool present;
  };
  // The root inherits IUnknown through three interfaces, so the conversion has to name one of them
  // to be unambiguous.
  IUnknown* root = static_cast<IRawElementProviderSimple*>(root_);
  const Case cases[] = {
      {root, &IID_IUnknown, true},
      {root, &IID_IRawElementProviderSimple, true},
      {root, &IID_IRawElementProviderFragment, true},
      {root, &IID_IRawElementProviderFragmentRoot, true},
      {root, &kSelection, false},
      {root, &kOther, false},
      {item, &IID_IUnknown, true},
      {item, &IID_IRawElementProviderSimple, true},
      {item, &IID_IRawElementProviderFragment, true},
      {item, &kSelection, true},
      {item, &IID_IRawElementProviderFragmentRoot, false},
      {item, &kOther, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // A non-null start value proves that a refused query clears the pointer, as COM requires.
    void* out = reinterpret_cast<void*>(1);
    HRESULT hr = cases[i].object->QueryInterface(*cases[i].iid, &out);
    if (!cases[i].present) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
      // A refused query hands out no reference, so there is nothing to release.
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    // Each answer is the same object: its IUnknown is the object's identity.
    IUnknown* identity = nullptr;
    // Interface pointers of one object may differ in address, so they cannot be compared directly.
    // COM only promises that asking for IUnknown gives the same pointer whichever interface is
    // asked.
    static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    IUnknown* own = nullptr;
    cases[i].object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&own));
    EXPECT_EQ(identity, own);
    identity->Release();
    own->Release();
    static_cast<IUnknown*>(out)->Release();
  }

  IUnknown* pattern = reinterpret_cast<IUnknown*>(1);
  // An unsupported pattern is S_OK with null, not an error. The root supports no selection
  // pattern; only its items do.
  EXPECT_EQ(root_->GetPatternProvider(kSelectionItemPattern, &pattern), S_OK);
  EXPECT_EQ(pattern, nullptr);
  IRawElementProviderSimple* simple = nullptr;
  item->QueryInterface(IID_IRawElementProviderSimple, reinterpret_cast<void**>(&simple));
  EXPECT_EQ(simple->GetPatternProvider(10000, &pattern), S_OK);  // Invoke
  EXPECT_EQ(pattern, nullptr);
  ASSERT_EQ(simple->GetPatternProvider(kSelectionItemPattern, &pattern), S_OK);
  ASSERT_NE(pattern, nullptr);
  // The cast holds only if the provider returned the IUnknown base of its selection interface. The
  // base of another of its interfaces would lead to the wrong method table.
  auto* selection = static_cast<ISelectionItemProvider*>(pattern);
  // Deselecting a tab is refused as an operation, whatever the state of the tab; activation below
  // fails for a different reason and with a different code.
  EXPECT_EQ(selection->RemoveFromSelection(), kInvalidOperation);
  IRawElementProviderSimple* container = nullptr;
  EXPECT_EQ(selection->get_SelectionContainer(&container), S_OK);
  EXPECT_EQ(container, static_cast<IRawElementProviderSimple*>(root_));
  container->Release();
  // No host window: the activation is refused.
  EXPECT_EQ(selection->Select(), kElementNotAvailable);
  // Adding to the selection and setting focus give the same refusal as Select() when there is no
  // host window to receive the request.
  EXPECT_EQ(selection->AddToSelection(), kElementNotAvailable);
  EXPECT_EQ(item->SetFocus(), kElementNotAvailable);
  IRawElementProviderSimple* host = reinterpret_cast<IRawElementProviderSimple*>(1);
  // An item has no window of its own, so null with S_OK is the right answer. The root does need a
  // host window and reports an error without one, but still clears the pointer.
  EXPECT_EQ(simple->get_HostRawElementProvider(&host), S_OK);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(root_->get_HostRawElementProvider(&host), kElementNotAvailable);
  EXPECT_EQ(host, nullptr);
  SAFEARRAY* embedded = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(item->GetEmbeddedFragmentRoots(&embedded), S_OK);
  EXPECT_EQ(embedded, nullptr);
  embedded = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(root_->GetEmbeddedFragmentRoots(&embedded), S_OK);
  EXPECT_EQ(embedded, nullptr);
  IRawElementProviderFragment* focus = reinterpret_cast<IRawElementProviderFragment*>(1);
  EXPECT_EQ(root_->GetFocus(&focus), S_OK);
  // Agrees with the root and item properties, which report that keyboard focus is neither held nor
  // possible.
  EXPECT_EQ(focus, nullptr);
  pattern->Release();
  simple->Release();
  item->Release();
}

TEST_F(ProvidersTest, NullOutParametersAnswerEPointer) {
  SetTabs({Tab(1, L"a")});
  IRawElementProviderFragment* item_fragment = Child(NavigateDirection_FirstChild);
  ASSERT_NE(item_fragment, nullptr);
  // The fragment pointer is cast down to the concrete class so that methods of its several
  // interfaces can be called through one pointer. No reference is added; item_fragment still owns
  // it.
  TabItemProvider* item = static_cast<TabItemProvider*>(item_fragment);
  TabRootProvider* root = root_;
  // The lambdas capture the pointers by reference, so the item may be released only after the loop
  // has run them.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
      {"root QueryInterface", [&] { return root->QueryInterface(IID_IUnknown, nullptr); }},
      {"root get_ProviderOptions", [&] { return root->get_ProviderOptions(nullptr); }},
      {"root GetPatternProvider", [&] { return root->GetPatternProvider(10010, nullptr); }},
      {"root GetPropertyValue", [&] { return root->GetPropertyValue(30005, nullptr); }},
      {"root get_HostRawElementProvider", [&] { return root->get_HostRawElementProvider(nullptr); }},
      {"root Navigate", [&] { return root->Navigate(NavigateDirection_FirstChild, nullptr); }},
      {"root GetRuntimeId", [&] { return root->GetRuntimeId(nullptr); }},
      {"root get_BoundingRectangle", [&] { return root->get_BoundingRectangle(nullptr); }},
      {"root GetEmbeddedFragmentRoots", [&] { return root->GetEmbeddedFragmentRoots(nullptr); }},
      {"root get_FragmentRoot", [&] { return root->get_FragmentRoot(nullptr); }},
      {"root ElementProviderFromPoint", [&] { return root->ElementProviderFromPoint(1, 1, nullptr); }},
      {"root GetFocus", [&] { return root->GetFocus(nullptr); }},
      {"item QueryInterface", [&] { return item->QueryInterface(IID_IUnknown, nullptr); }},
      {"item get_ProviderOptions", [&] { return item->get_ProviderOptions(nullptr); }},
      {"item GetPatternProvider", [&] { return item->GetPatternProvider(10010, nullptr); }},
      {"item GetPropertyValue", [&] { return item->GetPropertyValue(30005, nullptr); }},
      {"item get_HostRawElementProvider", [&] { return item->get_HostRawElementProvider(nullptr); }},
      {"item Navigate", [&] { return item->Navigate(NavigateDirection_Parent, nullptr); }},
      {"item GetRuntimeId", [&] { return item->GetRuntimeId(nullptr); }},
      {"item get_BoundingRectangle", [&] { return item->get_BoundingRectangle(nullptr); }},
      {"item GetEmbeddedFragmentRoots", [&] { return item->GetEmbeddedFragmentRoots(nullptr); }},
      {"item get_FragmentRoot", [&] { return item->get_FragmentRoot(nullptr); }},
      {"item get_IsSelected", [&] { return item->get_IsSelected(nullptr); }},
      {"item get_SelectionContainer", [&] { return item->get_SelectionContainer(nullptr); }},
  };
  for (const auto& [what, call] : calls) EXPECT_EQ(call(), E_POINTER) << what;
  item_fragment->Release();
}

TEST_F(ProvidersTest, AGoneTabAndATornDownLayerAnswerElementNotAvailable) {
  SetTabs({Tab(4, L"a"), Tab(6, L"b")});
  IRawElementProviderFragment* item = Child(NavigateDirection_FirstChild);
  ASSERT_NE(item, nullptr);
  auto* tab = static_cast<TabItemProvider*>(item);
  // Neither TRUE nor FALSE, so the value shows whether the call wrote to it.
  BOOL selected = 7;
  EXPECT_EQ(tab->get_IsSelected(&selected), S_OK);
  EXPECT_EQ(selected, FALSE);

  // What every item call answers, for a tab that is there, gone, and after teardown.
  auto check_item = [&](HRESULT needs_tab) {
    // The unsupported id 12345 is included because it too must fail for a missing tab: the tab is
    // looked up before the id is considered.
    for (PROPERTYID id : {30003, 30005, 30022, 12345}) {
      Value v = Read(tab, id);
      EXPECT_EQ(v.hr, needs_tab) << id;
      if (FAILED(needs_tab)) {
        EXPECT_EQ(v.vt, VT_EMPTY) << id;
      }
    }
    UiaRect rect{1, 2, 3, 4};
    // The result is compared only for a missing tab. With the tab present the call still has no
    // parent window to place it on, and only the cleared rectangle is checked.
    HRESULT bounds = tab->get_BoundingRectangle(&rect);
    if (FAILED(needs_tab)) {
      EXPECT_EQ(bounds, needs_tab);
    }
    EXPECT_EQ(rect.left + rect.top + rect.width + rect.height, 0);
    selected = 7;
    EXPECT_EQ(tab->get_IsSelected(&selected), needs_tab);
    if (FAILED(needs_tab)) {
      EXPECT_EQ(selected, 7) << "left untouched";
    }
    for (NavigateDirection d : {NavigateDirection_NextSibling, NavigateDirection_PreviousSibling}) {
      IRawElementProviderFragment* sibling = nullptr;
      // For tab 4 at the front of {4, 6}, the next sibling is tab 6 and the previous one is null,
      // both with S_OK. Hence the null check before the release.
      EXPECT_EQ(tab->Navigate(d, &sibling), needs_tab);
      if (sibling) sibling->Release();
    }
    // These need nothing of the tab.
    HRESULT hr;
    // Built from the id the item holds, not from the snapshot, so a client can still identify an
    // element whose tab has closed.
    EXPECT_EQ(RuntimeId(tab, &hr), (std::vector<LONG>{3, 4}));
    IRawElementProviderFragment* parent = nullptr;
    EXPECT_EQ(tab->Navigate(NavigateDirection_Parent, &parent), S_OK);
    EXPECT_EQ(parent, static_cast<IRawElementProviderFragment*>(root_));
    parent->Release();
    IUnknown* pattern = nullptr;
    EXPECT_EQ(tab->GetPatternProvider(kSelectionItemPattern, &pattern), S_OK);
    ASSERT_NE(pattern, nullptr);
    pattern->Release();
    EXPECT_EQ(tab->RemoveFromSelection(), kInvalidOperation);
  };
  check_item(S_OK);

  SetTabs({Tab(6, L"b")});
  // Another tab is still there, so this shows the lookup goes by id and does not fall back to the
  // tab now in that position.
  check_item(kElementNotAvailable);
  SetTabs({});
  check_item(kElementNotAvailable);

  // Tab 4 is put back first, so the failures that follow can come only from detaching the model
  // and not from a missing tab.
  SetTabs({Tab(4, L"a")});
  root_->DetachModel();
  check_item(kElementNotAvailable);
  EXPECT_EQ(tab->Select(), kElementNotAvailable);

  // The root after teardown: fixed properties, offscreen, no children, no geometry.
  EXPECT_EQ(Read(root_, 30005).s, L"Tab strip");
  Value offscreen = Read(root_, 30022);
  EXPECT_EQ(offscreen.vt, VT_BOOL);
  EXPECT_EQ(offscreen.i, VARIANT_TRUE);
  // Child() also checks for S_OK: after teardown the root behaves like an empty strip when
  // navigated, whereas an item's sibling navigation returns an error.
  EXPECT_EQ(Child(NavigateDirection_FirstChild), nullptr);
  UiaRect rect{1, 1, 1, 1};
  EXPECT_EQ(root_->get_BoundingRectangle(&rect), kElementNotAvailable);
  // The rectangle is cleared even though the call failed, so a caller that ignores the result does
  // not use stale numbers.
  EXPECT_EQ(rect.left + rect.top + rect.width + rect.height, 0);
  IRawElementProviderFragment* hit = nullptr;
  EXPECT_EQ(root_->ElementProviderFromPoint(1, 1, &hit), kElementNotAvailable);
  EXPECT_EQ(root_->SetFocus(), kElementNotAvailable);
  IRawElementProviderSimple* host = nullptr;
  EXPECT_EQ(root_->get_HostRawElementProvider(&host), kElementNotAvailable);
  IRawElementProviderFragmentRoot* self = nullptr;
  EXPECT_EQ(root_->get_FragmentRoot(&self), S_OK);
  EXPECT_EQ(self, static_cast<IRawElementProviderFragmentRoot*>(root_));
  self->Release();

  // The item keeps the root alive after the layer dropped its reference.
  root_->Release();
  // Keeps TearDown from releasing the reference given up above.
  root_ = nullptr;
  // Two objects over the baseline: the item, and the root that only the item's reference now
  // holds.
  EXPECT_EQ(TabRootProvider::LiveObjectsForTest(), baseline_ + 2);
  IRawElementProviderFragmentRoot* still = nullptr;
  EXPECT_EQ(tab->get_FragmentRoot(&still), S_OK);
  ASSERT_NE(still, nullptr);
  Value name;
  IRawElementProviderSimple* still_simple = nullptr;
  still->QueryInterface(IID_IRawElementProviderSimple, reinterpret_cast<void**>(&still_simple));
  EXPECT_EQ(Read(still_simple, 30005).s, L"Tab strip");
  still_simple->Release();
  still->Release();
  // The item's last reference. Destroying it gives back its reference on the root, which goes too,
  // so TearDown finds the baseline again.
  EXPECT_EQ(item->Release(), 0u);
}

TEST_F(ProvidersTest, NoParentWindowOrABadOneGivesNoGeometry) {
  TabStripSnapshot s;
  s.tabs = {Tab(1, L"a")};
  s.tabs[0].rect = {18, 7, 163, 37};
  s.bounds = {0, 0, 400, 43};
  // Passes a copy; `s` is changed and set again below with a parent handle.
  model_.Set(s);
  UiaRect rect{};
  EXPECT_EQ(root_->get_BoundingRectangle(&rect), kElementNotAvailable);
  IRawElementProviderFragment* hit = nullptr;
  // The point (20, 10) lies inside the tab's rectangle, so the failure comes from the absent
  // parent window and not from a miss.
  EXPECT_EQ(root_->ElementProviderFromPoint(20, 10, &hit), kElementNotAvailable);
  EXPECT_EQ(root_->SetFocus(), kElementNotAvailable);

  // A handle that names no window: the conversion's own error.
  s.parent = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7ffe0));
  // Guards the premise: if the number happened to name a real window, the error checks below would
  // be meaningless.
  ASSERT_FALSE(IsWindow(s.parent));
  model_.Set(s);
  EXPECT_EQ(root_->get_BoundingRectangle(&rect), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(rect.width, 0);
  EXPECT_EQ(root_->ElementProviderFromPoint(20, 10, &hit),
            HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(hit, nullptr);
  // Navigation uses only the snapshot, so it still works with a bad parent handle; only geometry
  // needs the window.
  IRawElementProviderFragment* item = Child(NavigateDirection_FirstChild);
  EXPECT_EQ(item->get_BoundingRectangle(&rect), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
  item->Release();

  // Coordinates no screen point has find nothing rather than overflow.
  for (double bad : {std::nan(""), 1e300, -1e300, HUGE_VAL}) {
    hit = reinterpret_cast<IRawElementProviderFragment*>(1);
    EXPECT_EQ(root_->ElementProviderFromPoint(bad, 10, &hit), S_OK);
    EXPECT_EQ(hit, nullptr);
  }
}

// Four threads walk 20 tabs 200 times, 16,000 visits in total. Each visit takes and drops
// references on an item and on the shared root, so a count that was not atomic would probably end
// up wrong or free an object early.
TEST_F(ProvidersTest, ReferenceCountsReturnToZeroAcrossThreads) {
  std::vector<WinAccessibleTab> tabs;
  for (int id = 1; id <= 20; ++id) tabs.push_back(Tab(id, L"t"));
  SetTabs(tabs);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int round = 0; round < 200; ++round) {
        IRawElementProviderFragment* item = nullptr;
        root_->Navigate(NavigateDirection_FirstChild, &item);
        while (item) {
          IRawElementProviderFragment* next = nullptr;
          // The sibling is requested while the current item is still held, as in the
          // single-threaded walk; the root is kept alive throughout by the fixture's reference.
          item->Navigate(NavigateDirection_NextSibling, &next);
          IRawElementProviderFragmentRoot* r = nullptr;
          item->get_FragmentRoot(&r);
          r->Release();
          item->Release();
          item = next;
        }
      }
    });
  }
  // The counts mean something only once all threads have finished.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(TabRootProvider::LiveObjectsForTest(), baseline_ + 1);  // the root alone
  // AddRef and Release return the new count, the one way to read it from outside. Going 1 to 2 and
  // back to 1 shows that the threads returned every root reference they took.
  EXPECT_EQ(root_->AddRef(), 2u);
  EXPECT_EQ(root_->Release(), 1u);
}

}  // namespace
