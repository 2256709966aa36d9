/*
 * Keeps typed values in small tagged slots and builds the reference-counted CEF value, binary,
 * dictionary and list objects on top of them. A slot owns its string bytes, but holds binaries and
 * containers by reference and also counts itself in their holders_. That count decides what
 * happens when a binary, dictionary or list is put into a container: an unheld object has its
 * contents moved out and turns invalid, a held one is copied. SetValue shares the object instead.
 * Container setters test Writable and reject bad or cyclic children before they ask for the target
 * slot, because asking for it can add a key or lengthen the list.
 */
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_set>

#include "src/values_impl.h"

namespace engine::values {

// Gives back what the slot owns, judged by its type tag. The tag and bytes stay as they were, so
// the caller has to overwrite them afterwards or the same payload would be released twice.
void Slot::ReleasePayload() {
  switch (type()) {
    case VTYPE_STRING:
      // For strings the second byte is either an inline length or the kHeapString marker. Only the
      // marker means that a separate block is owned.
      if (raw_[1] == kHeapString) ::operator delete(Load<HeapString*>());
      break;
    case VTYPE_DICTIONARY: {
      DictionaryImpl* d = dict();
      // The holder count drops first because Release may destroy the object, after which the field
      // can't be touched.
      --d->holders_;
      d->Release();
      break;
    }
    case VTYPE_LIST: {
      ListImpl* l = list();
      --l->holders_;
      l->Release();
      break;
    }
    case VTYPE_BINARY: {
      BinaryImpl* b = bin();
      --b->holders_;
      b->Release();
      break;
    }
    default:
      break;
  }
}

// Stores a copy of the bytes, inline when they fit in kInlineString and otherwise in a heap block.
void Slot::SetString(std::string_view v) {
  // Built aside first: |v| may point into this slot.
  Slot made;
  made.raw_[0] = VTYPE_STRING;
  if (v.size() <= kInlineString) {
    // The length sits in byte 1 and the text starts at byte 2, so "hello" gives 5 followed by its
    // five bytes. An empty view may carry a null pointer, which must not reach memcpy.
    made.raw_[1] = static_cast<unsigned char>(v.size());
    if (!v.empty()) std::memcpy(made.raw_ + 2, v.data(), v.size());
  } else {
    // One allocation covers the header and the text. No terminator is stored, so readers depend on
    // the size field.
    auto* h = static_cast<HeapString*>(::operator new(offsetof(HeapString, data) + v.size()));
    h->size = v.size();
    std::memcpy(h->data, v.data(), v.size());
    made.raw_[1] = kHeapString;
    made.Store(h);
  }
  *this = std::move(made);
}

// Adds a reference of its own and leaves the caller's alone. It is taken before the old content is
// replaced, so setting the dictionary the slot already holds can't destroy it midway.
void Slot::SetDictionary(DictionaryImpl* d) {
  d->AddRef();
  AdoptDictionary(d);
}

void Slot::SetList(ListImpl* l) {
  l->AddRef();
  AdoptList(l);
}

void Slot::SetBinary(BinaryImpl* b) {
  b->AddRef();
  ++b->holders_;
  SetScalar(VTYPE_BINARY, b);
}

// Takes over a reference the caller already has: only holders_ goes up, with no AddRef.
// ReleasePayload later gives back both. A caller that wants to keep its reference uses
// SetDictionary.
void Slot::AdoptDictionary(DictionaryImpl* d) {
  ++d->holders_;
  SetScalar(VTYPE_DICTIONARY, d);
}

void Slot::AdoptList(ListImpl* l) {
  ++l->holders_;
  SetScalar(VTYPE_LIST, l);
}

// Makes this slot show the same value as the other. Strings are duplicated, while dictionaries,
// lists and binaries end up as one object with two holders, so a change made through one is seen
// through the other.
void Slot::ShareFrom(const Slot& o) {
  // Without this test, the scalar branch would reset the slot and then copy its own wiped bytes.
  if (&o == this) return;
  switch (o.type()) {
    case VTYPE_STRING:
      SetString(o.s());
      break;
    case VTYPE_DICTIONARY:
      SetDictionary(o.dict());
      break;
    case VTYPE_LIST:
      SetList(o.list());
      break;
    case VTYPE_BINARY:
      SetBinary(o.bin());
      break;
    default:
      // Null and the scalars are plain bytes.
      Reset();
      std::memcpy(raw_, o.raw_, sizeof(raw_));
      break;
  }
}

// Compares by content and needs equal type tags first, so the int 1 and the double 1.0 are
// different.
bool SlotsEqual(const Slot& a, const Slot& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VTYPE_BOOL:
      return a.b() == b.b();
    case VTYPE_INT:
      return a.i() == b.i();
    case VTYPE_DOUBLE:
      // Plain floating-point comparison: a NaN is unequal even to itself. A container that holds
      // one still equals itself, because the container IsEqual methods return early for the same
      // object.
      return a.d() == b.d();
    case VTYPE_STRING:
      return a.s() == b.s();
    case VTYPE_BINARY:
      return a.bin()->IsEqual(b.bin());
    case VTYPE_DICTIONARY:
      return a.dict()->IsEqual(b.dict());
    case VTYPE_LIST:
      return a.list()->IsEqual(b.list());
    default:
      // The remaining types, such as null, have no payload to compare, so matching tags are
      // enough.
      return true;
  }
}

namespace {

bool IsEmptyContainer(const Slot& s) {
  return (s.type() == VTYPE_DICTIONARY && s.dict()->GetSize() == 0) ||
         (s.type() == VTYPE_LIST && s.list()->GetSize() == 0);
}

}  // namespace

// Writes an independent copy of the tree under |from| into |to|. With exclude_empty_children set,
// nested empty containers are dropped, but the outermost one is kept even when it ends up empty.
void DeepCopy(const Slot& from, Slot* to, bool exclude_empty_children) {
  switch (from.type()) {
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> d = from.dict()->Copy(exclude_empty_children);
      to->SetDictionary(Impl(d.get()));
      break;
    }
    case VTYPE_LIST: {
      CefRefPtr<ListImpl> copy = ListImpl::Make();
      std::vector<Slot> items;
      items.reserve(from.list()->GetSize());
      for (const Slot& item : from.list()->items()) {
        Slot s;
        DeepCopy(item, &s, exclude_empty_children);
        // Tested on the finished copy, so a child that became empty through its own exclusions
        // goes too. [[[]], 1] becomes [1]: the innermost list is dropped, which empties its
        // parent, which is then dropped. Later items move to lower indexes.
        if (exclude_empty_children && IsEmptyContainer(s)) continue;
        items.push_back(std::move(s));
      }
      copy->AdoptItems(std::move(items));
      to->SetList(copy.get());
      break;
    }
    case VTYPE_BINARY: {
      CefRefPtr<CefBinaryValue> b = from.bin()->Copy();
      to->SetBinary(Impl(b.get()));
      break;
    }
    default:
      // Sharing is already a full copy here, since only strings and plain scalars reach this
      // branch.
      to->ShareFrom(from);
      break;
  }
}

// Tells whether putting |child| under |container| would let the container reach itself. It walks
// everything below the child with an explicit stack, so deep nesting doesn't use up the call
// stack. Example: with d obtained by GetDictionary(0) on list l, adding l to d is refused, because
// the walk from l finds d.
bool WouldCycle(const void* container, int container_holders, const Slot& child) {
  const void* top = nullptr;
  if (child.type() == VTYPE_DICTIONARY) top = child.dict();
  if (child.type() == VTYPE_LIST) top = child.list();
  if (!top) return false;
  if (top == container) return true;
  // A container nobody holds cannot sit inside |child|.
  if (container_holders == 0) return false;
  std::vector<const Slot*> stack;
  std::unordered_set<const void*> seen;
  auto push_children = [&](const Slot& s) {
    if (s.type() == VTYPE_DICTIONARY) {
      // A container shared by several parents is expanded once. False here means that this visit
      // found nothing new, not that the whole search is over.
      if (!seen.insert(s.dict()).second) return false;
      if (s.dict() == container) return true;
      for (const auto& e : s.dict()->entries()) stack.push_back(&e.second);
    } else if (s.type() == VTYPE_LIST) {
      if (!seen.insert(s.list()).second) return false;
      if (s.list() == container) return true;
      for (const auto& item : s.list()->items()) stack.push_back(&item);
    }
    return false;
  };
  if (push_children(child)) return true;
  while (!stack.empty()) {
    const Slot* s = stack.back();
    stack.pop_back();
    if (push_children(*s)) return true;
  }
  return false;
}

}  // namespace engine::values

using engine::values::BinaryImpl;
using engine::values::DictionaryImpl;
using engine::values::Impl;
using engine::values::ListImpl;
using engine::values::Slot;
using engine::values::ValueImpl;

namespace {

std::string Utf8Key(const CefString& key) { return key.ToString(); }

// Wraps a slot in a new CefValue. A container or binary inside it is the stored object itself, so
// edits through the result reach the parent, while strings and scalars are detached copies.
CefRefPtr<CefValue> ValueFromSlot(const Slot& slot) {
  CefRefPtr<ValueImpl> v = ValueImpl::Make();
  v->slot().ShareFrom(slot);
  return v;
}

// These readers accept a null slot for a missing key or index and return a default on a type
// mismatch, so a caller who must tell a stored false or 0 from an absent one has to ask GetType.
bool SlotBool(const Slot* s) { return s && s->type() == VTYPE_BOOL && s->b(); }
int SlotInt(const Slot* s) { return s && s->type() == VTYPE_INT ? s->i() : 0; }
// An int is widened to double, but SlotInt does not convert the other way: a stored 2.0 reads as 0
// there.
double SlotDouble(const Slot* s) {
  if (!s) return 0;
  if (s->type() == VTYPE_DOUBLE) return s->d();
  if (s->type() == VTYPE_INT) return s->i();
  return 0;
}
CefString SlotString(const Slot* s) {
  if (!s || s->type() != VTYPE_STRING) return CefString();
  return CefString(s->s());
}
CefRefPtr<CefBinaryValue> SlotBinary(const Slot* s) {
  // Hands out a new reference to the stored object, not a copy.
  return s && s->type() == VTYPE_BINARY ? CefRefPtr<CefBinaryValue>(s->bin()) : nullptr;
}
CefRefPtr<CefDictionaryValue> SlotDict(const Slot* s) {
  return s && s->type() == VTYPE_DICTIONARY ? CefRefPtr<CefDictionaryValue>(s->dict()) : nullptr;
}
CefRefPtr<CefListValue> SlotList(const Slot* s) {
  return s && s->type() == VTYPE_LIST ? CefRefPtr<CefListValue>(s->list()) : nullptr;
}

// Moves a slot into another container. Strings are copied: a parsed container's long strings
// live in its own memory block, which stays with the old object.
void MoveSlot(Slot& from, Slot* to) {
  if (from.type() == VTYPE_STRING) {
    to->SetString(from.s());
    from.Reset();
  } else {
    *to = std::move(from);
  }
}

// What a container takes when given |value|: the moved contents or a copy; null when |value| is
// invalid or moving it under |container| would make a cycle.
template <typename C>
auto PrepareChild(const void* container, int container_holders, C* api_value)
    -> decltype(Impl(api_value)->TakeForInsertion()) {
  auto* value = api_value ? Impl(api_value) : nullptr;
  if (!value || !value->IsValid()) return nullptr;
  if (static_cast<const void*>(value) == container) return nullptr;
  // A value that is already held will be copied, and a fresh copy can't contain the container.
  // Only a value whose contents are about to move needs the search.
  if (!value->IsOwned()) {
    // WouldCycle takes a slot, so the value is wrapped for a moment. The probe counts as a holder,
    // so its scope must end before TakeForInsertion asks IsOwned, or the value would be copied
    // instead of moved.
    Slot probe;
    if constexpr (std::is_same_v<C, CefDictionaryValue>) {
      probe.SetDictionary(value);
    } else {
      probe.SetList(value);
    }
    if (engine::values::WouldCycle(container, container_holders, probe)) return nullptr;
  }
  return value->TakeForInsertion();
}

}  // namespace

// ---- CefValue ----

CefRefPtr<CefValue> CefValue::Create() { return ValueImpl::Make(); }

// Tests identity, not content: both must be the same CefValue or refer to the same container or
// binary. Two separate values that both hold the int 5 are equal but not the same.
bool ValueImpl::IsSame(CefRefPtr<CefValue> that) {
  if (!that) return false;
  if (that.get() == this) return true;
  const Slot& a = slot_;
  const Slot& b = Impl(that.get())->slot();
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VTYPE_DICTIONARY:
      return a.dict() == b.dict();
    case VTYPE_LIST:
      return a.list() == b.list();
    case VTYPE_BINARY:
      return a.bin() == b.bin();
    default:
      return false;
  }
}

bool ValueImpl::IsEqual(CefRefPtr<CefValue> that) {
  return that && engine::values::SlotsEqual(slot_, Impl(that.get())->slot());
}

CefRefPtr<CefValue> ValueImpl::Copy() {
  CefRefPtr<ValueImpl> v = Make();
  engine::values::DeepCopy(slot_, &v->slot_, false);
  return v;
}

bool ValueImpl::GetBool() { return SlotBool(&slot_); }
int ValueImpl::GetInt() { return SlotInt(&slot_); }
double ValueImpl::GetDouble() { return SlotDouble(&slot_); }
CefString ValueImpl::GetString() { return SlotString(&slot_); }
CefRefPtr<CefBinaryValue> ValueImpl::GetBinary() { return SlotBinary(&slot_); }
CefRefPtr<CefDictionaryValue> ValueImpl::GetDictionary() { return SlotDict(&slot_); }
CefRefPtr<CefListValue> ValueImpl::GetList() { return SlotList(&slot_); }

bool ValueImpl::SetNull() {
  slot_.SetNull();
  return true;
}
bool ValueImpl::SetBool(bool value) {
  slot_.SetBool(value);
  return true;
}
bool ValueImpl::SetInt(int value) {
  slot_.SetInt(value);
  return true;
}
bool ValueImpl::SetDouble(double value) {
  slot_.SetDouble(value);
  return true;
}
bool ValueImpl::SetString(const CefString& value) {
  slot_.SetString(value.ToString());
  return true;
}
// Refers to the given object itself and leaves it valid, as do the dictionary and list setters
// below, unlike the container setters that take the contents. No cycle check is needed, because
// slots have no case for holding a CefValue.
bool ValueImpl::SetBinary(CefRefPtr<CefBinaryValue> value) {
  if (!value || !value->IsValid()) return false;
  slot_.SetBinary(Impl(value.get()));
  return true;
}
bool ValueImpl::SetDictionary(CefRefPtr<CefDictionaryValue> value) {
  if (!value || !value->IsValid()) return false;
  slot_.SetDictionary(Impl(value.get()));
  return true;
}
bool ValueImpl::SetList(CefRefPtr<CefListValue> value) {
  if (!value || !value->IsValid()) return false;
  slot_.SetList(Impl(value.get()));
  return true;
}

// ---- CefBinaryValue ----

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t data_size) {
  return BinaryImpl::Make(data, data_size);
}

// Copies the bytes. Null data or a zero size gives an empty binary rather than a null pointer.
CefRefPtr<BinaryImpl> BinaryImpl::Make(const void* data, size_t data_size) {
  CefRefPtr<BinaryImpl> b(new BinaryImpl());
  if (data && data_size) {
    const auto* p = static_cast<const unsigned char*>(data);
    b->data_.assign(p, p + data_size);
  }
  return b;
}

CefRefPtr<CefBinaryValue> BinaryImpl::Copy() {
  return Make(data_.data(), data_.size());
}

// Yields an object the container can keep for itself. If a slot already holds this one, the bytes
// are copied and this object is unchanged; otherwise they are moved and this object turns invalid.
CefRefPtr<BinaryImpl> BinaryImpl::TakeForInsertion() {
  if (IsOwned()) return Make(data_.data(), data_.size());
  CefRefPtr<BinaryImpl> moved(new BinaryImpl());
  moved->data_ = std::move(data_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  data_.clear();
  valid_ = false;
  return moved;
}

bool BinaryImpl::IsEqual(CefRefPtr<CefBinaryValue> that) {
  return that && Impl(that.get())->data_ == data_;
}

// Copies what fits and returns the number of bytes written. For 10 stored bytes, offset 8 and a
// 16-byte buffer, the result is 2.
size_t BinaryImpl::GetData(void* buffer, size_t buffer_size, size_t data_offset) {
  // Ruling out offsets at or past the end also keeps the unsigned subtraction below from wrapping.
  if (!buffer || data_offset >= data_.size()) return 0;
  size_t n = std::min(buffer_size, data_.size() - data_offset);
  std::memcpy(buffer, data_.data() + data_offset, n);
  return n;
}

// ---- CefDictionaryValue ----

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return DictionaryImpl::Make(); }

// Allocates the object, room for |capacity| entries and |extra| raw bytes as one block, in that
// order. The extra bytes are left uninitialized for the caller, reached through |extra_area|, and
// they live only as long as the block.
CefRefPtr<DictionaryImpl> DictionaryImpl::MakeWithRoom(size_t capacity, size_t extra,
                                                       char** extra_area) {
  // The entries start directly behind the object, so its size must be a multiple of their
  // alignment.
  static_assert(sizeof(DictionaryImpl) % alignof(Entry) == 0 && alignof(Entry) <= 8);
  char* block = static_cast<char*>(
      ::operator new(sizeof(DictionaryImpl) + capacity * sizeof(Entry) + extra));
  CefRefPtr<DictionaryImpl> d(::new (block) DictionaryImpl());
  d->entries_.UseBuffer(reinterpret_cast<Entry*>(block + sizeof(DictionaryImpl)), capacity);
  *extra_area = block + sizeof(DictionaryImpl) + capacity * sizeof(Entry);
  return d;
}

bool DictionaryImpl::IsEqual(CefRefPtr<CefDictionaryValue> that) {
  if (!that) return false;
  if (that.get() == this) return true;
  const DictionaryImpl* other = Impl(that.get());
  if (other->entries_.size() != entries_.size()) return false;
  // Entries are kept sorted by key, so equal dictionaries line up index by index whatever order
  // they were filled in.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first != other->entries_[i].first) return false;
    if (!engine::values::SlotsEqual(entries_[i].second, other->entries_[i].second)) return false;
  }
  return true;
}

// Copies the entries in their existing order, which keeps the result sorted without another
// search. An invalid dictionary gives null.
CefRefPtr<CefDictionaryValue> DictionaryImpl::Copy(bool exclude_empty_children) {
  if (!valid_) return nullptr;
  CefRefPtr<DictionaryImpl> copy = Make();
  std::vector<Entry> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    Slot s;
    engine::values::DeepCopy(e.second, &s, exclude_empty_children);
    // Checked after the child's copy, so children emptied by the exclusion are left out together
    // with their keys.
    if (exclude_empty_children &&
        ((s.type() == VTYPE_DICTIONARY && s.dict()->GetSize() == 0) ||
         (s.type() == VTYPE_LIST && s.list()->GetSize() == 0))) {
      continue;
    }
    out.emplace_back(e.first, std::move(s));
  }
  copy->entries_.assign(std::move(out));
  return copy;
}

// The caller must have checked validity, because Copy returns null for an invalid dictionary. When
// the entries are moved, the old handle is left empty and invalid, so it can't alter the child now
// living in the container.
CefRefPtr<DictionaryImpl> DictionaryImpl::TakeForInsertion() {
  if (IsOwned()) return CefRefPtr<DictionaryImpl>(Impl(Copy(false).get()));
  CefRefPtr<DictionaryImpl> moved = Make();
  moved->entries_.reserve(entries_.size());
  for (Entry& e : entries_) {
    Slot s;
    MoveSlot(e.second, &s);
    // Copied: a long key may live in this dictionary's block.
    moved->entries_.emplace_back(e.first, std::move(s));
  }
  entries_.clear();
  valid_ = false;
  return moved;
}

namespace {
void MakeChildrenReadOnly(const Slot& s) {
  if (s.type() == VTYPE_DICTIONARY) s.dict()->MakeReadOnly();
  if (s.type() == VTYPE_LIST) s.list()->MakeReadOnly();
}
// Passes invalidation only to children whose single holder is this slot. One that another slot
// holds as well stays usable there.
void InvalidateChildren(const Slot& s) {
  if (s.type() == VTYPE_DICTIONARY && s.dict()->holders_ == 1) s.dict()->Invalidate();
  if (s.type() == VTYPE_LIST && s.list()->holders_ == 1) s.list()->Invalidate();
}
}  // namespace

void DictionaryImpl::Invalidate() {
  // Has to come before the clear, while the slots still exist and still count as holders.
  for (const Entry& e : entries_) InvalidateChildren(e.second);
  entries_.clear();
  valid_ = false;
}

// Reaches all nested containers, including those shared through SetValue, which thus become
// read-only for their other holders too.
void DictionaryImpl::MakeReadOnly() {
  read_only_ = true;
  for (const Entry& e : entries_) MakeChildrenReadOnly(e.second);
}

bool DictionaryImpl::Clear() {
  if (!Writable()) return false;
  // Only drops the references. Unlike Invalidate, it leaves a child valid for anyone who still has
  // a handle to it.
  entries_.clear();
  return true;
}

// Binary search, which relies on the sorted order. The returned pointer holds only until entries
// are added or removed.
Slot* DictionaryImpl::FindSlot(std::string_view key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.first < k; });
  // The search stops at the first key not less than the wanted one. Looking for "b" among "a" and
  // "c" lands on "c", so the key itself must still be compared.
  if (it == entries_.end() || it->first != key) return nullptr;
  return &it->second;
}

const Slot* DictionaryImpl::FindSlot(std::string_view key) const {
  return const_cast<DictionaryImpl*>(this)->FindSlot(key);
}

// Finds the slot for a key or adds one. Since it can add, callers do their refusals first and fill
// the slot at once, before another insertion can move it.
Slot& DictionaryImpl::SlotFor(std::string key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const std::string& k) { return e.first < k; });
  if (it != entries_.end() && it->first == key) return it->second;
  // Inserting at the search position keeps the order: "b" goes in front of "c" in "a", "c".
  it = entries_.emplace(it, engine::values::Key(key), Slot());
  return it->second;
}

bool DictionaryImpl::HasKey(const CefString& key) {
  return FindSlot(Utf8Key(key)) != nullptr;
}

// Appends in sorted key order; names already in |keys| stay.
bool DictionaryImpl::GetKeys(KeyList& keys) {
  keys.reserve(keys.size() + entries_.size());
  for (const Entry& e : entries_) keys.emplace_back(e.first.view());
  return true;
}

bool DictionaryImpl::Remove(const CefString& key) {
  if (!Writable()) return false;
  std::string k = Utf8Key(key);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), k,
                             [](const Entry& e, const std::string& k2) { return e.first < k2; });
  if (it == entries_.end() || it->first != k) return false;
  entries_.erase(it);
  return true;
}

CefValueType DictionaryImpl::GetType(const CefString& key) {
  const Slot* s = FindSlot(Utf8Key(key));
  return s ? s->type() : VTYPE_INVALID;
}

CefRefPtr<CefValue> DictionaryImpl::GetValue(const CefString& key) {
  const Slot* s = FindSlot(Utf8Key(key));
  return s ? ValueFromSlot(*s) : nullptr;
}

bool DictionaryImpl::GetBool(const CefString& key) { return SlotBool(FindSlot(Utf8Key(key))); }
int DictionaryImpl::GetInt(const CefString& key) { return SlotInt(FindSlot(Utf8Key(key))); }
double DictionaryImpl::GetDouble(const CefString& key) {
  return SlotDouble(FindSlot(Utf8Key(key)));
}
CefString DictionaryImpl::GetString(const CefString& key) {
  return SlotString(FindSlot(Utf8Key(key)));
}
CefRefPtr<CefBinaryValue> DictionaryImpl::GetBinary(const CefString& key) {
  return SlotBinary(FindSlot(Utf8Key(key)));
}
CefRefPtr<CefDictionaryValue> DictionaryImpl::GetDictionary(const CefString& key) {
  return SlotDict(FindSlot(Utf8Key(key)));
}
CefRefPtr<CefListValue> DictionaryImpl::GetList(const CefString& key) {
  return SlotList(FindSlot(Utf8Key(key)));
}

// Shares the value's container instead of moving it, so |value| stays usable and later edits show
// on both sides.
bool DictionaryImpl::SetValue(const CefString& key, CefRefPtr<CefValue> value) {
  if (!Writable() || !value) return false;
  // Runs before SlotFor, so a refused value leaves no new key behind.
  if (engine::values::WouldCycle(this, holders_, Impl(value.get())->slot())) return false;
  SlotFor(Utf8Key(key)).ShareFrom(Impl(value.get())->slot());
  return true;
}
bool DictionaryImpl::SetNull(const CefString& key) {
  if (!Writable()) return false;
  SlotFor(Utf8Key(key)).SetNull();
  return true;
}
bool DictionaryImpl::SetBool(const CefString& key, bool value) {
  if (!Writable()) return false;
  SlotFor(Utf8Key(key)).SetBool(value);
  return true;
}
bool DictionaryImpl::SetInt(const CefString& key, int value) {
  if (!Writable()) return false;
  SlotFor(Utf8Key(key)).SetInt(value);
  return true;
}
bool DictionaryImpl::SetDouble(const CefString& key, double value) {
  if (!Writable()) return false;
  SlotFor(Utf8Key(key)).SetDouble(value);
  return true;
}
bool DictionaryImpl::SetString(const CefString& key, const CefString& value) {
  if (!Writable()) return false;
  SlotFor(Utf8Key(key)).SetString(value.ToString());
  return true;
}
bool DictionaryImpl::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) {
  if (!Writable() || !value || !value->IsValid()) return false;
  // The temporary returned by TakeForInsertion keeps the new binary alive until the slot has added
  // its own reference.
  SlotFor(Utf8Key(key)).SetBinary(Impl(value.get())->TakeForInsertion().get());
  return true;
}
bool DictionaryImpl::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  if (!Writable()) return false;
  // On success an unheld |value| is left invalid. Passing back this dictionary's own child, as got
  // from GetDictionary, stores a copy, and that copy is complete before the old child is let go.
  CefRefPtr<DictionaryImpl> child = PrepareChild(this, holders_, value.get());
  if (!child) return false;
  SlotFor(Utf8Key(key)).SetDictionary(child.get());
  return true;
}
bool DictionaryImpl::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  if (!Writable()) return false;
  CefRefPtr<ListImpl> child = PrepareChild(this, holders_, value.get());
  if (!child) return false;
  SlotFor(Utf8Key(key)).SetList(child.get());
  return true;
}

// ---- CefListValue ----

CefRefPtr<CefListValue> CefListValue::Create() { return ListImpl::Make(); }

// Same single-block layout as for dictionaries: the object, then |capacity| slots, then the extra
// bytes.
CefRefPtr<ListImpl> ListImpl::MakeWithRoom(size_t capacity, size_t extra, char** extra_area) {
  static_assert(sizeof(ListImpl) % alignof(Slot) == 0 && alignof(Slot) <= 8);
  char* block =
      static_cast<char*>(::operator new(sizeof(ListImpl) + capacity * sizeof(Slot) + extra));
  CefRefPtr<ListImpl> l(::new (block) ListImpl());
  l->items_.UseBuffer(reinterpret_cast<Slot*>(block + sizeof(ListImpl)), capacity);
  *extra_area = block + sizeof(ListImpl) + capacity * sizeof(Slot);
  return l;
}

bool ListImpl::IsEqual(CefRefPtr<CefListValue> that) {
  if (!that) return false;
  if (that.get() == this) return true;
  const ListImpl* other = Impl(that.get());
  if (other->items_.size() != items_.size()) return false;
  // Position counts here: [1, 2] and [2, 1] are different.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!engine::values::SlotsEqual(items_[i], other->items_[i])) return false;
  }
  return true;
}

CefRefPtr<CefListValue> ListImpl::Copy() {
  if (!valid_) return nullptr;
  Slot from;
  // Wraps this list in a slot so that DeepCopy can do the work. Empty children are kept.
  from.SetList(const_cast<ListImpl*>(this));
  Slot to;
  engine::values::DeepCopy(from, &to, false);
  // The result takes its reference before |to| goes out of scope and drops its own.
  return CefRefPtr<CefListValue>(to.list());
}

// Follows the dictionary's rule: copy when held, otherwise move the items in order and leave this
// list empty and invalid.
CefRefPtr<ListImpl> ListImpl::TakeForInsertion() {
  if (IsOwned()) return CefRefPtr<ListImpl>(Impl(Copy().get()));
  CefRefPtr<ListImpl> moved = Make();
  moved->items_.reserve(items_.size());
  for (Slot& item : items_) MoveSlot(item, &moved->items_.emplace_back());
  items_.clear();
  valid_ = false;
  return moved;
}

void ListImpl::Invalidate() {
  for (const Slot& item : items_) InvalidateChildren(item);
  items_.clear();
  valid_ = false;
}

void ListImpl::MakeReadOnly() {
  read_only_ = true;
  for (const Slot& item : items_) MakeChildrenReadOnly(item);
}

// Shrinking releases the items past the new end; growing fills up with default slots.
bool ListImpl::SetSize(size_t size) {
  if (!Writable()) return false;
  items_.resize(size);
  return true;
}

bool ListImpl::Clear() {
  if (!Writable()) return false;
  items_.clear();
  return true;
}

bool ListImpl::Remove(size_t index) {
  if (!Writable()) return false;
  if (index >= items_.size()) return false;
  // Later items move down by one: removing index 1 from [a, b, c] leaves c at index 1.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Gives the slot to write to, lengthening the list when needed. An index equal to the size
// appends; index 5 in a list of 2 makes the size 6, with default slots at 2 to 4. The reference
// holds only until the list changes size.
Slot& ListImpl::SlotAt(size_t index) {
  if (index >= items_.size()) items_.resize(index + 1);
  return items_[index];
}

namespace {
// Bounds check for the getters: an index past the end gives null, so reading never lengthens the
// list as SlotAt does.
const Slot* ListSlot(const engine::values::ElementStore<Slot>& items, size_t index) {
  return index < items.size() ? &items[index] : nullptr;
}
}  // namespace

CefValueType ListImpl::GetType(size_t index) {
  const Slot* s = ListSlot(items_, index);
  return s ? s->type() : VTYPE_INVALID;
}
CefRefPtr<CefValue> ListImpl::GetValue(size_t index) {
  const Slot* s = ListSlot(items_, index);
  return s ? ValueFromSlot(*s) : nullptr;
}
bool ListImpl::GetBool(size_t index) { return SlotBool(ListSlot(items_, index)); }
int ListImpl::GetInt(size_t index) { return SlotInt(ListSlot(items_, index)); }
double ListImpl::GetDouble(size_t index) { return SlotDouble(ListSlot(items_, index)); }
CefString ListImpl::GetString(size_t index) { return SlotString(ListSlot(items_, index)); }
CefRefPtr<CefBinaryValue> ListImpl::GetBinary(size_t index) {
  return SlotBinary(ListSlot(items_, index));
}
CefRefPtr<CefDictionaryValue> ListImpl::GetDictionary(size_t index) {
  return SlotDict(ListSlot(items_, index));
}
CefRefPtr<CefListValue> ListImpl::GetList(size_t index) {
  return SlotList(ListSlot(items_, index));
}

bool ListImpl::SetValue(size_t index, CefRefPtr<CefValue> value) {
  if (!Writable() || !value) return false;
  // A refusal has to come before SlotAt, otherwise the list would already have grown.
  if (engine::values::WouldCycle(this, holders_, Impl(value.get())->slot())) return false;
  SlotAt(index).ShareFrom(Impl(value.get())->slot());
  return true;
}
bool ListImpl::SetNull(size_t index) {
  if (!Writable()) return false;
  SlotAt(index).SetNull();
  return true;
}
bool ListImpl::SetBool(size_t index, bool value) {
  if (!Writable()) return false;
  SlotAt(index).SetBool(value);
  return true;
}
bool ListImpl::SetInt(size_t index, int value) {
  if (!Writable()) return false;
  SlotAt(index).SetInt(value);
  return true;
}
bool ListImpl::SetDouble(size_t index, double value) {
  if (!Writable()) return false;
  SlotAt(index).SetDouble(value);
  return true;
}
bool ListImpl::SetString(size_t index, const CefString& value) {
  if (!Writable()) return false;
  SlotAt(index).SetString(value.ToString());
  return true;
}
bool ListImpl::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  if (!Writable() || !value || !value->IsValid()) return false;
  SlotAt(index).SetBinary(Impl(value.get())->TakeForInsertion().get());
  return true;
}
bool ListImpl::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
  if (!Writable()) return false;
  // Null covers a missing, invalid or cyclic child, and the list keeps its length. An accepted
  // child is a new object, so the caller has to fetch it with GetDictionary to go on editing it.
  CefRefPtr<DictionaryImpl> child = PrepareChild(this, holders_, value.get());
  if (!child) return false;
  SlotAt(index).SetDictionary(child.get());
  return true;
}
bool ListImpl::SetList(size_t index, CefRefPtr<CefListValue> value) {
  if (!Writable()) return false;
  CefRefPtr<ListImpl> child = PrepareChild(this, holders_, value.get());
  if (!child) return false;
  SlotAt(index).SetList(child.get());
  return true;
}
