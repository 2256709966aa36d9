#pragma once

// The import's documents, limits and pure text helpers, shared with the imported-history search.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pavix {

inline constexpr char kImportedBookmarksFile[] = "imported_bookmarks.json";
inline constexpr char kImportedHistoryFile[] = "imported_history.json";
inline constexpr char kImportEndedEvent[] = "pavix.import.onHistoryImportEnded";
inline constexpr size_t kMaxImportedEntries = 10000;
inline constexpr size_t kMaxImportedTitleBytes = 1024;
inline constexpr size_t kMaxImportedUrlBytes = 8192;

// A history time in any of the sources' units (microseconds since 1601, Unix milliseconds, Unix
// seconds) as Unix milliseconds; 0 when it is no plausible time.
double NormalizeImportedHistoryTime(double value);
// The same for a whole number as a history database stores it, exact to the microsecond.
double ImportedHistoryTimeFromInteger(int64_t value);
// At most |max_bytes| of |text|, cut at a UTF-8 character boundary; malformed bytes before the cut
// are dropped. A text that fits is returned unchanged.
std::string TruncateUtf8(const std::string& text, size_t max_bytes);

}  // namespace pavix
