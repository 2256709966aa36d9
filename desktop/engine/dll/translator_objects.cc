// The API's translator test objects: library-side objects that take and hand back every kind of
// value the C/C++ translation carries (simple values, strings, lists, maps, structs, library and
// client objects, owned and raw), so that a client can check the translation both ways. Each Set*
// keeps its value and each Get* returns the kept one.

#include <map>
#include <vector>

#include "include/test/cef_translator_test.h"

namespace {

// Supplies the objects behind the translator test API. Small value holders are stacked from two
// templates, whose Base is the API interface to implement, so that reference-counted and singly
// owned kinds share their accessors. TranslatorTest stores plain values, strings, structs and
// their lists for a later Get, while objects passed to it are mostly read through GetValue or
// handed straight back. The static Create functions at the end are how code outside the unnamed
// namespace obtains any of these objects.
template <typename Base>
class RefPtrLibraryBase : public Base {
 public:
  explicit RefPtrLibraryBase(int value) : value_(value) {}
  int GetValue() override { return value_; }
  void SetValue(int value) override { value_ = value; }

 private:
  int value_;
};

// Adds the second value on top of the first one's accessors. Base must be an interface that
// declares both pairs, since the methods are marked override.
template <typename Base>
class RefPtrLibraryChildBase : public RefPtrLibraryBase<Base> {
 public:
  RefPtrLibraryChildBase(int value, int other_value) : RefPtrLibraryBase<Base>(value), other_value_(other_value) {}
  int GetOtherValue() override { return other_value_; }
  void SetOtherValue(int value) override { other_value_ = value; }

 private:
  int other_value_;
};

// The templates leave reference counting open. The macro supplies it in the final class, where the
// object's full type is known.
class RefPtrLibrary : public RefPtrLibraryBase<CefTranslatorTestRefPtrLibrary> {
 public:
  using RefPtrLibraryBase::RefPtrLibraryBase;
  IMPLEMENT_REFCOUNTING(RefPtrLibrary);
};

class RefPtrLibraryChild : public RefPtrLibraryChildBase<CefTranslatorTestRefPtrLibraryChild> {
 public:
  using RefPtrLibraryChildBase::RefPtrLibraryChildBase;
  IMPLEMENT_REFCOUNTING(RefPtrLibraryChild);
};

// The third value exists only at this level, so it is written out here and again in
// ScopedLibraryChildChild instead of in a shared template.
class RefPtrLibraryChildChild : public RefPtrLibraryChildBase<CefTranslatorTestRefPtrLibraryChildChild> {
 public:
  RefPtrLibraryChildChild(int value, int other_value, int other_other_value)
      : RefPtrLibraryChildBase(value, other_value), other_other_value_(other_other_value) {}
  int GetOtherOtherValue() override { return other_other_value_; }
  void SetOtherOtherValue(int value) override { other_other_value_ = value; }

 private:
  int other_other_value_;
  IMPLEMENT_REFCOUNTING(RefPtrLibraryChildChild);
};

// The scoped kinds use the same templates without the reference-counting macro: one CefOwnPtr owns
// the object and deletes it.
class ScopedLibrary : public RefPtrLibraryBase<CefTranslatorTestScopedLibrary> {
 public:
  using RefPtrLibraryBase::RefPtrLibraryBase;
};

class ScopedLibraryChild : public RefPtrLibraryChildBase<CefTranslatorTestScopedLibraryChild> {
 public:
  using RefPtrLibraryChildBase::RefPtrLibraryChildBase;
};

class ScopedLibraryChildChild : public RefPtrLibraryChildBase<CefTranslatorTestScopedLibraryChildChild> {
 public:
  ScopedLibraryChildChild(int value, int other_value, int other_other_value)
      : RefPtrLibraryChildBase(value, other_value), other_other_value_(other_other_value) {}
  int GetOtherOtherValue() override { return other_other_value_; }
  void SetOtherOtherValue(int value) override { other_other_value_ = value; }

 private:
  int other_other_value_;
};

// A list of two objects whose values are `val1` and `val2`.
template <typename List>
bool HoldsTwo(const List& list, int val1, int val2) {
  // The order of the tests matters: the size is checked before indexing and the pointers before
  // GetValue. Values 3 and 4 match (3, 4) but not (4, 3). It works for reference-counted and raw
  // pointers alike.
  return list.size() == 2 && list[0] && list[1] && list[0]->GetValue() == val1 && list[1]->GetValue() == val2;
}

// Holds one slot per kind of value. A Set overwrites its slot, so a Get returns the latest value,
// or the default from the member's initializer if nothing was set.
class TranslatorTest : public CefTranslatorTest {
 public:
  void GetVoid() override {}
  bool GetBool() override { return bool_; }
  int GetInt() override { return int_; }
  double GetDouble() override { return double_; }
  long GetLong() override { return long_; }
  size_t GetSizet() override { return sizet_; }
  bool SetVoid() override { return true; }
  bool SetBool(bool val) override { return Keep(bool_, val); }
  bool SetInt(int val) override { return Keep(int_, val); }
  bool SetDouble(double val) override { return Keep(double_, val); }
  bool SetLong(long val) override { return Keep(long_, val); }
  bool SetSizet(size_t val) override { return Keep(sizet_, val); }

  // Copies the list, so the caller's vector may change or go away afterwards.
  bool SetIntList(const std::vector<int>& val) override { return Keep(int_list_, val); }
  // The caller sizes `val` with GetIntListSize(): a smaller one cannot take the list.
  bool GetIntListByRef(IntList& val) override { return CopyOut(int_list_, val); }
  // Must tell the size of the same list that GetIntListByRef copies, or the caller would bring a
  // vector of the wrong size.
  size_t GetIntListSize() override { return int_list_.size(); }

  CefString GetString() override { return string_; }
  bool SetString(const CefString& val) override { return Keep(string_, val); }
  void GetStringByRef(CefString& val) override { val = string_; }
  bool SetStringList(const std::vector<CefString>& val) override { return Keep(string_list_, val); }
  // Keep with its arguments turned round: the destination comes first, so this copies the stored
  // list out. What the caller had in val is replaced, and no size has to be agreed beforehand,
  // unlike with the int and point lists.
  bool GetStringListByRef(StringList& val) override { return Keep(val, string_list_); }
  bool SetStringMap(const StringMap& val) override { return Keep(string_map_, val); }
  bool GetStringMapByRef(std::map<CefString, CefString>& val) override { return Keep(val, string_map_); }
  bool SetStringMultimap(const std::multimap<CefString, CefString>& val) override {
    return Keep(string_multimap_, val);
  }
  bool GetStringMultimapByRef(StringMultimap& val) override { return Keep(val, string_multimap_); }

  CefPoint GetPoint() override { return point_; }
  bool SetPoint(const CefPoint& val) override { return Keep(point_, val); }
  void GetPointByRef(CefPoint& val) override { val = point_; }
  bool SetPointList(const std::vector<CefPoint>& val) override { return Keep(point_list_, val); }
  // Follows the rule of the int list: val must already have at least GetPointListSize() elements,
  // or the call returns false.
  bool GetPointListByRef(PointList& val) override { return CopyOut(point_list_, val); }
  size_t GetPointListSize() override { return point_list_.size(); }

  // Makes a new object on each call and keeps no reference, so the caller ends up as its only
  // holder.
  CefRefPtr<CefTranslatorTestRefPtrLibrary> GetRefPtrLibrary(int val) override {
    return CefTranslatorTestRefPtrLibrary::Create(val);
  }
  // Nothing is stored despite the name: the value is the answer, -1 stands for null, and the
  // reference taken for the call ends on return. An object whose value is -1 gives the same answer
  // as null.
  int SetRefPtrLibrary(CefRefPtr<CefTranslatorTestRefPtrLibrary> val) override {
    return val ? val->GetValue() : -1;
  }
  CefRefPtr<CefTranslatorTestRefPtrLibrary> SetRefPtrLibraryAndReturn(
      CefRefPtr<CefTranslatorTestRefPtrLibrary> val) override {
    // Returns the same object, not a copy, so a change made through one pointer is seen through
    // the other.
    return val;
  }
  int SetChildRefPtrLibrary(CefRefPtr<CefTranslatorTestRefPtrLibraryChild> val) override {
    return val ? val->GetValue() : -1;
  }
  CefRefPtr<CefTranslatorTestRefPtrLibrary> SetChildRefPtrLibraryAndReturnParent(
      CefRefPtr<CefTranslatorTestRefPtrLibraryChild> val) override {
    // Converts to the parent's pointer type. The object stays the same and keeps its other value.
    return val;
  }
  bool SetRefPtrLibraryList(const std::vector<CefRefPtr<CefTranslatorTestRefPtrLibrary>>& val, int val1,
                            int val2) override {
    return HoldsTwo(val, val1, val2);
  }
  bool GetRefPtrLibraryListByRef(RefPtrLibraryList& val, int val1, int val2) override {
    // Replaces whatever the caller's list held with two new objects, in the order val1, val2.
    val = {CefTranslatorTestRefPtrLibrary::Create(val1), CefTranslatorTestRefPtrLibrary::Create(val2)};
    return true;
  }
  // Fixed at 2 because GetRefPtrLibraryListByRef fills in exactly two. The two must change
  // together.
  size_t GetRefPtrLibraryListSize() override { return 2; }

  // GetValue here runs the client's own override, so this is a call back across the boundary
  // during the client's call.
  int SetRefPtrClient(CefRefPtr<CefTranslatorTestRefPtrClient> val) override {
    return val ? val->GetValue() : -1;
  }
  CefRefPtr<CefTranslatorTestRefPtrClient> SetRefPtrClientAndReturn(
      CefRefPtr<CefTranslatorTestRefPtrClient> val) override {
    return val;
  }
  int SetChildRefPtrClient(CefRefPtr<CefTranslatorTestRefPtrClientChild> val) override {
    return val ? val->GetValue() : -1;
  }
  CefRefPtr<CefTranslatorTestRefPtrClient> SetChildRefPtrClientAndReturnParent(
      CefRefPtr<CefTranslatorTestRefPtrClientChild> val) override {
    return val;
  }
  // Kept until this object goes: the client's objects are released only then.
  bool SetRefPtrClientList(const std::vector<CefRefPtr<CefTranslatorTestRefPtrClient>>& val, int val1,
                           int val2) override {
    // Stored before the check, so the objects are held even when the values do not match and false
    // is returned. A second call releases the references of the first list.
    client_list_ = val;
    return HoldsTwo(val, val1, val2);
  }
  bool GetRefPtrClientListByRef(RefPtrClientList& val, CefRefPtr<CefTranslatorTestRefPtrClient> val1,
                                CefRefPtr<CefTranslatorTestRefPtrClient> val2) override {
    // Hands back the two objects it was given and does not touch client_list_.
    val = {val1, val2};
    return true;
  }
  size_t GetRefPtrClientListSize() override { return 2; }

  CefOwnPtr<CefTranslatorTestScopedLibrary> GetOwnPtrLibrary(int val) override {
    return CefTranslatorTestScopedLibrary::Create(val);
  }
  // The parameter owns the object, so it is destroyed when the call ends, after its value has been
  // read. A null pointer gives -1.
  int SetOwnPtrLibrary(CefOwnPtr<CefTranslatorTestScopedLibrary> val) override {
    return val ? val->GetValue() : -1;
  }
  CefOwnPtr<CefTranslatorTestScopedLibrary> SetOwnPtrLibraryAndReturn(
      CefOwnPtr<CefTranslatorTestScopedLibrary> val) override {
    // Returning a by-value parameter moves it, so ownership passes on to the caller without a
    // copy, which a CefOwnPtr does not allow.
    return val;
  }
  int SetChildOwnPtrLibrary(CefOwnPtr<CefTranslatorTestScopedLibraryChild> val) override {
    return val ? val->GetValue() : -1;
  }
  CefOwnPtr<CefTranslatorTestScopedLibrary> SetChildOwnPtrLibraryAndReturnParent(
      CefOwnPtr<CefTranslatorTestScopedLibraryChild> val) override {
    // Ownership moves from the child's pointer type to the parent's, and the caller gets the same
    // object back.
    return val;
  }
  // Takes the client's object for good: it is destroyed by the end of the call, so the client must
  // not use it afterwards.
  int SetOwnPtrClient(CefOwnPtr<CefTranslatorTestScopedClient> val) override { return val ? val->GetValue() : -1; }
  CefOwnPtr<CefTranslatorTestScopedClient> SetOwnPtrClientAndReturn(
      CefOwnPtr<CefTranslatorTestScopedClient> val) override {
    return val;
  }
  int SetChildOwnPtrClient(CefOwnPtr<CefTranslatorTestScopedClientChild> val) override {
    return val ? val->GetValue() : -1;
  }
  CefOwnPtr<CefTranslatorTestScopedClient> SetChildOwnPtrClientAndReturnParent(
      CefOwnPtr<CefTranslatorTestScopedClientChild> val) override {
    return val;
  }
  // Only borrows the object for the length of the call. The pointer is not stored, because the
  // caller may delete the object right after.
  int SetRawPtrLibrary(CefRawPtr<CefTranslatorTestScopedLibrary> val) override { return val ? val->GetValue() : -1; }
  int SetChildRawPtrLibrary(CefRawPtr<CefTranslatorTestScopedLibraryChild> val) override {
    return val ? val->GetValue() : -1;
  }
  bool SetRawPtrLibraryList(const std::vector<CefRawPtr<CefTranslatorTestScopedLibrary>>& val, int val1,
                            int val2) override {
    // The pointers are read during the call and not kept, in contrast to SetRefPtrClientList.
    return HoldsTwo(val, val1, val2);
  }
  int SetRawPtrClient(CefRawPtr<CefTranslatorTestScopedClient> val) override { return val ? val->GetValue() : -1; }
  int SetChildRawPtrClient(CefRawPtr<CefTranslatorTestScopedClientChild> val) override {
    return val ? val->GetValue() : -1;
  }
  bool SetRawPtrClientList(const std::vector<CefRawPtr<CefTranslatorTestScopedClient>>& val, int val1,
                           int val2) override {
    return HoldsTwo(val, val1, val2);
  }

 private:
  // Plain assignment that returns true, so that a setter fits on one line. Both arguments must
  // have the same type, since T is deduced from each.
  template <typename T>
  static bool Keep(T& to, const T& from) {
    to = from;
    return true;
  }
  template <typename List>
  static bool CopyOut(const List& from, List& to) {
    // Refuses before writing, so a list that is too small stays as it was. With three elements
    // stored, a list of two is refused and a list of five is cut to three.
    if (to.size() < from.size()) return false;
    to.assign(from.begin(), from.end());
    return true;
  }

  bool bool_ = false;
  int int_ = 0;
  double double_ = 0;
  long long_ = 0;
  size_t sizet_ = 0;
  std::vector<int> int_list_;
  CefString string_;
  std::vector<CefString> string_list_;
  StringMap string_map_;
  StringMultimap string_multimap_;
  CefPoint point_;
  std::vector<CefPoint> point_list_;
  // Holds references to client objects between calls. They are released when a new list is set or
  // when this object is destroyed.
  std::vector<CefRefPtr<CefTranslatorTestRefPtrClient>> client_list_;
  IMPLEMENT_REFCOUNTING(TranslatorTest);
};

}  // namespace

// Each call gives an independent object with default values. The returned CefRefPtr takes the
// first reference, and the object deletes itself when the last one goes.
CefRefPtr<CefTranslatorTest> CefTranslatorTest::Create() {
  return new TranslatorTest();
}

// Used by GetRefPtrLibrary and GetRefPtrLibraryListByRef as well as by clients, so all of them get
// the same concrete class.
CefRefPtr<CefTranslatorTestRefPtrLibrary> CefTranslatorTestRefPtrLibrary::Create(int value) {
  return new RefPtrLibrary(value);
}

CefRefPtr<CefTranslatorTestRefPtrLibraryChild> CefTranslatorTestRefPtrLibraryChild::Create(int value,
                                                                                         int other_value) {
  return new RefPtrLibraryChild(value, other_value);
}

// The values are given from the base level outwards: the first is the one GetValue returns.
CefRefPtr<CefTranslatorTestRefPtrLibraryChildChild> CefTranslatorTestRefPtrLibraryChildChild::Create(
    int value, int other_value, int other_other_value) {
  return new RefPtrLibraryChildChild(value, other_value, other_other_value);
}

// make_unique builds the concrete class, and its pointer converts to the interface's on return.
// The caller is the sole owner.
CefOwnPtr<CefTranslatorTestScopedLibrary> CefTranslatorTestScopedLibrary::Create(int value) {
  return std::make_unique<ScopedLibrary>(value);
}

CefOwnPtr<CefTranslatorTestScopedLibraryChild> CefTranslatorTestScopedLibraryChild::Create(int value,
                                                                                         int other_value) {
  return std::make_unique<ScopedLibraryChild>(value, other_value);
}

// The owned counterpart of RefPtrLibraryChildChild, with the same order of values but no reference
// count.
CefOwnPtr<CefTranslatorTestScopedLibraryChildChild> CefTranslatorTestScopedLibraryChildChild::Create(
    int value, int other_value, int other_other_value) {
  return std::make_unique<ScopedLibraryChildChild>(value, other_value, other_other_value);
}
