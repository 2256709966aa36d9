#pragma once

// The process-wide store of small user preferences: one JSON object in prefs.json of the user data
// directory. Getters are typed with a fallback; every setter writes the whole file at once. Another
// writer's change is noticed by the file's modification time and read whole.
#include <cstdint>
#include <mutex>
#include <string>

#include "include/cef_values.h"

namespace pavix {

class Prefs {
 public:
  static Prefs& Instance();

  // A stored value of another type counts as missing: 2.0 is no int, 0 and 1 are no bools. GetDouble
  // also returns a stored int.
  std::string GetString(const std::string& key, const std::string& fallback) const;
  int GetInt(const std::string& key, int fallback) const;
  double GetDouble(const std::string& key, double fallback) const;
  bool GetBool(const std::string& key, bool fallback) const;

  // Each replaces a value of any type and writes the file; a failed write keeps the value in memory.
  // A string over kStringValueCap, or a change that would take the file over its read cap (which the
  // next run would set aside with every preference), is refused: false, `error` set, nothing changed.
  static constexpr size_t kStringValueCap = 65536;
  bool SetString(const std::string& key, const std::string& value, std::string* error = nullptr);
  bool SetInt(const std::string& key, int value, std::string* error = nullptr);
  bool SetDouble(const std::string& key, double value, std::string* error = nullptr);
  bool SetBool(const std::string& key, bool value, std::string* error = nullptr);

  // Present with a value of any type, also one no getter returns (object, list, null).
  bool HasKey(const std::string& key) const;
  // Writes the store as it is now (after reading the file when it changed).
  void Flush();
  // The preference file (UTF-8).
  static std::string PrefsPath();

  // Lets go of the loaded store, whose values belong to the framework: called before it shuts down,
  // after which releasing them is an error. A later access reads the file again.
  void Unload();
  // Forgets what was loaded, as if the process had just started.
  void ResetForTest();

 private:
  Prefs() = default;
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  void LoadIfNeeded() const;
  // False only when the store would not fit the file cap; a failed write keeps the store (true).
  bool Persist(std::string* error);
  bool Set(const std::string& key, CefRefPtr<CefValue> value, std::string* error);

  mutable std::mutex mutex;
  mutable CefRefPtr<CefDictionaryValue> store;
  mutable int64_t store_mtime = 0;
  // The file on disk was read and is not a JSON object, or is over its cap: it is moved aside to
  // prefs.json.corrupt before the first write replaces it.
  mutable bool set_aside_before_write = false;
  // The file exists but could not be read this time (held by another program, changing while read):
  // the next access reads it again, and nothing is written until a read succeeds.
  mutable bool read_failed = false;
};

}  // namespace pavix
