#pragma once

// Test doubles of the framework's interfaces derive from engine::testing::Implements<CefX>. The
// framework's headers declare more methods than a double models: that is the engine's base for CefX
// whose methods log "not implemented" once and fail safely (src/implements.h). Only interfaces the
// engine implements have such a base.

#include "src/implements.h"

namespace engine::testing {

template <class Interface>
using Implements = ::engine::Implements<Interface>;

}  // namespace engine::testing
