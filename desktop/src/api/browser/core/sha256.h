#pragma once

// SHA-256 (FIPS 180-4) with a lower-case hexadecimal form of the digest.
#include <cstdint>
#include <string>
#include <vector>

namespace pavix {

// 64 lower-case hexadecimal digits of the SHA-256 digest of data.
std::string Sha256Hex(const std::vector<uint8_t>& data);

}  // namespace pavix
