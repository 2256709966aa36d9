/*
 * Supplies the panel's file and settings access on POSIX systems. CanonicalPath works on the text
 * of a path and asks the system only for the current folder, so the result is the same whether or
 * not the file exists. The file functions refuse a path with an embedded NUL, because the C calls
 * would stop at it and reach a different file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "api/browser/storage/system_settings.h"
#include "panel/panel_platform.h"
#include "platform/app_paths.h"

namespace panel_resources::platform_detail {

// Both '/' and '\' separate: a panel route means the same here as on Windows.
std::string CanonicalPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::string();
  std::string text = path;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return std::string();
    text = std::string(cwd) + "/" + text;
  }
  std::vector<std::string> segments;
  size_t start = 0;
  // The comparison includes the end of the text, so a path ending in "/" yields one last empty
  // segment, which is skipped.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string segment = text.substr(start, end - start);
    if (segment == "..") {
      // A ".." at the top has nothing to remove and stays at "/": "/a/../../b/" becomes "/b/".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& segment : segments) out += "/" + segment;
  // A trailing separator is kept, and a path whose segments all cancel out becomes "/" and not an
  // empty string, which would mean failure.
  if (out.empty() || text.back() == '/') out += "/";
  if (out.size() >= PATH_MAX) return std::string();
  return out;
}

std::string DefaultPanelResourceRoot() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  // readlink does not terminate its result, so the string is built from the returned length.
  std::string module = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  std::string root = app_paths::PanelResourceRootFor(module);
  for (char& c : root) {
    if (c == '\\') c = '/';
  }
  return root;
}

// Host builds have no preference store: the default settings.
Origins ConfiguredOrigins() {
  const pavix::system_settings::SystemSettings settings;
  return {settings.WorkspaceOrigin(), settings.AnswerServiceOrigin(), settings.AnswerAssetOrigin()};
}

bool RegularFileSize(const std::string& path, int64_t* size) {
  struct stat st;
  if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  return true;
}

std::FILE* OpenForRead(const std::string& path) {
  if (path.find('\0') != std::string::npos) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

}  // namespace panel_resources::platform_detail
