#pragma once

// The update flow of "pavix.update" (the handler HandleUpdate is in system_namespaces.h): its fixed
// texts and limits, and the hooks its tests set.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pavix::update {

inline constexpr char kVersion[] = "154.0.8037.181-demo";
inline constexpr char kPayloadFileName[] = "update_payload.bin";
// From the relaunch reply to the start of this process's exit.
inline constexpr int64_t kExitDelayMs = 800;
// The most payload held in memory; a larger download is stopped and fails.
inline constexpr uint64_t kPayloadCap = uint64_t{1} << 30;
// Lock files of another browser's single-instance scheme that the relaunch removes.
inline constexpr const char* kSingletonFiles[] = {"SingletonLock", "SingletonCookie", "SingletonSocket"};

// Replaces starting the new instance (platform::RelaunchSelf) in tests: gets the new instance's
// arguments and answers whether it was started. Empty restores the real start.
using RelaunchHookForTest = std::function<bool(const std::vector<std::string>& args)>;
void SetRelaunchHookForTest(RelaunchHookForTest hook);
// A smaller payload cap for tests; 0 restores kPayloadCap.
void SetPayloadCapForTest(uint64_t cap);
// State "idle", zero counts and a new generation, so a download of an earlier test changes nothing.
void ResetForTest();

}  // namespace pavix::update
