#pragma once

// The HTTPS peer that the network_peers CTest fixture runs on the Linux side (a node server with a
// certificate made for the run), for the Windows tests.

#include <fstream>
#include <string>

#include "testing/pavix_testing.h"

namespace pavix::testing {

struct TlsPeer {
  int port = 0;
  std::string sha256;  // certificate fingerprint, hex
  bool ok() const { return port > 0 && !sha256.empty(); }
};

inline TlsPeer ReadTlsPeer() {
  TlsPeer peer;
  const auto dir = pavix::testing::ExecutableDir().parent_path() / L"network-peers";
  std::ifstream(dir / L"tls.port") >> peer.port;
  std::ifstream(dir / L"tls.sha256") >> peer.sha256;
  return peer;
}

}  // namespace pavix::testing
