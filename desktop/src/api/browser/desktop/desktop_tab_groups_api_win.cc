// "pavixDesktop" tab groups: list, create, change and close the groups of the tab strip. Every
// argument is read strictly; the rules on members, titles and colours are the tab model's.
#include <cstdint>
#include <string>
#include <vector>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/desktop/desktop_api.h"

namespace pavix {

namespace {

// A group id as pages pass it: an integer of at least 1.
bool ArgGroupId(const CefRefPtr<CefListValue>& args, uint64_t* group) {
  int id = 0;
  // The lower bound also protects the cast: -1 would turn into a huge unsigned id. On refusal the
  // output is left untouched.
  if (!ArgExactInt(args, 0, &id) || id < 1) return false;
  *group = static_cast<uint64_t>(id);
  return true;
}

// Ids are 64-bit in the model but go out as int, because CEF dictionaries have no 64-bit integer
// type. Pages hand the same number back through ArgGroupId.
CefRefPtr<CefDictionaryValue> GroupEntry(const TabGroupInfo& group) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetInt("groupId", static_cast<int>(group.id));
  d->SetInt("windowId", static_cast<int>(group.window_id));
  d->SetString("title", group.title);
  d->SetString("color", group.color);
  d->SetBool("collapsed", group.collapsed);
  CefRefPtr<CefListValue> ids = CefListValue::Create();
  for (size_t i = 0; i < group.browser_ids.size(); ++i) ids->SetInt(i, group.browser_ids[i]);
  d->SetList("browserIds", ids);
  return d;
}

// All three arguments must have the right type before the model is called, so a malformed call
// creates nothing. What the values may be is decided by the model.
void CreateGroup(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  std::vector<int> ids;
  std::string title, color;
  if (!ArgExactIntList(args, 0, &ids) || !ArgExactString(args, 1, &title) || !ArgExactString(args, 2, &color)) {
    callback(nullptr, "createTabGroup requires browserId array, title, and color");
    return;
  }
  const uint64_t group = BrowserCore::Get().CreateTabGroup(ids, title, color);
  // 0 stands for a refused creation and is no usable id, which fits ArgGroupId accepting ids from
  // 1 up.
  if (group == 0) {
    callback(nullptr, "tabs are unknown, pinned, foreign, duplicate, or grouped");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("groupId", static_cast<int>(group));
  AnswerDict(callback, dict);
}

// setTabGroupTitle and setTabGroupColor share their checks; the name says which value is set.
void SetGroupText(const std::string& function, const CefRefPtr<CefListValue>& args,
                  const ApiResultCallback& callback) {
  uint64_t group = 0;
  std::string value;
  if (!ArgGroupId(args, &group) || !ArgExactString(args, 1, &value)) {
    callback(nullptr, "group id and string value are required");
    return;
  }
  // Any name other than setTabGroupTitle sets the colour. This relies on the dispatcher passing
  // only the two names.
  const bool ok = function == "setTabGroupTitle" ? BrowserCore::Get().SetTabGroupTitle(group, value)
                                                 : BrowserCore::Get().SetTabGroupColor(group, value);
  if (!ok) {
    callback(nullptr, "unknown group or invalid group value");
    return;
  }
  AnswerDict(callback, OkDict());
}

}  // namespace

// The calling browser is not used: ids alone pick the group or tab, whichever window it is in.
// Each branch answers exactly once and returns.
void HandleDesktopTabGroups(CefRefPtr<CefBrowser>, const std::string& function, CefRefPtr<CefListValue> args,
                            ApiResultCallback callback) {
  if (function == "getTabGroups") {
    CefRefPtr<CefListValue> groups = CefListValue::Create();
    for (const TabGroupInfo& group : BrowserCore::Get().GetTabGroups()) {
      // Writing at the current size appends, so the answer keeps the order the model gave. No
      // groups gives an empty list, not an error.
      groups->SetDictionary(groups->GetSize(), GroupEntry(group));
    }
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetList("groups", groups);
    return AnswerDict(callback, dict);
  }
  if (function == "createTabGroup") return CreateGroup(args, callback);
  if (function == "addTabToGroup") {
    uint64_t group = 0;
    int id = 0;
    // The checks run left to right and stop at the first failure, so the model is only called with
    // two well-formed ids. All failures share one message.
    if (!ArgGroupId(args, &group) || !ArgExactInt(args, 1, &id) || !BrowserCore::Get().AddTabToGroup(group, id)) {
      return callback(nullptr, "unknown group/tab or unsafe group membership");
    }
    return AnswerDict(callback, OkDict());
  }
  if (function == "removeTabFromGroup") {
    int id = 0;
    // The tab id is enough, as the model finds the group the tab is in.
    if (!ArgExactInt(args, 0, &id) || !BrowserCore::Get().RemoveTabFromGroup(id)) {
      return callback(nullptr, "tab is unknown or not grouped");
    }
    return AnswerDict(callback, OkDict());
  }
  if (function == "setTabGroupTitle" || function == "setTabGroupColor") return SetGroupText(function, args, callback);
  if (function == "setTabGroupCollapsed") {
    bool present = false;
    // The flag is the second argument: [5, true] collapses group 5. A missing flag is refused and
    // not taken as false, which would expand the group.
    const bool collapsed = ArgBool(args, 1, &present);
    uint64_t group = 0;
    if (!present || !ArgGroupId(args, &group) || !BrowserCore::Get().SetTabGroupCollapsed(group, collapsed)) {
      return callback(nullptr, "unknown group or collapsed is not boolean");
    }
    CefRefPtr<CefDictionaryValue> dict = OkDict();
    dict->SetBool("collapsed", collapsed);
    return AnswerDict(callback, dict);
  }
  if (function == "moveTabGroup") {
    uint64_t group = 0;
    int index = 0;
    // Only the type of the index is checked here; its range is the model's to judge, and a refusal
    // comes back as this error.
    if (!ArgGroupId(args, &group) || !ArgExactInt(args, 1, &index) || !BrowserCore::Get().MoveTabGroup(group, index)) {
      return callback(nullptr, "unknown group or invalid target index");
    }
    CefRefPtr<CefDictionaryValue> dict = OkDict();
    dict->SetInt("targetIndex", index);
    return AnswerDict(callback, dict);
  }
  if (function == "closeTabGroup") {
    uint64_t group = 0;
    // Success means the closing was scheduled, so the group's tabs may still be listed right after
    // the answer.
    if (!ArgGroupId(args, &group) || !BrowserCore::Get().CloseTabGroup(group)) {
      return callback(nullptr, "unknown group or close could not be scheduled");
    }
    return AnswerDict(callback, OkDict());
  }
  callback(nullptr, kUnknownDesktopFunctionError + function);
}

}  // namespace pavix
