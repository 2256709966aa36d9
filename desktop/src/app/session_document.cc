/*
 * Writes a browser session as text, reads it back, and holds both directions to the same rules. A
 * document is a header line, a G line, then for each window a W line, its T lines each followed by
 * their H lines, its R lines and an E, and at the end a Z. Fields are separated by tabs, strings
 * are in hex, and counts announce how many records follow. Serialize validates, computes the exact
 * size and fills a buffer; Parse builds a state and then validates it; ValidateDocument checks the
 * text without keeping the state. A changed record must be changed in DocumentSize, Serialize and
 * both readers together.
 */
#include "app/session_document.h"

#include <array>
#include <bitset>
#include <charconv>
#include <cstring>
#include <string_view>

#include "app/profile_policy.h"
#include "app/session_format.h"

namespace pavix::session {

namespace {

using format::HexDecode;
using format::HexSize;
using format::NextLine;
using format::ParseBool;
using format::ParseUnsigned;

constexpr std::string_view kHeader = "PAVIX_SESSION_V1";
// The record check lets a longer id through; Validate then applies the profile id rule.
constexpr uint64_t kMaxRecordProfileIdBytes = 128;

// Returning false lets callers report and leave in one statement. The error pointer may be null.
bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

bool Succeed(std::string* error) {
  // Clears a message left from an earlier call.
  if (error) error->clear();
  return true;
}

size_t DecimalSize(uint64_t value) {
  // Starts at one because zero also takes a digit.
  size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The exact length of the document Serialize writes for a valid state.
uint64_t DocumentSize(const SessionState& state) {
  uint64_t size = kHeader.size() + 1;
  // The 2 is the letter and its tab; each number is followed by a tab or the newline. Revision 7,
  // index 0 and one window give 2 + 1 + 1 + 1 + 1 + 1 + 1 = 8, the length of "G\t7\t0\t1\n".
  size += 2 + DecimalSize(state.revision) + 1 + DecimalSize(state.active_window_index) + 1 +
          DecimalSize(state.windows.size()) + 1;
  for (const WindowState& window : state.windows) {
    size += 2 + HexSize(window.profile_id) + 1 + DecimalSize(window.active_tab_index) + 1 +
            DecimalSize(window.tabs.size()) + 1 + DecimalSize(window.groups.size()) + 1;
    for (const TabState& tab : window.tabs) {
      // The 6 stands for three flags, each one digit and one tab.
      size += 2 + 6 + DecimalSize(tab.current_history_index) + 1 + HexSize(tab.title) + 1 +
              HexSize(tab.url) + 1 + DecimalSize(tab.history.size()) + 1;
      for (const HistoryEntry& entry : tab.history) {
        size += 2 + HexSize(entry.title) + 1 + HexSize(entry.url) + 1;
      }
    }
    for (const GroupState& group : window.groups) {
      size += 2 + 2 + HexSize(group.title) + 1 + HexSize(group.color) + 1;
      // The extra byte is the comma after an index, or the newline after the last one, so indices
      // 3, 4, 5 take 6 bytes. This is right only for a group that has tabs, which validation
      // guarantees before the size is computed.
      for (const uint64_t index : group.tab_indices) size += DecimalSize(index) + 1;
    }
    // The "E" line; the 2 added on return is the "Z" line.
    size += 2;
  }
  return size + 2;
}

// Writes into a buffer of the size DocumentSize computed; a write that would not fit is dropped
// and remembered, so a miscount can never write out of bounds.
class Writer {
 public:
  // Keeps raw pointers into the string, so it must not be resized or moved while the writer is in
  // use.
  explicit Writer(std::string* out) : cursor_(out->data()), end_(out->data() + out->size()) {}

  // A size computed too small sets the overflow flag, and one too large leaves the cursor short of
  // the end, so both miscounts are caught.
  bool Finished() const { return !overflow_ && cursor_ == end_; }

  void Raw(std::string_view text) {
    if (!Room(text.size())) return;
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }
  void Letter(char letter) {
    if (!Room(1)) return;
    *cursor_++ = letter;
  }
  void Number(uint64_t value) {
    // The tab goes in front of the field, so a record is a letter, its fields and EndLine, with no
    // tab left at the end.
    Letter('\t');
    Digits(value);
  }
  void Flag(bool value) {
    Letter('\t');
    Letter(value ? '1' : '0');
  }
  void Text(const std::string& text) {
    Letter('\t');
    // WriteHex writes straight to the cursor, so the room is checked first.
    if (!Room(HexSize(text))) return;
    cursor_ = format::WriteHex(text, cursor_);
  }
  void Indices(const std::vector<uint64_t>& indices) {
    Letter('\t');
    for (size_t i = 0; i < indices.size(); ++i) {
      if (i > 0) Letter(',');
      Digits(indices[i]);
    }
  }
  void EndLine() { Letter('\n'); }

 private:
  bool Room(size_t bytes) {
    // The flag stays set: after one dropped write, a shorter one that would fit is refused too,
    // and the output never continues past a gap.
    if (overflow_ || static_cast<size_t>(end_ - cursor_) < bytes) {
      overflow_ = true;
      return false;
    }
    return true;
  }
  void Digits(uint64_t value) {
    // The longest 64-bit number has 20 digits, so the conversion cannot run out of space. to_chars
    // adds no terminator, hence the length taken from the returned pointer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    Raw(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
  }

  char* cursor_;
  char* end_;
  bool overflow_ = false;
};

// The fields of a record line when it has exactly N of them.
template <size_t N>
bool Fields(std::string_view line, std::array<std::string_view, N>* fields) {
  return format::SplitInto(line, '\t', fields->data(), N) == N;
}

// The next line of a record of N fields, found and cut in one pass.
template <size_t N>
struct Record {
  // False when there is no next line (as NextLine).
  bool Read(std::string_view document, uint64_t* position) {
    return format::NextLineSplit(document, position, '\t', fields.data(), N, &count);
  }
  // A line with too few or too many fields still counts as read, which lets callers tell a
  // malformed record from a missing one.
  bool Complete() const { return count == N; }

  // Views, not copies, so the document text must outlive the record.
  std::array<std::string_view, N> fields;
  size_t count = 0;
};
using WindowRecord = Record<5>;
using TabRecord = Record<8>;
using HistoryRecord = Record<3>;
using GroupRecord = Record<5>;

bool ParseWindowRecord(const WindowRecord& record, WindowState* window, uint64_t* tab_count,
                       uint64_t* group_count) {
  const auto& fields = record.fields;
  // The chain stops at the first failure, and completeness is tested before any field is used. The
  // counts are bounded here because Parse sizes its vectors by them. Whether the active tab index
  // is below the tab count is left to the later rules.
  return record.Complete() && fields[0] == "W" &&
         HexDecode(fields[1], kMaxRecordProfileIdBytes, &window->profile_id) &&
         ParseUnsigned(fields[2], &window->active_tab_index) &&
         ParseUnsigned(fields[3], tab_count) && *tab_count >= 1 &&
         *tab_count <= kMaxTabsPerWindow && ParseUnsigned(fields[4], group_count) &&
         *group_count <= kMaxGroupsPerWindow;
}

// `*plain_url` tells whether the URL has no control byte (see HexDecode).
bool ParseTabRecord(const TabRecord& record, TabState* tab, uint64_t* history_count, bool* plain_url) {
  const auto& fields = record.fields;
  // At least one history entry is required. The current index is merely read here and compared
  // with the count later.
  return record.Complete() && fields[0] == "T" && ParseBool(fields[1], &tab->pinned) &&
         ParseBool(fields[2], &tab->muted) && ParseBool(fields[3], &tab->sidecar_visible) &&
         ParseUnsigned(fields[4], &tab->current_history_index) &&
         HexDecode(fields[5], kMaxTitleBytes, &tab->title) &&
         HexDecode(fields[6], kMaxUrlBytes, &tab->url, plain_url) && ParseUnsigned(fields[7], history_count) &&
         *history_count >= 1 && *history_count <= kMaxHistoryPerTab;
}

bool ParseHistoryRecord(const HistoryRecord& record, HistoryEntry* entry, bool* plain_url) {
  const auto& fields = record.fields;
  return record.Complete() && fields[0] == "H" &&
         HexDecode(fields[1], kMaxTitleBytes, &entry->title) &&
         HexDecode(fields[2], kMaxUrlBytes, &entry->url, plain_url);
}

// The restorable-URL rule, short when the decoder has found the URL free of control bytes.
bool IsSafeUrl(const std::string& url, bool plain) {
  // When a control byte was found, or nothing is known about the bytes, the full check runs.
  return plain ? format::IsSafeUrlForm(url) : format::IsSafeUrl(url);
}

// The group's index list must be empty on entry, since the new indices are appended and compared
// with its last element.
bool ParseGroupRecord(const GroupRecord& record, uint64_t tab_count, GroupState* group) {
  const auto& fields = record.fields;
  if (!record.Complete() || fields[0] != "R" || !ParseBool(fields[1], &group->collapsed) ||
      !HexDecode(fields[2], kMaxGroupTitleBytes, &group->title) ||
      !HexDecode(fields[3], kMaxColorBytes, &group->color)) {
    return false;
  }
  // Every comma cuts, and every piece must be a number (as Split's pieces).
  std::string_view rest = fields[4];
  while (true) {
    const size_t comma = rest.find(',');
    uint64_t index = 0;
    // For the last piece comma is npos, and substr then takes all that remains.
    if (!ParseUnsigned(rest.substr(0, comma), &index) || index >= tab_count) return false;
    // Tabs of a group must be neighbours in rising order: "3,4,5" passes, "3,5" and "4,3" fail.
    // This also rules out repeats within a group.
    if (!group->tab_indices.empty() && index != group->tab_indices.back() + 1) return false;
    group->tab_indices.push_back(index);
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

bool IsRestorableUrl(const std::string& url) { return format::IsSafeUrl(url); }

namespace {

// What Parse's decoder has already checked, so that Validate need not scan it twice.
struct Decoded {
  bool titles = false;      // every title and colour held to the same safe-string limits
  bool plain_urls = false;  // every URL a safe string without control bytes
};

bool ValidateState(const SessionState& state, Decoded decoded, std::string* error) {
  // With titles set, this answers true without looking at the text. That holds as long as the
  // limits given to HexDecode in the record parsers equal those passed here.
  const auto safe = [&decoded](const std::string& text, uint64_t max_bytes) {
    return decoded.titles || format::IsSafeString(text, max_bytes);
  };
  const uint64_t window_count = state.windows.size();
  if (window_count < 1 || window_count > kMaxWindows) {
    return Fail(error, "window count is outside bounds");
  }
  if (state.active_window_index >= window_count) {
    return Fail(error, "active window index is outside bounds");
  }
  uint64_t total_tabs = 0;
  uint64_t total_history = 0;
  for (const WindowState& window : state.windows) {
    if (!profile_policy::IsValidId(window.profile_id)) return Fail(error, "invalid profile id");
    const uint64_t tab_count = window.tabs.size();
    // The indices count from zero, so the active one must be below the count.
    if (tab_count < 1 || tab_count > kMaxTabsPerWindow || window.active_tab_index >= tab_count) {
      return Fail(error, "tab count or active tab index is outside bounds");
    }
    total_tabs += tab_count;
    // Checked after each window, so an oversized session is refused before the tabs of the window
    // that exceeds the limit are examined.
    if (total_tabs > kMaxTabsInSession) return Fail(error, "total tab count exceeds limit");

    bool seen_unpinned = false;
    for (const TabState& tab : window.tabs) {
      if (!IsSafeUrl(tab.url, decoded.plain_urls) || !safe(tab.title, kMaxTitleBytes)) {
        return Fail(error, "tab URL or title is unsafe");
      }
      // Pinned, pinned, unpinned passes; pinned, unpinned, pinned fails at the third tab.
      if (tab.pinned && seen_unpinned) {
        return Fail(error, "pinned tabs are not a contiguous prefix");
      }
      if (!tab.pinned) seen_unpinned = true;
      const uint64_t history_count = tab.history.size();
      if (history_count < 1 || history_count > kMaxHistoryPerTab ||
          tab.current_history_index >= history_count) {
        return Fail(error, "history count or index is outside bounds");
      }
      total_history += history_count;
      if (total_history > kMaxHistoryInSession) {
        return Fail(error, "total history count exceeds limit");
      }
      for (const HistoryEntry& entry : tab.history) {
        if (!IsSafeUrl(entry.url, decoded.plain_urls) || !safe(entry.title, kMaxTitleBytes)) {
          return Fail(error, "history URL or title is unsafe");
        }
      }
      // The index was compared with the history size above, so this access is in range.
      if (tab.history[tab.current_history_index].url != tab.url) {
        return Fail(error, "selected history URL does not match tab URL");
      }
    }

    if (window.groups.size() > kMaxGroupsPerWindow) {
      return Fail(error, "tab group count exceeds limit");
    }
    std::bitset<kMaxTabsPerWindow> used;  // the tab count is within it by now
    for (const GroupState& group : window.groups) {
      if (!safe(group.title, kMaxGroupTitleBytes) || !safe(group.color, kMaxColorBytes) ||
          !format::IsAllowedColor(group.color) || group.tab_indices.empty()) {
        return Fail(error, "tab group metadata is invalid");
      }
      for (size_t i = 0; i < group.tab_indices.size(); ++i) {
        const uint64_t index = group.tab_indices[i];
        // The bound is tested first because the two lookups after it use the index. The used bits
        // cover all groups of one window, so a tab belongs to one group at most.
        if (index >= tab_count || window.tabs[index].pinned || used[index] ||
            (i > 0 && index != group.tab_indices[i - 1] + 1)) {
          return Fail(error, "tab group membership is invalid");
        }
        used[index] = true;
      }
    }
  }
  return Succeed(error);
}

}  // namespace

bool Validate(const SessionState& state, std::string* error) {
  // An empty Decoded claims nothing, so every string is scanned in full.
  return ValidateState(state, Decoded{}, error);
}

bool Serialize(const SessionState& state, std::string* out, std::string* error) {
  if (!out) return Fail(error, "missing serialization destination");
  // Emptied before validation, so after a failure the caller holds an empty string rather than old
  // content. Parse differs: it leaves its destination untouched when it fails.
  out->clear();
  if (!Validate(state, error)) return false;
  // Computed only after validation, since DocumentSize is exact for valid states alone.
  const uint64_t size = DocumentSize(state);
  if (size > kMaxDocumentBytes) return Fail(error, "serialized session exceeds size limit");

  // The buffer gets its final length before the writer takes pointers into it.
  std::string document(static_cast<size_t>(size), '\0');
  Writer writer(&document);
  writer.Raw(kHeader);
  writer.EndLine();
  writer.Letter('G');
  writer.Number(state.revision);
  writer.Number(state.active_window_index);
  writer.Number(state.windows.size());
  writer.EndLine();
  for (const WindowState& window : state.windows) {
    writer.Letter('W');
    writer.Text(window.profile_id);
    writer.Number(window.active_tab_index);
    // The counts precede the records they announce, so a reader knows how many lines to expect.
    writer.Number(window.tabs.size());
    writer.Number(window.groups.size());
    writer.EndLine();
    for (const TabState& tab : window.tabs) {
      writer.Letter('T');
      writer.Flag(tab.pinned);
      writer.Flag(tab.muted);
      writer.Flag(tab.sidecar_visible);
      writer.Number(tab.current_history_index);
      writer.Text(tab.title);
      writer.Text(tab.url);
      writer.Number(tab.history.size());
      writer.EndLine();
      for (const HistoryEntry& entry : tab.history) {
        writer.Letter('H');
        writer.Text(entry.title);
        writer.Text(entry.url);
        writer.EndLine();
      }
    }
    for (const GroupState& group : window.groups) {
      writer.Letter('R');
      writer.Flag(group.collapsed);
      writer.Text(group.title);
      writer.Text(group.color);
      writer.Indices(group.tab_indices);
      writer.EndLine();
    }
    writer.Letter('E');
    writer.EndLine();
  }
  writer.Letter('Z');
  writer.EndLine();
  // Here *out is still empty, so a document with a wrong length is never handed over.
  if (!writer.Finished()) return Fail(error, "serialized session size mismatch");

  *out = std::move(document);
  return Succeed(error);
}

namespace {

// The document's size, header and metadata line, as Parse and ValidateDocument both read them.
bool ReadOpening(std::string_view document, uint64_t* position, uint64_t* revision,
                 uint64_t* active_window_index, uint64_t* window_count, std::string* error) {
  // The same upper limit as in Serialize, tested before any line is read.
  if (document.empty() || document.size() > kMaxDocumentBytes) return Fail(error, "invalid session document size");
  std::string_view line;
  if (!NextLine(document, position, &line) || line != kHeader) return Fail(error, "session header mismatch");
  if (!NextLine(document, position, &line)) return Fail(error, "missing session metadata");
  std::array<std::string_view, 4> fields;
  // The window count is held to its range here, before Parse allocates that many windows.
  if (!Fields(line, &fields) || fields[0] != "G" || !ParseUnsigned(fields[1], revision) ||
      !ParseUnsigned(fields[2], active_window_index) || !ParseUnsigned(fields[3], window_count) ||
      *window_count < 1 || *window_count > kMaxWindows) {
    return Fail(error, "malformed session metadata");
  }
  // The error text is not cleared yet, because the callers have more to check.
  return true;
}

}  // namespace

bool Parse(const std::string& text, SessionState* out, std::string* error) {
  if (!out) return Fail(error, "invalid session document size");
  const std::string_view document(text);
  uint64_t position = 0;
  std::string_view line;
  // Filled locally and moved to *out at the very end.
  SessionState state;
  uint64_t window_count = 0;
  if (!ReadOpening(document, &position, &state.revision, &state.active_window_index, &window_count, error)) {
    return false;
  }
  // One URL with a control byte turns this off for the whole document, and ValidateState then runs
  // the full check on every URL.
  bool plain_urls = true;
  WindowRecord window_record;
  TabRecord tab_record;
  HistoryRecord history_record;
  GroupRecord group_record;
  // The elements are created first and filled in place; the count was bounded in ReadOpening.
  state.windows.resize(static_cast<size_t>(window_count));
  for (WindowState& window : state.windows) {
    if (!window_record.Read(document, &position)) return Fail(error, "missing window record");
    uint64_t tab_count = 0;
    uint64_t group_count = 0;
    if (!ParseWindowRecord(window_record, &window, &tab_count, &group_count)) {
      return Fail(error, "malformed window record");
    }
    window.tabs.resize(static_cast<size_t>(tab_count));
    for (TabState& tab : window.tabs) {
      if (!tab_record.Read(document, &position)) return Fail(error, "missing tab record");
      uint64_t history_count = 0;
      bool plain = false;
      if (!ParseTabRecord(tab_record, &tab, &history_count, &plain)) return Fail(error, "malformed tab record");
      plain_urls = plain_urls && plain;
      tab.history.resize(static_cast<size_t>(history_count));
      for (HistoryEntry& entry : tab.history) {
        if (!history_record.Read(document, &position)) return Fail(error, "missing history record");
        if (!ParseHistoryRecord(history_record, &entry, &plain)) return Fail(error, "malformed history record");
        plain_urls = plain_urls && plain;
      }
    }
    window.groups.resize(static_cast<size_t>(group_count));
    for (GroupState& group : window.groups) {
      if (!group_record.Read(document, &position)) return Fail(error, "missing tab group record");
      // The tab count is passed along so that an index past the window's tabs fails while reading.
      // Each group is newly made, so its index list starts empty.
      if (!ParseGroupRecord(group_record, tab_count, &group)) {
        return Fail(error, "malformed tab group record");
      }
    }
    // The terminator proves that the counts matched: with one T line more than announced, that
    // line would be taken for a group or for the terminator and fail.
    if (!NextLine(document, &position, &line) || line != "E") {
      return Fail(error, "window terminator mismatch");
    }
  }
  // The last condition refuses anything after the final record.
  if (!NextLine(document, &position, &line) || line != "Z" || position != document.size()) {
    return Fail(error, "session terminator mismatch");
  }
  // Titles and colours can be marked as checked because the record parsers decoded them under the
  // same limits.
  if (!ValidateState(state, Decoded{.titles = true, .plain_urls = plain_urls}, error)) return false;
  *out = std::move(state);
  return Succeed(error);
}

// Parse's reading with ValidateState's rules applied record by record, into scratch values that keep
// their storage from one record to the next. A malformed record is reported before a broken rule, as
// Parse does; of several broken rules the one named may differ.
bool ValidateDocument(const std::string& text, std::string* error) {
  const std::string_view document(text);
  uint64_t position = 0;
  std::string_view line;
  uint64_t revision = 0;
  uint64_t active_window_index = 0;
  uint64_t window_count = 0;
  if (!ReadOpening(document, &position, &revision, &active_window_index, &window_count, error)) return false;
  // A broken rule is held until the whole document has been read.
  const char* invalid = nullptr;
  // Keeps the first broken rule and lets reading continue, so a malformed record further on is
  // still the one reported.
  const auto note = [&invalid](const char* rule) {
    if (!invalid) invalid = rule;
  };
  if (active_window_index >= window_count) note("active window index is outside bounds");
  WindowState window;
  TabState tab;
  HistoryEntry entry;
  GroupState group;
  WindowRecord window_record;
  TabRecord tab_record;
  HistoryRecord history_record;
  GroupRecord group_record;
  // Group records come after all tabs of their window, whose values are overwritten one by one.
  // One bit per tab keeps what the membership test needs.
  std::vector<bool> pinned_tabs;
  std::vector<bool> grouped_tabs;
  uint64_t total_tabs = 0;
  uint64_t total_history = 0;
  for (uint64_t w = 0; w < window_count; ++w) {
    if (!window_record.Read(document, &position)) return Fail(error, "missing window record");
    uint64_t tab_count = 0;
    uint64_t group_count = 0;
    if (!ParseWindowRecord(window_record, &window, &tab_count, &group_count)) {
      return Fail(error, "malformed window record");
    }
    if (!profile_policy::IsValidId(window.profile_id)) note("invalid profile id");
    if (window.active_tab_index >= tab_count) note("tab count or active tab index is outside bounds");
    total_tabs += tab_count;
    if (total_tabs > kMaxTabsInSession) note("total tab count exceeds limit");
    // Cleared and resized for each window, so no bit from the window before remains.
    pinned_tabs.assign(static_cast<size_t>(tab_count), false);
    bool seen_unpinned = false;
    for (uint64_t t = 0; t < tab_count; ++t) {
      if (!tab_record.Read(document, &position)) return Fail(error, "missing tab record");
      uint64_t history_count = 0;
      bool plain = false;
      if (!ParseTabRecord(tab_record, &tab, &history_count, &plain)) return Fail(error, "malformed tab record");
      // The title needs no check here, since decoding already held it to its limit.
      if (!IsSafeUrl(tab.url, plain)) note("tab URL or title is unsafe");
      if (tab.pinned && seen_unpinned) note("pinned tabs are not a contiguous prefix");
      if (!tab.pinned) seen_unpinned = true;
      pinned_tabs[static_cast<size_t>(t)] = tab.pinned;
      if (tab.current_history_index >= history_count) note("history count or index is outside bounds");
      total_history += history_count;
      if (total_history > kMaxHistoryInSession) note("total history count exceeds limit");
      for (uint64_t h = 0; h < history_count; ++h) {
        if (!history_record.Read(document, &position)) return Fail(error, "missing history record");
        if (!ParseHistoryRecord(history_record, &entry, &plain)) return Fail(error, "malformed history record");
        if (!IsSafeUrl(entry.url, plain)) note("history URL or title is unsafe");
        // An index beyond the history matches no pass of this loop, but it was noted above. The
        // tab's URL survives because history lines are read into a separate entry.
        if (h == tab.current_history_index && entry.url != tab.url) {
          note("selected history URL does not match tab URL");
        }
      }
    }
    grouped_tabs.assign(static_cast<size_t>(tab_count), false);
    for (uint64_t g = 0; g < group_count; ++g) {
      if (!group_record.Read(document, &position)) return Fail(error, "missing tab group record");
      // Without this the first index of a group would be compared with the last index of the group
      // before.
      group.tab_indices.clear();
      if (!ParseGroupRecord(group_record, tab_count, &group)) return Fail(error, "malformed tab group record");
      if (!format::IsAllowedColor(group.color)) note("tab group metadata is invalid");
      for (const uint64_t index : group.tab_indices) {
        // Both lookups are in range because ParseGroupRecord refuses an index at or above the tab
        // count. It also enforces neighbouring indices, so what remains is pinned tabs and tabs
        // already taken by another group.
        if (pinned_tabs[static_cast<size_t>(index)] || grouped_tabs[static_cast<size_t>(index)]) {
          note("tab group membership is invalid");
        }
        grouped_tabs[static_cast<size_t>(index)] = true;
      }
    }
    if (!NextLine(document, &position, &line) || line != "E") {
      return Fail(error, "window terminator mismatch");
    }
  }
  if (!NextLine(document, &position, &line) || line != "Z" || position != document.size()) {
    return Fail(error, "session terminator mismatch");
  }
  // Reached only when the whole document was well formed, so a broken rule can now be reported.
  if (invalid) return Fail(error, invalid);
  return Succeed(error);
}

}  // namespace pavix::session
