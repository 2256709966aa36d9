#pragma once

// Desktop extension packages: zip archives with a dxt_manifest.json that describes one MCP server,
// installed into folders of "dxt_packages" in the user data directory, with the name map
// "_name_map.txt" tying package names to folders. The page calls run on the UI thread; an install
// reads and unpacks its archive on a thread of its own and completes on the UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/browser/core/api_result_callback.h"
#include "include/cef_browser.h"
#include "include/cef_task.h"
#include "include/cef_values.h"
#include "mcp/mcp_stdio_registry.h"

namespace pavix::dxt {

// Caps on what an archive declares: no entry and no package may unpack to more.
inline constexpr int64_t kMaxEntryBytes = 64LL * 1024 * 1024;
inline constexpr int64_t kMaxPackageBytes = 256LL * 1024 * 1024;
// Real packages hold tens of files; creating each costs time, so the count is capped too.
inline constexpr int kMaxPackageEntries = 4096;

struct Manifest {
  std::string name;
  std::string version;
  bool hasMcpServer = false;
  StdioServerConfig server;
};

// The store folder: the user data directory, "/" and "dxt_packages".
std::string DataDir();

// The folder name an install source (URL or path) maps to: only A-Z a-z 0-9 _ -, never empty.
std::string PackageFolderName(const std::string& source);

// Extracts the archive into folder (which exists), every file directly in it. Returns the path of
// the written manifest, or the empty text with *error set for an archive that must not be
// installed (an unsafe entry name, an entry over the caps, an entry that cannot be read or
// written, more than kMaxPackageEntries entries) and left empty when the archive simply holds no
// manifest.
std::string UnzipTo(const std::vector<unsigned char>& bytes, const std::string& folder, std::string* error);

// Reads one manifest into *out; false when it is unreadable or malformed (a name holding a control
// character among that).
bool ParseManifest(const std::string& path, Manifest* out);

// DxtPackageInfo of every installed package.
CefRefPtr<CefValue> ScanInstalled();

// The whole command line of a package's server: command and args, each quoted so that the
// command interpreter runs command and the program reads back exactly args.
std::string ServerCommandLine(const std::string& command, const std::vector<std::string>& args);

// The end of the run: the installs under way let go of their callbacks at once (and of the callers'
// browsers with them); none answers, and an unpacking that ends later installs nothing.
void ReleaseInstallsForShutdown();

// Runs in an install just before a replaced package folder is swapped out (tests only; null clears).
void SetBeforePackageSwapForTest(std::function<void()> hook);

}  // namespace pavix::dxt
