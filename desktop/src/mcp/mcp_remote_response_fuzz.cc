// Remote MCP replies are outside input: any body and status must give one well-formed outcome.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mcp/mcp_remote_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int status = 150 + data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  pavix::McpRemoteOutcome outcome = pavix::InterpretMcpRemoteResponse(true, status, body);
  if (outcome.error.empty() && !outcome.result) __builtin_trap();
  return 0;
}
