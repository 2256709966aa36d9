/*
 * Models script contexts, values and native functions in memory behind the CefV8 interfaces. Each
 * ValueImpl wraps a Datum, and object datums share an ObjectData that belongs to the context it
 * was made in. Releasing a context empties its surviving objects and clears their context pointer,
 * which is the liveness test used before an object is touched. A per-thread stack decides which
 * context is current, and creating an object, array or function needs a valid one on top. Calls
 * run from ExecuteFunctionWithContext through Invoke to the handler, and exceptions travel back
 * the same way.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_frame.h"
#include "src/v8_impl.h"
#include "src/implements.h"

namespace engine::v8 {
namespace {

// Raised in constructors and lowered in destructors. They are atomic because all threads share
// them, unlike the context stack.
std::atomic<int> g_contexts{0};
std::atomic<int> g_values{0};
std::atomic<int> g_objects{0};

class ContextImpl;
struct ObjectData;

// One script value as the model stores it.
struct Datum {
  // The kind selects which one of the fields below carries the value; the others keep their
  // defaults.
  enum Kind { kUndefined, kNull, kBool, kInt, kUInt, kDouble, kDate, kString, kObject };
  Kind kind = kUndefined;
  bool b = false;
  int32_t i = 0;
  uint32_t u = 0;
  double d = 0;
  int64_t date = 0;
  std::u16string s;
  std::shared_ptr<ObjectData> obj;

  bool IsNumber() const { return kind == kInt || kind == kUInt || kind == kDouble; }
  // Falls back to |d| for every kind that is not an integer, so check IsNumber() first.
  double Number() const { return kind == kInt ? i : kind == kUInt ? static_cast<double>(u) : d; }
};

// Picks the narrowest kind for a number: 3.0 becomes kInt, 3000000000.0 becomes kUInt, while 1.5,
// NaN and -0.0 stay kDouble.
Datum NumberDatum(double v) {
  Datum out;
  // The script engine's small-integer tests: whole, in range, and not negative zero.
  bool whole = std::isfinite(v) && v == std::trunc(v) && !(v == 0 && std::signbit(v));
  // The signed range is tested first, so a normalized kUInt is above 2147483647 and a given number
  // has one single normalized kind.
  if (whole && v >= -2147483648.0 && v <= 2147483647.0) {
    out.kind = Datum::kInt;
    out.i = static_cast<int32_t>(v);
  } else if (whole && v >= 0 && v <= 4294967295.0) {
    out.kind = Datum::kUInt;
    out.u = static_cast<uint32_t>(v);
  } else {
    out.kind = Datum::kDouble;
    out.d = v;
  }
  return out;
}

// How a value reads once it has passed through the script engine.
Datum Normalized(const Datum& d) { return d.IsNumber() ? NumberDatum(d.Number()) : d; }

struct Property {
  Datum value;
  int attributes = V8_PROPERTY_ATTRIBUTE_NONE;
};

// Shared by its wrappers and by any property that holds it. Objects that refer to each other form
// a cycle that reference counting cannot free, so Clear() is what breaks it.
struct ObjectData {
  enum Type { kPlain, kArray, kFunction };

  explicit ObjectData(Type t) : type(t) { ++g_objects; }
  ~ObjectData() { --g_objects; }
  ObjectData(const ObjectData&) = delete;
  ObjectData& operator=(const ObjectData&) = delete;

  // A linear search, since |named| is kept in insertion order. The returned pointer goes stale as
  // soon as a member is added or erased.
  Property* FindNamed(const std::u16string& key) {
    for (auto& [k, p] : named) {
      if (k == key) return &p;
    }
    return nullptr;
  }

  // Drops everything the object holds; the members go after the object is already empty, since
  // their destructors may reach back into the model.
  void Clear() {
    // Cleared first, so code reached from the destructors below already sees this object as no
    // longer live.
    context = nullptr;
    auto old_indexed = std::move(indexed);
    auto old_named = std::move(named);
    auto old_handler = std::move(handler);
    auto old_accessor = std::move(accessor);
    auto old_interceptor = std::move(interceptor);
    // A moved-from container is valid but its content is unspecified, hence the explicit clear.
    indexed.clear();
    named.clear();
    length = 0;
  }

  const Type type;
  // Not an owning pointer: the context holds its global object strongly, so a strong reference
  // back would keep both alive. The context's destructor invalidates, which resets this in time.
  ContextImpl* context = nullptr;  // null once the context is released
  bool user_created = true;
  // Sorted by index, which gives GetKeys its ascending order, and sparse, so holes in an array
  // take no room.
  std::map<uint32_t, Property> indexed;
  std::vector<std::pair<std::u16string, Property>> named;  // insertion order
  uint32_t length = 0;                                     // arrays
  std::u16string name;                                     // functions
  CefRefPtr<CefV8Handler> handler;
  CefRefPtr<CefV8Accessor> accessor;
  CefRefPtr<CefV8Interceptor> interceptor;
};

// "0" .. "4294967294" without leading zeros: the keys the engine treats as element indices.
bool ArrayIndex(const std::u16string& key, uint32_t* out) {
  // Ten digits at most keep the 64-bit sum below from overflowing. "0" passes, but "01" is refused
  // and stays a named key.
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == u'0')) return false;
  uint64_t v = 0;
  for (char16_t c : key) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + static_cast<uint64_t>(c - u'0');
  }
  // 4294967295 is left as a named key, so index + 1 in DefineIndexed cannot wrap around to 0.
  if (v > 4294967294ull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::u16string IndexKey(uint32_t index) {
  std::string digits = std::to_string(index);
  return std::u16string(digits.begin(), digits.end());
}

class ExceptionImpl final : public CefV8Exception {
 public:
  explicit ExceptionImpl(std::u16string thrown) : thrown_(std::move(thrown)) {}
  // The prefix is added only for display: "boom" reads "Uncaught Error: boom". A rethrow passes on
  // the bare text, so prefixes do not pile up.
  CefString GetMessage() override { return CefString(u"Uncaught Error: " + thrown_); }
  CefString GetSourceLine() override { return CefString(); }
  CefString GetScriptResourceName() override { return CefString(); }
  int GetLineNumber() override { return 0; }
  int GetStartPosition() override { return 0; }
  int GetEndPosition() override { return 0; }
  int GetStartColumn() override { return 0; }
  int GetEndColumn() override { return 0; }

 private:
  std::u16string thrown_;
  IMPLEMENT_REFCOUNTING(ExceptionImpl);
};

// The thread's context stack: contexts entered (Enter, a function executed with a context) and
// the contexts of the functions running, innermost last.
struct StackFrame {
  CefRefPtr<ContextImpl> context;
  // False for the frame Invoke pushes for a running function. Such a frame sets the current
  // context but is skipped by EnteredContextImpl and cannot be popped by Exit.
  bool entered = false;
};
// A handler call in progress: an exception rethrown from inside it waits here until it returns.
struct NativeCall {
  bool rethrow = false;
  std::u16string thrown;
};
// Lives on the heap and goes when the thread leaves its last context: thread-local objects with
// destructors are not reliable with every toolchain we build with.
struct ThreadState {
  std::vector<StackFrame> stack;
  std::vector<NativeCall> native;
};
thread_local ThreadState* t_state = nullptr;

// Creates the state on first use. Code that only looks at the stack tests t_state instead, so that
// a query does not allocate.
ThreadState& TS() {
  if (!t_state) t_state = new ThreadState;
  return *t_state;
}

bool StackEmpty() { return !t_state || t_state->stack.empty(); }

// Pops the innermost frame; its context reference goes after the pop, since releasing it may run
// code that uses the stack.
void PopFrame() {
  // The stack must not be empty; Exit and StackMark both check this before calling.
  StackFrame gone = std::move(t_state->stack.back());
  t_state->stack.pop_back();
  gone.context = nullptr;
  // Releasing the context may have popped further frames and deleted the state already, so t_state
  // is tested again. A pending NativeCall keeps the state alive, because Invoke still reads it
  // after the handler returns.
  if (t_state && t_state->stack.empty() && t_state->native.empty()) {
    delete t_state;
    t_state = nullptr;
  }
}

class ContextImpl final : public ::engine::Implements<CefV8Context> {
 public:
  explicit ContextImpl(CefRefPtr<CefFrame> frame) : frame_(std::move(frame)) {
    ++g_contexts;
    global_ = NewObject(ObjectData::kPlain);
    // Makes IsUserCreated() false for the global object, the one object here that no caller asked
    // for.
    global_->user_created = false;
  }
  ~ContextImpl() override {
    // Returns at once if ReleaseContext has already done the work.
    Invalidate();
    --g_contexts;
  }

  bool IsValid() override { return valid_; }
  CefRefPtr<CefFrame> GetFrame() override { return valid_ ? frame_ : nullptr; }
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override {
    if (!valid_) return false;
    // The frame holds a reference, so an entered context outlives its last outside reference until
    // it is exited.
    TS().stack.push_back({CefRefPtr<ContextImpl>(this), true});
    return true;
  }
  bool Exit() override {
    // Only the innermost frame can be left, and only by its own context, so exits must mirror
    // enters. Validity is not tested: a context released while entered can still be exited.
    if (StackEmpty() || !t_state->stack.back().entered || t_state->stack.back().context.get() != this) return false;
    PopFrame();
    return true;
  }
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == static_cast<CefV8Context*>(this); }

  std::shared_ptr<ObjectData> NewObject(ObjectData::Type type) {
    auto obj = std::make_shared<ObjectData>(type);
    obj->context = this;
    // Drops expired entries only when the list reaches the threshold, which keeps the cost per
    // object low. With 50 survivors the next sweep comes at 100 entries; with 10 it stays at 64.
    if (objects_.size() >= prune_at_) {
      std::erase_if(objects_, [](const std::weak_ptr<ObjectData>& w) { return w.expired(); });
      prune_at_ = std::max<size_t>(64, objects_.size() * 2);
    }
    objects_.push_back(obj);
    return obj;
  }
  const std::shared_ptr<ObjectData>& global() const { return global_; }

  // Not re-entrant for |this|' own lifetime: callers outside the destructor hold a reference.
  void Invalidate() {
    if (!valid_) return;
    // Set before anything is released, so a nested call returns immediately and no new object can
    // be created in this context.
    valid_ = false;
    auto frame = std::move(frame_);
    auto global = std::move(global_);
    // Takes strong references to all surviving objects first. Otherwise clearing one could destroy
    // another while the loop is still running.
    std::vector<std::shared_ptr<ObjectData>> alive;
    for (auto& w : objects_) {
      if (auto o = w.lock()) alive.push_back(std::move(o));
    }
    objects_.clear();
    for (auto& o : alive) o->Clear();
  }

 private:
  bool valid_ = true;
  CefRefPtr<CefFrame> frame_;
  std::shared_ptr<ObjectData> global_;
  // Every object made here, so a release can empty them all (cycles included).
  std::vector<std::weak_ptr<ObjectData>> objects_;
  size_t prune_at_ = 64;
  IMPLEMENT_REFCOUNTING(ContextImpl);
};

// The innermost frame of either sort. The pointer is borrowed from that frame and the context may
// already be released, so check IsValid() where it matters.
ContextImpl* CurrentContextImpl() { return StackEmpty() ? nullptr : t_state->stack.back().context.get(); }

// Walks outwards past frames of running functions. If a function made in B is executed with
// context A, then inside its handler B is current and A is entered.
ContextImpl* EnteredContextImpl() {
  if (!t_state) return nullptr;
  for (auto it = t_state->stack.rbegin(); it != t_state->stack.rend(); ++it) {
    if (it->entered) return it->context.get();
  }
  return nullptr;
}

// Restores the stack to its depth at construction (a callee may leave contexts entered).
class StackMark {
 public:
  // Reads the depth without creating the state; no state counts as depth 0.
  StackMark() : depth_(t_state ? t_state->stack.size() : 0) {}
  ~StackMark() {
    while (t_state && t_state->stack.size() > depth_) PopFrame();
  }
  StackMark(const StackMark&) = delete;
  StackMark& operator=(const StackMark&) = delete;

 private:
  size_t depth_;
};

CefRefPtr<CefV8Value> Wrap(Datum d);

// |value| starts out undefined, which is what a call yields when its handler returns nothing
// usable.
struct CallResult {
  bool threw = false;
  std::u16string thrown;
  Datum value;
};

// Several wrappers may share one object. The exception and the rethrow flag belong to the wrapper,
// so a failed call is visible only through the wrapper it was made on.
class ValueImpl final : public ::engine::Implements<CefV8Value> {
 public:
  explicit ValueImpl(Datum d) : d_(std::move(d)) { ++g_values; }
  ~ValueImpl() override { --g_values; }

  const Datum& datum() const { return d_; }
  // Must be asked again after each call into a handler or interceptor, since these can release the
  // context.
  bool LiveObject() const { return d_.kind == Datum::kObject && d_.obj && d_.obj->context; }

  // Primitive values do not depend on a context and stay valid after a release.
  bool IsValid() override { return d_.kind != Datum::kObject || LiveObject(); }
  bool IsUndefined() override { return d_.kind == Datum::kUndefined; }
  bool IsNull() override { return d_.kind == Datum::kNull; }
  bool IsBool() override { return d_.kind == Datum::kBool; }
  bool IsInt() override { return d_.kind == Datum::kInt || d_.kind == Datum::kUInt; }
  bool IsUInt() override { return d_.kind == Datum::kInt || d_.kind == Datum::kUInt; }
  bool IsDouble() override { return d_.IsNumber(); }
  bool IsDate() override { return d_.kind == Datum::kDate; }
  bool IsString() override { return d_.kind == Datum::kString; }
  bool IsObject() override { return LiveObject(); }
  bool IsArray() override { return LiveObject() && d_.obj->type == ObjectData::kArray; }
  bool IsFunction() override { return LiveObject() && d_.obj->type == ObjectData::kFunction; }

  bool IsSame(CefRefPtr<CefV8Value> that) override;

  bool GetBoolValue() override { return d_.kind == Datum::kBool && d_.b; }
  int32_t GetIntValue() override {
    if (d_.kind == Datum::kInt) return d_.i;
    // Values above the signed range wrap: 4294967295 reads as -1.
    if (d_.kind == Datum::kUInt) return static_cast<int32_t>(d_.u);
    return 0;
  }
  uint32_t GetUIntValue() override {
    if (d_.kind == Datum::kInt) return static_cast<uint32_t>(d_.i);
    if (d_.kind == Datum::kUInt) return d_.u;
    return 0;
  }
  double GetDoubleValue() override { return d_.IsNumber() ? d_.Number() : 0.0; }
  CefBaseTime GetDateValue() override { return CefBaseTime(cef_basetime_t{d_.kind == Datum::kDate ? d_.date : 0}); }
  CefString GetStringValue() override { return d_.kind == Datum::kString ? CefString(d_.s) : CefString(); }

  bool IsUserCreated() override { return LiveObject() && d_.obj->user_created; }
  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override {
    exception_ = nullptr;
    return true;
  }
  bool WillRethrowExceptions() override { return rethrow_; }
  bool SetRethrowExceptions(bool rethrow) override {
    rethrow_ = rethrow;
    return true;
  }

  bool HasValue(const CefString& key) override;
  bool HasValue(int index) override;
  bool DeleteValue(const CefString& key) override;
  bool DeleteValue(int index) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(int index) override;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) override;
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
  bool GetKeys(std::vector<CefString>& keys) override;

  int GetArrayLength() override { return IsArray() ? static_cast<int>(d_.obj->length) : 0; }
  CefString GetFunctionName() override { return IsFunction() ? CefString(d_.obj->name) : CefString(); }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return IsFunction() ? d_.obj->handler : nullptr; }

  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return ExecuteFunctionWithContext(nullptr, object, arguments);
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override;

 private:
  // Sets |value| at |index|: an assignment (|keep_attributes|) or a definition with |attributes|.
  bool DefineIndexed(uint32_t index, const Datum& value, int attributes, bool keep_attributes);
  // A non-null |key| selects the interceptor's named overload; with null, |index| is used.
  bool InterceptorGet(const CefString* key, int index, CefRefPtr<CefV8Value>* out);
  int InterceptorSet(const CefString* key, int index, CefRefPtr<CefV8Value> value);

  Datum d_;
  bool rethrow_ = false;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(ValueImpl);
};

CefRefPtr<CefV8Value> Wrap(Datum d) { return CefRefPtr<CefV8Value>(new ValueImpl(std::move(d))); }

Datum ObjectDatum(std::shared_ptr<ObjectData> obj) {
  Datum d;
  d.kind = Datum::kObject;
  d.obj = std::move(obj);
  return d;
}

// The model's own value behind a reference; false for a null or invalid one.
bool Unwrap(const CefRefPtr<CefV8Value>& value, Datum* out) {
  // The cast turns away null and any CefV8Value that is not a ValueImpl. |out| is untouched on
  // failure.
  auto* impl = dynamic_cast<ValueImpl*>(value.get());
  if (!impl || !impl->IsValid()) return false;
  *out = impl->datum();
  return true;
}

// Calls |fn| the way the script engine calls a native function: the function's own context is
// current while its handler runs.
CallResult Invoke(const std::shared_ptr<ObjectData>& fn, const Datum& receiver, const std::vector<Datum>& args) {
  CallResult result;
  if (!fn->context) return result;
  // A local reference, because the call may release the context, and Clear() would then drop the
  // handler while it is running.
  CefRefPtr<CefV8Handler> handler = fn->handler;
  std::u16string name = fn->name;
  if (!handler) return result;

  CefV8ValueList arguments;
  arguments.reserve(args.size());
  // Arguments are normalized on the way in, so a double of 3.0 reaches the handler as an integer.
  for (const Datum& a : args) arguments.push_back(Wrap(Normalized(a)));
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  bool handled;
  NativeCall native;
  {
    // Placed before the push, so its destructor removes the function's frame together with any
    // contexts the handler left entered.
    StackMark mark;
    TS().stack.push_back({CefRefPtr<ContextImpl>(fn->context), false});
    TS().native.emplace_back();
    handled = handler->Execute(CefString(name), Wrap(receiver), arguments, retval, exception);
    // Must be taken before |mark| goes out of scope: popping the last frame with no native call
    // pending deletes the thread state.
    native = std::move(TS().native.back());
    TS().native.pop_back();
  }
  // The handler's own exception counts only when it reports the call as handled. It wins over a
  // pending rethrow, which in turn wins over a return value.
  if (handled && !exception.empty()) {
    result.threw = true;
    result.thrown = exception.ToString16();
  } else if (native.rethrow) {
    // A rethrown exception is still pending whatever the handler returned.
    result.threw = true;
    result.thrown = std::move(native.thrown);
  } else if (handled && retval) {
    Datum d;
    if (Unwrap(retval, &d)) result.value = Normalized(d);
  }
  return result;
}

bool ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  Datum o;
  // Kinds must match and nothing is normalized here, so a fresh int 1 and a fresh double 1.0
  // differ. A NaN is not even the same as itself.
  if (!IsValid() || !Unwrap(that, &o) || o.kind != d_.kind) return false;
  switch (d_.kind) {
    case Datum::kUndefined:
    case Datum::kNull:
      return true;
    case Datum::kBool:
      return o.b == d_.b;
    case Datum::kInt:
      return o.i == d_.i;
    case Datum::kUInt:
      return o.u == d_.u;
    case Datum::kDouble:
      return o.d == d_.d;
    case Datum::kDate:
      return o.date == d_.date;
    case Datum::kString:
      return o.s == d_.s;
    case Datum::kObject:
      // Identity, not content: two wrappers are the same when they share one ObjectData.
      return o.obj == d_.obj;
  }
  return false;
}

bool ValueImpl::HasValue(const CefString& key) {
  if (!LiveObject()) return false;
  uint32_t index;
  const std::u16string k = key.ToString16();
  // The key "5" and the index 5 reach the same slot. Interceptors are not consulted here.
  if (ArrayIndex(k, &index)) return d_.obj->indexed.count(index) > 0;
  if (d_.obj->type == ObjectData::kArray && k == u"length") return true;
  return d_.obj->FindNamed(k) != nullptr;
}

bool ValueImpl::HasValue(int index) {
  if (!LiveObject() || index < 0) return false;
  return d_.obj->indexed.count(static_cast<uint32_t>(index)) > 0;
}

bool ValueImpl::DeleteValue(const CefString& key) {
  if (!LiveObject()) return false;
  uint32_t index;
  const std::u16string k = key.ToString16();
  if (ArrayIndex(k, &index)) return DeleteValue(static_cast<int>(index));
  if (d_.obj->type == ObjectData::kArray && k == u"length") return false;
  auto& named = d_.obj->named;
  for (auto it = named.begin(); it != named.end(); ++it) {
    if (it->first != k) continue;
    if (it->second.attributes & V8_PROPERTY_ATTRIBUTE_DONTDELETE) return false;
    // Moved out so that the value is destroyed on return, once the container is consistent again;
    // its destructor may reach back into this object.
    Property gone = std::move(it->second);
    named.erase(it);
    return true;
  }
  return true;  // deleting a missing member succeeds
}

bool ValueImpl::DeleteValue(int index) {
  if (!LiveObject() || index < 0) return false;
  auto& indexed = d_.obj->indexed;
  auto it = indexed.find(static_cast<uint32_t>(index));
  if (it == indexed.end()) return true;
  if (it->second.attributes & V8_PROPERTY_ATTRIBUTE_DONTDELETE) return false;
  Property gone = std::move(it->second);
  indexed.erase(it);  // an array keeps its length: the element becomes a hole
  return true;
}

// True when the interceptor answered (|out| set, or null after it threw).
bool ValueImpl::InterceptorGet(const CefString* key, int index, CefRefPtr<CefV8Value>* out) {
  // A local reference keeps the interceptor alive if its own callback releases the context and
  // clears the object.
  CefRefPtr<CefV8Interceptor> interceptor = d_.obj->interceptor;
  if (!interceptor) return false;
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  CefRefPtr<CefV8Value> self(this);
  bool handled = key ? interceptor->Get(*key, self, retval, exception) : interceptor->Get(index, self, retval, exception);
  // An exception counts even when the interceptor says it did not handle the access, unlike in
  // Invoke.
  if (!exception.empty()) {
    exception_ = new ExceptionImpl(exception.ToString16());
    *out = nullptr;
    return true;
  }
  Datum d;
  // When unhandled, or with a null or invalid result, the caller goes on to the object's own
  // members.
  if (!handled || !Unwrap(retval, &d)) return false;
  *out = Wrap(Normalized(d));
  return true;
}

// 1 handled, -1 threw, 0 not taken over.
int ValueImpl::InterceptorSet(const CefString* key, int index, CefRefPtr<CefV8Value> value) {
  CefRefPtr<CefV8Interceptor> interceptor = d_.obj->interceptor;
  if (!interceptor) return 0;
  CefString exception;
  CefRefPtr<CefV8Value> self(this);
  bool handled = key ? interceptor->Set(*key, self, value, exception) : interceptor->Set(index, self, value, exception);
  if (!exception.empty()) {
    exception_ = new ExceptionImpl(exception.ToString16());
    return -1;
  }
  return handled ? 1 : 0;
}

CefRefPtr<CefV8Value> ValueImpl::GetValue(const CefString& key) {
  if (!LiveObject()) return nullptr;
  uint32_t index;
  const std::u16string k = key.ToString16();
  // Index-like keys go to the integer overload, so the interceptor receives a number for "5", not
  // a string.
  if (ArrayIndex(k, &index)) return GetValue(static_cast<int>(index));
  CefRefPtr<CefV8Value> intercepted;
  // Asked before the stored members, so an interceptor can hide them and an array's length too.
  if (InterceptorGet(&key, 0, &intercepted)) return intercepted;
  if (!LiveObject()) return nullptr;  // the interceptor may have released the context
  if (Property* p = d_.obj->FindNamed(k)) return Wrap(Normalized(p->value));
  if (d_.obj->type == ObjectData::kArray && k == u"length") return Wrap(NumberDatum(d_.obj->length));
  // A missing member reads as undefined. Null is kept for an object that is gone or an interceptor
  // that threw.
  return Wrap(Datum());
}

CefRefPtr<CefV8Value> ValueImpl::GetValue(int index) {
  if (!LiveObject() || index < 0) return nullptr;
  CefRefPtr<CefV8Value> intercepted;
  if (InterceptorGet(nullptr, index, &intercepted)) return intercepted;
  if (!LiveObject()) return nullptr;
  auto it = d_.obj->indexed.find(static_cast<uint32_t>(index));
  if (it == d_.obj->indexed.end()) return Wrap(Datum());
  return Wrap(Normalized(it->second.value));
}

// Both modes end up here: the integer SetValue assigns and keeps existing attributes, while the
// string one defines and replaces them.
bool ValueImpl::DefineIndexed(uint32_t index, const Datum& value, int attributes, bool keep_attributes) {
  ObjectData& obj = *d_.obj;
  auto it = obj.indexed.find(index);
  if (it != obj.indexed.end()) {
    Property& p = it->second;
    if (keep_attributes) {
      // Assignment is stopped only by the read-only flag. A definition may still replace a
      // read-only element, provided it can be deleted.
      if (p.attributes & V8_PROPERTY_ATTRIBUTE_READONLY) return false;
    } else if ((p.attributes & V8_PROPERTY_ATTRIBUTE_DONTDELETE) &&
               (p.attributes != attributes || (p.attributes & V8_PROPERTY_ATTRIBUTE_READONLY))) {
      return false;  // a member that cannot be deleted cannot be redefined either
    }
    // Holds the previous value until the slot has its new one, so a destructor that looks at the
    // object finds it complete.
    Datum old = std::move(p.value);
    p.value = value;
    if (!keep_attributes) p.attributes = attributes;
  } else {
    obj.indexed[index] = Property{value, keep_attributes ? V8_PROPERTY_ATTRIBUTE_NONE : attributes};
  }
  // Writing index 5 to an array of length 2 makes the length 6. Indices 2 to 4 are holes: HasValue
  // is false for them and GetValue gives undefined.
  if (obj.type == ObjectData::kArray && index >= obj.length) obj.length = index + 1;
  return true;
}

bool ValueImpl::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) {
  Datum v;
  // Checked before the interceptor is asked, so it never receives a null or invalid value.
  if (!LiveObject() || !Unwrap(value, &v)) return false;
  v = Normalized(v);
  const std::u16string k = key.ToString16();
  uint32_t index;
  if (ArrayIndex(k, &index)) {
    int taken = InterceptorSet(nullptr, static_cast<int>(index), value);
    // 1 gives true and -1 gives false, and neither stores anything. Only 0 goes on, and then only
    // if the object survived the callback.
    if (taken || !LiveObject()) return taken > 0;
    return DefineIndexed(index, v, attribute, false);
  }
  int taken = InterceptorSet(&key, 0, value);
  if (taken || !LiveObject()) return taken > 0;
  ObjectData& obj = *d_.obj;
  // Comes after the interceptor, which may take over even "length". Refusing it here keeps a named
  // member from shadowing the real length in GetValue.
  if (obj.type == ObjectData::kArray && k == u"length") return false;
  if (Property* p = obj.FindNamed(k)) {
    // Redefinition keeps the member's place in the key order.
    bool configurable = !(p->attributes & V8_PROPERTY_ATTRIBUTE_DONTDELETE);
    if (!configurable && (p->attributes != attribute || (p->attributes & V8_PROPERTY_ATTRIBUTE_READONLY))) return false;
    Datum old = std::move(p->value);
    p->value = std::move(v);
    p->attributes = attribute;
    return true;
  }
  obj.named.emplace_back(k, Property{std::move(v), attribute});
  return true;
}

bool ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
  Datum v;
  if (!LiveObject() || index < 0 || !Unwrap(value, &v)) return false;
  int taken = InterceptorSet(nullptr, index, value);
  if (taken || !LiveObject()) return taken > 0;
  // An assignment: an existing element keeps its attributes, a new one gets none.
  return DefineIndexed(static_cast<uint32_t>(index), Normalized(v), V8_PROPERTY_ATTRIBUTE_NONE, true);
}

// Appends to |keys| without clearing it. Indices come first in ascending order, then names as
// inserted: members b, a, 10 and 2 are listed as 2, 10, b, a.
bool ValueImpl::GetKeys(std::vector<CefString>& keys) {
  if (!LiveObject()) return false;
  for (const auto& [index, p] : d_.obj->indexed) {
    if (!(p.attributes & V8_PROPERTY_ATTRIBUTE_DONTENUM)) keys.emplace_back(IndexKey(index));
  }
  for (const auto& [k, p] : d_.obj->named) {
    if (!(p.attributes & V8_PROPERTY_ATTRIBUTE_DONTENUM)) keys.emplace_back(k);
  }
  return true;
}

CefRefPtr<CefV8Value> ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                            CefRefPtr<CefV8Value> object,
                                                            const CefV8ValueList& arguments) {
  if (!IsFunction()) return nullptr;
  // Forgets the previous call's exception, so that HasException() after this call speaks about
  // this call.
  exception_ = nullptr;
  // Without a context the current one is used. A context that is not a ContextImpl becomes null
  // and ends the call.
  CefRefPtr<ContextImpl> ctx(context ? dynamic_cast<ContextImpl*>(context.get()) : CurrentContextImpl());
  if (!ctx || !ctx->IsValid()) return nullptr;
  Datum receiver;
  if (object) {
    if (!Unwrap(object, &receiver) || receiver.kind != Datum::kObject) return nullptr;
  } else {
    // The default receiver is the global object of the context used for the call, which may differ
    // from the function's own context.
    receiver = ObjectDatum(ctx->global());
  }
  std::vector<Datum> args(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    // One null or invalid argument cancels the whole call before the handler runs, and no
    // exception is recorded.
    if (!Unwrap(arguments[i], &args[i])) return nullptr;
  }
  // Keeps the function alive even if the call releases its last outside reference.
  std::shared_ptr<ObjectData> fn = d_.obj;
  CallResult result;
  {
    StackMark mark;
    // This entered frame lies under the one Invoke pushes for the function's own context; |mark|
    // removes whatever is left of both.
    TS().stack.push_back({ctx, true});
    result = Invoke(fn, receiver, args);
  }
  if (result.threw) {
    exception_ = new ExceptionImpl(result.thrown);
    // The call's own record is gone by now, so the innermost native call is the handler that made
    // this call. Only its first rethrown exception is kept. Outside any handler the exception
    // stays on this wrapper alone.
    if (rethrow_ && t_state && !t_state->native.empty() && !t_state->native.back().rethrow) {
      t_state->native.back().rethrow = true;
      t_state->native.back().thrown = result.thrown;
    }
    return nullptr;
  }
  return Wrap(std::move(result.value));
}

CefRefPtr<CefV8Value> ContextImpl::GetGlobal() {
  if (!valid_) return nullptr;
  // Makes a new wrapper each time, so compare globals with IsSame() and not by pointer.
  return Wrap(ObjectDatum(global_));
}

// A released context can still be on the stack until it is exited, so being current is not enough
// to create objects in it.
ContextImpl* CreationContext() {
  ContextImpl* ctx = CurrentContextImpl();
  return ctx && ctx->IsValid() ? ctx : nullptr;
}

}  // namespace

CefRefPtr<CefV8Context> CreateContext(CefRefPtr<CefFrame> frame) {
  return CefRefPtr<CefV8Context>(new ContextImpl(std::move(frame)));
}

void ReleaseContext(CefRefPtr<CefV8Context> context) {
  // The local reference keeps the context alive throughout Invalidate(), which requires its caller
  // to hold one.
  CefRefPtr<ContextImpl> impl(dynamic_cast<ContextImpl*>(context.get()));
  if (impl) impl->Invalidate();
}

// Three separate loads, so the numbers may not belong to the same instant while other threads are
// working.
Counts LiveCounts() {
  Counts c;
  c.contexts = g_contexts.load();
  c.values = g_values.load();
  c.objects = g_objects.load();
  return c;
}

}  // namespace engine::v8

using engine::v8::Datum;

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  return CefRefPtr<CefV8Context>(engine::v8::CurrentContextImpl());
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
  return CefRefPtr<CefV8Context>(engine::v8::EnteredContextImpl());
}

// Also true while the current context has already been released but not yet exited.
bool CefV8Context::InContext() { return !engine::v8::StackEmpty(); }

// Like the other primitive values, this needs no current context.
CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return engine::v8::Wrap(Datum()); }

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  Datum d;
  d.kind = Datum::kNull;
  return engine::v8::Wrap(std::move(d));
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  Datum d;
  d.kind = Datum::kBool;
  d.b = value;
  return engine::v8::Wrap(std::move(d));
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  Datum d;
  d.kind = Datum::kInt;
  d.i = value;
  return engine::v8::Wrap(std::move(d));
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  Datum d;
  d.kind = Datum::kUInt;
  d.u = value;
  return engine::v8::Wrap(std::move(d));
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  Datum d;
  // Stays kDouble even for 3.0, so IsInt() is false on this wrapper. Once stored in an object and
  // read back, the same number is an integer.
  d.kind = Datum::kDouble;
  d.d = value;
  return engine::v8::Wrap(std::move(d));
}

CefRefPtr<CefV8Value> CefV8Value::CreateDate(CefBaseTime date) {
  Datum d;
  d.kind = Datum::kDate;
  d.date = date.val;
  return engine::v8::Wrap(std::move(d));
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  Datum d;
  d.kind = Datum::kString;
  d.s = value.ToString16();
  return engine::v8::Wrap(std::move(d));
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                               CefRefPtr<CefV8Interceptor> interceptor) {
  engine::v8::ContextImpl* ctx = engine::v8::CreationContext();
  // Null when no context is current or the current one is released; the same holds for arrays and
  // functions.
  if (!ctx) return nullptr;
  auto obj = ctx->NewObject(engine::v8::ObjectData::kPlain);
  obj->accessor = std::move(accessor);
  obj->interceptor = std::move(interceptor);
  return engine::v8::Wrap(engine::v8::ObjectDatum(std::move(obj)));
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  engine::v8::ContextImpl* ctx = engine::v8::CreationContext();
  if (!ctx) return nullptr;
  auto obj = ctx->NewObject(engine::v8::ObjectData::kArray);
  // Negative lengths count as 0. No elements are made: an array of length 3 starts as three holes,
  // so HasValue(0) is false.
  obj->length = length > 0 ? static_cast<uint32_t>(length) : 0;
  return engine::v8::Wrap(engine::v8::ObjectDatum(std::move(obj)));
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  engine::v8::ContextImpl* ctx = engine::v8::CreationContext();
  // A function without a handler is refused. The context current here becomes the function's own,
  // the one Invoke makes current during each call.
  if (!ctx || !handler) return nullptr;
  auto obj = ctx->NewObject(engine::v8::ObjectData::kFunction);
  obj->name = name.ToString16();
  obj->handler = std::move(handler);
  return engine::v8::Wrap(engine::v8::ObjectDatum(std::move(obj)));
}
