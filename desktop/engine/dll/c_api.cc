// The C API that libcef.dll writes by hand rather than through the generated glue: the API hash and
// version, version information, strings, string lists, maps and multimaps, logging, time, trace
// events, thread ids and the Windows extras.

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unicode/uchar.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "include/base/cef_logging.h"
#include "include/cef_api_hash.h"
#include "include/cef_id_mappers.h"
#include "include/cef_version_info.h"
#include "include/internal/cef_dump_without_crashing_internal.h"
#include "include/internal/cef_logging_internal.h"
#include "include/internal/cef_string_list.h"
#include "include/internal/cef_string_map.h"
#include "include/internal/cef_string_multimap.h"
#include "include/internal/cef_string_types.h"
#include "include/internal/cef_thread_internal.h"
#include "include/internal/cef_time.h"
#include "include/internal/cef_trace_event_internal.h"
#if defined(_WIN32)
#include "include/internal/cef_win.h"
#endif
#include "src/logging.h"
#include "src/utf.h"

// Opaque to clients; the library's own string containers.
struct _cef_string_list_t {
  // Strings are held by value, so the list owns its characters and hands out copies. Lookups by
  // index reach the vector directly.
  std::vector<std::u16string> items;
};
struct _cef_string_map_t {
  // Ordered by UTF-16 code unit. An index given to the key or value functions is a position in
  // this order, so inserting a smaller key shifts the indices after it.
  std::map<std::u16string, std::u16string> items;
};
struct _cef_string_multimap_t {
  // A std::multimap keeps equal keys in insertion order, which is what makes the value_index of
  // cef_string_multimap_enumerate follow the order of appending.
  std::multimap<std::u16string, std::u16string> items;
};

namespace {

// --- API hash and version -------------------------------------------------------------------------

struct ApiVersionHash {
  // The included table fills these two fields in this order, so it must change together with them.
  int version;
  const char* hash;
};
constexpr ApiVersionHash kApiVersionHashes[] = {
#include "api_versions.inc"
};

// Guards g_version. It is held while the version is chosen or read, and released before
// cef_api_hash logs.
std::mutex g_version_mutex;
int g_version = -1;  // fixed by the first cef_api_hash() call with a known version

// Returns a pointer into the static table, so the entry and its hash stay valid after the lock is
// released. Null means the version is not in the table. A linear scan needs no order among the
// entries.
const ApiVersionHash* FindVersion(int version) {
  for (const auto& v : kApiVersionHashes) {
    if (v.version == version) return &v;
  }
  return nullptr;
}

// --- Strings --------------------------------------------------------------------------------------

template <typename Char>
void FreeChars(Char* str) {
  // Installed by SetString as the string's dtor, so it must match the new[] there. Releasing
  // through the stored pointer keeps allocation and deletion in this library, whichever module
  // clears the string.
  delete[] str;
}

// Sets `output` to src[0, len) (copied, or only referred to), releasing what it held. Copies before
// releasing, so that a string set from its own characters stays valid.
template <typename Char, typename String>
int SetString(const Char* src, size_t len, String* output, int copy) {
  // Without an output there is nowhere to store the result. This is the one case that returns 0;
  // an empty or null source succeeds.
  if (!output) return 0;
  // A null source counts as empty whatever length came with it, so the copy below does not read
  // through it.
  if (!src) len = 0;
  if (copy) {
    Char* chars = nullptr;
    // An empty copy allocates nothing: str and dtor end up null and length 0. Callers must
    // therefore go by length and not expect a pointer to a terminator.
    if (len > 0) {
      chars = new Char[len + 1];
      std::memcpy(chars, src, len * sizeof(Char));
      // The terminator lies outside `length`. Copying "ab" allocates 3 units, stores a zero in the
      // last and reports length 2.
      chars[len] = 0;
    }
    // The old characters go only now, after the copy, because src may point into them. A null dtor
    // marks characters the string merely refers to, which are left alone.
    if (output->dtor && output->str) output->dtor(output->str);
    output->str = chars;
    output->length = len;
    output->dtor = chars ? &FreeChars<Char> : nullptr;
  } else {
    // Pointing a string at its own characters changes only the length. The dtor has to stay:
    // running it here would free the characters still in use, and dropping it would leak them.
    if (src == output->str) {
      output->length = len;
      return 1;
    }
    if (output->dtor && output->str) output->dtor(output->str);
    // From here the string only refers to the caller's characters. With no dtor nobody frees them
    // through it, so they must outlive the string or its next set. They are also used as they are,
    // without a terminator being added.
    output->str = const_cast<Char*>(src);
    output->length = len;
    output->dtor = nullptr;
  }
  return 1;
}

// Releases the characters but not the structure itself. Resetting all three fields makes a second
// clear do nothing and leaves the string ready to be set again.
template <typename String>
void ClearString(String* str) {
  if (!str) return;
  if (str->dtor && str->str) str->dtor(str->str);
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

// Orders by code unit, then by length: "ab" against "abc" matches for two units and gives -1
// because it is shorter. A null string has length 0 and so equals an empty one.
template <typename String>
int CompareStrings(const String* a, const String* b) {
  size_t a_len = a ? a->length : 0, b_len = b ? b->length : 0;
  for (size_t i = 0; i < std::min(a_len, b_len); ++i) {
    using Unit = std::make_unsigned_t<std::remove_pointer_t<decltype(a->str)>>;
    // Compared as unsigned values, because plain char may be signed: the byte 0xC3 would then be
    // negative and sort before 'z' (0x7A) instead of after it.
    Unit x = static_cast<Unit>(a->str[i]), y = static_cast<Unit>(b->str[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a_len == b_len ? 0 : (a_len < b_len ? -1 : 1);
}

// UTF-8 and UTF-16 as the engine converts them: invalid input becomes U+FFFD and makes the result
// false.
bool Utf8ToUtf16(const char* src, size_t len, std::u16string* out) {
  // A string_view must not combine a null pointer with a non-zero length, so callers that take src
  // from a client pass 0 for a null one.
  return engine::Utf8ToUtf16(std::string_view(src, len), out, engine::InvalidText::kReplace);
}
bool Utf16ToUtf8(const char16_t* src, size_t len, std::string* out) {
  return engine::Utf16ToUtf8(std::u16string_view(src, len), out, engine::InvalidText::kReplace);
}

// Wide strings are UTF-16 on Windows and UTF-32 elsewhere. A lone surrogate or a value beyond
// U+10FFFF becomes U+FFFD and makes the result false.
#if defined(_WIN32)
static_assert(sizeof(wchar_t) == sizeof(char16_t));
// The assertion above lets the units be reinterpreted one for one. They are copied unchecked and
// the result is true whatever they hold; in the conversion to UTF-8 the second step does the
// checking.
bool WideToUtf16(const wchar_t* src, size_t len, std::u16string* out) {
  out->assign(reinterpret_cast<const char16_t*>(src), src ? len : 0);
  return true;
}
// The same unit-for-unit copy in the other direction, so the length does not change.
bool Utf16ToWide(const char16_t* src, size_t len, std::wstring* out) {
  out->assign(reinterpret_cast<const wchar_t*>(src), src ? len : 0);
  return true;
}
#else
static_assert(sizeof(wchar_t) == sizeof(char32_t));
// Each wide unit is a whole code point here, giving one or two UTF-16 units. The output is cleared
// first, and a null source leaves it empty and counts as success.
bool WideToUtf16(const wchar_t* src, size_t len, std::u16string* out) {
  out->clear();
  bool ok = true;
  for (size_t i = 0; src && i < len; ++i) {
    // Converted to unsigned first: wchar_t may be signed, and a negative value then becomes a huge
    // one that fails the range test below.
    auto c = static_cast<uint32_t>(src[i]);
    // Surrogate values are not characters in UTF-32. Letting one through could pair it with its
    // neighbour in the output and form a character the source never had.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      c = 0xFFFD;
      ok = false;
    }
    // Beyond the BMP the value less 0x10000 has 20 bits, ten for each surrogate. U+1F600 leaves
    // 0xF600: the high bits 0x3D give 0xD83D and the low bits 0x200 give 0xDE00.
    if (c >= 0x10000) {
      out->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
  return ok;
}
bool Utf16ToWide(const char16_t* src, size_t len, std::wstring* out) {
  out->clear();
  bool ok = true;
  for (size_t i = 0; src && i < len; ++i) {
    uint32_t c = src[i];
    // The bound on i + 1 comes before the read of the next unit, so a high surrogate at the very
    // end falls to the branch below and is replaced.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      // Joins the pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of
      // i then consumes the low surrogate, which would otherwise be seen again as a lone one.
      c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // One replacement for each unpaired unit. The units after it are still converted, so the
      // caller gets the whole text along with a false result.
      c = 0xFFFD;
      ok = false;
    }
    out->push_back(static_cast<wchar_t>(c));
  }
  return ok;
}
#endif

// Byte by byte, never sign-extended: ASCII as it is, other bytes as Latin-1.
std::u16string Latin1ToUtf16(const char* src, size_t len) {
  std::u16string out;
  // Through unsigned char the byte 0xE9 becomes U+00E9; a signed char would widen to 0xFFE9.
  for (size_t i = 0; src && i < len; ++i) out.push_back(static_cast<unsigned char>(src[i]));
  return out;
}

// Maps a private copy in place, so src is left unchanged and may even be the output's own
// characters. The mapping is one unit to one unit, so the length stays the same.
int CaseMap(const char16_t* src, size_t len, cef_string_utf16_t* output, bool upper) {
  // A null pointer is replaced by an empty literal, since std::u16string may not be built from
  // null.
  std::u16string s(src ? src : u"", src ? len : 0);
#if defined(_WIN32)
  if (!s.empty()) {
    auto* chars = reinterpret_cast<wchar_t*>(s.data());
    DWORD n = static_cast<DWORD>(s.size());
    if (upper) CharUpperBuffW(chars, n);
    else CharLowerBuffW(chars, n);
  }
#else
  // Unit by unit, as CharUpperBuffW maps: surrogates and mappings outside the BMP stay as they are.
  for (char16_t& c : s) {
    // Half of a pair has no case of its own, so both halves of a character beyond the BMP pass
    // through untouched.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar32 mapped = upper ? u_toupper(c) : u_tolower(c);
    if (mapped <= 0xFFFF) c = static_cast<char16_t>(mapped);
  }
#endif
  return SetString(s.data(), s.size(), output, 1);
}

// A null structure and one with null characters both read as empty. For the maps this means that a
// null key and an empty key are the same entry.
std::u16string ToU16(const cef_string_t* s) {
  return s && s->str ? std::u16string(s->str, s->length) : std::u16string();
}

// Hands the client its own copy, freed through the dtor. A mere reference would dangle once the
// container changed or a temporary went away.
int CopyOut(const std::u16string& s, cef_string_t* out) {
  return SetString(s.data(), s.size(), out, 1);
}

// --- Time -----------------------------------------------------------------------------------------

// cef_basetime_t counts microseconds since 1601-01-01 UTC, as FILETIME counts 100 ns.
constexpr int64_t kUnixEpochMicros = 11644473600LL * 1000000;

#if defined(_WIN32)

// The ranges are checked before the narrowing to WORD, since a year of 65536 + 2024 would
// otherwise wrap to 2024. The day is only held to 31 here; SystemTimeToFileTime then refuses a
// date such as 30 February. The weekday is passed as 0 because that function ignores it.
bool ToSystemTime(const cef_time_t* t, SYSTEMTIME* st) {
  if (!t) return false;
  if (t->year < 1601 || t->year > 30827 || t->month < 1 || t->month > 12 || t->day_of_month < 1 ||
      t->day_of_month > 31 || t->hour < 0 || t->hour > 23 || t->minute < 0 || t->minute > 59 ||
      t->second < 0 || t->second > 59 || t->millisecond < 0 || t->millisecond > 999) {
    return false;
  }
  *st = SYSTEMTIME{static_cast<WORD>(t->year), static_cast<WORD>(t->month), 0,
                   static_cast<WORD>(t->day_of_month), static_cast<WORD>(t->hour),
                   static_cast<WORD>(t->minute), static_cast<WORD>(t->second),
                   static_cast<WORD>(t->millisecond)};
  return true;
}

// FILETIME arrives as two 32-bit halves. Joined they count 100 ns ticks, ten to a microsecond,
// hence the division. On failure `micros` is left unset, so callers must test the result first.
bool ToMicros(const cef_time_t* t, int64_t* micros) {
  SYSTEMTIME st;
  FILETIME ft;
  if (!ToSystemTime(t, &st) || !SystemTimeToFileTime(&st, &ft)) return false;
  *micros = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10;
  return true;
}

// Splits the tick count into the halves of a FILETIME and lets Windows work out the date and
// weekday. `t` is written only on success.
bool FromMicros(int64_t micros, cef_time_t* t) {
  // FILETIME counts 100 ns in 63 bits.
  if (!t || micros < 0 || micros > INT64_MAX / 10) return false;
  // The bound above keeps this product within 63 bits: micros is at most INT64_MAX / 10.
  uint64_t ticks = static_cast<uint64_t>(micros) * 10;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  *t = cef_time_t{st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond,
                  st.wMilliseconds};
  return true;
}

// The system time is already in UTC and counted from 1601, so only the unit changes.
int64_t NowMicros() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10;
}
#else
// The same range and checks as Windows' SYSTEMTIME conversions, on the proleptic Gregorian calendar.
constexpr int64_t kMicrosPerDay = 86400LL * 1000000;

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, so that a leap day falls at its end and does not shift
  // the months after it. January and February belong to the year before.
  y -= m <= 2;
  // An era is 400 years, 146097 days, after which the calendar repeats. Subtracting 399 first
  // makes the division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. The factor 153 / 5 reproduces the pattern of 31 and 30
  // day months: April has month index 1 and starts at (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day 0 to 1970-01-01. For 1601-01-01 the year becomes 1600, era 4, day 306 of the
  // era: 584388 + 306 - 719468 = -134774.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
// Inverse of DaysFromCivil, through the same eras and March-based years. Day 0 gives era 4, day of
// era 135080, year of era 369 and day of year 306, which is month index 10, day 1: January, so the
// year is 1600 + 369 + 1 = 1970.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The terms take out the leap days before dividing by 365. Without them the last day of a leap
  // year would count towards the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}
// `m` must be 1 to 12, as it indexes the table. Century years are leap only when divisible by 400:
// 1900 has 28 days in February, 2000 has 29.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Checks every field it uses, then adds up days and time of day. day_of_week is not read, so a
// wrong one does no harm. `micros` is written only on success.
bool ToMicros(const cef_time_t* t, int64_t* micros) {
  if (!t) return false;
  // The month test has to come before DaysInMonth in this chain: short-circuiting keeps a month
  // such as 0 or 13 from reading outside its table.
  if (t->year < 1601 || t->year > 30827 || t->month < 1 || t->month > 12 || t->day_of_month < 1 ||
      t->day_of_month > DaysInMonth(t->year, t->month) || t->hour < 0 || t->hour > 23 || t->minute < 0 ||
      t->minute > 59 || t->second < 0 || t->second > 59 || t->millisecond < 0 || t->millisecond > 999) {
    return false;
  }
  // Counted from 1601-01-01, so the result is not negative. For 1970-01-01 this is 134774 days,
  // which times kMicrosPerDay is exactly kUnixEpochMicros.
  int64_t days = DaysFromCivil(t->year, static_cast<unsigned>(t->month), static_cast<unsigned>(t->day_of_month)) -
                 DaysFromCivil(1601, 1, 1);
  *micros = days * kMicrosPerDay +
            ((t->hour * 60LL + t->minute) * 60 + t->second) * 1000000 + t->millisecond * 1000LL;
  return true;
}

bool FromMicros(int64_t micros, cef_time_t* t) {
  // The range of FILETIME: 100 ns in 63 bits.
  if (!t || micros < 0 || micros > INT64_MAX / 10) return false;
  // Micros is known to be non-negative here, so quotient and remainder split it into whole days
  // and a time within the day. 90061001000 gives day 1 and a rest of 3661001000, that is
  // 1601-01-02 01:01:01.001.
  int64_t days = micros / kMicrosPerDay, rest = micros % kMicrosPerDay;
  int y, m, d;
  CivilFromDays(days + DaysFromCivil(1601, 1, 1), &y, &m, &d);
  // cef_time_t ends at milliseconds, so anything finer is dropped. A round trip through it loses
  // up to 999 microseconds.
  int64_t ms = rest / 1000;
  // 1601-01-01 was a Monday.
  *t = cef_time_t{y, m, static_cast<int>((days + 1) % 7), d, static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
  return true;
}

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // CLOCK_REALTIME counts from 1970; the added constant moves the origin to 1601, as ToMicros and
  // FromMicros expect.
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 + kUnixEpochMicros;
}
#endif

}  // namespace

extern "C" {

// --- API hash and version -------------------------------------------------------------------------

// The first call with a version this library knows fixes the version. A later call with another
// version is ignored, as the API documents: it gets the fixed version's hash, which then differs
// from the caller's own. An unknown version gets an empty string, never null, so that a caller
// comparing hashes sees a mismatch instead of reading through a null pointer.
CEF_EXPORT const char* cef_api_hash(int version, int entry) {
  const ApiVersionHash* fixed = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_version_mutex);
    // Only a version found in the table is stored. A failed request leaves -1, so a later call
    // with a known version can still fix it.
    if (g_version < 0) {
      if (const ApiVersionHash* found = FindVersion(version)) g_version = found->version;
    }
    // Looks up the fixed version, not the requested one. This also serves calls made after the
    // version was settled.
    if (g_version >= 0) fixed = FindVersion(g_version);
  }
  // Reached only while no version is fixed. Once one is, an unknown version takes the mismatch
  // path below and gets the fixed version's hash.
  if (!fixed) {
    LOG(ERROR) << "Request for unsupported CEF API version " << version;
    return "";
  }
  if (version != fixed->version) {
    LOG(ERROR) << "CEF API version cannot be configured multiple times (configured " << fixed->version
               << ", requested " << version << ")";
  }
  // Entries 0 and 1 share the hash of the fixed version; entries 2 and 3 do not depend on the
  // version. An unknown entry gets an empty string, again not null.
  switch (entry) {
    case 0:
    case 1:
      return fixed->hash;
    case 2:
      return CEF_COMMIT_HASH;
    case 3:
      return CEF_SANDBOX_COMPAT_HASH;
    default:
      return "";
  }
}

// Returns -1 until cef_api_hash has fixed a version.
CEF_EXPORT int cef_api_version() {
  std::lock_guard<std::mutex> lock(g_version_mutex);
  return g_version;
}

// --- Version information --------------------------------------------------------------------------

CEF_EXPORT int cef_version_info(int entry) {
  // An unknown entry returns 0, which a caller cannot tell from a component that really is 0.
  switch (entry) {
    case 0: return CEF_VERSION_MAJOR;
    case 1: return CEF_VERSION_MINOR;
    case 2: return CEF_VERSION_PATCH;
    case 3: return CEF_COMMIT_NUMBER;
    case 4: return CHROME_VERSION_MAJOR;
    case 5: return CHROME_VERSION_MINOR;
    case 6: return CHROME_VERSION_BUILD;
    case 7: return CHROME_VERSION_PATCH;
    default: return 0;
  }
}

CEF_EXPORT const char* cef_version_full(void) {
  return CEF_VERSION;
}

// Older clients pass a smaller structure: only the fields its `size` covers are written.
CEF_EXPORT void cef_version_info_all(cef_version_info_t* info) {
  if (!info) return;
  auto covers = [info](size_t field_end) { return info->size >= field_end; };
  // The caller must set `size` before the call. If it does not reach the end of the eight version
  // numbers, the structure is left entirely untouched.
  if (!covers(offsetof(cef_version_info_t, chrome_version_patch) + sizeof(int))) return;
  info->cef_version_major = CEF_VERSION_MAJOR;
  info->cef_version_minor = CEF_VERSION_MINOR;
  info->cef_version_patch = CEF_VERSION_PATCH;
  info->cef_commit_number = CEF_COMMIT_NUMBER;
  info->chrome_version_major = CHROME_VERSION_MAJOR;
  info->chrome_version_minor = CHROME_VERSION_MINOR;
  info->chrome_version_build = CHROME_VERSION_BUILD;
  info->chrome_version_patch = CHROME_VERSION_PATCH;
  if (covers(CEF_VERSION_INFO_SIZE_WITH_SANDBOX_HASH)) {
    // Bounded by the field's own size, so the text is cut if need be and ends in a terminator
    // either way.
    std::snprintf(info->sandbox_compat_hash, sizeof(info->sandbox_compat_hash), "%s", CEF_SANDBOX_COMPAT_HASH);
  }
  if (covers(CEF_VERSION_INFO_SIZE_WITH_INSTALLER_ERROR)) {
    // Set only by a bootstrap executable, which loads the library.
    info->libcef_path = nullptr;
    info->libcef_is_bundled = 0;
    info->libcef_version_full = nullptr;
    info->installer_error_code = 0;
    info->installer_error_message = nullptr;
  }
}

// --- ID mappers: this library has no resource packs or commands of its own -------------------------

CEF_EXPORT int cef_id_for_pack_resource_name(const char*) { return -1; }
CEF_EXPORT int cef_id_for_pack_string_name(const char*) { return -1; }
CEF_EXPORT int cef_id_for_command_id_name(const char*) { return -1; }

// --- Strings --------------------------------------------------------------------------------------

CEF_EXPORT int cef_string_wide_set(const wchar_t* src, size_t src_len, cef_string_wide_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}
CEF_EXPORT int cef_string_utf8_set(const char* src, size_t src_len, cef_string_utf8_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}
CEF_EXPORT int cef_string_utf16_set(const char16_t* src, size_t src_len, cef_string_utf16_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}

CEF_EXPORT void cef_string_wide_clear(cef_string_wide_t* str) { ClearString(str); }
CEF_EXPORT void cef_string_utf8_clear(cef_string_utf8_t* str) { ClearString(str); }
CEF_EXPORT void cef_string_utf16_clear(cef_string_utf16_t* str) { ClearString(str); }

CEF_EXPORT int cef_string_wide_cmp(const cef_string_wide_t* str1, const cef_string_wide_t* str2) {
  return CompareStrings(str1, str2);
}
CEF_EXPORT int cef_string_utf8_cmp(const cef_string_utf8_t* str1, const cef_string_utf8_t* str2) {
  return CompareStrings(str1, str2);
}
CEF_EXPORT int cef_string_utf16_cmp(const cef_string_utf16_t* str1, const cef_string_utf16_t* str2) {
  return CompareStrings(str1, str2);
}

// Goes by way of UTF-16. The output is set even when something was replaced, so a 0 can come with
// usable text; it can also mean that output was null.
CEF_EXPORT int cef_string_wide_to_utf8(const wchar_t* src, size_t src_len, cef_string_utf8_t* output) {
  std::u16string utf16;
  std::string out;
  bool ok = WideToUtf16(src, src_len, &utf16);
  // The conversion stands to the left of && so that it runs even if the first step reported a
  // replacement. Swapped, a false `ok` would skip it and leave the output empty.
  ok = Utf16ToUtf8(utf16.data(), utf16.size(), &out) && ok;
  return SetString(out.data(), out.size(), output, 1) && ok;
}
CEF_EXPORT int cef_string_utf8_to_wide(const char* src, size_t src_len, cef_string_wide_t* output) {
  std::u16string utf16;
  std::wstring out;
  // Here the null test sits at the call, because a string_view is built from src and src_len; the
  // wide conversions test src themselves.
  bool ok = Utf8ToUtf16(src, src ? src_len : 0, &utf16);
  ok = Utf16ToWide(utf16.data(), utf16.size(), &out) && ok;
  return SetString(out.data(), out.size(), output, 1) && ok;
}
CEF_EXPORT int cef_string_wide_to_utf16(const wchar_t* src, size_t src_len, cef_string_utf16_t* output) {
  std::u16string out;
  bool ok = WideToUtf16(src, src_len, &out);
  return SetString(out.data(), out.size(), output, 1) && ok;
}
CEF_EXPORT int cef_string_utf16_to_wide(const char16_t* src, size_t src_len, cef_string_wide_t* output) {
  std::wstring out;
  bool ok = Utf16ToWide(src, src_len, &out);
  return SetString(out.data(), out.size(), output, 1) && ok;
}
CEF_EXPORT int cef_string_utf8_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output) {
  std::u16string out;
  bool ok = Utf8ToUtf16(src, src ? src_len : 0, &out);
  return SetString(out.data(), out.size(), output, 1) && ok;
}
CEF_EXPORT int cef_string_utf16_to_utf8(const char16_t* src, size_t src_len, cef_string_utf8_t* output) {
  std::string out;
  bool ok = Utf16ToUtf8(src, src ? src_len : 0, &out);
  return SetString(out.data(), out.size(), output, 1) && ok;
}
// Every byte has a Latin-1 character, so nothing can be replaced and the inner result is not
// needed. Only a null output gives 0.
CEF_EXPORT int cef_string_ascii_to_wide(const char* src, size_t src_len, cef_string_wide_t* output) {
  std::u16string utf16 = Latin1ToUtf16(src, src_len);
  std::wstring out;
  Utf16ToWide(utf16.data(), utf16.size(), &out);
  return SetString(out.data(), out.size(), output, 1);
}
CEF_EXPORT int cef_string_ascii_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output) {
  std::u16string out = Latin1ToUtf16(src, src_len);
  return SetString(out.data(), out.size(), output, 1);
}

// The braces zero the structure. SetString and ClearString read str and dtor before writing them,
// so uninitialised fields would lead to a call through a stray pointer.
CEF_EXPORT cef_string_userfree_wide_t cef_string_userfree_wide_alloc(void) { return new cef_string_wide_t{}; }
CEF_EXPORT cef_string_userfree_utf8_t cef_string_userfree_utf8_alloc(void) { return new cef_string_utf8_t{}; }
CEF_EXPORT cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc(void) { return new cef_string_utf16_t{}; }
// The characters are released first, since deleting the structure does not run its dtor. Both
// steps accept null.
CEF_EXPORT void cef_string_userfree_wide_free(cef_string_userfree_wide_t str) {
  ClearString(str);
  delete str;
}
CEF_EXPORT void cef_string_userfree_utf8_free(cef_string_userfree_utf8_t str) {
  ClearString(str);
  delete str;
}
CEF_EXPORT void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str) {
  ClearString(str);
  delete str;
}

CEF_EXPORT int cef_string_utf16_to_lower(const char16_t* src, size_t src_len, cef_string_utf16_t* output) {
  return CaseMap(src, src_len, output, false);
}
CEF_EXPORT int cef_string_utf16_to_upper(const char16_t* src, size_t src_len, cef_string_utf16_t* output) {
  return CaseMap(src, src_len, output, true);
}

// --- String lists ---------------------------------------------------------------------------------

CEF_EXPORT cef_string_list_t cef_string_list_alloc(void) { return new _cef_string_list_t; }
CEF_EXPORT size_t cef_string_list_size(cef_string_list_t list) { return list ? list->items.size() : 0; }
CEF_EXPORT int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value) {
  // Value is checked ahead of the bounds test and copy, so a missing list, a missing output and an
  // index past the end all return 0 with nothing written.
  if (!list || !value || index >= list->items.size()) return 0;
  return CopyOut(list->items[index], value);
}
CEF_EXPORT void cef_string_list_append(cef_string_list_t list, const cef_string_t* value) {
  if (list) list->items.push_back(ToU16(value));
}
CEF_EXPORT void cef_string_list_clear(cef_string_list_t list) {
  if (list) list->items.clear();
}
CEF_EXPORT void cef_string_list_free(cef_string_list_t list) { delete list; }
// The copy has its own strings: later changes to either list do not show in the other, and each
// needs its own cef_string_list_free.
CEF_EXPORT cef_string_list_t cef_string_list_copy(cef_string_list_t list) {
  return list ? new _cef_string_list_t(*list) : nullptr;
}

// --- String maps: one value per key, the first one set; enumerated in key order -------------------

CEF_EXPORT cef_string_map_t cef_string_map_alloc(void) { return new _cef_string_map_t; }
CEF_EXPORT size_t cef_string_map_size(cef_string_map_t map) { return map ? map->items.size() : 0; }
CEF_EXPORT int cef_string_map_find(cef_string_map_t map, const cef_string_t* key, cef_string_t* value) {
  if (!map || !value) return 0;
  auto it = map->items.find(ToU16(key));
  // A missing key returns 0 and leaves value as it was, whereas a key with an empty value returns
  // 1 and clears it.
  return it == map->items.end() ? 0 : CopyOut(it->second, value);
}
CEF_EXPORT int cef_string_map_key(cef_string_map_t map, size_t index, cef_string_t* key) {
  if (!map || !key || index >= map->items.size()) return 0;
  // Map iterators only step one at a time, so each lookup by index walks from the start. Reading a
  // whole map this way takes time that grows with the square of its size.
  return CopyOut(std::next(map->items.begin(), static_cast<std::ptrdiff_t>(index))->first, key);
}
CEF_EXPORT int cef_string_map_value(cef_string_map_t map, size_t index, cef_string_t* value) {
  if (!map || !value || index >= map->items.size()) return 0;
  return CopyOut(std::next(map->items.begin(), static_cast<std::ptrdiff_t>(index))->second, value);
}
CEF_EXPORT int cef_string_map_append(cef_string_map_t map, const cef_string_t* key, const cef_string_t* value) {
  if (!map) return 0;
  // emplace does nothing when the key is there already: appending a=1 and then a=2 keeps 1. The
  // result is 1 in both cases, so it does not tell whether the value was stored.
  map->items.emplace(ToU16(key), ToU16(value));
  return 1;
}
CEF_EXPORT void cef_string_map_clear(cef_string_map_t map) {
  if (map) map->items.clear();
}
CEF_EXPORT void cef_string_map_free(cef_string_map_t map) { delete map; }

// --- String multimaps: any number of values per key, in the order appended -----------------------

CEF_EXPORT cef_string_multimap_t cef_string_multimap_alloc(void) { return new _cef_string_multimap_t; }
CEF_EXPORT size_t cef_string_multimap_size(cef_string_multimap_t map) { return map ? map->items.size() : 0; }
CEF_EXPORT size_t cef_string_multimap_find_count(cef_string_multimap_t map, const cef_string_t* key) {
  return map ? map->items.count(ToU16(key)) : 0;
}
CEF_EXPORT int cef_string_multimap_enumerate(cef_string_multimap_t map, const cef_string_t* key,
                                             size_t value_index, cef_string_t* value) {
  if (!map || !value) return 0;
  auto range = map->items.equal_range(ToU16(key));
  // value_index counts down over the entries of this key alone. With values x, y, z and index 1,
  // the first pass lowers it to 0 and the second returns y. An index past the last value runs out
  // of the range and returns 0.
  for (auto it = range.first; it != range.second; ++it, --value_index) {
    if (value_index == 0) return CopyOut(it->second, value);
  }
  return 0;
}
CEF_EXPORT int cef_string_multimap_key(cef_string_multimap_t map, size_t index, cef_string_t* key) {
  if (!map || !key || index >= map->items.size()) return 0;
  // The index counts entries, not distinct keys, so a key with three values is returned for three
  // successive indices.
  return CopyOut(std::next(map->items.begin(), static_cast<std::ptrdiff_t>(index))->first, key);
}
CEF_EXPORT int cef_string_multimap_value(cef_string_multimap_t map, size_t index, cef_string_t* value) {
  if (!map || !value || index >= map->items.size()) return 0;
  return CopyOut(std::next(map->items.begin(), static_cast<std::ptrdiff_t>(index))->second, value);
}
CEF_EXPORT int cef_string_multimap_append(cef_string_multimap_t map, const cef_string_t* key,
                                          const cef_string_t* value) {
  if (!map) return 0;
  map->items.emplace(ToU16(key), ToU16(value));
  return 1;
}
CEF_EXPORT void cef_string_multimap_clear(cef_string_multimap_t map) {
  if (map) map->items.clear();
}
CEF_EXPORT void cef_string_multimap_free(cef_string_multimap_t map) { delete map; }

// --- Logging --------------------------------------------------------------------------------------

CEF_EXPORT int cef_get_min_log_level(void) { return engine::logging::MinLevel(); }
CEF_EXPORT int cef_get_vlog_level(const char*, size_t) { return 0; }

// Every LOG/CHECK of the library and of its clients (the wrapper's base/ logs through here), written
// by the engine's log. FATAL ends the process, as a failed CHECK must: without that every client-side
// check would be a no-op.
CEF_EXPORT void cef_log(const char* file, int line, int severity, const char* message) {
  // Written before the severity is looked at, so the message of a fatal check is handed to the log
  // before the process ends. Null texts become empty ones.
  engine::logging::Write(severity, file ? file : "", line, message ? message : "");
  if (severity >= cef::logging::LOG_FATAL) {
#if defined(_WIN32)
    // With a debugger attached, stops at the failed check while the stack is still there to
    // inspect; otherwise the process is ended straight away.
    if (IsDebuggerPresent()) __debugbreak();
    TerminateProcess(GetCurrentProcess(), 3);
#else
    std::abort();
#endif
  }
}

// --- Thread ids -----------------------------------------------------------------------------------

#if defined(_WIN32)
CEF_EXPORT cef_platform_thread_id_t cef_get_current_platform_thread_id(void) { return GetCurrentThreadId(); }
// Gives the thread id as the handle, so there is nothing for the caller to close.
CEF_EXPORT cef_platform_thread_handle_t cef_get_current_platform_thread_handle(void) {
  return GetCurrentThreadId();
}
#else
// The kernel's id for the thread, unlike the pthread_t below, which has meaning only within this
// process.
CEF_EXPORT cef_platform_thread_id_t cef_get_current_platform_thread_id(void) { return gettid(); }
CEF_EXPORT cef_platform_thread_handle_t cef_get_current_platform_thread_handle(void) { return pthread_self(); }
#endif

// --- Crash dumps: this library writes none ---------------------------------------------------------

CEF_EXPORT int cef_dump_without_crashing(long long, const char*, const char*, int) { return 0; }
CEF_EXPORT int cef_dump_without_crashing_unthrottled() { return 0; }

// --- Time -----------------------------------------------------------------------------------------

CEF_EXPORT int cef_time_to_timet(const cef_time_t* cef_time, time_t* time) {
  int64_t micros;
  // The output is tested here and cef_time inside ToMicros, so null for either returns 0.
  // Subtracting the epoch below turns the 1601 count into a Unix one.
  if (!time || !ToMicros(cef_time, &micros)) return 0;
  *time = static_cast<time_t>((micros - kUnixEpochMicros) / 1000000);
  return 1;
}
CEF_EXPORT int cef_time_from_timet(time_t time, cef_time_t* cef_time) {
  // The range and null checks are left to FromMicros: a time before 1601 gives a negative sum and
  // is refused.
  return FromMicros(static_cast<int64_t>(time) * 1000000 + kUnixEpochMicros, cef_time);
}
CEF_EXPORT int cef_time_to_doublet(const cef_time_t* cef_time, double* time) {
  int64_t micros;
  if (!time || !ToMicros(cef_time, &micros)) return 0;
  *time = static_cast<double>(micros - kUnixEpochMicros) / 1e6;
  return 1;
}
CEF_EXPORT int cef_time_from_doublet(double time, cef_time_t* cef_time) {
  // The limits are tested before the cast, as converting a double that does not fit an int64_t is
  // undefined. The lower one is 1601-01-01. At the upper one the sum below is about 9.12e17, still
  // under the INT64_MAX / 10 that FromMicros accepts.
  if (!(time >= -11644473600.0 && time < 9e11)) return 0;  // also refuses NaN
  return FromMicros(static_cast<int64_t>(time * 1e6) + kUnixEpochMicros, cef_time);
}
CEF_EXPORT int cef_time_now(cef_time_t* cef_time) { return FromMicros(NowMicros(), cef_time); }
CEF_EXPORT cef_basetime_t cef_basetime_now(void) { return cef_basetime_t{NowMicros()}; }
CEF_EXPORT int cef_time_delta(const cef_time_t* cef_time1, const cef_time_t* cef_time2, long long* delta) {
  int64_t a, b;
  // The difference is the second time less the first, in milliseconds: positive when cef_time2 is
  // the later one. If either time is invalid, delta is not written.
  if (!delta || !ToMicros(cef_time1, &a) || !ToMicros(cef_time2, &b)) return 0;
  *delta = (b - a) / 1000;
  return 1;
}
CEF_EXPORT int cef_time_to_basetime(const cef_time_t* from, cef_basetime_t* to) {
  int64_t micros;
  // A local receives the result so that `to` keeps its old value when the date is refused.
  if (!to || !ToMicros(from, &micros)) return 0;
  to->val = micros;
  return 1;
}
CEF_EXPORT int cef_time_from_basetime(const cef_basetime_t from, cef_time_t* to) {
  return FromMicros(from.val, to);
}

// --- Trace events: this library records none -------------------------------------------------------

CEF_EXPORT void cef_trace_event_instant(const char*, const char*, const char*, uint64_t, const char*, uint64_t) {}
CEF_EXPORT void cef_trace_event_begin(const char*, const char*, const char*, uint64_t, const char*, uint64_t) {}
CEF_EXPORT void cef_trace_event_end(const char*, const char*, const char*, uint64_t, const char*, uint64_t) {}
CEF_EXPORT void cef_trace_counter(const char*, const char*, const char*, uint64_t, const char*, uint64_t) {}
CEF_EXPORT void cef_trace_counter_id(const char*, const char*, uint64_t, const char*, uint64_t, const char*,
                                     uint64_t) {}
CEF_EXPORT void cef_trace_event_async_begin(const char*, const char*, uint64_t, const char*, uint64_t,
                                            const char*, uint64_t) {}
CEF_EXPORT void cef_trace_event_async_step_into(const char*, const char*, uint64_t, uint64_t, const char*,
                                                uint64_t) {}
CEF_EXPORT void cef_trace_event_async_step_past(const char*, const char*, uint64_t, uint64_t, const char*,
                                                uint64_t) {}
CEF_EXPORT void cef_trace_event_async_end(const char*, const char*, uint64_t, const char*, uint64_t,
                                          const char*, uint64_t) {}

// --- Windows --------------------------------------------------------------------------------------

// In the DLL only: linked statically, C++ callers reach the C++ function without this C entry point.
#if defined(BUILDING_CEF_SHARED)
CEF_EXPORT void cef_set_osmodal_loop(int osModalLoop) { CefSetOSModalLoop(osModalLoop != 0); }
#endif

}  // extern "C"
