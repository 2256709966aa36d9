/*
 * Turns JSON text into a CefValue tree with a recursive-descent parser over UTF-8 bytes. The
 * public entry points convert or wrap their input and call Parse, which runs one Parser straight
 * into the slot of a new value. Elements of open lists and dictionaries gather on two stacks
 * shared by all nesting levels, and each container is built in one go when its closing bracket is
 * read. Until then long strings are only noted, either as a place in the input or as an offset
 * into a side buffer, so the input must stay alive and the side buffer may shrink only after the
 * container has copied its text. The first failure ends the parse and fixes the reported position.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "include/cef_parser.h"
#include "src/json_internal.h"
#include "src/utf.h"
#include "src/values_impl.h"

namespace engine::json {
namespace {

using engine::values::Slot;
using engine::values::DictionaryImpl;
using engine::values::ListImpl;
using Entry = DictionaryImpl::Entry;

// Bytes a string copies as they are: printable ASCII other than the quote and the backslash.
struct PlainTable {
  bool yes[256] = {};
  constexpr PlainTable() {
    // 0x7F counts as plain too. Bytes from 0x80 up stay false so that SkipPlain stops and
    // validates them as UTF-8.
    for (int c = 0x20; c < 0x80; ++c) yes[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

class Parser {
 public:
  // The text is not copied, so it must outlive the parser.
  Parser(std::string_view text, int options) : options_(options) {
    begin_ = reinterpret_cast<const unsigned char*>(text.data());
    p_ = begin_;
    end_ = begin_ + text.size();
  }

  // Parses one root value with optional white space around it. On false, ErrorText describes the
  // failure and |out| is not to be used.
  bool Run(Slot* out) {
    // Skips a UTF-8 byte order mark. begin_ stays put, so the mark still counts as three columns
    // in an error on the first line.
    if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
    if (!ParseValue(out, false)) return false;
    SkipSpace();
    if (p_ != end_) return Fail("unexpected data after root element");
    return true;
  }

  std::string ErrorText() const {
    size_t line = 1, column = 1;
    for (const unsigned char* q = begin_; q < error_at_ && q < end_; ++q) {
      if (*q == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "Line: " + std::to_string(line) + ", column: " + std::to_string(column) + ", " + error_;
  }

 private:
  // Keeps only the first error and the place p_ had then. It returns false so that callers can
  // fail and return in one statement; set p_ first if the error belongs elsewhere.
  bool Fail(const char* what) {
    if (error_.empty()) {
      error_ = what;
      error_at_ = p_;
    }
    return false;
  }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // |in_container|: |out| is a scratch slot whose container is made when its end is read; a long
  // string is then only noted, and copied once into the container's own memory block.
  bool ParseValue(Slot* out, bool in_container) {
    SkipSpace();
    if (p_ >= end_) return Fail("unexpected end of input");
    switch (*p_) {
      case '{':
        return ParseObject(out);
      case '[':
        return ParseArray(out);
      case '"': {
        std::string_view text;
        if (!ParseString(&text)) return false;
        if (in_container) {
          Hold(text, out);
        } else {
          // A root string has no container block to be copied into later, so it is copied now.
          out->SetString(text);
        }
        return true;
      }
      case 't':
        // The comma expression sets the slot only after the word has matched, and then yields
        // true.
        return ParseLiteral("true", 4) && (out->SetBool(true), true);
      case 'f':
        return ParseLiteral("false", 5) && (out->SetBool(false), true);
      case 'n':
        return ParseLiteral("null", 4) && (out->SetNull(), true);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return ParseNumber(out);
        return Fail("unexpected token");
    }
  }

  // Puts |text| (valid only until the next string is read) into |out|: inline when short, else
  // noted as pending, to be copied once into its container's block.
  void Hold(std::string_view text, Slot* out) {
    // A pending size has 32 bits, so a longer string is copied at once, like a short one.
    if (text.size() <= Slot::kInlineString || text.size() > UINT32_MAX) {
      out->SetString(text);
    } else if (text.data() >= reinterpret_cast<const char*>(begin_) &&
               text.data() < reinterpret_cast<const char*>(end_)) {
      // The view lies in the input, which doesn't move during the parse, so its address can be
      // kept.
      out->SetPendingString(Slot::kPendingAt, reinterpret_cast<uintptr_t>(text.data()),
                            static_cast<uint32_t>(text.size()));
    } else {
      // The text is in string_buf_, which the next escaped string overwrites, so it is saved here.
      // An offset is noted rather than an address because later appends may reallocate
      // pending_chars_.
      size_t offset = pending_chars_.size();
      pending_chars_.append(text);
      out->SetPendingString(Slot::kPendingOffset, offset, static_cast<uint32_t>(text.size()));
    }
  }

  // Only the word itself is checked. In "truex" the x is refused by whatever reads next,
  // AfterElement or Run.
  bool ParseLiteral(const char* word, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n || std::char_traits<char>::compare(
                                                   reinterpret_cast<const char*>(p_), word, n) != 0) {
      return Fail("unexpected token");
    }
    p_ += n;
    return true;
  }

  bool Enter() {
    // Bounds the recursion and so the stack use: with a limit of 200, the 201st open container
    // fails. Failing paths don't lower depth_ again, as the whole parse ends with them.
    if (++depth_ > engine::json::kMaxDepth) return Fail("nesting too deep");
    return true;
  }

  // After an element of an object or array: *more tells whether another one follows.
  bool AfterElement(unsigned char close, const char* expected, bool* more) {
    SkipSpace();
    if (p_ >= end_) return Fail("unexpected end of input");
    *more = false;
    if (*p_ == close) {
      ++p_;
      return true;
    }
    if (*p_ != ',') return Fail(expected);
    // If the input ends after this comma, *more becomes true and the caller's next read reports
    // the end of input.
    ++p_;
    SkipSpace();
    // A closing bracket right after the comma is accepted only with the option set. It forgives
    // one comma: in [1,,] the second one reaches ParseValue and is an unexpected token.
    if (p_ < end_ && *p_ == close) {
      if (!(options_ & JSON_PARSER_ALLOW_TRAILING_COMMAS)) return Fail("trailing comma");
      ++p_;
      return true;
    }
    *more = true;
    return true;
  }

  // Members of this object are those in members_ from |base| on; entries below belong to enclosing
  // objects still being read. The same holds for the text in pending_chars_ from |chars_base| on.
  bool ParseObject(Slot* out) {
    if (!Enter()) return false;
    ++p_;
    size_t base = members_.size();
    size_t chars_base = pending_chars_.size();
    SkipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
    } else {
      for (bool more = true; more;) {
        SkipSpace();
        if (p_ >= end_) return Fail("unexpected end of input");
        if (*p_ != '"') return Fail("expected a string key");
        std::string_view key_text;
        if (!ParseString(&key_text)) return false;
        Entry entry;
        // The key must be held before the value is parsed, since key_text may view string_buf_,
        // which the value's own strings reuse.
        Hold(key_text, &entry.first.slot());
        SkipSpace();
        if (p_ >= end_ || *p_ != ':') return Fail("expected ':'");
        ++p_;
        if (!ParseValue(&entry.second, true)) return false;
        // Pushed only once the value is complete. A nested object has by then cut members_ back to
        // its own base, so this object's members stay adjacent.
        members_.push_back(std::move(entry));
        if (!AfterElement('}', "expected ',' or '}'", &more)) return false;
      }
    }
    // Runs before the sizes are added up, so dropped duplicates take no room in the block.
    SortAndDedupe(base);
    size_t extra = 0;
    for (size_t i = base; i < members_.size(); ++i) {
      extra += PendingBytes(members_[i].first.slot()) + PendingBytes(members_[i].second);
    }
    char* area;
    // Asks for the entries and the long strings' bytes together. |area| then walks through the
    // string part as Place fills it.
    CefRefPtr<DictionaryImpl> dict = DictionaryImpl::MakeWithRoom(members_.size() - base, extra, &area);
    auto& entries = dict->mutable_entries();
    for (size_t i = base; i < members_.size(); ++i) {
      // Place must use the same members and size formula as the sum above, or the strings would
      // not fit the room asked for.
      Place(&members_[i].first.slot(), &area);
      Place(&members_[i].second, &area);
      entries.emplace_back(std::move(members_[i]));
    }
    // Drops the moved-from entries but keeps the capacity for the next object. The pending text
    // may go only now, after the last Place has read it.
    members_.resize(base);
    pending_chars_.resize(chars_base);
    out->SetDictionary(dict.get());
    --depth_;
    return true;
  }

  static bool IsPending(const Slot& s) {
    return s.type() == VTYPE_STRING &&
           (s.string_form() == Slot::kPendingAt || s.string_form() == Slot::kPendingOffset);
  }
  // Strings already stored in their slot need no extra room and count as 0.
  static size_t PendingBytes(const Slot& s) {
    return IsPending(s) ? Slot::StringBlockSize(s.pending_size()) : 0;
  }
  // The text of a held string, pending or not.
  std::string_view HeldText(const Slot& s) const {
    if (!IsPending(s)) return s.s();
    const char* text = s.string_form() == Slot::kPendingAt
                           ? reinterpret_cast<const char*>(s.pending_where())
                           : pending_chars_.data() + s.pending_where();
    return std::string_view(text, s.pending_size());
  }

  // Copies a pending string to *area (in its container's block) and moves *area past it.
  void Place(Slot* s, char** area) {
    if (!IsPending(*s)) return;
    std::string_view text = HeldText(*s);
    s->SetStringIn(*area, text);
    *area += Slot::StringBlockSize(text.size());
  }

  // Sorts the members from |base| on by key; of equal keys the last one wins.
  void SortAndDedupe(size_t base) {
    std::vector<Entry>& e = members_;
    // Keys are compared as UTF-8 bytes. Pending ones must be read through HeldText, as their slots
    // don't hold the text yet.
    auto key = [this](const Entry& x) { return HeldText(x.first.slot()); };
    bool ordered = true;
    for (size_t i = base + 1; i < e.size(); ++i) {
      // The test is strict, so two equal neighbours also count as unordered and lead to the
      // deduplication below. Input with sorted, distinct keys skips the sort.
      if (!(key(e[i - 1]) < key(e[i]))) {
        ordered = false;
        break;
      }
    }
    if (ordered) return;
    std::stable_sort(e.begin() + static_cast<std::ptrdiff_t>(base), e.end(),
                     [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    // Equal keys are kept in input order by the stable sort.
    size_t w = base;
    // Keeps the last entry of each run of equal keys and closes the gaps. With b:1, a:2, a:3 the
    // sorted order is a:2, a:3, b:1; a:2 is skipped, a:3 and b:1 move down one place, and one
    // entry is erased at the end.
    for (size_t r = base; r < e.size(); ++r) {
      if (r + 1 < e.size() && key(e[r]) == key(e[r + 1])) continue;
      // The check avoids moving an entry onto itself while nothing has been dropped yet.
      if (w != r) e[w] = std::move(e[r]);
      ++w;
    }
    e.erase(e.begin() + static_cast<std::ptrdiff_t>(w), e.end());
  }

  // Works like ParseObject, with items_ as the stack and no sorting, so elements keep their input
  // order.
  bool ParseArray(Slot* out) {
    if (!Enter()) return false;
    ++p_;
    size_t base = items_.size();
    size_t chars_base = pending_chars_.size();
    SkipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
    } else {
      for (bool more = true; more;) {
        Slot v;
        if (!ParseValue(&v, true)) return false;
        // A nested array has already cut items_ back to its own base here, so this array's
        // elements stay adjacent.
        items_.push_back(std::move(v));
        if (!AfterElement(']', "expected ',' or ']'", &more)) return false;
      }
    }
    size_t extra = 0;
    for (size_t i = base; i < items_.size(); ++i) extra += PendingBytes(items_[i]);
    char* area;
    CefRefPtr<ListImpl> list = ListImpl::MakeWithRoom(items_.size() - base, extra, &area);
    auto& list_items = list->mutable_items();
    for (size_t i = base; i < items_.size(); ++i) {
      Place(&items_[i], &area);
      list_items.emplace_back(std::move(items_[i]));
    }
    // Cuts both buffers back to where this array began, leaving the enclosing containers' elements
    // and text in place.
    items_.resize(base);
    pending_chars_.resize(chars_base);
    out->SetList(list.get());
    --depth_;
    return true;
  }

  static int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four hex digits into |out|, high digit first: 00e9 gives 0xE9. p_ moves only on
  // success, so an error points at the first digit.
  bool ReadHex4(uint32_t* out) {
    if (end_ - p_ < 4) return Fail("invalid escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = HexValue(p_[i]);
      if (h < 0) return Fail("invalid escape");
      v = (v << 4) | static_cast<uint32_t>(h);
    }
    p_ += 4;
    *out = v;
    return true;
  }

  // Moves p_ over plain text: printable ASCII other than the quote and the backslash, and valid
  // UTF-8 sequences.
  bool SkipPlain() {
    for (;;) {
      while (p_ < end_ && kPlain.yes[*p_]) ++p_;
      // Stops with true at the end of input, a quote, a backslash or a control character; the
      // caller tells them apart.
      if (p_ >= end_ || *p_ < 0x80) return true;
      size_t len;
      if (engine::DecodeUtf8(p_, static_cast<size_t>(end_ - p_), 0, &len) < 0) {
        return Fail("invalid UTF-8");
      }
      p_ += len;
    }
  }

  // Reads the string at p_ (at its opening quote). |result| views the input when the string has
  // no escapes, or else string_buf_; either way only until the next string is read.
  bool ParseString(std::string_view* result) {
    ++p_;  // opening quote
    const unsigned char* start = p_;
    if (!SkipPlain()) return false;
    // The common case: no escapes, so the result is a view of the input and nothing is copied.
    if (p_ < end_ && *p_ == '"') {
      *result =
          std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
      ++p_;
      return true;
    }
    // Reached at an escape, a control character or the end of input. The plain part read so far is
    // copied and ParseStringRest goes on from p_, reporting the last two as errors.
    string_buf_.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
    if (!ParseStringRest(&string_buf_)) return false;
    *result = string_buf_;
    return true;
  }

  // The rest of a string after its first escape or control character, appended to |out|.
  bool ParseStringRest(std::string* out) {
    bool reserved = false;
    for (;;) {
      const unsigned char* run = p_;
      if (!SkipPlain()) return false;
      // Copies whole runs between escapes rather than single bytes.
      if (p_ > run) out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      if (p_ >= end_) return Fail("unterminated string");
      unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return Fail("control character in string");
      if (!reserved) {
        // Escapes ahead: size the string once for the rest of it.
        reserved = true;
        const unsigned char* q = p_;
        while (q < end_ && *q != '"') q += (*q == '\\') ? 2 : 1;
        out->reserve(out->size() + static_cast<size_t>(q - p_));
      }
      // Backslash.
      ++p_;
      if (p_ >= end_) return Fail("unterminated string");
      c = *p_++;
      switch (c) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t cp;
          if (!ReadHex4(&cp)) return false;
          // A low surrogate can't come first; a high one must be followed directly by an escaped
          // low one.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("unpaired surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return Fail("unpaired surrogate");
            p_ += 2;
            if (!ReadHex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("unpaired surrogate");
            // Joins the two ten-bit halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          engine::AppendUtf8(cp, out);
          break;
        }
        default:
          // Steps back so that the error points at the character after the backslash.
          --p_;
          return Fail("invalid escape");
      }
    }
  }

  static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

  // Checks the JSON grammar by hand first, since the conversions below don't enforce all of it,
  // such as the ban on leading zeros. Whole numbers that fit 32 bits become ints, and other finite
  // ones doubles.
  bool ParseNumber(Slot* out) {
    const unsigned char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ >= end_ || !IsDigit(*p_)) return Fail("invalid number");
    const unsigned char* digits = p_;
    if (*p_ == '0') {
      ++p_;
      // A leading zero must stand alone, so 01 is refused while 0 and 0.5 pass.
      if (p_ < end_ && IsDigit(*p_)) return Fail("invalid number");
    } else {
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    size_t int_digits = static_cast<size_t>(p_ - digits);
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ >= end_ || !IsDigit(*p_)) return Fail("invalid number");
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || !IsDigit(*p_)) return Fail("invalid number");
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    // Ten digits are enough for every 32-bit value and can't overflow the 64-bit sum. 2147483647
    // becomes an int, while 2147483648 falls through to a double. 1.0 and 1e2 are not integral
    // here and become doubles too.
    if (integral && int_digits <= 10) {
      int64_t v = 0;
      for (const unsigned char* q = digits; q < p_; ++q) v = v * 10 + (*q - '0');
      if (negative) v = -v;
      if (v >= INT32_MIN && v <= INT32_MAX) {
        out->SetInt(static_cast<int>(v));
        return true;
      }
    }
    double d = 0;
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    // Out of range covers both too large and too small, and from_chars leaves d unchanged in
    // either case, so strtod is asked to tell them apart.
    auto res = std::from_chars(first, last, d);
    if (res.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero (or a denormal); overflow is refused below.
      std::string copy(first, last);
      // strtod needs a terminated string, hence the copy. 1e400 gives infinity and 1e-400 gives
      // zero.
      d = std::strtod(copy.c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != last) {
      return Fail("invalid number");
    }
    if (!std::isfinite(d)) {
      // Moves back so that the error points at the start of the number, not past its end.
      p_ = start;
      return Fail("number out of range");
    }
    out->SetDouble(d);
    return true;
  }

  // Start of the input, kept for error positions and for telling input views from string_buf_
  // views in Hold.
  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  int options_;
  int depth_ = 0;
  // Empty means that nothing has failed yet; Fail relies on this.
  std::string error_;
  const unsigned char* error_at_ = nullptr;
  std::string string_buf_;
  // Text of pending strings that had escapes.
  std::string pending_chars_;
  // Stacks of finished elements whose containers are still open; each level owns the part from its
  // own base up.
  std::vector<Entry> members_;
  std::vector<Slot> items_;
};

}  // namespace

// Returns null on failure, and writes |error| only then and only if it is given.
CefRefPtr<CefValue> Parse(std::string_view utf8, int options, std::string* error) {
  Parser parser(utf8, options);
  CefRefPtr<engine::values::ValueImpl> value = engine::values::ValueImpl::Make();
  if (!parser.Run(&value->slot())) {
    if (error) *error = parser.ErrorText();
    return nullptr;
  }
  return value;
}

}  // namespace engine::json

namespace {

// Refuses unpaired surrogates instead of replacing them, so bad UTF-16 fails before any parsing.
bool ToUtf8ForParse(const CefString& text, std::string* utf8) {
  return engine::Utf16ToUtf8(text.ToString16(), utf8, engine::InvalidText::kReject);
}

}  // namespace

CefRefPtr<CefValue> CefParseJSON(const CefString& json_string, cef_json_parser_options_t options) {
  std::string utf8;
  if (!ToUtf8ForParse(json_string, &utf8)) return nullptr;
  return engine::json::Parse(utf8, options);
}

CefRefPtr<CefValue> CefParseJSON(const void* json, size_t json_size,
                                 cef_json_parser_options_t options) {
  // A null pointer is accepted only with size 0. That reads as empty text, which then fails as an
  // unexpected end of input.
  if (!json && json_size) return nullptr;
  return engine::json::Parse(
      std::string_view(json ? static_cast<const char*>(json) : "", json_size), options);
}

CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& json_string,
                                               cef_json_parser_options_t options,
                                               CefString& error_msg_out) {
  // Conversion fails before a parser exists, so this message has no line or column. On success
  // error_msg_out is left as it was.
  std::string utf8;
  if (!ToUtf8ForParse(json_string, &utf8)) {
    error_msg_out = CefString("invalid UTF-16 text (unpaired surrogate)");
    return nullptr;
  }
  std::string error;
  CefRefPtr<CefValue> v = engine::json::Parse(utf8, options, &error);
  if (!v) error_msg_out = CefString(error);
  return v;
}
