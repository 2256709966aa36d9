#pragma once

// The file machine_id.txt in the user data directory and the random source of a new machine id.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pavix::machine_id_store {

// The largest machine_id.txt that is read; a larger one is replaced like any unusable one.
inline constexpr uint64_t kMachineIdFileCap = 4096;

// The file's bytes; false when it is missing, unreadable or over the cap.
bool Read(std::string* out);
// Replaces the file atomically; false (the old file kept) on failure.
bool Write(const std::string& id);
// count bytes from the system's cryptographic random source; false when it fails.
bool RandomBytes(uint8_t* out, size_t count);

}  // namespace pavix::machine_id_store
