/*
 * Arguments of a page call are read by index: a reader fetches the value through At, checks its
 * CEF type before it uses the matching getter, and gives its fallback or false when either step
 * fails. ArgInt is the one that converts, handing strings to ParseLeadingInt. AsValue goes the
 * other way and wraps a handler's dictionary for its answer.
 */
#include "api/browser/core/api_arguments.h"

#include <limits>

namespace pavix {

namespace {

// The value at index, or null when the index is past the end or holds nothing.
CefRefPtr<CefValue> At(const CefRefPtr<CefListValue>& args, size_t index) {
  // A null list is treated like an empty one, so the readers need no check of their own.
  if (!args || index >= args->GetSize()) return nullptr;
  return args->GetValue(index);
}

}  // namespace

bool ArgBool(CefRefPtr<CefListValue> args, size_t index, bool* present) {
  if (present) *present = false;
  CefRefPtr<CefValue> value = At(args, index);
  if (!value || value->GetType() != VTYPE_BOOL) return false;
  if (present) *present = true;
  return value->GetBool();
}

bool ArgExactInt(CefRefPtr<CefListValue> args, size_t index, int* out) {
  CefRefPtr<CefValue> value = At(args, index);
  if (!value || value->GetType() != VTYPE_INT) return false;
  if (out) *out = value->GetInt();
  return true;
}

// For " -42abc" the space is skipped, the sign noted, 42 gathered and the loop ends at the letter,
// giving -42. Text without leading digits gives 0.
int ParseLeadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate the magnitude in 64 bits and stop growing once it is past the int range.
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int>::min()} : std::numeric_limits<int>::max();
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Clamping after each digit keeps the next product far below the 64-bit limit, however long
    // the text is.
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int ArgInt(CefRefPtr<CefListValue> args, size_t index) {
  CefRefPtr<CefValue> value = At(args, index);
  if (!value) return 0;
  if (value->GetType() == VTYPE_INT) return value->GetInt();
  if (value->GetType() == VTYPE_STRING) return ParseLeadingInt(value->GetString().ToString());
  return 0;
}

std::string ArgString(CefRefPtr<CefListValue> args, size_t index) {
  CefRefPtr<CefValue> value = At(args, index);
  if (!value || value->GetType() != VTYPE_STRING) return std::string();
  return value->GetString().ToString();
}

bool ArgExactString(CefRefPtr<CefListValue> args, size_t index, std::string* out) {
  CefRefPtr<CefValue> value = At(args, index);
  if (!value || value->GetType() != VTYPE_STRING) return false;
  if (out) *out = value->GetString().ToString();
  return true;
}

bool ArgExactIntList(CefRefPtr<CefListValue> args, size_t index, std::vector<int>* out) {
  CefRefPtr<CefValue> value = At(args, index);
  if (!value || value->GetType() != VTYPE_LIST) return false;
  CefRefPtr<CefListValue> list = value->GetList();
  // An empty list counts as a failure, so a caller that gets true has at least one element.
  if (!list || list->GetSize() == 0) return false;
  std::vector<int> read;
  read.reserve(list->GetSize());
  for (size_t i = 0; i < list->GetSize(); ++i) {
    // One wrong element rejects the whole list; the ints read so far are only in the local vector.
    if (list->GetType(i) != VTYPE_INT) return false;
    read.push_back(list->GetInt(i));
  }
  if (out) *out = std::move(read);
  return true;
}

CefRefPtr<CefValue> AsValue(CefRefPtr<CefDictionaryValue> dict) {
  CefRefPtr<CefValue> value = CefValue::Create();
  // For a null dict the new value is returned without a dictionary in it.
  if (dict) value->SetDictionary(dict);
  return value;
}

}  // namespace pavix
