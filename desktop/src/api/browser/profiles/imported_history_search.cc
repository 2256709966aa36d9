// Imported history: the document reader and the pure search.
#include "api/browser/profiles/imported_history_search.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "api/browser/profiles/importer_text.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"

namespace pavix {
namespace {

// This caps the list entries looked at, not the rows kept: an entry that is skipped as malformed
// still uses up one of the 10000.
constexpr size_t kMaxRowsRead = 10000;

void DropOneTrailingSlash(std::string& url) {
  if (url.size() >= 2 && url.back() == '/') url.pop_back();
}

// Bytes outside A to Z pass through untouched, so multi-byte UTF-8 sequences stay intact and the
// result does not depend on the locale.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A decimal number that takes up the whole text and stays a finite double; else 0.
double ParseTime(const std::string& text) {
  if (text.empty()) return 0;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  const double value = std::strtod(begin, &end);
  // Three separate rejections: "1767225600000x" stops before its end, "1e999" sets ERANGE, and
  // "inf" parses without an error but is not finite. Leading blanks and a sign are accepted, so "
  // -1.5e3" gives -1500.
  if (end != begin + text.size() || errno == ERANGE || !std::isfinite(value)) return 0;
  // Hexadecimal spellings are not times.
  for (char c : text) {
    if (c == 'x' || c == 'X') return 0;
  }
  return value;
}

bool Matches(const ImportedHistoryResult& row, const std::vector<std::string>& terms) {
  if (terms.empty()) return true;
  // The line feed keeps a term from matching the end of the title run together with the start of
  // the URL, unless the term itself holds a line feed.
  const std::string text = LowerAscii(row.title + "\n" + row.url);
  for (const std::string& term : terms) {
    if (term.empty()) return true;
    if (text.find(LowerAscii(term)) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<ImportedHistoryResult> ReadImportedHistoryRows(const std::string& json) {
  std::vector<ImportedHistoryResult> rows;
  CefRefPtr<CefValue> root = CefParseJSON(json.data(), json.size(), JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (!root || root->GetType() != VTYPE_DICTIONARY) return rows;
  CefRefPtr<CefDictionaryValue> document = root->GetDictionary();
  if (!document->HasKey("history") || document->GetType("history") != VTYPE_LIST) return rows;
  CefRefPtr<CefListValue> list = document->GetList("history");
  const size_t count = std::min(list->GetSize(), kMaxRowsRead);
  for (size_t i = 0; i < count; ++i) {
    if (list->GetType(i) != VTYPE_DICTIONARY) continue;
    CefRefPtr<CefDictionaryValue> entry = list->GetDictionary(i);
    if (entry->GetType("url") != VTYPE_STRING) continue;
    ImportedHistoryResult row;
    // The cut comes before the empty test because an overlong URL made of malformed bytes alone
    // can come out of it empty.
    row.url = TruncateUtf8(entry->GetString("url").ToString(), kMaxImportedUrlBytes);
    if (row.url.empty()) continue;
    DropOneTrailingSlash(row.url);
    if (entry->GetType("title") == VTYPE_STRING) {
      row.title = TruncateUtf8(entry->GetString("title").ToString(), kMaxImportedTitleBytes);
    }
    // The JSON parser gives a whole number that fits 32 bits as an int and a larger one as a
    // double, so 1767225600 and 1767225600000 arrive through different cases. The value keeps its
    // unit here; SearchImportedHistoryRecords normalizes it.
    switch (entry->GetType("lastVisitTime")) {
      case VTYPE_DOUBLE:
        row.lastVisitTime = entry->GetDouble("lastVisitTime");
        break;
      case VTYPE_INT:
        row.lastVisitTime = entry->GetInt("lastVisitTime");
        break;
      case VTYPE_STRING:
        row.lastVisitTime = ParseTime(entry->GetString("lastVisitTime").ToString());
        break;
      default:
        break;
    }
    // A fraction such as 2.5 or a number beyond 32 bits such as 4294967296 has the double type, so
    // the count stays 0.
    if (entry->GetType("visitCount") == VTYPE_INT) row.visitCount = entry->GetInt("visitCount");
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ImportedHistoryResult> SearchImportedHistoryRecords(const std::vector<ImportedHistoryResult>& rows,
                                                                const ImportedHistorySearchOptions& options,
                                                                double now) {
  std::vector<ImportedHistoryResult> results;
  if (options.max_results == 0) return results;
  // A negative or NaN distance counts as 0 (std::max keeps the first argument for NaN).
  auto distance = [](double d) { return d > 0 ? d : 0.0; };
  // Distances back from now become absolute bounds: a start of 3600000 at 1767225600000 gives a
  // lower bound of 1767222000000. An absent bound turns into an infinity, so one comparison below
  // serves every case.
  const double lower =
      options.start_time ? now - distance(*options.start_time) : -std::numeric_limits<double>::infinity();
  const double upper =
      options.end_time ? now - distance(*options.end_time) : std::numeric_limits<double>::infinity();

  std::map<std::string, ImportedHistoryResult> merged;
  for (const ImportedHistoryResult& source : rows) {
    ImportedHistoryResult row = source;
    if (row.url.empty()) continue;
    DropOneTrailingSlash(row.url);
    // This must precede the window test, whose bounds are Unix milliseconds. An unusable time
    // becomes 0 and then passes only where the window reaches back that far, as it does without a
    // start.
    row.lastVisitTime = NormalizeImportedHistoryTime(row.lastVisitTime);
    if (row.visitCount < 0) row.visitCount = 0;
    if (!(lower <= row.lastVisitTime && row.lastVisitTime <= upper)) continue;
    // Rows are filtered before they merge, so a row that does not match adds neither its visits
    // nor its time to the page's result.
    if (!Matches(row, options.terms)) continue;
    auto it = merged.find(row.url);
    if (it == merged.end()) {
      // The map's key is copied from the URL before the row is moved into the value, since a pair
      // builds its first member first.
      merged.emplace(row.url, std::move(row));
      continue;
    }
    ImportedHistoryResult& entry = it->second;
    entry.lastVisitTime = std::max(entry.lastVisitTime, row.lastVisitTime);
    if (entry.title.empty()) entry.title = row.title;
    // Added in 64 bits and then capped: 2147483000 + 2000 would overflow an int32_t and comes out
    // as 2147483647.
    const int64_t sum = static_cast<int64_t>(entry.visitCount) + row.visitCount;
    entry.visitCount = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
  }

  results.reserve(merged.size());
  for (auto& [key, entry] : merged) results.push_back(std::move(entry));
  // URLs are unique after the merge, so the second comparison settles every tie and the order is
  // the same on each run. Normalized times are never NaN, which would break the ordering std::sort
  // relies on.
  std::sort(results.begin(), results.end(), [](const ImportedHistoryResult& a, const ImportedHistoryResult& b) {
    if (a.lastVisitTime != b.lastVisitTime) return a.lastVisitTime > b.lastVisitTime;
    return a.url < b.url;
  });
  // The cut follows the sort, so it drops the oldest pages.
  if (results.size() > options.max_results) results.resize(static_cast<size_t>(options.max_results));
  return results;
}

}  // namespace pavix
