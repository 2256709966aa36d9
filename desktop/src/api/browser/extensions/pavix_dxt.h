#pragma once

// Desktop extension packages: zip archives with a dxt_manifest.json that describes one MCP server,
// installed into folders of "dxt_packages" in the user data directory, with the name map
// "_name_map.txt" tying package names to folders. UI thread only; the disk is the store.
#include <cstdint>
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
// written) and left empty when the archive simply holds no manifest.
std::string UnzipTo(const std::vector<unsigned char>& bytes, const std::string& folder, std::string* error);

// Reads one manifest into *out; false when it is unreadable or malformed.
bool ParseManifest(const std::string& path, Manifest* out);

// DxtPackageInfo of every installed package.
CefRefPtr<CefValue> ScanInstalled();

// Completes one install once the package bytes are in memory, and answers exactly once.
class FinishTask : public CefTask {
 public:
  FinishTask(CefRefPtr<CefBrowser> browser, ApiResultCallback callback, std::vector<unsigned char> bytes,
             std::string error, std::string source);
  void Execute() override;

 private:
  CefRefPtr<CefBrowser> browser_;
  ApiResultCallback callback_;
  std::vector<unsigned char> bytes_;
  std::string error_;
  std::string source_;
  IMPLEMENT_REFCOUNTING(FinishTask);
};

}  // namespace pavix::dxt
