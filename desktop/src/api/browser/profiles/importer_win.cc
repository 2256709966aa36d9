// Import of bookmarks and history from another browser into the active profile's documents, and
// the readers of those documents for the omnibox. Runs on the UI thread.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "api/browser/core/browser_core.h"
#include "api/browser/core/page_services.h"
#include "api/browser/profiles/importer.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/prefs.h"
#include "api/browser/storage/storage.h"
#include "include/base/cef_logging.h"
#include "include/cef_command_line.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "include/cef_task.h"
#include "platform/utf8_path.h"

namespace pavix {
namespace {

constexpr char kImportHistorySwitch[] = "pavix-import-history";
constexpr int64_t kImportEventDelayMs = 5000;

// The key is scoped to the active profile, so it must be built while the profile concerned is the
// active one.
std::string ImportPrefKey(const std::string& key) {
  return ProfileManager::Instance().GetActiveScopedPreferenceKey(key);
}

void Emit(CefRefPtr<CefBrowser> browser, const std::string& key, CefRefPtr<CefDictionaryValue> payload) {
  SendApiEvent(browser, key, payload);
}

// Reports a failure that precedes any reading, both through the error string and as an
// import-ended event. The payload has no counts per kind and no source. It returns false so that
// StartImport can return the call directly.
bool EarlyFailure(CefRefPtr<CefBrowser> browser, const char* text, std::string* error) {
  if (error) *error = text;
  CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
  result->SetInt("imported", 0);
  result->SetString("error", text);
  Emit(browser, kImportEndedEvent, result);
  return false;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

// Writes one kind's document, or adds why not to |failures|. Returns the entries written.
int WriteKind(const char* file_name, const std::string& source, const char* list_key,
              CefRefPtr<CefListValue> entries, const char* output_failure, std::vector<std::string>& failures) {
  // Setting the list into the document hands it over; count first.
  const int count = static_cast<int>(entries->GetSize());
  CefRefPtr<CefDictionaryValue> document = CefDictionaryValue::Create();
  document->SetString("source", source);
  document->SetList(list_key, entries);
  std::string write_error;
  // An empty path from ActiveImportPath needs no test here: WriteImportDocument refuses it with a
  // reason, which ends up in the failures like any other write error.
  if (!WriteImportDocument(ActiveImportPath(file_name), document, &write_error)) {
    failures.push_back(std::string(output_failure) + write_error);
    return 0;
  }
  return count;
}

// Sends the import-ended event after a delay. It keeps the tab's identifier instead of a
// reference, so a tab closed in the meantime is not held alive; Execute looks it up again and does
// nothing if it has gone.
class ImportTask : public CefTask {
 public:
  ImportTask(int browser_id, int imported) : browser_id_(browser_id), imported_(imported) {}
  void Execute() override {
    // Tested before the lookup, so no event is sent while the browser is shutting down.
    if (BrowserCore::Get().IsClosing()) return;
    CefRefPtr<CefBrowser> browser = BrowserCore::Get().FindBrowserById(browser_id_);
    if (!browser) return;
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetInt("imported", imported_);
    Emit(browser, kImportEndedEvent, payload);
  }

 private:
  const int browser_id_;
  const int imported_;
  IMPLEMENT_REFCOUNTING(ImportTask);
};

}  // namespace

std::string ActiveImportPath(const std::string& file_name) {
  const std::string dir = ProfileManager::Instance().GetActiveProfileDataDir();
  if (dir.empty()) return std::string();
  // The parts are joined as paths and converted explicitly, because on Windows a path built from a
  // plain narrow string is read in the system code page and not as UTF-8.
  return platform::PathToUtf8(platform::Utf8ToPath(dir) / platform::Utf8ToPath(file_name));
}

bool WriteImportDocument(const std::string& path, CefRefPtr<CefDictionaryValue> document, std::string* error) {
  std::string ignored;
  // Binding the reason to a local string when the caller passed null lets the rest of the function
  // write it without further tests.
  std::string& why = error ? *error : ignored;
  if (path.empty() || !document) {
    why = "active profile storage unavailable";
    return false;
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(document);
  const std::string text = CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
  // The readers of these documents use the same cap, so a larger file would be written but could
  // not be read back. Refusing it before the write leaves the earlier document in place.
  if (text.size() > storage::kImportedDataCap) {
    why = "import output exceeds size limit";
    return false;
  }
  return storage::WriteFileAtomically(platform::Utf8ToPath(path), text, &why);
}

// Works in three stages: find the source by name, import each requested kind on its own, then send
// one event for the whole. A failure in one kind does not stop the other, so the result can be
// true with an error text as well: readable bookmarks and a locked history give both.
bool StartImport(CefRefPtr<CefBrowser> browser, const std::string& browser_name, bool bookmarks, bool history,
                 std::string* error) {
  // Cleared at once, so that an empty text afterwards means no failure and not a leftover from an
  // earlier call.
  if (error) error->clear();
  if (!bookmarks && !history) return EarlyFailure(browser, "nothing selected", error);

  browser_detect::InstalledBrowser source;
  bool found = false;
  for (const browser_detect::InstalledBrowser& candidate : browser_detect::DetectInstalledBrowsers()) {
    if (candidate.name == browser_name) {
      // Copied, since the list of candidates lives only as long as the loop. The first browser
      // with the name wins.
      source = candidate;
      found = true;
      break;
    }
  }
  if (!found) {
    LOG(WARNING) << "import: browser '" << browser_name << "' not detected";
    return EarlyFailure(browser, "browser not found", error);
  }

  std::vector<std::string> failures;
  bool available = false;
  int bookmarks_imported = 0;
  int history_imported = 0;

  if (bookmarks) {
    if (!source.has_bookmarks) {
      failures.push_back("bookmarks unavailable");
    } else {
      std::string read_error;
      std::vector<browser_detect::BookmarkEntry> entries = browser_detect::ImportBookmarks(source, &read_error);
      // The error text, not an empty list, marks a failed read. A source that truly has no
      // bookmarks passes this test and replaces the earlier document with an empty one.
      if (!read_error.empty()) {
        // The earlier document stays: an unreadable source is no empty one.
        failures.push_back(read_error);
      } else {
        // Set before the write: the return value tells whether the source could be read, while a
        // failed write shows up in the error text and the zero count.
        available = true;
        // Sized once up front: growing the list one entry at a time costs a copy per entry.
        CefRefPtr<CefListValue> list = CefListValue::Create();
        list->SetSize(std::min(entries.size(), kMaxImportedEntries));
        // The list's size is already capped, so the index stays within both the list and the
        // source entries.
        for (size_t i = 0; i < list->GetSize(); ++i) {
          CefRefPtr<CefDictionaryValue> entry = CefDictionaryValue::Create();
          entry->SetString("title", TruncateUtf8(entries[i].title, kMaxImportedTitleBytes));
          entry->SetString("url", TruncateUtf8(entries[i].url, kMaxImportedUrlBytes));
          list->SetDictionary(i, entry);
        }
        bookmarks_imported =
            WriteKind(kImportedBookmarksFile, source.name, "bookmarks", list, "bookmark output unavailable: ", failures);
      }
      LOG(INFO) << "import: " << bookmarks_imported << " bookmarks from " << source.name;
    }
  }

  if (history) {
    // History that exists but is not importable counts as unavailable, the same combination
    // GetDetectedBrowsers reports as "hasHistory".
    if (!source.has_history || !source.history_importable) {
      failures.push_back("history unavailable");
    } else {
      std::string read_error;
      std::vector<browser_detect::HistoryRow> rows = browser_detect::ImportHistory(source, &read_error);
      if (!read_error.empty()) {
        // A locked, damaged or unreadable database, or no SQLite: keep the earlier document whole
        // rather than replace it with nothing or with a part.
        failures.push_back(read_error);
      } else {
        available = true;
        CefRefPtr<CefListValue> list = CefListValue::Create();
        list->SetSize(std::min(rows.size(), kMaxImportedEntries));
        for (size_t i = 0; i < list->GetSize(); ++i) {
          const browser_detect::HistoryRow& row = rows[i];
          CefRefPtr<CefDictionaryValue> entry = CefDictionaryValue::Create();
          entry->SetString("title", TruncateUtf8(row.title, kMaxImportedTitleBytes));
          entry->SetString("url", TruncateUtf8(row.url, kMaxImportedUrlBytes));
          // Stored as Unix milliseconds, which the search's own normalizing then leaves alone for
          // any time above 1e11.
          entry->SetDouble("lastVisitTime", ImportedHistoryTimeFromInteger(row.last_visit_time));
          // The source's value is kept as text because CEF values have no 64-bit integer, and a
          // double cannot hold each number of this size: 13412345678901233 is above 2^53.
          entry->SetString("rawLastVisitTime", Decimal(row.last_visit_time));
          entry->SetInt("visitCount", row.visit_count);
          entry->SetInt("typedCount", row.typed_count);
          list->SetDictionary(i, entry);
        }
        // WriteKind gives 0 when the write fails, so the counts sent below cover only entries that
        // reached a document.
        history_imported =
            WriteKind(kImportedHistoryFile, source.name, "history", list, "history output unavailable: ", failures);
      }
      LOG(INFO) << "import: " << history_imported << " history rows from " << source.name;
    }
  }

  CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
  result->SetInt("imported", bookmarks_imported + history_imported);
  result->SetInt("bookmarksImported", bookmarks_imported);
  result->SetInt("historyImported", history_imported);
  result->SetString("source", source.name);
  // The reasons are joined in the order the kinds ran, bookmarks first, and go to the event and
  // the caller alike.
  if (!failures.empty()) {
    std::string joined;
    for (const std::string& failure : failures) {
      if (!joined.empty()) joined += "; ";
      joined += failure;
    }
    result->SetString("error", joined);
    if (error) *error = joined;
  }
  // Sent on partial failure and on success alike, so a listener waiting for the end of the import
  // hears of both.
  Emit(browser, kImportEndedEvent, result);
  // A single failure leaves the preference untouched, even if the other kind was imported.
  if (failures.empty() && available) Prefs::Instance().SetBool(ImportPrefKey("import_done"), true);
  return available;
}

CefRefPtr<CefValue> GetDetectedBrowsers() {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (const browser_detect::InstalledBrowser& browser : browser_detect::DetectInstalledBrowsers()) {
    CefRefPtr<CefDictionaryValue> entry = CefDictionaryValue::Create();
    entry->SetString("name", browser.name);
    entry->SetBool("hasBookmarks", browser.has_bookmarks);
    entry->SetBool("hasHistory", browser.has_history && browser.history_importable);
    // The current size is the index one past the end, so this appends.
    list->SetDictionary(list->GetSize(), entry);
  }
  CefRefPtr<CefDictionaryValue> detected = CefDictionaryValue::Create();
  // Built from the inside out, because setting a list or dictionary into its container hands it
  // over: the list has to be filled before this line.
  detected->SetList("browsers", list);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(detected);
  return value;
}

std::vector<browser_detect::BookmarkEntry> GetImportedBookmarks(size_t limit) {
  std::vector<browser_detect::BookmarkEntry> out;
  if (limit == 0) return out;
  const std::string path = ActiveImportPath(kImportedBookmarksFile);
  if (path.empty()) return out;
  std::string text;
  if (!storage::ReadBoundedFile(platform::Utf8ToPath(path), storage::kImportedDataCap, &text, nullptr)) return out;
  CefRefPtr<CefValue> root = CefParseJSON(text.data(), text.size(), JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (!root || root->GetType() != VTYPE_DICTIONARY) return out;
  CefRefPtr<CefDictionaryValue> document = root->GetDictionary();
  // A key that is absent has the invalid type, so this one test covers both a missing "bookmarks"
  // and one of the wrong kind.
  if (document->GetType("bookmarks") != VTYPE_LIST) return out;
  CefRefPtr<CefListValue> list = document->GetList("bookmarks");
  // The limit counts the entries looked at: with a limit of 5 and two malformed entries among the
  // first five, three bookmarks come back.
  const size_t count = std::min({limit, list->GetSize(), kMaxImportedEntries});
  for (size_t i = 0; i < count; ++i) {
    if (list->GetType(i) != VTYPE_DICTIONARY) continue;
    CefRefPtr<CefDictionaryValue> entry = list->GetDictionary(i);
    if (entry->GetType("url") != VTYPE_STRING) continue;
    browser_detect::BookmarkEntry bookmark;
    // The lengths are cut again on reading, so the limits hold even if the file was not written by
    // StartImport.
    bookmark.url = TruncateUtf8(entry->GetString("url").ToString(), kMaxImportedUrlBytes);
    if (bookmark.url.empty()) continue;
    if (entry->GetType("title") == VTYPE_STRING) {
      bookmark.title = TruncateUtf8(entry->GetString("title").ToString(), kMaxImportedTitleBytes);
    }
    out.push_back(std::move(bookmark));
  }
  return out;
}

// Posts an import-ended event whose count comes from a JSON file named on the command line.
// Nothing is imported or written; the file only supplies the number.
void MaybeFireImportEvent(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine();
  if (!command_line || !command_line->HasSwitch(kImportHistorySwitch)) return;
  int count = 0;
  const std::string file_name = command_line->GetSwitchValue(kImportHistorySwitch).ToString();
  std::ifstream file(platform::Utf8ToPath(file_name));
  // An empty switch value, a file that does not open or text that is no JSON list leaves the count
  // at 0, and the event is still posted.
  if (!file_name.empty() && file) {
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CefRefPtr<CefValue> value = CefParseJSON(text.data(), text.size(), JSON_PARSER_ALLOW_TRAILING_COMMAS);
    // The items are counted whatever their type, so [1, "a", {}] gives 3.
    if (value && value->GetType() == VTYPE_LIST) count = static_cast<int>(value->GetList()->GetSize());
  }
  // Execute runs on the UI thread after the delay and finds the tab by this identifier.
  CefPostDelayedTask(TID_UI, new ImportTask(browser->GetIdentifier(), count), kImportEventDelayMs);
}

}  // namespace pavix
