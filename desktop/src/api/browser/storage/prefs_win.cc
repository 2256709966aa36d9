/*
 * Keeps the preferences as one dictionary in memory and mirrors it to a JSON file. Each getter and
 * setter takes the mutex and calls LoadIfNeeded, which reads the file again when its modification
 * time differs from the recorded one. A setter goes through Set, which changes the dictionary,
 * calls Persist to write all of it, and undoes the change if Persist refuses it. LoadIfNeeded and
 * Persist do not lock: the caller must already hold the mutex, which is not recursive. Two flags
 * carry the outcome of a load to the next write, so that a file that could not be used is not
 * simply overwritten.
 */
#include "api/browser/storage/prefs.h"

#include <windows.h>
#include <sys/stat.h>

#include <filesystem>

#include "api/browser/storage/storage.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"

namespace pavix {

namespace {

std::string PrefsFilePath() { return app_paths::UserDataDir("Pavix") + "/" + "prefs.json"; }

// Whole seconds since 1970, 0 when there is no such file.
int64_t ModificationTime(const std::filesystem::path& path) {
  struct _stat64i32 status;
  if (_wstat64i32(path.c_str(), &status) != 0) return 0;
  return static_cast<int64_t>(status.st_mtime);
}

}  // namespace

Prefs& Prefs::Instance() {
  static Prefs instance;
  return instance;
}

std::string Prefs::PrefsPath() { return PrefsFilePath(); }

// Writes nothing, so a value that is only in memory after a failed write is lost. The two flags
// may stay as they are: the null store forces a load on the next access, and that load sets them
// afresh.
void Prefs::Unload() {
  std::lock_guard<std::mutex> lock(mutex);
  store = nullptr;
  store_mtime = 0;
}

void Prefs::ResetForTest() {
  std::lock_guard<std::mutex> lock(mutex);
  store = nullptr;
  store_mtime = 0;
  // Clearing read_failed also makes the next failed read log its warning again, since LoadIfNeeded
  // stays quiet after an earlier failure.
  set_aside_before_write = false;
  read_failed = false;
}

void Prefs::LoadIfNeeded() const {
  const std::filesystem::path path = platform::Utf8ToPath(PrefsFilePath());
  // The time is taken before the contents. If another program writes in between with a later time,
  // the recorded time is the older one and the next access reads again.
  const int64_t current = ModificationTime(path);
  // With no file both times are 0, so a store that could not be written stays in memory instead of
  // being emptied on each access.
  if (store && store_mtime == current && !read_failed) return;
  const bool failed_before = read_failed;
  // All state is reset before the read, so every return below leaves a non-null store; the getters
  // and Set use it without a null check.
  store_mtime = current;
  store = CefDictionaryValue::Create();
  set_aside_before_write = false;
  read_failed = false;
  if (current == 0) return;

  std::string bytes;
  std::string error;
  if (!storage::ReadBoundedFile(path, storage::kPrefsFileCap, &bytes, &error)) {
    if (error == "file does not exist") return;  // gone since the status query
    if (error == "file exceeds size limit") {
      LOG(WARNING) << "prefs: rejected store: " << error;
      // The recorded time stays, so the oversized file is not read again until it changes;
      // meanwhile the store starts empty.
      set_aside_before_write = true;
      return;
    }
    // Most likely passing (a scanner or backup program holding the file, a write in progress): the
    // file may hold every preference, so it is neither set aside nor overwritten.
    if (!failed_before) LOG(WARNING) << "prefs: rejected store: " << error;
    read_failed = true;
    return;
  }
  CefRefPtr<CefValue> parsed = CefParseJSON(CefString(bytes), JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (parsed && parsed->GetType() == VTYPE_DICTIONARY) {
    // The store gets its own copy, independent of the parsed value. The false argument keeps empty
    // objects and lists.
    store = parsed->GetDictionary()->Copy(false);
  } else {
    set_aside_before_write = true;
  }
}

// Returns true also when nothing reached the disk, so Set keeps the change in memory; those
// failures are only logged. False is for a store that is too large, and tells Set to undo the
// change.
bool Prefs::Persist(std::string* error_out) {
  if (!store) store = CefDictionaryValue::Create();
  const std::string path_utf8 = PrefsFilePath();
  const std::filesystem::path path = platform::Utf8ToPath(path_utf8);

  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(store->Copy(false));
  const std::string text = CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
  // Checked before anything touches the disk, so a refused change leaves both the file and its
  // set-aside state alone. A text of exactly the cap is still accepted.
  if (text.size() > storage::kPrefsFileCap) {
    // Written, the next load would set the whole file aside.
    if (error_out) *error_out = "preferences would exceed the file size limit";
    LOG(ERROR) << "prefs: refused a change: the store would exceed its file size limit";
    return false;
  }

  // The store lacks whatever the unread file holds, so writing it now would replace those
  // preferences.
  if (read_failed) {
    LOG(ERROR) << "prefs: could not persist store: the stored preferences could not be read";
    return true;
  }
  if (set_aside_before_write) {
    // Keep what could not be read rather than replace it with what little was set since.
    const std::filesystem::path corrupt = platform::Utf8ToPath(path_utf8 + ".corrupt");
    // An earlier .corrupt file is replaced, so only the latest set-aside file is kept.
    if (MoveFileExW(path.c_str(), corrupt.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      LOG(WARNING) << "prefs: unreadable store kept as " << path_utf8 << ".corrupt";
    } else {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        LOG(ERROR) << "prefs: could not persist store: could not set aside unreadable " << path_utf8
                   << " (win32=" << code << ")";
        // The flag stays set, so the unreadable file is not overwritten and a later write tries
        // the move again.
        return true;
      }
      // Already gone: there is nothing left to keep.
    }
    set_aside_before_write = false;
    // For example, if 100 stayed recorded and the write failed, the next access would compare it
    // with 0 for the missing file and load an empty store.
    store_mtime = 0;  // the file is gone now; a failed write below must not empty the store
  }

  std::string error;
  // Even an empty store serialises to a pair of braces, so an empty text means the writer failed.
  if (text.empty()) {
    error = "could not serialise the store";
  } else if (storage::WriteFileAtomically(path, text, &error)) {
    // Recording the new time keeps our own write from looking like another program's change. After
    // a failed write the old time stays, so the store is kept until the file changes.
    store_mtime = ModificationTime(path);
    return true;
  }
  LOG(ERROR) << "prefs: could not persist store: " << error;
  return true;
}

// Loading first means the change is applied on top of what another process wrote, not over it. The
// old value is copied before it is replaced; a key that held JSON null still has a non-null
// previous, so undoing restores it, while a key that was absent is removed.
bool Prefs::Set(const std::string& key, CefRefPtr<CefValue> value, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex);
  LoadIfNeeded();
  CefRefPtr<CefValue> previous = store->HasKey(key) ? store->GetValue(key)->Copy() : nullptr;
  store->SetValue(key, value);
  if (Persist(error)) return true;
  if (previous) {
    store->SetValue(key, previous);
  } else {
    store->Remove(key);
  }
  return false;
}

std::string Prefs::GetString(const std::string& key, const std::string& fallback) const {
  std::lock_guard<std::mutex> lock(mutex);
  LoadIfNeeded();
  if (!store->HasKey(key)) return fallback;
  CefRefPtr<CefValue> value = store->GetValue(key);
  return value->GetType() == VTYPE_STRING ? value->GetString().ToString() : fallback;
}

int Prefs::GetInt(const std::string& key, int fallback) const {
  std::lock_guard<std::mutex> lock(mutex);
  LoadIfNeeded();
  if (!store->HasKey(key)) return fallback;
  CefRefPtr<CefValue> value = store->GetValue(key);
  return value->GetType() == VTYPE_INT ? value->GetInt() : fallback;
}

double Prefs::GetDouble(const std::string& key, double fallback) const {
  std::lock_guard<std::mutex> lock(mutex);
  LoadIfNeeded();
  if (!store->HasKey(key)) return fallback;
  CefRefPtr<CefValue> value = store->GetValue(key);
  if (value->GetType() == VTYPE_DOUBLE) return value->GetDouble();
  // A JSON 3 is parsed as an int, so without this case it would give the fallback instead of 3.0.
  if (value->GetType() == VTYPE_INT) return static_cast<double>(value->GetInt());
  return fallback;
}

bool Prefs::GetBool(const std::string& key, bool fallback) const {
  std::lock_guard<std::mutex> lock(mutex);
  LoadIfNeeded();
  if (!store->HasKey(key)) return fallback;
  CefRefPtr<CefValue> value = store->GetValue(key);
  return value->GetType() == VTYPE_BOOL ? value->GetBool() : fallback;
}

bool Prefs::SetString(const std::string& key, const std::string& value, std::string* error) {
  // Counts bytes, not characters: 65536 passes and 65537 is refused, before the lock is taken or
  // the file looked at.
  if (value.size() > kStringValueCap) {
    if (error) *error = "preference value exceeds " + std::to_string(kStringValueCap) + " bytes";
    return false;
  }
  CefRefPtr<CefValue> stored = CefValue::Create();
  stored->SetString(value);
  return Set(key, stored, error);
}

bool Prefs::SetInt(const std::string& key, int value, std::string* error) {
  CefRefPtr<CefValue> stored = CefValue::Create();
  stored->SetInt(value);
  return Set(key, stored, error);
}

bool Prefs::SetDouble(const std::string& key, double value, std::string* error) {
  CefRefPtr<CefValue> stored = CefValue::Create();
  stored->SetDouble(value);
  return Set(key, stored, error);
}

bool Prefs::SetBool(const std::string& key, bool value, std::string* error) {
  CefRefPtr<CefValue> stored = CefValue::Create();
  stored->SetBool(value);
  return Set(key, stored, error);
}

bool Prefs::HasKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex);
  LoadIfNeeded();
  return store->HasKey(key);
}

void Prefs::Flush() {
  std::lock_guard<std::mutex> lock(mutex);
  // Loading first, so an untouched store never replaces the file with nothing.
  LoadIfNeeded();
  // There is no change to undo here, so the result is ignored; a store over the cap is only
  // logged.
  Persist(nullptr);
}

}  // namespace pavix
