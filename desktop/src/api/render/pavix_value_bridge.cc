/*
 * Copies values recursively between script values and message values, one function for each
 * direction. Both stop at the same depth, which also ends cycles in page objects. The way from the
 * page carries a member budget too, shared by all levels of one conversion. Values with no
 * counterpart become nullptr on the way out, which lets the caller choose, and script null on the
 * way back.
 */
#include "api/render/pavix_value_bridge.h"

#include <vector>

namespace pavix {

namespace {

CefRefPtr<CefValue> NullValue() {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetNull();
  return v;
}

// Counts members over the whole conversion, not per container, so it is passed by reference. The
// first 1048576 calls of Take succeed; after that it fails at every level and all open loops end.
struct Budget {
  int members = 0;
  bool Take() { return ++members <= kValueBridgeMaxMembers; }
};

// A null result means "no counterpart", unlike a CefValue holding null. The order of the tests
// matters: integers are tried before doubles, so 7 crosses as an int and 3.5 falls through to the
// double branch.
CefRefPtr<CefValue> ToCef(CefRefPtr<CefV8Value> value, int depth, Budget& budget) {
  if (!value || !value->IsValid()) return nullptr;
  CefRefPtr<CefValue> out = CefValue::Create();
  if (value->IsUndefined() || value->IsNull()) {
    out->SetNull();
  } else if (value->IsBool()) {
    out->SetBool(value->GetBoolValue());
  } else if (value->IsInt() && static_cast<double>(value->GetIntValue()) == value->GetDoubleValue()) {
    // A uint past 2^31 - 1 also passes the integer test; read as an int it would turn negative.
    out->SetInt(value->GetIntValue());
  } else if (value->IsDouble()) {
    out->SetDouble(value->GetDoubleValue());
  } else if (value->IsString()) {
    out->SetString(value->GetStringValue());
  } else if (value->IsArray() || value->IsObject()) {
    if (depth >= kValueBridgeMaxDepth) {
      // The outermost value has depth 0, so 200 nested containers are kept and the 201st becomes
      // null. Strings and numbers at depth 200 still cross, as only containers are tested.
      out->SetNull();
      return out;
    }
    if (value->IsArray()) {
      CefRefPtr<CefListValue> list = CefListValue::Create();
      const int length = value->GetArrayLength();
      // A sparse array may claim 2^31 - 1 members: the walk ends with the budget, not the length.
      for (int i = 0; i < length && budget.Take(); ++i) {
        CefRefPtr<CefValue> member = ToCef(value->GetValue(i), depth + 1, budget);
        // A member without a counterpart is written as null, so later members keep their index.
        list->SetValue(static_cast<size_t>(i), member ? member : NullValue());
      }
      out->SetList(list);
    } else {
      CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
      std::vector<CefString> keys;
      if (value->GetKeys(keys)) {
        for (const CefString& key : keys) {
          // A key is charged before its value is converted, so a spent budget leaves the key out
          // altogether.
          if (!budget.Take()) break;
          CefRefPtr<CefValue> member = ToCef(value->GetValue(key), depth + 1, budget);
          dict->SetValue(key, member ? member : NullValue());
        }
      }
      out->SetDictionary(dict);
    }
  } else {
    return nullptr;
  }
  return out;
}

// Browser values are trees (a member is copied in), so only the depth needs a bound here.
CefRefPtr<CefV8Value> ToV8(CefRefPtr<CefValue> value, int depth) {
  if (!value) return CefV8Value::CreateNull();
  switch (value->GetType()) {
    case VTYPE_BOOL:
      return CefV8Value::CreateBool(value->GetBool());
    case VTYPE_INT:
      return CefV8Value::CreateInt(value->GetInt());
    case VTYPE_DOUBLE:
      return CefV8Value::CreateDouble(value->GetDouble());
    case VTYPE_STRING:
      return CefV8Value::CreateString(value->GetString());
    case VTYPE_DICTIONARY: {
      if (depth >= kValueBridgeMaxDepth) return CefV8Value::CreateNull();
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
      if (!object) return CefV8Value::CreateNull();
      CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
      CefDictionaryValue::KeyList keys;
      if (dict && dict->GetKeys(keys)) {
        for (const CefString& key : keys) {
          CefRefPtr<CefV8Value> member = ToV8(dict->GetValue(key), depth + 1);
          object->SetValue(key, member, V8_PROPERTY_ATTRIBUTE_NONE);
        }
      }
      return object;
    }
    case VTYPE_LIST: {
      if (depth >= kValueBridgeMaxDepth) return CefV8Value::CreateNull();
      CefRefPtr<CefListValue> list = value->GetList();
      const size_t size = list ? list->GetSize() : 0;
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(size));
      if (!array) return CefV8Value::CreateNull();
      for (size_t i = 0; list && i < list->GetSize(); ++i) {
        array->SetValue(static_cast<int>(i), ToV8(list->GetValue(i), depth + 1));
      }
      return array;
    }
    default:
      return CefV8Value::CreateNull();
  }
}

}  // namespace

CefRefPtr<CefValue> V8ToCefValue(CefRefPtr<CefV8Value> value) {
  // Each top-level call starts a new budget, so the arguments of one page call do not share one.
  Budget budget;
  return ToCef(value, 0, budget);
}

CefRefPtr<CefV8Value> CefValueToV8(CefRefPtr<CefValue> value) {
  // Either kind of context will do: the current one while script is calling in, or one entered by
  // hand as OnResult and OnEvent do.
  if (!CefV8Context::GetCurrentContext() && !CefV8Context::GetEnteredContext()) return CefV8Value::CreateNull();
  return ToV8(value, 0);
}

}  // namespace pavix
