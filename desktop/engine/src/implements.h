#pragma once

// The engine's classes implement the framework's interfaces through Implements<CefX>. Against the
// stand-in's headers that is the interface itself. Built into libcef.dll against the framework's own
// headers, which declare methods the engine does not model, it is a generated base
// (scripts/libcef-defaults.py) whose overrides of every pure virtual method log "not implemented"
// once and fail safely; the engine's own overrides replace them.

#if defined(PAVIX_ENGINE_DEFAULTS)
namespace engine {
template <class Interface>
class Defaults;
}  // namespace engine
#include "engine_defaults.inc"
#endif

namespace engine {

#if defined(PAVIX_ENGINE_DEFAULTS)
template <class Interface>
using Implements = Defaults<Interface>;
#else
template <class Interface>
using Implements = Interface;
#endif

}  // namespace engine
