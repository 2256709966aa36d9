#pragma once

// The renderer handler of the program: builds the page API in trusted page contexts. The page API
// injection is not built yet; the handler takes the engine's defaults.
#include "include/cef_render_process_handler.h"

namespace pavix {

class PavixRenderDelegate : public CefRenderProcessHandler {
 public:
  PavixRenderDelegate() = default;

 private:
  IMPLEMENT_REFCOUNTING(PavixRenderDelegate);
};

}  // namespace pavix
