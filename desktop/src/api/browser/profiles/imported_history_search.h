#pragma once

// Search over the history imported from another browser into the active profile: terms, a time
// window, one result per page, newest first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pavix {

struct ImportedHistorySearchOptions {
  // A row matches when any term occurs in its title or URL (ASCII letters folded); an empty list or
  // an empty term matches every row.
  std::vector<std::string> terms;
  uint64_t max_results = 0;
  // Milliseconds back from now of the oldest and of the newest visit kept; absent means unbounded.
  std::optional<double> start_time;
  std::optional<double> end_time;
};

struct ImportedHistoryResult {
  std::string title;
  std::string url;
  double lastVisitTime = 0;
  int32_t visitCount = 0;
};

// Reads the active profile's imported history document anew and searches it; empty on any failure.
std::vector<ImportedHistoryResult> SearchImportedHistory(const ImportedHistorySearchOptions& options);

// The rows of an imported history document (its first 10000 entries); empty when the text is no
// such document.
std::vector<ImportedHistoryResult> ReadImportedHistoryRows(const std::string& json);

// The search itself over |rows| at the time |now| (Unix milliseconds).
std::vector<ImportedHistoryResult> SearchImportedHistoryRecords(const std::vector<ImportedHistoryResult>& rows,
                                                                const ImportedHistorySearchOptions& options,
                                                                double now);

}  // namespace pavix
