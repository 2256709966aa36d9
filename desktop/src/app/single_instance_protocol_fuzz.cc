// Queue files are written by other processes: decoding must survive any bytes, and re-encoding what it
// accepted must decode to the same URLs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/single_instance_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pavix::single_instance;
  const std::string queue(reinterpret_cast<const char*>(data), size);
  const DecodedLaunches decoded = DecodeQueue(queue);
  std::string again;
  for (const auto& url : decoded.urls) {
    if (!IsAllowedLaunchUrl(url)) std::abort();
    auto frame = EncodeFrame(url);
    if (!frame) std::abort();
    again += *frame;
  }
  const DecodedLaunches round = DecodeQueue(again);
  if (round.urls != decoded.urls || round.rejected != 0) std::abort();
  return 0;
}
