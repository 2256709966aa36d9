#pragma once

// Engine values: CefValue, CefBinaryValue, CefDictionaryValue, CefListValue.
//
// Ownership rule. Putting a dictionary, list or binary into a dictionary or list (SetDictionary,
// SetList, SetBinary) moves it there when nothing owns it yet: the container takes the contents
// over and the caller's reference becomes invalid (IsValid false, reads give nothing, writes fail).
// One that already sits in a container or a CefValue is copied instead, and the caller's reference
// stays as it was. CefValue::Set{Dictionary,List,Binary} and SetValue keep a counted reference to
// the very object (shared: changes through any reference are seen through all of them).
// GetDictionary/GetList/GetBinary return the container's own child, so changes made through it
// change the container. Scalars (null, bool, int, double, string) are copied. GetValue returns a
// new CefValue each time that holds a copy of a scalar or shares the container. Copy() gives an
// independent deep copy. A read-only container (such as a received message's arguments, and
// everything in it) refuses every change.
//
// A set that would make a container contain itself (directly or through its children) is refused
// and returns false, so values never form cycles.
//
// Dictionary keys are kept in ascending byte order of their UTF-8 form; GetKeys returns them in
// that order. Strings are stored as UTF-8 (text with unpaired surrogates is stored with U+FFFD).
//
// Values are not synchronised: a value may be handed to another thread once its first thread no
// longer touches it (reference counts themselves are atomic).

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_base.h"
#include "include/internal/cef_value_slot.h"

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

class CefValue final : public CefBaseRefCounted {
 public:
  // A new value of type VTYPE_NULL.
  static CefRefPtr<CefValue> Create();

  bool IsValid() const { return true; }
  // Same object, or both share the same dictionary, list or binary.
  bool IsSame(CefRefPtr<CefValue> that) const;
  // Same type and equal contents (deep); an int never equals a double.
  bool IsEqual(CefRefPtr<CefValue> that) const;
  // Deep copy.
  CefRefPtr<CefValue> Copy() const;

  CefValueType GetType() const { return slot_.type(); }
  bool GetBool() const;
  int GetInt() const;
  // An int value is converted; other types give 0.
  double GetDouble() const;
  CefString GetString() const;
  CefRefPtr<CefBinaryValue> GetBinary() const;
  CefRefPtr<CefDictionaryValue> GetDictionary() const;
  CefRefPtr<CefListValue> GetList() const;

  bool SetNull();
  bool SetBool(bool value);
  bool SetInt(int value);
  bool SetDouble(double value);
  bool SetString(const CefString& value);
  // Null arguments are refused (false, value unchanged).
  bool SetBinary(CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value);
  bool SetList(CefRefPtr<CefListValue> value);

  // Engine-internal access.
  engine::values::Slot& slot() { return slot_; }
  const engine::values::Slot& slot() const { return slot_; }

 private:
  CefValue() = default;
  ~CefValue() override = default;

  engine::values::Slot slot_;
  IMPLEMENT_REFCOUNTING(CefValue);
};

class CefBinaryValue final : public CefBaseRefCounted {
 public:
  // Copies |data_size| bytes; null data with size 0 gives an empty binary.
  static CefRefPtr<CefBinaryValue> Create(const void* data, size_t data_size);

  bool IsValid() const { return valid_; }
  bool IsOwned() const { return holders_ > 0; }
  bool IsSame(CefRefPtr<CefBinaryValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefBinaryValue> that) const { return that && that->data_ == data_; }
  CefRefPtr<CefBinaryValue> Copy() const;

  const void* GetRawData() const { return data_.data(); }
  size_t GetSize() const { return data_.size(); }
  // Copies up to |buffer_size| bytes from |data_offset| on; returns the count copied.
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) const;

  // Engine-internal: containers holding this binary.
  int holders_ = 0;
  // This binary itself when unowned (its data moves to a new binary and this one becomes
  // invalid), else a copy: what a container takes when it is given this binary.
  CefRefPtr<CefBinaryValue> TakeForInsertion();

 private:
  CefBinaryValue() = default;
  bool valid_ = true;
  ~CefBinaryValue() override = default;

  std::vector<unsigned char> data_;
  IMPLEMENT_REFCOUNTING(CefBinaryValue);
};

class CefDictionaryValue final : public CefBaseRefCounted {
 public:
  typedef std::vector<CefString> KeyList;
  using Entry = std::pair<engine::values::Key, engine::values::Slot>;

  static CefRefPtr<CefDictionaryValue> Create();

  bool IsValid() const { return valid_; }
  // Held by a container or a CefValue.
  bool IsOwned() const { return holders_ > 0; }
  bool IsReadOnly() const { return read_only_; }
  bool IsSame(CefRefPtr<CefDictionaryValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) const;
  // Deep copy (null for an invalid dictionary). With |exclude_empty_children| every dictionary or list that is (or becomes) empty
  // is left out of the copy.
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) const;

  size_t GetSize() const { return entries_.size(); }
  bool Clear();
  bool HasKey(const CefString& key) const;
  // Appends the keys in ascending byte order.
  bool GetKeys(KeyList& keys) const;
  bool Remove(const CefString& key);

  // VTYPE_INVALID for a missing key.
  CefValueType GetType(const CefString& key) const;
  // Null for a missing key.
  CefRefPtr<CefValue> GetValue(const CefString& key) const;
  bool GetBool(const CefString& key) const;
  int GetInt(const CefString& key) const;
  double GetDouble(const CefString& key) const;
  CefString GetString(const CefString& key) const;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const;
  CefRefPtr<CefListValue> GetList(const CefString& key) const;

  // Each replaces a value of any type under the key.
  bool SetValue(const CefString& key, CefRefPtr<CefValue> value);
  bool SetNull(const CefString& key);
  bool SetBool(const CefString& key, bool value);
  bool SetInt(const CefString& key, int value);
  bool SetDouble(const CefString& key, double value);
  bool SetString(const CefString& key, const CefString& value);
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value);

  // Engine-internal access: entries sorted by key, unique.
  const engine::values::ElementStore<Entry>& entries() const { return entries_; }
  // Replaces the entries; |sorted| must be sorted and unique.
  void AdoptSortedEntries(std::vector<Entry>&& sorted) { entries_.assign(std::move(sorted)); }
  // A new dictionary whose memory block also has room for |capacity| entries (which the parser
  // fills through mutable_entries(), sorted and unique) and |extra| bytes, at *extra_area.
  static CefRefPtr<CefDictionaryValue> CreateWithRoom(size_t capacity, size_t extra,
                                                      char** extra_area);
  engine::values::ElementStore<Entry>& mutable_entries() { return entries_; }
  engine::values::Slot* FindSlot(std::string_view key);
  const engine::values::Slot* FindSlot(std::string_view key) const;
  // The slot for |key|, created (null) when missing.
  engine::values::Slot& SlotFor(std::string key);
  int holders_ = 0;
  // This dictionary's contents in a new dictionary when it is unowned (this one becomes invalid),
  // else a deep copy: what a container takes when it is given this dictionary.
  CefRefPtr<CefDictionaryValue> TakeForInsertion();
  // Makes this dictionary and everything in it read-only.
  void MakeReadOnly();
  // As CefListValue::Invalidate.
  void Invalidate();

 private:
  CefDictionaryValue() = default;
  bool Writable() const { return valid_ && !read_only_; }
  bool valid_ = true;
  bool read_only_ = false;
  ~CefDictionaryValue() override = default;
  // Blocks made by CreateWithRoom are bigger than the object; all come from ::operator new.
  static void operator delete(void* p) { ::operator delete(p); }

  engine::values::ElementStore<Entry> entries_;
  IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

class CefListValue final : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  bool IsValid() const { return valid_; }
  // Held by a container, a CefValue or a process message.
  bool IsOwned() const { return holders_ > 0; }
  bool IsReadOnly() const { return read_only_; }
  bool IsSame(CefRefPtr<CefListValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefListValue> that) const;
  // Deep copy (null for an invalid list).
  CefRefPtr<CefListValue> Copy() const;

  // Grows with nulls or cuts the end.
  bool SetSize(size_t size);
  size_t GetSize() const { return items_.size(); }
  bool Clear();
  bool Remove(size_t index);

  CefValueType GetType(size_t index) const;
  CefRefPtr<CefValue> GetValue(size_t index) const;
  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  CefString GetString(size_t index) const;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const;
  CefRefPtr<CefListValue> GetList(size_t index) const;

  // Setting past the end first grows the list with nulls.
  bool SetValue(size_t index, CefRefPtr<CefValue> value);
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  bool SetString(size_t index, const CefString& value);
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
  bool SetList(size_t index, CefRefPtr<CefListValue> value);

  // Engine-internal access.
  const engine::values::ElementStore<engine::values::Slot>& items() const { return items_; }
  void AdoptItems(std::vector<engine::values::Slot>&& items) { items_.assign(std::move(items)); }
  // A new list whose memory block also has room for |capacity| items (which the parser fills
  // through mutable_items()) and |extra| bytes, at *extra_area.
  static CefRefPtr<CefListValue> CreateWithRoom(size_t capacity, size_t extra, char** extra_area);
  engine::values::ElementStore<engine::values::Slot>& mutable_items() { return items_; }
  engine::values::Slot& SlotAt(size_t index);
  int holders_ = 0;
  // As CefDictionaryValue::TakeForInsertion.
  CefRefPtr<CefListValue> TakeForInsertion();
  // Empties this list and makes it invalid, with every container only it holds (a sent message's
  // arguments).
  void Invalidate();
  // Makes this list and everything in it read-only.
  void MakeReadOnly();

 private:
  CefListValue() = default;
  bool Writable() const { return valid_ && !read_only_; }
  bool valid_ = true;
  bool read_only_ = false;
  ~CefListValue() override = default;
  // Blocks made by CreateWithRoom are bigger than the object; all come from ::operator new.
  static void operator delete(void* p) { ::operator delete(p); }

  engine::values::ElementStore<engine::values::Slot> items_;
  IMPLEMENT_REFCOUNTING(CefListValue);
};

namespace engine::values {
// Deep equality and deep copy of slots.
bool SlotsEqual(const Slot& a, const Slot& b);
void DeepCopy(const Slot& from, Slot* to, bool exclude_empty_children);
// True when putting |child| (a container slot) into |container| would make a cycle.
bool WouldCycle(const void* container, int container_holders, const Slot& child);
}  // namespace engine::values
