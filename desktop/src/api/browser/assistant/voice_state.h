#pragma once

// The one voice-assistant record of the process and its lock. The sidecar asks whether the voice
// assistant runs, the voice assistant drives the record and the shut-down release clears it.
#include <mutex>
#include <vector>

#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// A draggable region of the voice window or of a bubble.
struct DraggableRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const DraggableRegion&) const = default;
};

struct VoiceState {
  CefRefPtr<CefBrowser> browser;  // the voice window's browser while started
  int width = 480;                // size of the next voice window
  int height = 320;
  std::vector<DraggableRegion> regions;
  int associated_window_id = 1;  // never changes
  bool active = false;
  bool connected = false;
  bool speaking = false;
};

// Every access to g_voice holds g_voice_mutex. The lock is never held while a browser is created
// or closed, while the sidecar is notified, or while another assistant lock is taken.
extern VoiceState g_voice;
extern std::mutex g_voice_mutex;

// The active flag, under the voice lock.
bool IsVoiceAssistantActive();

// A page's region list: each element a dictionary with the dictionaries "origin" {x, y} and
// "size" {width, height}, a missing integer read as 0. Elements that are no dictionary or lack
// "origin" or "size" are skipped. Empty when the value is no list.
std::vector<DraggableRegion> ReadDraggableRegions(CefRefPtr<CefValue> value);

}  // namespace pavix
