// Inline-assistant bubbles: the book-keeping of the bubbles pages draw over their tabs, and the
// per-tab selection-info overrides ("pavix.inlineAssistant"). No window or browser is made here.
#include "api/browser/assistant/inline_assistant.h"

#include <map>
#include <mutex>
#include <string>

#include "api/browser/assistant/assistant_events.h"
#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/assistant_services.h"
#include "api/browser/assistant/voice_state.h"
#include "api/browser/core/api_arguments.h"

namespace pavix {

namespace {

// Keyed by bubble id, so iteration runs in ascending id order. This map, the id counter and the
// overrides are shared state, and g_bubble_mutex must be held to touch them.
std::map<int, Bubble> g_bubbles;
// Starts at 1, so a stored bubble never has the 0 of a default Bubble. Closing a bubble does not
// give its number back.
int g_bubble_next_id = 1;
// Keyed by tab id, not bubble id. An entry needs no bubble and outlives the closing of one.
std::map<int, CefRefPtr<CefDictionaryValue>> g_selection_overrides;
std::mutex g_bubble_mutex;

std::string NoSuchBubble(int id) { return "no such bubble: " + std::to_string(id); }

CefRefPtr<CefDictionaryValue> BubbleInfo(const Bubble& bubble) {
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  info->SetInt("bubbleTabId", bubble.id);
  info->SetInt("tabId", bubble.tabId);
  info->SetString("bubbleType", bubble.type);
  return info;
}

// The empty error string marks success; failures pass a null value and a text instead.
void Answer(const ApiResultCallback& callback, CefRefPtr<CefDictionaryValue> dict) {
  callback(AsValue(dict), std::string());
}

CefRefPtr<CefDictionaryValue> Flag(const char* key, bool value) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool(key, value);
  return dict;
}

}  // namespace

void HandleInlineAssistant(CefRefPtr<CefBrowser> caller, const std::string& function, CefRefPtr<CefListValue> args,
                           ApiResultCallback callback) {
  const int id = ArgInt(args, 0);  // a bubble id or a tab id, by function
  std::unique_lock<std::mutex> lock(g_bubble_mutex);
  if (function == "close") {
    // An unknown id is not an error here: the page gets closed=false and no event is sent.
    if (g_bubbles.erase(id) == 0) return Answer(callback, Flag("closed", false));
    lock.unlock();
    EmitTo(caller, "pavix.inlineAssistant.onClosed");
    EmitTo(caller, "pavix.inlineAssistant.onHidden");
    Answer(callback, Flag("closed", true));
  } else if (function == "getBubbleInfo") {
    auto it = g_bubbles.find(id);
    if (it == g_bubbles.end()) return callback(nullptr, NoSuchBubble(id));
    Answer(callback, BubbleInfo(it->second));
  } else if (function == "getBubbleInfoForTab") {
    // The key is the bubble id, so a tab is found by walking the map. A tab that already has a
    // bubble gets it back without events and without its selection override.
    for (const auto& [bubble_id, bubble] : g_bubbles) {
      if (bubble.tabId == id) return Answer(callback, BubbleInfo(bubble));
    }
    // With an empty map and a fresh counter, asking for tab 7 stores bubble 1 of type "pill" at
    // 360 by 240; asking again finds bubble 1 above.
    Bubble bubble;
    bubble.id = g_bubble_next_id++;
    bubble.tabId = id;
    g_bubbles[bubble.id] = bubble;
    CefRefPtr<CefDictionaryValue> info = BubbleInfo(bubble);
    auto selection = g_selection_overrides.find(id);
    if (selection != g_selection_overrides.end()) info->SetDictionary("selectionOverride", selection->second->Copy(false));
    EmitTo(caller, "pavix.inlineAssistant.onOpened");
    EmitTo(caller, "pavix.inlineAssistant.onShown");
    Answer(callback, info);
  } else if (function == "setContentsSize") {
    auto it = g_bubbles.find(id);
    if (it == g_bubbles.end()) return callback(nullptr, NoSuchBubble(id));
    CefRefPtr<CefDictionaryValue> size =
        args && args->GetSize() > 1 && args->GetType(1) == VTYPE_DICTIONARY ? args->GetDictionary(1) : nullptr;
    // Only a positive integer changes a side. {"width": 400, "height": -5} on a new bubble gives
    // 400 by 240, and a missing or non-dictionary size changes nothing but still answers ok.
    const int width = size && size->GetType("width") == VTYPE_INT ? size->GetInt("width") : 0;
    const int height = size && size->GetType("height") == VTYPE_INT ? size->GetInt("height") : 0;
    if (width > 0) it->second.width = width;
    if (height > 0) it->second.height = height;
    Answer(callback, Flag("ok", true));
  } else if (function == "setDraggableRegions") {
    auto it = g_bubbles.find(id);
    if (it == g_bubbles.end()) return callback(nullptr, NoSuchBubble(id));
    // Replaces the earlier regions as a whole; the answer counts what was stored.
    it->second.regions = ReadDraggableRegions(args && args->GetSize() > 1 ? args->GetValue(1) : nullptr);
    CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
    result->SetInt("regionCount", static_cast<int>(it->second.regions.size()));
    Answer(callback, result);
  } else if (function == "setSelectionInfoOverride") {
    // Anything but a dictionary leaves an earlier override in place; clearSelectionInfoOverride is
    // the way to remove it.
    if (args && args->GetSize() > 1 && args->GetType(1) == VTYPE_DICTIONARY) {
      g_selection_overrides[id] = args->GetDictionary(1)->Copy(false);
    }
    Answer(callback, Flag("ok", true));
  } else if (function == "clearSelectionInfoOverride") {
    g_selection_overrides.erase(id);
    Answer(callback, Flag("ok", true));
  } else {
    lock.unlock();
    callback(nullptr, "unknown pavix.inlineAssistant function: " + function);
  }
}

std::vector<Bubble> BubblesForTest() {
  std::lock_guard<std::mutex> lock(g_bubble_mutex);
  std::vector<Bubble> all;
  for (const auto& [id, bubble] : g_bubbles) all.push_back(bubble);
  return all;
}

// The voice lock is released before the bubble lock is taken, so the two are never held together
// here. The browser reference and the stored dictionaries are CEF objects and have to be let go
// before CEF shuts down.
void ReleaseAssistantBrowserReferencesForShutdown() {
  {
    std::lock_guard<std::mutex> lock(g_voice_mutex);
    g_voice.browser = nullptr;
    g_voice.active = g_voice.connected = g_voice.speaking = false;
  }
  std::lock_guard<std::mutex> lock(g_bubble_mutex);
  g_bubbles.clear();
  g_selection_overrides.clear();
}

}  // namespace pavix
