/*
 * Walks the active profile's registry folder, checks each accepted package's manifest and gathers
 * the outcome in one CefValue report. GetRegisteredExtensions takes names from
 * RegisteredExtensionIds, turns each back into a folder through RegisteredExtensionDirectory and
 * passes it to ValidateExtensionManifest. IsRegularExtensionDirectory serves both the walk and the
 * validation, so a folder replaced by a link between the two steps still ends as
 * "InvalidManifest". No state is kept here between calls.
 */
#include "api/browser/system/registered_extensions.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

#include "api/browser/core/api_policies.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/storage.h"
#include "include/cef_parser.h"
#include "platform/utf8_path.h"

namespace pavix {

namespace {

constexpr char kSuccess[] = "Success";
constexpr char kInvalidManifest[] = "InvalidManifest";
constexpr char kInvalidId[] = "InvalidId";

// A non-empty string member.
bool NonEmptyString(const CefRefPtr<CefDictionaryValue>& manifest, const char* key, std::string* out) {
  if (manifest->GetType(key) != VTYPE_STRING) return false;
  *out = manifest->GetString(key).ToString();
  return !out->empty();
}

// The file name as UTF-8; false for a name that is not valid UTF-16 (a lone surrogate).
bool Utf8Name(const std::filesystem::path& path, std::string* out) {
  const std::wstring wide = path.filename().native();
  if (wide.empty()) return false;
  // This first call only measures. WC_ERR_INVALID_CHARS makes it return 0 for a lone surrogate
  // instead of putting in a replacement character, which could make two different names look
  // alike.
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  out->assign(static_cast<size_t>(size), '\0');
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), out->data(),
                             size, nullptr, nullptr) == size;
}

}  // namespace

bool IsRegularExtensionDirectory(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // symlink_status does not follow a link, so a symbolic link to a directory fails the type check
  // below.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  if (ec || status.type() != std::filesystem::file_type::directory) return false;
  // The attributes are asked as well because a reparse point can be of a kind the file type does
  // not tell apart from a directory.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::filesystem::path ActiveProfileRoot() {
  // The profile directory is UTF-8 text; building a path straight from a narrow string would read
  // it in the process's code page on Windows.
  return ::platform::Utf8ToPath(ProfileManager::Instance().GetActiveProfileDataDir());
}

std::optional<std::filesystem::path> RegisteredExtensionDirectory(const std::string& id) {
  return extension_policy::PackageDirectory(ActiveProfileRoot(), id);
}

std::vector<std::string> RegisteredExtensionIds(size_t* rejected) {
  size_t refused = 0;
  std::vector<std::string> ids;
  const std::optional<std::filesystem::path> root = extension_policy::RegistryRoot(ActiveProfileRoot());
  // An absent or linked registry returns before *rejected is touched: nothing was walked, so
  // nothing was refused.
  if (!root || !IsRegularExtensionDirectory(*root)) return ids;

  std::error_code ec;
  std::filesystem::directory_iterator it(*root, ec);
  if (ec) ++refused;
  while (!ec && it != std::filesystem::directory_iterator()) {
    const std::filesystem::path path = it->path();
    std::string name;
    // The count is tested first, so once 256 ids are held the remaining entries are only counted,
    // without a look at their names or attributes. Which ids fall past the limit depends on the
    // order the file system lists them in.
    if (ids.size() < kMaxRegisteredExtensions && Utf8Name(path, &name) && extension_policy::IsSafeId(name) &&
        IsRegularExtensionDirectory(path)) {
      ids.push_back(name);
    } else {
      ++refused;
    }
    // A walk that breaks off keeps what it found and counts the break.
    it.increment(ec);
    if (ec) ++refused;
  }
  // directory_iterator promises no order, so sorting keeps the report stable.
  std::sort(ids.begin(), ids.end());
  if (rejected) *rejected += refused;
  return ids;
}

std::string ValidateExtensionManifest(const std::filesystem::path& dir, ExtensionManifestInfo* info) {
  // The parent is checked too: a plain folder reached through a linked registry would otherwise
  // pass.
  if (!IsRegularExtensionDirectory(dir) || !IsRegularExtensionDirectory(dir.parent_path())) return kInvalidManifest;
  std::string text;
  std::string error;
  if (!storage::ReadBoundedFile(dir / "manifest.json", storage::kExtensionManifestCap, &text, &error)) {
    return kInvalidManifest;
  }
  CefRefPtr<CefValue> parsed = CefParseJSON(text, JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (!parsed || parsed->GetType() != VTYPE_DICTIONARY) return kInvalidManifest;
  CefRefPtr<CefDictionaryValue> manifest = parsed->GetDictionary();
  // Values are collected in a local and copied out only after the last check, so a failure leaves
  // *info as the caller had it.
  ExtensionManifestInfo found;
  if (!NonEmptyString(manifest, "name", &found.name)) return kInvalidManifest;
  if (!NonEmptyString(manifest, "version", &found.version)) return kInvalidManifest;
  // A number written without fraction or exponent parses as an int.
  if (manifest->GetType("manifest_version") != VTYPE_INT) return kInvalidManifest;
  found.manifest_version = manifest->GetInt("manifest_version");
  if (found.manifest_version != 2 && found.manifest_version != 3) return kInvalidManifest;
  if (info) *info = found;
  return kSuccess;
}

CefRefPtr<CefValue> GetRegisteredExtensions() {
  CefRefPtr<CefDictionaryValue> report = CefDictionaryValue::Create();
  CefRefPtr<CefListValue> extensions = CefListValue::Create();
  size_t refused = 0;
  for (const std::string& id : RegisteredExtensionIds(&refused)) {
    const std::optional<std::filesystem::path> dir = RegisteredExtensionDirectory(id);
    ExtensionManifestInfo info;
    // Covers an id that PackageDirectory refuses although the walk accepted its name.
    const std::string status = dir ? ValidateExtensionManifest(*dir, &info) : kInvalidId;
    CefRefPtr<CefDictionaryValue> entry = CefDictionaryValue::Create();
    entry->SetString("id", id);
    entry->SetString("status", status);
    entry->SetBool("runtimeAvailable", false);
    if (status == kSuccess) {
      entry->SetString("name", info.name);
      entry->SetString("version", info.version);
      entry->SetInt("manifestVersion", info.manifest_version);
    }
    // Writing at index GetSize() appends.
    extensions->SetDictionary(extensions->GetSize(), entry);
  }
  report->SetList("extensions", extensions);
  report->SetString("profileId", ProfileManager::Instance().GetActiveProfile().id);
  report->SetInt("rejectedEntries", static_cast<int>(refused));
  report->SetBool("chromiumRuntimeAvailable", false);
  report->SetString("runtimeStatus", "package-registration-only");
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(report);
  return value;
}

}  // namespace pavix
