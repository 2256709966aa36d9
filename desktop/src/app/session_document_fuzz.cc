// Parses arbitrary bytes as a session document. A document that parses must write back to a
// document that parses to the same session; one that does not must leave the output untouched. The
// check without a session must agree with Parse on every input.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/session_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  pavix::session::SessionState state;
  state.revision = 12345;
  std::string error;
  const bool valid = pavix::session::ValidateDocument(text, nullptr);
  if (!pavix::session::Parse(text, &state, &error)) {
    if (valid || error.empty() || state.revision != 12345 || !state.windows.empty()) std::abort();
    return 0;
  }
  if (!valid) std::abort();
  if (!error.empty() || !pavix::session::Validate(state, nullptr)) std::abort();
  std::string written;
  if (!pavix::session::Serialize(state, &written, &error)) std::abort();
  pavix::session::SessionState again;
  if (!pavix::session::Parse(written, &again, &error) || !(again == state)) std::abort();
  std::string rewritten;
  if (!pavix::session::Serialize(again, &rewritten, nullptr) || rewritten != written) std::abort();
  return 0;
}
