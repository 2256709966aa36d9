// Testing hooks for navigation, frames and schemes.

#include "include/cef_parser.h"
#include "include/engine_testing.h"

namespace engine::testing {

int RegisteredSchemeOptions(const std::string& scheme) { return engine::url::CustomSchemeOptions(scheme); }

}  // namespace engine::testing
