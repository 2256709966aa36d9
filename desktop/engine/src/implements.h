#pragma once

// The engine's classes implement the framework's interfaces through Implements<CefX>. The framework's
// headers declare methods the engine does not model: Implements<CefX> is a generated base
// (scripts/libcef-defaults.py) whose overrides of every pure virtual method log "not implemented"
// once and fail safely; the engine's own overrides replace them.

namespace engine {
template <class Interface>
class Defaults;
}  // namespace engine
#include "engine_defaults.inc"

namespace engine {

template <class Interface>
using Implements = Defaults<Interface>;

}  // namespace engine
