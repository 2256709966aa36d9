#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The pure rules of the profile service: ids, deletability, display names, data folders and the
// text of the list of profile folders that still wait for removal. No state, no files, no locks.
namespace pavix::profile_policy {

inline constexpr char kDefaultProfileId[] = "profile_default";
inline constexpr char kProfileDirectoryPrefix[] = "PavixProfile-";
inline constexpr size_t kMaxDisplayNameBytes = 256;
inline constexpr size_t kMaxPendingDeletions = 64;

struct ParsedPendingDeletionIds {
  std::set<std::string> ids;
  bool dropped_lines = false;
};

// 9 to 64 bytes, "profile_" first, then only ASCII letters, digits, '_' and '-'.
bool IsValidId(const std::string& id);

// A valid id other than the default profile's.
bool IsDeletableId(const std::string& id);

// Drops control bytes and broken UTF-8, keeps at most 256 bytes without cutting a character and trims
// spaces; an empty result gives `fallback` as it is.
std::string SanitizeName(const std::string& name, const std::string& fallback);

// The profile's data folder directly inside `root`, or nothing for an empty root or an invalid id.
std::optional<std::filesystem::path> ProfileDirectory(const std::filesystem::path& root,
                                                      const std::string& id);

std::string SerializePendingDeletionIds(const std::set<std::string>& ids);
ParsedPendingDeletionIds ParsePendingDeletionIds(std::string_view text);

}  // namespace pavix::profile_policy
