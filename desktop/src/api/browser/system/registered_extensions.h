#pragma once

// The extension packages registered for the active profile: plain folders named by their id in the
// profile's "pavix_registered_extensions" folder, each with a manifest.json. The browser runs none of
// them; it checks and reports them. Every call reads the disk afresh. UI thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "include/cef_values.h"

namespace pavix {

// At most this many ids are reported; the entries past it count as refused.
inline constexpr size_t kMaxRegisteredExtensions = 256;

struct ExtensionManifestInfo {
  std::string name;
  std::string version;
  int manifest_version = 0;
};

// {"extensions": [{"id", "status", "runtimeAvailable", and "name", "version", "manifestVersion" on
// "Success"}], "profileId", "rejectedEntries", "chromiumRuntimeAvailable": false,
// "runtimeStatus": "package-registration-only"}.
CefRefPtr<CefValue> GetRegisteredExtensions();

// The accepted ids of the active profile in byte order; *rejected (may be null) is increased by the
// number of refused entries: files, links, junctions, unsafe names and those past the 256th id.
std::vector<std::string> RegisteredExtensionIds(size_t* rejected);
// The package folder of id in the active profile; none for an unsafe id.
std::optional<std::filesystem::path> RegisteredExtensionDirectory(const std::string& id);
// "Success" when dir and its parent are plain directories and dir/manifest.json is a valid manifest
// (info, may be null, is then filled), else "InvalidManifest".
std::string ValidateExtensionManifest(const std::filesystem::path& dir, ExtensionManifestInfo* info);
// The active profile's data directory.
std::filesystem::path ActiveProfileRoot();
// A directory in its own right: not empty, not a link, junction or other reparse point.
bool IsRegularExtensionDirectory(const std::filesystem::path& path);

}  // namespace pavix
