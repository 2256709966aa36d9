/*
 * Resolves the system settings from the preferences at the first Get and keeps the result, so
 * later calls return copies of the same values until ResetForTest drops it.
 */
#include <mutex>

#include "api/browser/storage/prefs.h"
#include "api/browser/storage/system_settings.h"
#include "include/base/cef_logging.h"

namespace pavix::system_settings {

namespace {

std::mutex g_mutex;
std::optional<SystemSettings> g_settings;

// A present key of another type reads as a value no setting accepts.
StoredValues FromPrefs() {
  // HasKey is asked first, so an absent key gives nullopt, while one of another type gives "" or
  // 0.
  StoredValues stored;
  stored.string = [](const std::string& key) -> std::optional<std::string> {
    Prefs& prefs = Prefs::Instance();
    if (!prefs.HasKey(key)) return std::nullopt;
    return prefs.GetString(key, "");
  };
  stored.integer = [](const std::string& key) -> std::optional<int> {
    Prefs& prefs = Prefs::Instance();
    if (!prefs.HasKey(key)) return std::nullopt;
    return prefs.GetInt(key, 0);
  };
  return stored;
}

}  // namespace

SystemSettings Get() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_settings) {
    std::vector<std::string> warnings;
    // Warnings come up only while resolving, so each is logged once and not at every Get.
    g_settings = Resolve(FromPrefs(), &warnings);
    for (const auto& warning : warnings) LOG(WARNING) << "prefs: " << warning;
  }
  return *g_settings;
}

void ResetForTest() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings.reset();
}

}  // namespace pavix::system_settings
