/*
 * Holds the process-wide voice record with its lock, and turns a page's region list into plain
 * structs for the voice window and the bubbles.
 */
#include "api/browser/assistant/voice_state.h"

namespace pavix {

VoiceState g_voice;
std::mutex g_voice_mutex;

bool IsVoiceAssistantActive() {
  std::lock_guard<std::mutex> lock(g_voice_mutex);
  return g_voice.active;
}

namespace {

int IntOf(CefRefPtr<CefDictionaryValue> dict, const char* key) {
  // A double such as 3.5 is not an integer here and also reads as 0.
  return dict->GetType(key) == VTYPE_INT ? dict->GetInt(key) : 0;
}

}  // namespace

std::vector<DraggableRegion> ReadDraggableRegions(CefRefPtr<CefValue> value) {
  std::vector<DraggableRegion> regions;
  if (!value || value->GetType() != VTYPE_LIST) return regions;
  CefRefPtr<CefListValue> list = value->GetList();
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (list->GetType(i) != VTYPE_DICTIONARY) continue;
    // The type was checked just before, so the dictionary is there to be read.
    CefRefPtr<CefDictionaryValue> element = list->GetDictionary(i);
    if (element->GetType("origin") != VTYPE_DICTIONARY || element->GetType("size") != VTYPE_DICTIONARY) continue;
    CefRefPtr<CefDictionaryValue> origin = element->GetDictionary("origin");
    CefRefPtr<CefDictionaryValue> size = element->GetDictionary("size");
    // Negative numbers pass unchanged; no range is checked here.
    regions.push_back({IntOf(origin, "x"), IntOf(origin, "y"), IntOf(size, "width"), IntOf(size, "height")});
  }
  return regions;
}

}  // namespace pavix
