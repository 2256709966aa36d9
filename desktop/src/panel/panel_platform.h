#pragma once

// What the panel files need of the system, one implementation per platform.
#include <cstdint>
#include <cstdio>
#include <string>

namespace panel_resources::platform_detail {

// The absolute form of a path, textually: relative paths are taken against the current folder, "."
// and ".." segments resolved, separators made the platform's; nothing is looked up on disk. Empty
// when the path has no absolute form.
std::string CanonicalPath(const std::string& path);
// The folder beside the executable.
std::string DefaultPanelResourceRoot();
// The configured origins of the run: workspace, answer service, answer service's static assets.
struct Origins {
  std::string workspace;
  std::string answer_service;
  std::string answer_assets;
};
Origins ConfiguredOrigins();

// The size of a regular file; false for anything else or a failure.
bool RegularFileSize(const std::string& path, int64_t* size);
// Opens a file for reading in binary mode; null on failure.
std::FILE* OpenForRead(const std::string& path);

}  // namespace panel_resources::platform_detail
