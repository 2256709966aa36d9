#pragma once

// One inline-assistant bubble as the browser keeps it; the pages draw the bubble themselves.
#include <string>
#include <vector>

#include "api/browser/assistant/voice_state.h"

namespace pavix {

struct Bubble {
  int id = 0;
  int tabId = 0;
  std::string type = "pill";
  int width = 360;
  int height = 240;
  bool visible = true;  // no page function changes it
  std::vector<DraggableRegion> regions;

  bool operator==(const Bubble&) const = default;
};

// The bubbles in ascending id order, copied.
std::vector<Bubble> BubblesForTest();

}  // namespace pavix
