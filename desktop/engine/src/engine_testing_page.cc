/*
 * Converts between JSON text and script values so tests can write arguments and compare results as
 * strings. V8FromJson parses the text first and then builds the values inside the entered context
 * through FromValue. V8ToJson walks a value through Append, which writes marker objects such as
 * {"$undefined":true} for what JSON can't express. The two are therefore not exact inverses: a
 * marker read back becomes an ordinary object.
 */
#include <cmath>
#include <string>
#include <vector>

#include "include/cef_parser.h"
#include "include/cef_values.h"
#include "include/engine_page_testing.h"

namespace engine::testing {
namespace {

// Bounds the recursion of Append, so an object that contains itself ends in a $deep marker. A
// value at depth 64 is still written; one at depth 65 is not.
constexpr int kMaxDepth = 64;

// Goes through the JSON writer so that quotes, backslashes and control characters come out
// escaped.
std::string Quoted(const CefString& text) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetString(text);
  return CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString();
}

std::string Number(double d) {
  // Whole numbers below 2^53 are exact in a long long, so 3.0 is written as 3, while 1.5 goes to
  // the JSON writer. The finite test comes first because casting infinity or NaN to an integer is
  // undefined.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
    return std::to_string(static_cast<long long>(d));
  }
  if (!std::isfinite(d)) return "null";  // as JSON.stringify does
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetDouble(d);
  return CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString();
}

// The order of the tests matters: functions and arrays are objects too, so they must be recognized
// before the general object branch.
void Append(const CefRefPtr<CefV8Value>& v, int depth, std::string* out) {
  if (!v || !v->IsValid() || v->IsUndefined()) {
    *out += R"({"$undefined":true})";
  } else if (depth > kMaxDepth) {
    *out += R"({"$deep":true})";
  } else if (v->IsNull()) {
    *out += "null";
  } else if (v->IsBool()) {
    *out += v->GetBoolValue() ? "true" : "false";
  } else if (v->IsInt()) {
    *out += std::to_string(v->GetIntValue());
  } else if (v->IsUInt()) {
    *out += std::to_string(v->GetUIntValue());
  } else if (v->IsDouble()) {
    *out += Number(v->GetDoubleValue());
  } else if (v->IsDate()) {
    *out += R"({"$date":)" + std::to_string(v->GetDateValue().val) + "}";
  } else if (v->IsString()) {
    *out += Quoted(v->GetStringValue());
  } else if (v->IsFunction()) {
    *out += R"({"$function":)" + Quoted(v->GetFunctionName()) + "}";
  } else if (v->IsArray()) {
    *out += "[";
    for (int i = 0; i < v->GetArrayLength(); ++i) {
      if (i) *out += ",";
      Append(v->GetValue(i), depth + 1, out);
    }
    *out += "]";
  } else if (v->IsObject()) {
    std::vector<CefString> keys;
    v->GetKeys(keys);
    *out += "{";
    bool first = true;
    for (const CefString& key : keys) {
      if (!first) *out += ",";
      first = false;
      *out += Quoted(key) + ":";
      Append(v->GetValue(key), depth + 1, out);
    }
    *out += "}";
  } else {
    *out += R"({"$undefined":true})";
  }
}

// Recurses through lists and dictionaries. It doesn't enter a context itself, so the caller must
// have entered one, as V8FromJson does.
CefRefPtr<CefV8Value> FromValue(const CefRefPtr<CefValue>& v) {
  switch (v->GetType()) {
    case VTYPE_BOOL:
      return CefV8Value::CreateBool(v->GetBool());
    case VTYPE_INT:
      return CefV8Value::CreateInt(v->GetInt());
    case VTYPE_DOUBLE:
      return CefV8Value::CreateDouble(v->GetDouble());
    case VTYPE_STRING:
      return CefV8Value::CreateString(v->GetString());
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> l = v->GetList();
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(l->GetSize()));
      for (size_t i = 0; i < l->GetSize(); ++i) array->SetValue(static_cast<int>(i), FromValue(l->GetValue(i)));
      return array;
    }
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> d = v->GetDictionary();
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
      CefDictionaryValue::KeyList keys;
      d->GetKeys(keys);
      for (const CefString& key : keys) object->SetValue(key, FromValue(d->GetValue(key)), V8_PROPERTY_ATTRIBUTE_NONE);
      return object;
    }
    // Covers JSON null as well as value types that have no case above.
    default:
      return CefV8Value::CreateNull();
  }
}

}  // namespace

CefRefPtr<CefV8Value> V8FromJson(const CefRefPtr<CefV8Context>& context, const std::string& json) {
  CefRefPtr<CefValue> parsed = CefParseJSON(json, JSON_PARSER_RFC);
  // A parse failure returns before Enter, so no path leaves the context entered.
  if (!parsed || !context || !context->Enter()) return nullptr;
  CefRefPtr<CefV8Value> made = FromValue(parsed);
  context->Exit();
  return made;
}

std::string V8ToJson(const CefRefPtr<CefV8Value>& value) {
  // A missing value at the top gives an empty string, whereas undefined gives its marker, so a
  // test can tell them apart.
  if (!value || !value->IsValid()) return std::string();
  std::string out;
  Append(value, 0, &out);
  return out;
}

}  // namespace engine::testing
