#pragma once

// The values behind cef_values.h: the slot that stores one value, and the classes that implement
// CefValue, CefBinaryValue, CefDictionaryValue and CefListValue.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "include/cef_values.h"
#include "src/implements.h"

namespace engine::values {

class BinaryImpl;
class DictionaryImpl;
class ListImpl;

// Sixteen bytes, so lists and dictionaries stay compact. Scalars live inline; strings (UTF-8) up
// to 14 bytes live inline too, longer ones in one heap block of their own, or (when the parser
// made the container) in the container's own memory block. Such a borrowed string never leaves
// its container: slots are only moved within one container, and copying a slot copies the text.
// Dictionaries, lists and binaries are held by one counted reference each, so copying a slot
// shares them.
//
// Layout: byte 0 the type; for a string, byte 1 the inline length (or one of the k*String forms)
// and bytes 2..15 the inline text; other payloads (and the string block pointer) in bytes 8..15.
class Slot {
 public:
  static constexpr size_t kInlineString = 14;
  // Parser use: a string not placed yet, found at an address (kPendingAt) or at an offset into
  // the parser's own buffer (kPendingOffset).
  static constexpr unsigned char kPendingAt = 0xFC;
  static constexpr unsigned char kPendingOffset = 0xFD;

  Slot() noexcept { Clear(); }
  ~Slot() { Reset(); }
  Slot(Slot&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof(raw_));
    o.Clear();
  }
  Slot& operator=(Slot&& o) noexcept {
    if (this != &o) {
      Reset();
      std::memcpy(raw_, o.raw_, sizeof(raw_));
      o.Clear();
    }
    return *this;
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  cef_value_type_t type() const { return static_cast<cef_value_type_t>(raw_[0]); }

  void Reset() {
    if (raw_[0] >= VTYPE_STRING) ReleasePayload();
    Clear();
  }
  void SetNull() { Reset(); }
  void SetBool(bool v) { SetScalar(VTYPE_BOOL, v); }
  void SetInt(int v) { SetScalar(VTYPE_INT, v); }
  void SetDouble(double v) { SetScalar(VTYPE_DOUBLE, v); }
  void SetString(std::string_view v);
  // Take one more reference to the container (and count this slot as one of its holders).
  void SetDictionary(DictionaryImpl* d);
  void SetList(ListImpl* l);
  void SetBinary(BinaryImpl* b);
  // Take over a container reference the caller already holds (parser use).
  void AdoptDictionary(DictionaryImpl* d);
  void AdoptList(ListImpl* l);

  // Shallow copy: scalars copied, containers shared.
  void ShareFrom(const Slot& o);

  bool b() const { return Load<bool>(); }
  int i() const { return Load<int>(); }
  double d() const { return Load<double>(); }
  std::string_view s() const {
    if (raw_[1] <= kInlineString) return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
    const HeapString* h = Load<const HeapString*>();
    return {h->data, h->size};
  }

  // Parser use. A pending string keeps |where| and |size| until SetStringIn places it.
  void SetPendingString(unsigned char form, uintptr_t where, uint32_t size) {
    Reset();
    raw_[0] = VTYPE_STRING;
    raw_[1] = form;
    std::memcpy(raw_ + 4, &size, sizeof(size));
    Store(where);
  }
  unsigned char string_form() const { return raw_[1]; }
  uintptr_t pending_where() const { return Load<uintptr_t>(); }
  uint32_t pending_size() const {
    uint32_t size;
    std::memcpy(&size, raw_ + 4, sizeof(size));
    return size;
  }
  // Bytes SetStringIn needs for |size| bytes of text (a multiple of 8).
  static size_t StringBlockSize(size_t size) {
    return (offsetof(HeapString, data) + size + 7) & ~static_cast<size_t>(7);
  }
  // Copies |v| into |block| (StringBlockSize bytes, 8-aligned, in the memory block of the
  // container that holds this slot) and refers to it there.
  void SetStringIn(void* block, std::string_view v) {
    Reset();
    auto* h = static_cast<HeapString*>(block);
    h->size = v.size();
    std::memcpy(h->data, v.data(), v.size());
    raw_[0] = VTYPE_STRING;
    raw_[1] = kBorrowedString;
    Store(h);
  }
  DictionaryImpl* dict() const { return Load<DictionaryImpl*>(); }
  ListImpl* list() const { return Load<ListImpl*>(); }
  BinaryImpl* bin() const { return Load<BinaryImpl*>(); }

 private:
  static constexpr unsigned char kHeapString = 0xFF;
  static constexpr unsigned char kBorrowedString = 0xFE;
  struct HeapString {
    size_t size;
    char data[8];  // really |size| bytes
  };

  void Clear() {
    std::memset(raw_, 0, sizeof(raw_));
    raw_[0] = VTYPE_NULL;
  }
  template <typename T>
  T Load() const {
    T v;
    std::memcpy(&v, raw_ + 8, sizeof(T));
    return v;
  }
  template <typename T>
  void Store(T v) {
    std::memcpy(raw_ + 8, &v, sizeof(T));
  }
  template <typename T>
  void SetScalar(cef_value_type_t type, T v) {
    Reset();
    raw_[0] = static_cast<unsigned char>(type);
    Store(v);
  }
  void ReleasePayload();

  alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Slot) == 16);

// A dictionary key: UTF-8 text in a string slot, so an entry is 32 bytes. Keys up to 14 bytes
// live inline; longer ones the parser places in the dictionary's own block, like its strings.
// Copying a key copies the text; a key moved to another dictionary must be copied (as a slot).
class Key {
 public:
  Key() noexcept = default;
  explicit Key(std::string_view text) { slot_.SetString(text); }
  Key(const Key& o) { slot_.SetString(o.view()); }
  Key& operator=(const Key& o) {
    if (this != &o) slot_.SetString(o.view());
    return *this;
  }
  Key(Key&&) noexcept = default;
  Key& operator=(Key&&) noexcept = default;

  std::string_view view() const { return slot_.s(); }
  // Parser use: the key as a string slot (pending, then placed).
  Slot& slot() { return slot_; }
  const Slot& slot() const { return slot_; }

  friend bool operator==(const Key& a, const Key& b) { return a.view() == b.view(); }
  friend bool operator==(const Key& a, std::string_view b) { return a.view() == b; }
  friend bool operator<(const Key& a, const Key& b) { return a.view() < b.view(); }
  friend bool operator<(const Key& a, std::string_view b) { return a.view() < b; }

 private:
  Slot slot_;
};

static_assert(sizeof(Key) == 16);

// The elements of a list or dictionary: a vector that may start out in memory it does not own
// (room the container's own block has for exactly the elements the parser put there), moving to
// the heap once it has to grow.
template <typename T>
class ElementStore {
 public:
  ElementStore() = default;
  ~ElementStore() {
    clear();
    if (owned_) ::operator delete(data_);
  }
  ElementStore(const ElementStore&) = delete;
  ElementStore& operator=(const ElementStore&) = delete;

  // Only while empty and holding no storage.
  void UseBuffer(T* buffer, size_t capacity) {
    data_ = buffer;
    capacity_ = capacity;
    owned_ = false;
  }

  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  void clear() {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }
  void reserve(size_t n) {
    if (n > capacity_) Regrow(n);
  }
  template <typename... A>
  T& emplace_back(A&&... args) {
    if (size_ == capacity_) Regrow(capacity_ ? capacity_ * 2 : 4);
    T* made = ::new (static_cast<void*>(data_ + size_)) T(std::forward<A>(args)...);
    ++size_;
    return *made;
  }
  template <typename... A>
  T* emplace(T* pos, A&&... args) {
    size_t at = static_cast<size_t>(pos - data_);
    emplace_back(std::forward<A>(args)...);
    std::rotate(data_ + at, data_ + size_ - 1, data_ + size_);
    return data_ + at;
  }
  T* erase(T* pos) {
    std::move(pos + 1, end(), pos);
    --size_;
    data_[size_].~T();
    return pos;
  }
  void resize(size_t n) {
    if (n < size_) {
      std::destroy(data_ + n, data_ + size_);
      size_ = n;
      return;
    }
    // Grown one at a time (a list filled by index) the store still doubles: appends stay
    // amortised constant time.
    if (n > capacity_) Regrow(std::max(n, capacity_ * 2));
    while (size_ < n) {
      ::new (static_cast<void*>(data_ + size_)) T();
      ++size_;
    }
  }
  void assign(std::vector<T>&& from) {
    clear();
    reserve(from.size());
    for (T& e : from) emplace_back(std::move(e));
  }

 private:
  void Regrow(size_t n) {
    T* grown = static_cast<T*>(::operator new(n * sizeof(T)));
    for (size_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(grown + i)) T(std::move(data_[i]));
      data_[i].~T();
    }
    if (owned_) ::operator delete(data_);
    data_ = grown;
    capacity_ = n;
    owned_ = true;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool owned_ = false;
};


class ValueImpl final : public ::engine::Implements<CefValue> {
 public:
  static CefRefPtr<ValueImpl> Make() { return CefRefPtr<ValueImpl>(new ValueImpl()); }

  bool IsValid() override { return true; }
  bool IsSame(CefRefPtr<CefValue> that) override;
  bool IsEqual(CefRefPtr<CefValue> that) override;
  CefRefPtr<CefValue> Copy() override;

  CefValueType GetType() override { return slot_.type(); }
  bool GetBool() override;
  int GetInt() override;
  double GetDouble() override;
  CefString GetString() override;
  CefRefPtr<CefBinaryValue> GetBinary() override;
  CefRefPtr<CefDictionaryValue> GetDictionary() override;
  CefRefPtr<CefListValue> GetList() override;

  bool SetNull() override;
  bool SetBool(bool value) override;
  bool SetInt(int value) override;
  bool SetDouble(double value) override;
  bool SetString(const CefString& value) override;
  bool SetBinary(CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(CefRefPtr<CefListValue> value) override;

  Slot& slot() { return slot_; }
  const Slot& slot() const { return slot_; }

 private:
  ValueImpl() = default;
  ~ValueImpl() override = default;

  Slot slot_;
  IMPLEMENT_REFCOUNTING(ValueImpl);
};

class BinaryImpl final : public CefBinaryValue {
 public:
  static CefRefPtr<BinaryImpl> Make(const void* data, size_t data_size);

  bool IsValid() override { return valid_; }
  bool IsOwned() override { return holders_ > 0; }
  bool IsSame(CefRefPtr<CefBinaryValue> that) override { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefBinaryValue> that) override;
  CefRefPtr<CefBinaryValue> Copy() override;

  const void* GetRawData() override { return data_.data(); }
  size_t GetSize() override { return data_.size(); }
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) override;

  // Containers holding this binary.
  int holders_ = 0;
  // This binary itself when unowned (its data moves to a new binary and this one becomes
  // invalid), else a copy: what a container takes when it is given this binary.
  CefRefPtr<BinaryImpl> TakeForInsertion();

 private:
  BinaryImpl() = default;
  ~BinaryImpl() override = default;

  bool valid_ = true;
  std::vector<unsigned char> data_;
  IMPLEMENT_REFCOUNTING(BinaryImpl);
};

class DictionaryImpl final : public CefDictionaryValue {
 public:
  using Entry = std::pair<Key, Slot>;

  static CefRefPtr<DictionaryImpl> Make() { return CefRefPtr<DictionaryImpl>(new DictionaryImpl()); }
  // A new dictionary whose memory block also has room for |capacity| entries (which the parser
  // fills through mutable_entries(), sorted and unique) and |extra| bytes, at *extra_area.
  static CefRefPtr<DictionaryImpl> MakeWithRoom(size_t capacity, size_t extra, char** extra_area);

  bool IsValid() override { return valid_; }
  bool IsOwned() override { return holders_ > 0; }
  bool IsReadOnly() override { return read_only_; }
  bool IsSame(CefRefPtr<CefDictionaryValue> that) override { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) override;
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override;

  size_t GetSize() override { return entries_.size(); }
  bool Clear() override;
  bool HasKey(const CefString& key) override;
  bool GetKeys(KeyList& keys) override;
  bool Remove(const CefString& key) override;

  CefValueType GetType(const CefString& key) override;
  CefRefPtr<CefValue> GetValue(const CefString& key) override;
  bool GetBool(const CefString& key) override;
  int GetInt(const CefString& key) override;
  double GetDouble(const CefString& key) override;
  CefString GetString(const CefString& key) override;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override;
  CefRefPtr<CefListValue> GetList(const CefString& key) override;

  bool SetValue(const CefString& key, CefRefPtr<CefValue> value) override;
  bool SetNull(const CefString& key) override;
  bool SetBool(const CefString& key, bool value) override;
  bool SetInt(const CefString& key, int value) override;
  bool SetDouble(const CefString& key, double value) override;
  bool SetString(const CefString& key, const CefString& value) override;
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value) override;

  // Entries sorted by key, unique.
  const ElementStore<Entry>& entries() const { return entries_; }
  ElementStore<Entry>& mutable_entries() { return entries_; }
  Slot* FindSlot(std::string_view key);
  const Slot* FindSlot(std::string_view key) const;
  // The slot for |key|, created (null) when missing.
  Slot& SlotFor(std::string key);
  int holders_ = 0;
  // This dictionary's contents in a new dictionary when it is unowned (this one becomes invalid),
  // else a deep copy: what a container takes when it is given this dictionary.
  CefRefPtr<DictionaryImpl> TakeForInsertion();
  // Makes this dictionary and everything in it read-only.
  void MakeReadOnly();
  // As ListImpl::Invalidate.
  void Invalidate();

 private:
  DictionaryImpl() = default;
  ~DictionaryImpl() override = default;
  bool Writable() const { return valid_ && !read_only_; }
  // Blocks made by MakeWithRoom are bigger than the object; all come from ::operator new. (A class
  // operator new of its own as well: else GCC sees a mismatched pair in Make().)
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* p) { ::operator delete(p); }

  bool valid_ = true;
  bool read_only_ = false;
  ElementStore<Entry> entries_;
  IMPLEMENT_REFCOUNTING(DictionaryImpl);
};

class ListImpl final : public CefListValue {
 public:
  static CefRefPtr<ListImpl> Make() { return CefRefPtr<ListImpl>(new ListImpl()); }
  // A new list whose memory block also has room for |capacity| items (which the parser fills
  // through mutable_items()) and |extra| bytes, at *extra_area.
  static CefRefPtr<ListImpl> MakeWithRoom(size_t capacity, size_t extra, char** extra_area);

  bool IsValid() override { return valid_; }
  bool IsOwned() override { return holders_ > 0; }
  bool IsReadOnly() override { return read_only_; }
  bool IsSame(CefRefPtr<CefListValue> that) override { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefListValue> that) override;
  CefRefPtr<CefListValue> Copy() override;

  bool SetSize(size_t size) override;
  size_t GetSize() override { return items_.size(); }
  bool Clear() override;
  bool Remove(size_t index) override;

  CefValueType GetType(size_t index) override;
  CefRefPtr<CefValue> GetValue(size_t index) override;
  bool GetBool(size_t index) override;
  int GetInt(size_t index) override;
  double GetDouble(size_t index) override;
  CefString GetString(size_t index) override;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) override;
  CefRefPtr<CefListValue> GetList(size_t index) override;

  bool SetValue(size_t index, CefRefPtr<CefValue> value) override;
  bool SetNull(size_t index) override;
  bool SetBool(size_t index, bool value) override;
  bool SetInt(size_t index, int value) override;
  bool SetDouble(size_t index, double value) override;
  bool SetString(size_t index, const CefString& value) override;
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(size_t index, CefRefPtr<CefListValue> value) override;

  const ElementStore<Slot>& items() const { return items_; }
  void AdoptItems(std::vector<Slot>&& items) { items_.assign(std::move(items)); }
  ElementStore<Slot>& mutable_items() { return items_; }
  Slot& SlotAt(size_t index);
  int holders_ = 0;
  // As DictionaryImpl::TakeForInsertion.
  CefRefPtr<ListImpl> TakeForInsertion();
  // Empties this list and makes it invalid, with every container only it holds (a sent message's
  // arguments).
  void Invalidate();
  // Makes this list and everything in it read-only.
  void MakeReadOnly();

 private:
  ListImpl() = default;
  ~ListImpl() override = default;
  bool Writable() const { return valid_ && !read_only_; }
  // Blocks made by MakeWithRoom are bigger than the object; all come from ::operator new. (A class
  // operator new of its own as well: else GCC sees a mismatched pair in Make().)
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* p) { ::operator delete(p); }

  bool valid_ = true;
  bool read_only_ = false;
  ElementStore<Slot> items_;
  IMPLEMENT_REFCOUNTING(ListImpl);
};

// Every value object is one of these.
inline ValueImpl* Impl(CefValue* v) { return static_cast<ValueImpl*>(v); }
inline const ValueImpl* Impl(const CefValue* v) { return static_cast<const ValueImpl*>(v); }
inline BinaryImpl* Impl(CefBinaryValue* v) { return static_cast<BinaryImpl*>(v); }
inline DictionaryImpl* Impl(CefDictionaryValue* v) { return static_cast<DictionaryImpl*>(v); }
inline ListImpl* Impl(CefListValue* v) { return static_cast<ListImpl*>(v); }

// Deep equality and deep copy of slots.
bool SlotsEqual(const Slot& a, const Slot& b);
void DeepCopy(const Slot& from, Slot* to, bool exclude_empty_children);
// True when putting |child| (a container slot) into |container| would make a cycle.
bool WouldCycle(const void* container, int container_holders, const Slot& child);

}  // namespace engine::values
