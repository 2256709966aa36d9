/*
 * Supplies the panel's file and settings access on Windows. Each path arrives as UTF-8 and is
 * converted to wide text before a system call sees it; text that fails to convert gives the same
 * empty, false or null result as other failures.
 */
#include <windows.h>

#include <stdlib.h>
#include <sys/stat.h>

#include "api/browser/storage/system_settings.h"
#include "panel/panel_platform.h"
#include "platform/app_paths.h"
#include "platform/win_text.h"

namespace panel_resources::platform_detail {

// Paths are UTF-8; the wide forms keep non-ASCII folders intact.
std::string CanonicalPath(const std::string& path) {
  bool ok = false;
  const std::wstring wide = platform::Utf8ToWide(path, &ok);
  if (!ok || wide.empty() || wide.find(L'\0') != std::wstring::npos) return std::string();
  // With a null buffer the function allocates the result itself, so it must be released with free
  // once it has been converted.
  wchar_t* full = _wfullpath(nullptr, wide.c_str(), 0);
  if (!full) return std::string();
  std::string out = platform::WideToUtf8(full);
  free(full);
  return out;
}

std::string DefaultPanelResourceRoot() { return app_paths::PanelResourceRoot(); }

Origins ConfiguredOrigins() {
  const pavix::system_settings::SystemSettings settings = pavix::system_settings::Get();
  return {settings.WorkspaceOrigin(), settings.AnswerServiceOrigin(), settings.AnswerAssetOrigin()};
}

bool RegularFileSize(const std::string& path, int64_t* size) {
  bool ok = false;
  const std::wstring wide = platform::Utf8ToWide(path, &ok);
  struct _stat64 st;
  // The conversion flag is tested first, so a path that failed to convert is never looked up.
  if (!ok || _wstat64(wide.c_str(), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
  *size = st.st_size;
  return true;
}

std::FILE* OpenForRead(const std::string& path) {
  bool ok = false;
  const std::wstring wide = platform::Utf8ToWide(path, &ok);
  return ok ? _wfopen(wide.c_str(), L"rb") : nullptr;
}

}  // namespace panel_resources::platform_detail
