#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pavix::single_instance {

// What a launch's claim on the user data directory came to.
enum ClaimResult : int {
  kClaimPrimary = 0,    // this process is the primary instance
  kClaimForwarded = 1,  // the launch URL was queued for the running primary
  kClaimRejected = 2,   // the launch URL was refused by the policy
  kClaimFailed = 3,     // a system failure; the error text says which
};

// The result of decoding a queue: accepted URLs in queue order, and how many frames and fragments
// were refused.
struct DecodedLaunches {
  std::vector<std::string> urls;
  size_t rejected = 0;
};

inline constexpr char kFrameTag[] = "PAVIX2-URL-V1";
inline constexpr size_t kMaxLaunchUrlBytes = 8192;
inline constexpr size_t kMaxQueueBytes = 1048576;
inline constexpr char kQueueFileName[] = "single-instance.queue";
inline constexpr char kMutexNamePrefix[] = "Local\\Pavix.SingleInstance.";

// Which launch URLs may be claimed with, forwarded and opened: empty, or at most 8192 bytes without
// control bytes and beginning with one of a few schemes (byte for byte, case-sensitive).
bool IsAllowedLaunchUrl(const std::string& url);

// One queue frame for url: the tag, a tab, the URL's bytes in upper-case hex, a line feed. No value when
// the URL fails the policy.
std::optional<std::string> EncodeFrame(const std::string& url);

// Every accepted URL of a whole queue, in order. A bad frame or fragment is counted and skipped; the
// frames after it are still read.
DecodedLaunches DecodeQueue(const std::string& queue);

// The launch URL of a command line (program path first): the first "--url=<v>" or "--url <v>".
std::string LaunchUrlFromArgv(const std::vector<std::string>& argv);

// The 64-bit hash of the user data directory string (exact bytes, no normalisation).
uint64_t UserDataDirHash(const std::string& userDataDir);

// "Local\Pavix.SingleInstance." and the hash in upper-case hex without leading zeros.
std::string MutexNameFor(const std::string& userDataDir);

}  // namespace pavix::single_instance
