// The imported history of the active profile, read anew for every search.
#include <chrono>

#include "api/browser/profiles/imported_history_search.h"
#include "api/browser/profiles/importer.h"
#include "api/browser/storage/storage.h"
#include "platform/utf8_path.h"

namespace pavix {

std::vector<ImportedHistoryResult> SearchImportedHistory(const ImportedHistorySearchOptions& options) {
  // Tested here as well as in the search, so that a request for nothing does not read and parse
  // the file.
  if (options.max_results == 0) return {};
  const std::string path = ActiveImportPath(kImportedHistoryFile);
  if (path.empty()) return {};
  std::string text;
  // A document above the cap that WriteImportDocument also enforces gives no results; the null
  // argument declines the reason.
  if (!storage::ReadBoundedFile(platform::Utf8ToPath(path), storage::kImportedDataCap, &text, nullptr)) return {};
  const std::vector<ImportedHistoryResult> rows = ReadImportedHistoryRows(text);
  // Milliseconds since the Unix epoch, the unit the stored times are normalized to.
  const double now =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  return SearchImportedHistoryRecords(rows, options, now);
}

}  // namespace pavix
