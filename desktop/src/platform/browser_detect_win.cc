// Finds Chrome, Edge and Firefox of the current user and reads Chrome's and Edge's bookmarks and
// history. Paths are UTF-8 throughout, converted at the system calls, so a user folder with
// non-ASCII characters works.
#include "platform/browser_detect.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "include/cef_parser.h"
#include "include/cef_values.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"

namespace browser_detect {
namespace {

// The column order is a contract with ImportHistory, which reads the columns by index 0 to 4. A
// NULL url is dropped as well as an empty one, since NULL <> '' is not true in SQL. Newest first
// combined with the limit means that the oldest visits are the ones cut.
constexpr char kHistoryQuery[] =
    "SELECT url, title, last_visit_time, visit_count, typed_count FROM urls WHERE hidden = 0 AND url <> '' "
    "ORDER BY last_visit_time DESC LIMIT 10000";
// SQLite's own result codes and open flag, repeated here because its header is not included and
// the library is bound at run time.
constexpr int kSqliteOk = 0;
constexpr int kSqliteRow = 100;
constexpr int kSqliteOpenReadOnly = 1;

// Guards g_library_name, which SetSqliteLibraryForTest may replace while another thread starts a
// history import.
std::mutex g_library_mutex;
std::wstring g_library_name = L"winsqlite3.dll";

// Returns a copy, so the lock is released before the library is loaded under that name.
std::wstring LibraryName() {
  std::lock_guard<std::mutex> lock(g_library_mutex);
  return g_library_name;
}

std::string EnvUtf8(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? platform::WideToUtf8(value) : std::string();
}

// An empty text when the shell has no such folder: the candidate paths then begin with the
// backslash and are simply not found.
std::string ShellFolderUtf8(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::string();
  return platform::WideToUtf8(buffer);
}

// True for files and folders alike. Text that is not valid UTF-8, an empty path and a failed
// attribute query all count as absent.
bool Exists(const std::string& path) {
  bool ok = false;
  const std::wstring wide = platform::Utf8ToWide(path, &ok);
  return ok && !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Both import functions pass through this gate before they touch the disk. The match is exact and
// case-sensitive, and it keeps Firefox out, whose folder is not laid out as they expect.
bool IsReadableSource(const InstalledBrowser& browser) { return browser.name == "Chrome" || browser.name == "Edge"; }

// Walks depth first and appends to out, so bookmarks come in file order and folder names are lost.
// A folder holding A, a subfolder with B, and then C gives A, B, C.
void WalkChromeBookmarks(CefRefPtr<CefDictionaryValue> node, std::vector<BookmarkEntry>& out) {
  if (!node) return;
  std::string type;
  if (node->HasKey("type")) type = node->GetString("type").ToString();
  // A bookmark without a name is kept with an empty title; one without a URL is dropped.
  if (type == "url") {
    BookmarkEntry entry;
    entry.title = node->GetString("name").ToString();
    entry.url = node->GetString("url").ToString();
    if (!entry.url.empty()) out.push_back(std::move(entry));
    return;
  }
  // A node with no type is treated as a folder, so its children are still reached; any other
  // unknown type is skipped with everything below it.
  if (!type.empty() && type != "folder") return;
  if (!node->HasKey("children") || node->GetType("children") != VTYPE_LIST) return;
  CefRefPtr<CefListValue> children = node->GetList("children");
  for (size_t i = 0; children && i < children->GetSize(); ++i) {
    if (children->GetType(i) == VTYPE_DICTIONARY) WalkChromeBookmarks(children->GetDictionary(i), out);
  }
}

// The eight functions the reader needs of the system's SQLite.
struct Sqlite {
  using Open = int(__cdecl*)(const char*, void**, int, const char*);
  using Prepare = int(__cdecl*)(void*, const char*, int, void**, const char**);
  using Step = int(__cdecl*)(void*);
  using ColumnText = const unsigned char*(__cdecl*)(void*, int);
  using ColumnInt = int(__cdecl*)(void*, int);
  using ColumnInt64 = long long(__cdecl*)(void*, int);
  using Finalize = int(__cdecl*)(void*);
  using Close = int(__cdecl*)(void*);

  // The pointers are usable only after Load has returned true, and only while this object lives,
  // because its destructor unloads the module.
  HMODULE module = nullptr;
  Open open_v2 = nullptr;
  Prepare prepare_v2 = nullptr;
  Step step = nullptr;
  ColumnText column_text = nullptr;
  ColumnInt column_int = nullptr;
  ColumnInt64 column_int64 = nullptr;
  Finalize finalize = nullptr;
  Close close = nullptr;

  ~Sqlite() {
    if (module) FreeLibrary(module);
  }

  // The slot's own type picks the cast, so each pointer gets the signature declared for it above.
  // Nothing checks that signature against the library, so the aliases must match SQLite's
  // interface.
  template <typename T>
  bool Resolve(T* slot, const char* name) {
    *slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *slot != nullptr;
  }

  // Stops at the first missing function. The module then stays loaded until the destructor frees
  // it, so a failed Load needs no cleanup by the caller.
  bool Load() {
    module = LoadLibraryW(LibraryName().c_str());
    if (!module) return false;
    return Resolve(&open_v2, "sqlite3_open_v2") && Resolve(&prepare_v2, "sqlite3_prepare_v2") &&
           Resolve(&step, "sqlite3_step") && Resolve(&column_text, "sqlite3_column_text") &&
           Resolve(&column_int, "sqlite3_column_int") && Resolve(&column_int64, "sqlite3_column_int64") &&
           Resolve(&finalize, "sqlite3_finalize") && Resolve(&close, "sqlite3_close");
  }
};

// SQL NULL becomes an empty string. The text is copied because SQLite's pointer does not outlive
// the next step or the finalize.
std::string ColumnString(const Sqlite& sqlite, void* statement, int column) {
  const unsigned char* text = sqlite.column_text(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

void SetError(std::string* error, const char* text) {
  if (error) *error = text;
}

}  // namespace

// The result order is fixed as Chrome, Edge, Firefox, whatever the disk order. With a test root of
// C:\t, Chrome is looked for in C:\t\Google\Chrome\User Data\Default and Firefox in
// C:\t\Roaming\Mozilla\Firefox.
std::vector<InstalledBrowser> DetectInstalledBrowsers() {
  const std::string test_root = EnvUtf8(L"PAVIX_TEST_DATA_ROOT");
  const std::string local = test_root.empty() ? ShellFolderUtf8(CSIDL_LOCAL_APPDATA) : test_root;
  const std::string roaming = test_root.empty() ? ShellFolderUtf8(CSIDL_APPDATA) : test_root + "\\Roaming";

  std::vector<InstalledBrowser> found;
  const struct {
    const char* name;
    const char* folder;
  } chromium_layouts[] = {{"Chrome", "\\Google\\Chrome\\User Data\\Default"},
                          {"Edge", "\\Microsoft\\Edge\\User Data\\Default"}};
  for (const auto& layout : chromium_layouts) {
    const std::string profile = local + layout.folder;
    if (!Exists(profile)) continue;
    InstalledBrowser browser;
    browser.name = layout.name;
    browser.profile_dir = profile;
    // A profile folder is enough to be listed; these two flags tell which files are there at this
    // moment, so an import can still fail later.
    browser.has_bookmarks = Exists(profile + "\\Bookmarks");
    browser.has_history = Exists(profile + "\\History");
    browser.history_importable = true;
    found.push_back(std::move(browser));
  }
  const std::string firefox = roaming + "\\Mozilla\\Firefox";
  // The profile list decides, not the folder, so a bare Firefox folder is not reported.
  if (Exists(firefox + "\\profiles.ini")) {
    InstalledBrowser browser;
    browser.name = "Firefox";
    browser.profile_dir = firefox;
    found.push_back(std::move(browser));
  }
  return found;
}

// An unsupported browser gives an empty list with no error, so callers cannot tell it from a
// profile without bookmarks. The error pointer may be null.
std::vector<BookmarkEntry> ImportBookmarks(const InstalledBrowser& browser, std::string* error) {
  if (error) error->clear();
  std::vector<BookmarkEntry> out;
  if (!IsReadableSource(browser)) return out;
  std::ifstream file(platform::Utf8ToPath(browser.profile_dir + "\\Bookmarks"), std::ios::in | std::ios::binary);
  if (!file) {
    SetError(error, "bookmark file unreadable");
    return out;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    SetError(error, "bookmark file unreadable");
    return out;
  }
  CefRefPtr<CefValue> root = CefParseJSON(text.data(), text.size(), JSON_PARSER_ALLOW_TRAILING_COMMAS);
  // An empty or truncated file fails to parse and ends here, as does valid JSON whose top level is
  // not an object.
  if (!root || root->GetType() != VTYPE_DICTIONARY) {
    SetError(error, "bookmark file malformed");
    return out;
  }
  CefRefPtr<CefDictionaryValue> top = root->GetDictionary();
  if (!top->HasKey("roots") || top->GetType("roots") != VTYPE_DICTIONARY) {
    SetError(error, "bookmark file malformed");
    return out;
  }
  CefRefPtr<CefDictionaryValue> roots = top->GetDictionary("roots");
  // Naming the roots fixes their order in the result and ignores other entries beside them. A
  // missing root is skipped without an error.
  for (const char* name : {"bookmark_bar", "other", "synced"}) {
    if (roots->HasKey(name) && roots->GetType(name) == VTYPE_DICTIONARY) WalkChromeBookmarks(roots->GetDictionary(name), out);
  }
  return out;
}

std::vector<HistoryRow> ImportHistory(const InstalledBrowser& browser, std::string* error) {
  if (error) error->clear();
  std::vector<HistoryRow> rows;
  if (!IsReadableSource(browser)) return rows;
  // Declared before the database handle is used and destroyed on return, so the library stays
  // loaded until after each close call below.
  Sqlite sqlite;
  if (!sqlite.Load()) {
    SetError(error, "history reader unavailable");
    return rows;
  }
  void* db = nullptr;
  // SQLite takes UTF-8 file names on Windows, so the path goes as it is.
  const std::string path = browser.profile_dir + "\\History";
  const int opened = sqlite.open_v2(path.c_str(), &db, kSqliteOpenReadOnly, nullptr);
  if (opened != kSqliteOk || !db) {
    // SQLite can hand back a handle even when opening fails, and that handle still has to be
    // closed.
    if (db) sqlite.close(db);
    SetError(error, "history database could not be opened");
    return rows;
  }
  void* statement = nullptr;
  // Opening does not yet read the file's content; prepare has to read the schema, so a locked file
  // or one that is no database shows up here.
  if (sqlite.prepare_v2(db, kHistoryQuery, -1, &statement, nullptr) != kSqliteOk || !statement) {
    if (statement) sqlite.finalize(statement);
    sqlite.close(db);
    SetError(error, "history database could not be read");
    return rows;
  }
  int step = 0;
  while ((step = sqlite.step(statement)) == kSqliteRow) {
    HistoryRow row;
    row.url = ColumnString(sqlite, statement, 0);
    if (row.url.empty()) continue;
    row.title = ColumnString(sqlite, statement, 1);
    // Stored as the database holds it, without conversion. The values need 64 bits; the counts
    // below are read as int.
    row.last_visit_time = sqlite.column_int64(statement, 2);
    row.visit_count = sqlite.column_int(statement, 3);
    row.typed_count = sqlite.column_int(statement, 4);
    rows.push_back(std::move(row));
  }
  constexpr int kSqliteDone = 101;
  // Rows read before a failure are kept, so a caller can receive both rows and an error.
  if (step != kSqliteDone) SetError(error, "history database read ended early");
  // The statement goes first: SQLite refuses to close a connection that still has an open
  // statement.
  sqlite.finalize(statement);
  sqlite.close(db);
  return rows;
}

// An empty name restores the default. The change takes effect at the next ImportHistory, which
// loads the library anew on each call.
void SetSqliteLibraryForTest(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(g_library_mutex);
  g_library_name = name.empty() ? L"winsqlite3.dll" : name;
}

}  // namespace browser_detect
