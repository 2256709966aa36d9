/*
 * Serves profile queries and changes from one in-memory registry, guarded by a single
 * non-recursive mutex and loaded from disk on first use. A create, rename, switch or delete is
 * applied in memory, written out, and rolled back when the registry write fails. A request for an
 * isolated context is queued, the context is made if there is none, and the queue is answered when
 * the engine's report comes back through the handler. Callbacks and scheme registrations run after
 * the mutex is released, so they can call into the manager again. Once shutdown has begun, context
 * requests yield nothing, while registry calls go on working.
 */
#include "api/browser/profiles/profile_manager.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "api/browser/storage/storage.h"
#include "app/profile_policy.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/cef_request_context_handler.h"
#include "panel/panel_scheme.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"
#include "settings/settings_scheme.h"

namespace pavix {

namespace {

namespace fs = std::filesystem;
using profile_policy::IsDeletableId;
using profile_policy::IsValidId;
using profile_policy::SanitizeName;

constexpr char kDefaultName[] = "Default";
// Stands in when a stored name is missing, is not a string or does not survive sanitising; the
// default profile gets "Default" instead.
constexpr char kLoadedNameFallback[] = "Profile";
constexpr char kCreatedNameFallback[] = "New Profile";
// Compared word for word with the error text of a failed read to tell "nothing stored yet" from a
// real failure. A change of wording on either side would turn a first start into a read failure.
constexpr char kMissingFile[] = "file does not exist";

// Hands the engine's report of an initialised context on to the profile service.
class ProfileRequestContextHandler : public CefRequestContextHandler {
 public:
  explicit ProfileRequestContextHandler(ProfileManager::RequestContextCallback forward)
      : forward_(std::move(forward)) {}

  void OnRequestContextInitialized(CefRefPtr<CefRequestContext> request_context) override {
    if (forward_) forward_(request_context);
  }

 private:
  // The function given by CreateProfileContextLocked carries the profile id, because the engine's
  // report names only the context.
  ProfileManager::RequestContextCallback forward_;
  IMPLEMENT_REFCOUNTING(ProfileRequestContextHandler);
};

std::string UserDataDirectory() { return app_paths::UserDataDir("Pavix"); }

// Turns a Win32 error code into log text: the system's message without its trailing line break and
// full stop, then the number. Code 5 on an English system gives "Access is denied (win32=5)".
std::string WindowsErrorMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and expects the
  // address of the pointer, hence the cast; the buffer must be released with LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
      0x400, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring(L"Unknown error code");
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (!text.empty() && text.back() == L'.') text.pop_back();
  return platform::WideToUtf8(text) + " (win32=" + std::to_string(static_cast<unsigned long>(code)) + ")";
}

// Windows reports a missing last component and a missing parent folder with different codes; both
// mean that nothing is there.
bool IsMissingCode(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The form of |path| the wide file calls take without the 260-character limit: deep cache trees
// would otherwise stay behind.
std::wstring LongPath(const fs::path& path) {
  std::wstring text = fs::path(path).make_preferred().wstring();
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') return L"\\\\?\\" + text;
  if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return text;
}

// A missing user data directory means, as a missing file does, that nothing was stored yet; the
// storage layer reports it as a parent that is no directory.
bool ReadStateFile(const fs::path& path, uint64_t cap, std::string* text, std::string* error) {
  // On failure the storage layer's text is kept unless the parent folder is proven absent.
  // GetLastError is read directly after the failed attribute query, as any call in between could
  // replace the code.
  if (storage::ReadBoundedFile(path, cap, text, error)) return true;
  if (*error == "parent is not a regular directory" &&
      GetFileAttributesW(LongPath(path.parent_path()).c_str()) == INVALID_FILE_ATTRIBUTES &&
      IsMissingCode(GetLastError())) {
    *error = kMissingFile;
  }
  return false;
}

// The code is fetched before anything else runs, since later calls may overwrite it. Only the
// first failure is recorded, so an empty string after a whole removal means that no step reported
// one.
void NoteFailure(std::string* first_error) {
  const DWORD code = GetLastError();
  if (first_error->empty()) *first_error = WindowsErrorMessage(code);
}

// Removes the entry at |path| whose attributes are |attributes|. A link or junction (anything with
// the reparse-point attribute) is removed alone, never followed, also inside the tree; the first
// failure is kept in |first_error| and the removal goes on with the rest.
void RemoveEntry(const std::wstring& path, DWORD attributes, std::string* first_error) {
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // This test comes before the directory case: a junction also carries the directory attribute,
  // and listing it would delete files in the folder it points to.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (!(directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))) NoteFailure(first_error);
    return;
  }
  if (directory) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) NoteFailure(first_error);
    } else {
      do {
        const std::wstring name = found.cFileName;
        // In a do-while loop, continue jumps to the condition, so FindNextFileW still advances
        // past "." and "..".
        if (name == L"." || name == L"..") continue;
        RemoveEntry(path + L"\\" + name, found.dwFileAttributes, first_error);
      } while (FindNextFileW(search, &found));
      // The search handle is closed before the folder itself is removed; while it is open, the
      // folder cannot go away.
      FindClose(search);
    }
    // Children go first because RemoveDirectoryW takes only empty folders. If a child could not be
    // removed this fails as well, but the child's error, recorded earlier, is the one reported.
    if (!RemoveDirectoryW(path.c_str())) NoteFailure(first_error);
    return;
  }
  // DeleteFileW refuses read-only files, so the attribute is cleared first. The result is not
  // checked, as a failure shows up in the delete that follows.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!DeleteFileW(path.c_str())) NoteFailure(first_error);
}

}  // namespace

// Built on first use, which C++ makes thread-safe, and destroyed only at process exit. CEF
// references have to be gone before CefShutdown, so ReleaseRequestContextsForShutdown must empty
// the maps earlier.
ProfileManager& ProfileManager::Instance() {
  static ProfileManager manager;
  return manager;
}

// ---- registry ----

std::string ProfileManager::ProfilesPath() const {
  return platform::PathToUtf8(platform::Utf8ToPath(UserDataDirectory()) / kProfilesFile);
}

std::string ProfileManager::PendingDeletionsPath() const {
  return platform::PathToUtf8(platform::Utf8ToPath(UserDataDirectory()) / kPendingProfileDeletionsFile);
}

// An empty string is the sign of a refused id. Callers that touch the disk or make a context check
// for it, so that they never work on an empty path.
std::string ProfileManager::ProfileDir(const std::string& id) const {
  std::optional<fs::path> dir = profile_policy::ProfileDirectory(platform::Utf8ToPath(UserDataDirectory()), id);
  return dir ? platform::PathToUtf8(*dir) : std::string();
}

bool ProfileManager::HasProfile(const std::string& id) const {
  return std::any_of(profiles_.begin(), profiles_.end(), [&](const ProfileInfo& p) { return p.id == id; });
}

// The is_active flags are derived from active_id_ and are not stored in the file. Call this after
// active_id_ changes or the list is replaced, or GetProfiles reports a stale active profile.
void ProfileManager::MarkActive() {
  for (ProfileInfo& profile : profiles_) profile.is_active = profile.id == active_id_;
}

// Falls back to the first profile if active_id_ matches none, and to an empty one only if the list
// is empty.
ProfileInfo ProfileManager::ActiveProfileLocked() const {
  for (const ProfileInfo& profile : profiles_) {
    if (profile.id == active_id_) return profile;
  }
  return profiles_.empty() ? ProfileInfo{} : profiles_.front();
}

void ProfileManager::UseDefaultRegistry() {
  profiles_.clear();
  profiles_.push_back(ProfileInfo{kDefaultProfileId, kDefaultName, true});
  active_id_ = kDefaultProfileId;
}

// Reads the registry into memory with one of three outcomes: a missing or damaged file gives a new
// default registry, a read that fails for another reason gives a temporary one, and a readable
// file is cleaned entry by entry and rewritten if anything had to change. The flag is set on entry
// and taken back only in the temporary case.
void ProfileManager::LoadIfNeeded() {
  if (loaded_) return;
  loaded_ = true;

  std::string text;
  std::string error;
  // Remembers whether the previous attempt failed too, so a run of failed reads logs one warning
  // rather than one per access.
  const bool failed_before = registry_read_failed_;
  // Cleared before the read because Persist refuses to write while it is set, and the branches
  // below need to write.
  registry_read_failed_ = false;
  if (!ReadStateFile(platform::Utf8ToPath(ProfilesPath()), storage::kProfileRegistryCap, &text, &error)) {
    if (error != kMissingFile && error != "file exceeds size limit") {
      // Most likely passing: the file may list every profile, so it is read again at the next access
      // and never replaced meanwhile.
      if (!failed_before) LOG(WARNING) << "profiles: rejected registry: " << error;
      registry_read_failed_ = true;
      loaded_ = false;
      UseDefaultRegistry();
      return;
    }
    // Only the oversized file gets here with an error other than a missing file; reading it again
    // would not help, so it counts as damaged.
    if (error != kMissingFile) {
      LOG(WARNING) << "profiles: rejected registry: " << error;
      SetAsideDamagedRegistry();
    }
    UseDefaultRegistry();
    Persist();
    // The cleanup asks HasProfile which ids are still registered, so the registry must be in place
    // before it runs.
    LoadPendingDeletionsAndCleanup();
    return;
  }
  CefRefPtr<CefValue> root = CefParseJSON(text, JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (!root || root->GetType() != VTYPE_DICTIONARY) {
    LOG(WARNING) << "profiles: registry is not a JSON dictionary";
    SetAsideDamagedRegistry();
    UseDefaultRegistry();
    Persist();
    LoadPendingDeletionsAndCleanup();
    return;
  }
  CefRefPtr<CefDictionaryValue> registry = root->GetDictionary();
  const std::string candidate =
      registry->GetType("active") == VTYPE_STRING ? registry->GetString("active").ToString() : std::string();

  bool rewrite = false;
  std::vector<ProfileInfo> loaded;
  // A missing list, or a value of another type, leaves the loaded list empty and ends in the
  // default registry below.
  if (registry->GetType("profiles") == VTYPE_LIST) {
    CefRefPtr<CefListValue> entries = registry->GetList("profiles");
    const size_t count = entries->GetSize();
    // With 70 stored entries, the last 6 are ignored and the file is rewritten without them.
    if (count > kMaxProfiles) rewrite = true;
    // Only the first 64 elements are looked at, whatever became of them.
    for (size_t i = 0; i < std::min(count, kMaxProfiles); ++i) {
      CefRefPtr<CefDictionaryValue> entry =
          entries->GetType(i) == VTYPE_DICTIONARY ? entries->GetDictionary(i) : nullptr;
      // An element that is no dictionary yields an empty id and a null entry. The name lookup
      // further down dereferences the entry, so it relies on IsValidId refusing the empty id.
      const std::string id =
          entry && entry->GetType("id") == VTYPE_STRING ? entry->GetString("id").ToString() : std::string();
      const bool taken_before =
          std::any_of(loaded.begin(), loaded.end(), [&](const ProfileInfo& p) { return p.id == id; });
      // The first entry with a given id wins. Later duplicates and invalid ids are skipped, and
      // the file is rewritten without them.
      if (!IsValidId(id) || taken_before) {
        rewrite = true;
        continue;
      }
      const std::string stored =
          entry->GetType("name") == VTYPE_STRING ? entry->GetString("name").ToString() : std::string();
      std::string name = SanitizeName(stored, id == kDefaultProfileId ? kDefaultName : kLoadedNameFallback);
      // Also true if the stored name was missing or not a string, because the fallback then
      // differs from the empty text.
      if (name != stored) rewrite = true;
      loaded.push_back(ProfileInfo{id, std::move(name), false});
    }
  }

  if (loaded.empty()) {
    UseDefaultRegistry();
    Persist();
  } else {
    profiles_ = std::move(loaded);
    const bool candidate_found = HasProfile(candidate);
    // If the file names profile_7 as active but lists only profile_default and profile_2, in that
    // order, profile_default becomes active and the file is written again so that both agree.
    active_id_ = candidate_found ? candidate : profiles_.front().id;
    MarkActive();
    if (!candidate_found || rewrite) Persist();
  }
  LoadPendingDeletionsAndCleanup();
}

void ProfileManager::SetAsideDamagedRegistry() {
  // Kept for the user rather than replaced by the default registry.
  const std::string path = ProfilesPath();
  // An earlier .corrupt file is replaced, so only the latest damaged registry is kept. A file that
  // has vanished meanwhile is no error.
  if (MoveFileExW(LongPath(platform::Utf8ToPath(path)).c_str(), LongPath(platform::Utf8ToPath(path + ".corrupt")).c_str(),
                  MOVEFILE_REPLACE_EXISTING)) {
    LOG(WARNING) << "profiles: unreadable registry kept as " << path << ".corrupt";
  } else if (const DWORD code = GetLastError(); !IsMissingCode(code)) {
    LOG(ERROR) << "profiles: could not set aside unreadable registry: " << WindowsErrorMessage(code);
  }
}

// Writes the registry from the members, so callers change those first and undo the change on
// false. The checks before the write keep a file off the disk that has no profiles, an invalid id
// or an active id that is not listed.
bool ProfileManager::Persist() {
  // The list in memory is only the temporary default here; writing it would wipe out the profiles
  // in the file that could not be read.
  if (registry_read_failed_) {
    LOG(ERROR) << "profiles: could not persist registry: the stored registry could not be read";
    return false;
  }
  if (profiles_.empty() || !IsValidId(active_id_)) return false;
  bool active_listed = false;
  CefRefPtr<CefListValue> entries = CefListValue::Create();
  for (const ProfileInfo& profile : profiles_) {
    if (!IsValidId(profile.id)) return false;
    if (profile.id == active_id_) active_listed = true;
    CefRefPtr<CefDictionaryValue> entry = CefDictionaryValue::Create();
    entry->SetString("id", profile.id);
    entry->SetString("name", profile.name);
    // Setting the index equal to the current size appends: the first entry goes to 0, the second
    // to 1.
    entries->SetDictionary(entries->GetSize(), entry);
  }
  if (!active_listed) return false;
  CefRefPtr<CefDictionaryValue> registry = CefDictionaryValue::Create();
  registry->SetString("active", active_id_);
  registry->SetList("profiles", entries);
  CefRefPtr<CefValue> root = CefValue::Create();
  root->SetDictionary(registry);
  std::string error;
  if (!storage::WriteFileAtomically(platform::Utf8ToPath(ProfilesPath()),
                                    CefWriteJSON(root, JSON_WRITER_DEFAULT).ToString(), &error)) {
    LOG(ERROR) << "profiles: could not persist registry: " << error;
    return false;
  }
  return true;
}

bool ProfileManager::PersistPendingDeletions() {
  std::string error;
  if (!storage::WriteFileAtomically(platform::Utf8ToPath(PendingDeletionsPath()),
                                    profile_policy::SerializePendingDeletionIds(pending_deletions_), &error)) {
    LOG(ERROR) << "profiles: could not persist pending deletions: " << error;
    return false;
  }
  return true;
}

// Reads the deletion markers left by earlier runs and tries each folder again. A marker is dropped
// once its folder is gone or its id turns out to be registered; the others wait for the next load.
void ProfileManager::LoadPendingDeletionsAndCleanup() {
  pending_deletions_.clear();
  std::string text;
  std::string error;
  if (!ReadStateFile(platform::Utf8ToPath(PendingDeletionsPath()), storage::kPendingDeletionsCap, &text, &error)) {
    if (error != kMissingFile) LOG(WARNING) << "profiles: rejected pending deletion registry: " << error;
    return;
  }
  profile_policy::ParsedPendingDeletionIds parsed = profile_policy::ParsePendingDeletionIds(text);
  pending_deletions_ = std::move(parsed.ids);
  bool changed = parsed.dropped_lines;
  // The loop runs over a copy because it erases from the set, which would invalidate an iterator
  // standing on the erased id.
  const std::vector<std::string> ids(pending_deletions_.begin(), pending_deletions_.end());
  for (const std::string& id : ids) {
    // Still registered: the deletion never reached the registry, so its data stays.
    if (HasProfile(id) || RemoveProfileDataDirectory(id)) {
      pending_deletions_.erase(id);
      changed = true;
    }
  }
  // The file is rewritten only if a marker was dropped or the parser skipped a line, so a normal
  // start writes nothing here.
  if (changed) PersistPendingDeletions();
}

// Returns true only if nothing is left at the profile's path, including when nothing was there to
// begin with. False leaves the decision to the caller, which keeps the marker for another try.
bool ProfileManager::RemoveProfileDataDirectory(const std::string& id) {
  if (!IsDeletableId(id)) return false;
  const std::string dir = ProfileDir(id);
  if (dir.empty()) return false;
  const fs::path path = platform::Utf8ToPath(dir);
  const std::wstring wide = LongPath(path);

  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    LOG(WARNING) << "profiles: could not inspect pending data for " << id << ": " << ec.message();
    return false;
  }
  // The library's look follows links here, so a missing answer is confirmed below by the entry's own
  // attributes: a dangling link is still something to remove.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (IsMissingCode(code)) return true;
    LOG(WARNING) << "profiles: could not inspect Windows attributes for " << id << " error=" << code;
    return false;
  }

  std::string reason;
  RemoveEntry(wide, attributes, &reason);
  if (reason.empty()) {
    // Windows can accept a delete and keep the entry until the last handle to it closes, so
    // success without errors is checked by looking at the path again.
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      reason = "directory remains in use";
    } else if (const DWORD code = GetLastError(); !IsMissingCode(code)) {
      reason = WindowsErrorMessage(code);
    }
  }
  if (reason.empty()) return true;
  LOG(WARNING) << "profiles: deferred data removal for " << id << ": " << reason;
  return false;
}

// Returns a copy made under the lock, so the caller's value is unaffected by later changes. Code
// that already holds the mutex must use ActiveProfileLocked, since locking it twice would
// deadlock.
ProfileInfo ProfileManager::GetActiveProfile() {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  return ActiveProfileLocked();
}

std::vector<ProfileInfo> ProfileManager::GetProfiles() {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  return profiles_;
}

CefRefPtr<CefValue> ProfileManager::GetProfilesAsValue() {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (const ProfileInfo& profile : profiles_) {
    const bool is_default = profile.id == kDefaultProfileId;
    auto ready = ready_.find(profile.id);
    // The default profile uses the global context and has no entry in ready_. An isolated context
    // that is still initialising has the value false and is therefore shown as "on-demand".
    const bool context_ready = is_default || (ready != ready_.end() && ready->second);
    CefRefPtr<CefDictionaryValue> entry = CefDictionaryValue::Create();
    entry->SetString("id", profile.id);
    entry->SetString("name", profile.name);
    entry->SetBool("is_active", profile.is_active);
    entry->SetBool("is_default", is_default);
    // Mirrors the rule in DeleteProfile that the last remaining profile stays, so the pages offer
    // no delete for it.
    entry->SetBool("can_delete", !is_default && profiles_.size() > 1);
    entry->SetString("storage_mode", is_default ? "default-persistent" : "isolated-persistent");
    entry->SetString("context_state", context_ready ? "ready" : "on-demand");
    list->SetDictionary(list->GetSize(), entry);
  }
  CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
  root->SetList("profiles", list);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(root);
  return value;
}

ProfileInfo ProfileManager::CreateProfile(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  if (profiles_.size() >= kMaxProfiles) {
    LOG(WARNING) << "profiles: profile limit reached";
    return ProfileInfo{};
  }
  std::string id;
  // Takes the lowest free number, starting at 1. If profile_1 is registered, profile_2 awaits
  // removal and a folder for profile_3 exists, the new profile is profile_4. Skipping pending ids
  // matters: a later cleanup of the old folder would otherwise concern the new profile's data.
  for (unsigned long long n = 1; id.empty(); ++n) {
    const std::string candidate = "profile_" + std::to_string(n);
    if (HasProfile(candidate) || pending_deletions_.count(candidate) > 0) continue;
    const std::string dir = ProfileDir(candidate);
    if (dir.empty()) {
      LOG(ERROR) << "profiles: refused invalid candidate data path";
      return ProfileInfo{};
    }
    // Anything at that path (a folder an earlier profile left, a file, a link) keeps the number taken.
    if (GetFileAttributesW(LongPath(platform::Utf8ToPath(dir)).c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    const DWORD code = GetLastError();
    // Only a path known to be absent is accepted. With another error, such as denied access, the
    // state is unknown and creation stops rather than trying more numbers.
    if (!IsMissingCode(code)) {
      LOG(ERROR) << "profiles: could not inspect candidate data path: " << WindowsErrorMessage(code);
      return ProfileInfo{};
    }
    id = candidate;
  }
  profiles_.push_back(ProfileInfo{id, SanitizeName(name, kCreatedNameFallback), false});
  // The new entry was added at the end, so removing the last element undoes exactly this change.
  if (!Persist()) {
    profiles_.pop_back();
    return ProfileInfo{};
  }
  const ProfileInfo created = profiles_.back();
  LOG(INFO) << "profiles: created '" << created.name << "' (" << created.id << ")";
  return created;
}

bool ProfileManager::RenameProfile(const std::string& id, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  if (!IsValidId(id)) return false;
  auto entry = std::find_if(profiles_.begin(), profiles_.end(), [&](const ProfileInfo& p) { return p.id == id; });
  if (entry == profiles_.end()) return false;
  // A new name that sanitising rejects keeps the old one, and the comparison below then returns
  // true without writing.
  std::string fallback = entry->name;
  if (fallback.empty()) fallback = id == kDefaultProfileId ? kDefaultName : kLoadedNameFallback;
  std::string renamed = SanitizeName(name, fallback);
  if (renamed == entry->name) return true;
  std::string old_name = std::move(entry->name);
  entry->name = std::move(renamed);
  if (!Persist()) {
    entry->name = std::move(old_name);
    return false;
  }
  LOG(INFO) << "profiles: renamed " << id;
  return true;
}

bool ProfileManager::SwitchProfile(CefRefPtr<CefBrowser> browser, const std::string& id) {
  (void)browser;
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  if (!IsValidId(id) || !HasProfile(id)) return false;
  // Persist writes the members, so the switch is made first and the old id kept to restore both
  // active_id_ and the flags.
  const std::string previous = active_id_;
  active_id_ = id;
  MarkActive();
  if (!Persist()) {
    active_id_ = previous;
    MarkActive();
    return false;
  }
  LOG(INFO) << "profiles: switched to " << id;
  return true;
}

// The marker is written before the registry so that an interruption at either point can be sorted
// out at the next load: with only the marker written, the profile is still registered and keeps
// its data; with both written, the cleanup removes the folder.
bool ProfileManager::DeleteProfile(const std::string& id) {
  std::vector<RequestContextCallback> orphaned;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadIfNeeded();
    if (profiles_.size() <= 1 || !IsDeletableId(id) || !HasProfile(id)) return false;
    if (ProfileDir(id).empty()) {
      LOG(ERROR) << "profiles: refused invalid data path for " << id;
      return false;
    }
    // Whole copies are kept so that a failed write restores the profile at its old position as
    // well as the former active one.
    const std::vector<ProfileInfo> saved_profiles = profiles_;
    const std::string saved_active = active_id_;
    // False if a marker for this id was already there; the rollback then leaves it, since this
    // call did not add it.
    const bool newly_pending = pending_deletions_.insert(id).second;
    if (!PersistPendingDeletions()) {
      if (newly_pending) pending_deletions_.erase(id);
      return false;
    }

    profiles_.erase(std::find_if(profiles_.begin(), profiles_.end(), [&](const ProfileInfo& p) { return p.id == id; }));
    // Deleting the active profile activates the first remaining one: from profile_default,
    // profile_1 and profile_2 with profile_2 active, profile_default takes over. Deleting another
    // profile leaves the active one as it is.
    if (active_id_ == id) active_id_ = profiles_.front().id;
    MarkActive();
    if (!Persist()) {
      profiles_ = saved_profiles;
      active_id_ = saved_active;
      if (newly_pending) {
        pending_deletions_.erase(id);
        PersistPendingDeletions();
      }
      return false;
    }

    // The context goes before the folder, so the folder is no longer the context's own.
    contexts_.erase(id);
    ready_.erase(id);
    if (auto waiting = waiting_.find(id); waiting != waiting_.end()) {
      // Moved out so that the callbacks run after the lock's scope ends.
      orphaned = std::move(waiting->second);
      waiting_.erase(waiting);
    }
    const bool removed = RemoveProfileDataDirectory(id);
    if (removed) {
      pending_deletions_.erase(id);
      // A marker left in the file does no harm: the next load finds the folder missing, or the id
      // registered again, and drops it in both cases.
      if (!PersistPendingDeletions()) {
        LOG(WARNING) << "profiles: removed data but retained a stale deletion marker for " << id;
      }
    }
    LOG(INFO) << "profiles: deleted " << id << (removed ? "" : " (data cleanup deferred)");
  }
  // Requests that waited for the deleted profile's context can no longer be served.
  for (RequestContextCallback& callback : orphaned) callback(nullptr);
  return true;
}

std::string ProfileManager::GetActiveProfileDataDir() {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  if (active_id_ == kDefaultProfileId) return UserDataDirectory();
  return ProfileDir(active_id_);
}

std::string ProfileManager::GetScopedPreferenceKey(const std::string& id, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  if (!IsValidId(id) || !HasProfile(id)) return std::string();
  if (id == kDefaultProfileId) return key;
  // For profile_2 and the key "zoom" this gives "profile.profile_2.zoom", so the same setting is
  // kept apart for each profile.
  return "profile." + id + "." + key;
}

// Reads the active id and builds the key under one lock, so a switch cannot fall between the two
// steps.
std::string ProfileManager::GetActiveScopedPreferenceKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadIfNeeded();
  if (active_id_ == kDefaultProfileId) return key;
  if (!IsValidId(active_id_)) return std::string();
  return "profile." + active_id_ + "." + key;
}

// ---- request contexts ----

CefRefPtr<CefRequestContext> ProfileManager::CreateProfileContextLocked(const std::string& id) {
  const std::string dir = ProfileDir(id);
  if (dir.empty()) {
    LOG(ERROR) << "profiles: refused invalid context id " << id;
    return nullptr;
  }
  const fs::path path = platform::Utf8ToPath(dir);
  // The entry's own attributes: the library does not report Windows links and junctions.
  const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
  // A path that does not exist passes, because the folder is made below. A link is refused, as it
  // would place the profile's data outside its own folder.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      LOG(ERROR) << "profiles: refused symlinked context path " << dir;
      return nullptr;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      LOG(ERROR) << "profiles: context path is not a directory " << dir;
      return nullptr;
    }
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  // The error code is tested rather than the return value, which is also false if the folder
  // already exists.
  if (ec) {
    LOG(ERROR) << "profiles: failed to create " << dir << ": " << ec.message();
    return nullptr;
  }

  CefRequestContextSettings settings;
  CefString(&settings.cache_path) = dir;
  settings.persist_session_cookies = 1;
  CefString(&settings.cookieable_schemes_list) = "pavix-extension";
  // Zero keeps the engine's default cookie schemes, such as http and https, so the scheme above is
  // added to them instead of replacing them.
  settings.cookieable_schemes_exclude_defaults = 0;
  CefRefPtr<ProfileRequestContextHandler> handler(
      new ProfileRequestContextHandler([id](CefRefPtr<CefRequestContext> context) {
        ProfileManager::Instance().OnRequestContextInitialized(id, context);
      }));
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(settings, handler);
  if (context) {
    // Stored while the mutex is held, so a report handled on another thread waits at the lock and
    // then finds the context. Both maps gain and lose an id together; a ready_ value of false
    // marks a context still initialising.
    contexts_[id] = context;
    ready_[id] = false;
  }
  return context;
}

void ProfileManager::GetRequestContextForProfileAsync(const std::string& profile_id,
                                                      RequestContextCallback callback) {
  if (!callback) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (shutting_down_) {
    // Unlocked before the callback runs, here and in the branches below, because a callback that
    // asks the manager for anything would otherwise block on the mutex.
    lock.unlock();
    callback(nullptr);
    return;
  }
  LoadIfNeeded();
  if (!IsValidId(profile_id) || !HasProfile(profile_id)) {
    lock.unlock();
    callback(nullptr);
    return;
  }
  if (profile_id == kDefaultProfileId) {
    CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
    lock.unlock();
    callback(global);
    return;
  }
  auto stored = contexts_.find(profile_id);
  if (stored != contexts_.end() && ready_[profile_id]) {
    CefRefPtr<CefRequestContext> context = stored->second;
    lock.unlock();
    callback(context);
    return;
  }
  // Queued before the context is made, so the report finds the callback waiting. Further requests
  // during initialisation join the same list, and one report answers them all.
  waiting_[profile_id].push_back(std::move(callback));
  // Being initialised: the callback runs when the engine reports it.
  if (stored != contexts_.end()) return;
  if (CreateProfileContextLocked(profile_id)) return;
  // No context means no report will come, so the queue is taken out and answered with null right
  // away.
  std::vector<RequestContextCallback> failed = std::move(waiting_[profile_id]);
  waiting_.erase(profile_id);
  lock.unlock();
  for (RequestContextCallback& waiting : failed) waiting(nullptr);
}

void ProfileManager::GetActiveRequestContextAsync(RequestContextCallback callback) {
  if (!callback) return;
  std::string active;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadIfNeeded();
    // The lock is released before the request is made, so the profile may be switched in between;
    // the wrapped callback compares this saved id with the active one at delivery.
    active = active_id_;
  }
  GetRequestContextForProfileAsync(
      active, [this, active, callback = std::move(callback)](CefRefPtr<CefRequestContext> context) {
        // Never the context of a profile that stopped being active before the delivery.
        callback(GetActiveProfile().id == active ? context : nullptr);
      });
}

CefRefPtr<CefRequestContext> ProfileManager::GetActiveRequestContext() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (shutting_down_) return nullptr;
  LoadIfNeeded();
  if (active_id_ == kDefaultProfileId) return CefRequestContext::GetGlobalContext();
  auto stored = contexts_.find(active_id_);
  auto ready = ready_.find(active_id_);
  // A context still initialising counts as absent, because its internal schemes are not registered
  // yet.
  if (stored == contexts_.end() || ready == ready_.end() || !ready->second) return nullptr;
  return stored->second;
}

std::vector<CefRefPtr<CefRequestContext>> ProfileManager::GetLoadedRequestContexts() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CefRefPtr<CefRequestContext>> loaded;
  if (shutting_down_) return loaded;
  LoadIfNeeded();
  if (CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext()) loaded.push_back(global);
  for (const auto& [id, context] : contexts_) {
    if (!context) continue;
    // IsSame compares the underlying contexts rather than the pointers, as CEF can hand out
    // different objects for one context.
    const bool listed = std::any_of(loaded.begin(), loaded.end(),
                                    [&](const CefRefPtr<CefRequestContext>& c) { return c->IsSame(context); });
    if (!listed) loaded.push_back(context);
  }
  return loaded;
}

void ProfileManager::ReleaseRequestContextsForShutdown() {
  std::map<std::string, std::vector<RequestContextCallback>> waiting;
  std::map<std::string, CefRefPtr<CefRequestContext>> contexts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutting_down_) return;
    shutting_down_ = true;
    // Swapped into locals so that the callbacks run, and the context references are dropped,
    // without the mutex held.
    waiting.swap(waiting_);
    contexts.swap(contexts_);
    ready_.clear();
    LOG(INFO) << "profiles: released " << contexts.size() << " isolated request context(s) and " << waiting.size()
              << " pending callback group(s) for shutdown";
  }
  // Every request is answered once: those still waiting learn that no context will come.
  for (auto& [id, callbacks] : waiting) {
    for (RequestContextCallback& callback : callbacks) callback(nullptr);
  }
}

// Works in three steps: copy the registrations under the lock, run them without it, then lock
// again to record the result. The state may change in the middle step, so the last one checks that
// this context is still the stored one.
void ProfileManager::OnRequestContextInitialized(const std::string& profile_id,
                                                 CefRefPtr<CefRequestContext> context) {
  SchemeRegistration panel_registration;
  SchemeRegistration settings_registration;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutting_down_) return;
    panel_registration = panel_registration_for_test_;
    settings_registration = settings_registration_for_test_;
  }
  if (!panel_registration) panel_registration = &panel::RegisterHandlerFactoryForContext;
  if (!settings_registration) settings_registration = &settings::RegisterHandlerFactoryForContext;

  // The internal pages' registrations run without the lock.
  bool usable = false;
  if (context) {
    // ProfileDir reads no member, so it can be called here without the mutex.
    const std::string expected = ProfileDir(profile_id);
    // CEF gives an empty cache path for a context that keeps its data in memory only; such a
    // context would lose the profile's data and is not accepted.
    const std::string cache_path = context->GetCachePath().ToString();
    if (!expected.empty() && !cache_path.empty()) {
      const bool panel_ok = panel_registration(context);
      // Called even if the panel registration failed, so the log shows the result of both.
      const bool settings_ok = settings_registration(context);
      usable = panel_ok && settings_ok;
      if (!usable) {
        LOG(ERROR) << "profiles: custom scheme registration failed for " << profile_id << " panel=" << (panel_ok ? 1 : 0)
                   << " settings=" << (settings_ok ? 1 : 0);
      }
    } else {
      LOG(ERROR) << "profiles: initialized context has no persistent cache path for " << profile_id
                 << " expected=" << expected;
    }
  }

  std::vector<RequestContextCallback> callbacks;
  // Declared outside the locked block so that the rejected context is released after the mutex.
  CefRefPtr<CefRequestContext> unusable;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto stored = contexts_.find(profile_id);
    // A deleted profile, a replaced context or a null report: nothing here is about it any more.
    if (!context || stored == contexts_.end() || !stored->second || !stored->second->IsSame(context)) return;
    if (usable) {
      ready_[profile_id] = true;
    } else {
      // An unusable context is not kept: the next request makes a new one instead of waiting for a
      // report that never comes again.
      unusable = std::move(stored->second);
      contexts_.erase(stored);
      ready_.erase(profile_id);
    }
    if (auto waiting = waiting_.find(profile_id); waiting != waiting_.end()) {
      callbacks = std::move(waiting->second);
      waiting_.erase(waiting);
    }
  }
  for (RequestContextCallback& callback : callbacks) callback(usable ? context : nullptr);
}

// The next call loads from disk again. The swapped-out maps are declared before the lock and so
// destroyed after it, which releases contexts and callbacks with the mutex free. The test
// registrations stay in place.
void ProfileManager::ResetForTest() {
  std::map<std::string, std::vector<RequestContextCallback>> waiting;
  std::map<std::string, CefRefPtr<CefRequestContext>> contexts;
  std::lock_guard<std::mutex> lock(mutex_);
  profiles_.clear();
  active_id_.clear();
  loaded_ = false;
  pending_deletions_.clear();
  contexts.swap(contexts_);
  ready_.clear();
  waiting.swap(waiting_);
  shutting_down_ = false;
}

void ProfileManager::SetSchemeRegistrationsForTest(SchemeRegistration panel, SchemeRegistration settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function is stored as it is; OnRequestContextInitialized then picks the real
  // registration. Reports already past their first locked step keep the copies they took.
  panel_registration_for_test_ = std::move(panel);
  settings_registration_for_test_ = std::move(settings);
}

}  // namespace pavix
