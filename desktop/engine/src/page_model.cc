// Loading of about:blank, data:, file: and canned http(s) responses, and the little the engine
// reads from a document (title, icon links, text).

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "src/page_model.h"

#include "include/cef_parser.h"
#include "include/internal/cef_string.h"
#include "src/url_internal.h"
#include "src/utf.h"

namespace engine::browser {
namespace {

// Guards the table returned by CannedTable. Being a function-local static, it is built on first
// use, with no dependence on the start-up order of other globals. CannedTable does not lock by
// itself, so code that touches the table must hold this mutex first.
std::mutex& CannedMutex() {
  static std::mutex m;
  return m;
}
// Maps canonical URLs to canned responses. The reference it returns is valid to use only while
// CannedMutex is held.
std::map<std::string, Canned>& CannedTable() {
  static std::map<std::string, Canned> table;
  return table;
}

// Works byte by byte and keeps the length, so an offset found in the lowered copy also fits the
// original. The extractors below rely on this: they search the copy and cut from the original,
// which keeps the case of titles and URLs.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits is copied as it stands, so "%4" and "%zz" survive, while
// "%41" becomes "A" (4 * 16 + 1 = 65). A "+" is not turned into a space.
std::string PercentDecode(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 &&
        HexValue(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// Accepts the standard and the URL-safe alphabet, and skips padding and whitespace wherever they
// occur. Any other character fails the call, and |out| may then already hold some decoded bytes.
bool Base64Decode(const std::string& in, std::string* out) {
  // |bits| is the number of bits waiting beyond a full byte, less 8, so a byte is ready once it
  // reaches 0. For "QUI=": Q (16) gives -2; U (20) gives 4, and 1044 >> 4 is 65, "A"; I (8) gives
  // 2, and the low byte of 66824 >> 2 is 66, "B". Bits left at the end are dropped.
  int val = 0, bits = -8;
  for (char c : in) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+' || c == '-') d = 62;
    else if (c == '/' || c == '_') d = 63;
    else if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    else return false;
    val = (val << 6) + d;
    bits += 6;
    if (bits >= 0) {
      out->push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return true;
}

// "&#38;" and "&#x26;"; the length consumed, 0 when |at| starts none.
size_t NumericEntity(const std::string& in, size_t at, std::string* out) {
  if (in.compare(at, 2, "&#") != 0) return 0;
  size_t i = at + 2;
  bool hex = i < in.size() && (in[i] == 'x' || in[i] == 'X');
  if (hex) ++i;
  uint32_t cp = 0;
  size_t digits = 0;
  // Eight digits is the cap because even eight hex digits fit in 32 bits, so |cp| cannot wrap. A
  // ninth digit leaves the index on something other than ";", and the reference is then kept as
  // plain text.
  for (; i < in.size() && digits < 8; ++i, ++digits) {
    int d = hex ? HexValue(in[i]) : (in[i] >= '0' && in[i] <= '9' ? in[i] - '0' : -1);
    if (d < 0) break;
    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (digits == 0 || i >= in.size() || in[i] != ';') return 0;
  // What a browser shows for a reference to no character.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  engine::AppendUtf8(cp, out);
  return i + 1 - at;
}

// Makes a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Named references are matched with exact case and need the semicolon; unknown ones stay as
// written. "&nbsp;" turns into an ordinary space, which later collapses like other whitespace.
std::string DecodeEntities(const std::string& in) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
  std::string out;
  for (size_t i = 0; i < in.size();) {
    bool hit = false;
    if (in[i] == '&') {
      for (const auto& [from, to] : kEntities) {
        size_t n = std::char_traits<char>::length(from);
        if (in.compare(i, n, from) == 0) {
          out += to;
          i += n;
          hit = true;
          break;
        }
      }
      if (!hit) {
        size_t n = NumericEntity(in, i, &out);
        if (n > 0) {
          i += n;
          hit = true;
        }
      }
    }
    if (!hit) out.push_back(in[i++]);
  }
  return out;
}

// Whitespace is only remembered, and written once a further character arrives. Leading whitespace
// is ignored because |out| is still empty, and trailing whitespace is never written: "  a \n b "
// gives "a b".
std::string CollapseSpace(const std::string& in) {
  std::string out;
  bool space = false;
  for (unsigned char c : in) {
    if (std::isspace(c)) {
      space = !out.empty();
    } else {
      if (space) out.push_back(' ');
      space = false;
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Attribute value of a tag's text ("<link rel=icon href='x'>"), empty when absent.
std::string Attribute(const std::string& tag, const std::string& name) {
  // The name is looked up in the lowered copy, so |name| must be passed in lower case; the value
  // is cut from |tag| and keeps its case.
  std::string lower = Lower(tag);
  size_t pos = 0;
  while ((pos = lower.find(name, pos)) != std::string::npos) {
    // Whitespace is required before the name so that "src" does not match inside "data-src". A
    // match without "=" after it is passed over as well, and the search goes on.
    bool start_ok = pos > 0 && (std::isspace(static_cast<unsigned char>(lower[pos - 1])));
    size_t p = pos + name.size();
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (!start_ok || p >= lower.size() || lower[p] != '=') {
      pos += name.size();
      continue;
    }
    ++p;
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (p >= tag.size()) return {};
    if (tag[p] == '"' || tag[p] == '\'') {
      char q = tag[p];
      // A quoted value may contain spaces and ends only at the same kind of quote. If that quote
      // is missing, the attribute counts as absent.
      size_t end = tag.find(q, p + 1);
      if (end == std::string::npos) return {};
      return DecodeEntities(tag.substr(p + 1, end - p - 1));
    }
    size_t end = p;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
    return DecodeEntities(tag.substr(p, end - p));
  }
  return {};
}

// On failure |error| receives a net error code; on success it is left untouched, so callers must
// go by the return value.
bool ReadWholeFile(const std::string& utf8_path, std::string* out, int* error) {
#ifdef _WIN32
  // The first call only measures the wide string and the second fills it. An empty path or invalid
  // UTF-8 measures as 0 and is reported as file not found.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path.data(), static_cast<int>(utf8_path.size()),
                              nullptr, 0);
  if (n <= 0) {
    *error = -6;
    return false;
  }
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8_path.data(), static_cast<int>(utf8_path.size()), wide.data(), n);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    *error = e == ERROR_ACCESS_DENIED ? -10 : -6;
    return false;
  }
  char buf[65536];
  DWORD got = 0;
  // ReadFile signals the end of the file by succeeding with 0 bytes, so |ok| tells a finished read
  // from a broken one. After a broken read |out| keeps what had arrived by then.
  bool ok = true;
  while ((ok = ReadFile(h, buf, sizeof(buf), &got, nullptr)) && got > 0) out->append(buf, got);
  CloseHandle(h);
  if (!ok) *error = -2;
  return ok;
#else
  std::ifstream in(utf8_path, std::ios::binary);
  if (!in) {
    *error = -6;
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
#endif
}

}  // namespace

// Stores under the canonical form and replaces an earlier entry for the same URL. HasCanned and
// Fetch look up the string exactly as given, so their callers need to pass the canonical spelling.
void SetCanned(const std::string& url, const Canned& canned) {
  std::lock_guard<std::mutex> lock(CannedMutex());
  CannedTable()[engine::url::Canonicalize(url)] = canned;
}

bool HasCanned(const std::string& url) {
  std::lock_guard<std::mutex> lock(CannedMutex());
  return CannedTable().count(url) != 0;
}

void ClearCanned() {
  std::lock_guard<std::mutex> lock(CannedMutex());
  CannedTable().clear();
}

// Covers the codes Fetch sets itself and others that a canned response can carry. A code not
// listed still gives readable text with its number, for example "net::ERROR -999".
std::string ErrorText(int code) {
  switch (code) {
    case -2: return "net::ERR_FAILED";
    case -3: return "net::ERR_ABORTED";
    case -6: return "net::ERR_FILE_NOT_FOUND";
    case -7: return "net::ERR_TIMED_OUT";
    case -101: return "net::ERR_CONNECTION_RESET";
    case -10: return "net::ERR_ACCESS_DENIED";
    case -102: return "net::ERR_CONNECTION_REFUSED";
    case -105: return "net::ERR_NAME_NOT_RESOLVED";
    case -106: return "net::ERR_INTERNET_DISCONNECTED";
    case -202: return "net::ERR_CERT_AUTHORITY_INVALID";
    case -300: return "net::ERR_INVALID_URL";
    case -302: return "net::ERR_UNKNOWN_URL_SCHEME";
    case -310: return "net::ERR_TOO_MANY_REDIRECTS";
    case -311: return "net::ERR_UNSAFE_REDIRECT";
    case -320: return "net::ERR_INVALID_RESPONSE";
    case -324: return "net::ERR_EMPTY_RESPONSE";
    case -354: return "net::ERR_CONTENT_LENGTH_MISMATCH";
    case -355: return "net::ERR_INCOMPLETE_CHUNKED_ENCODING";
    default: return "net::ERROR " + std::to_string(code);
  }
}

// Picks a loader by scheme, which is compared without regard to case. Failures are reported in
// |error| of the result, with no exception or separate return value. A URL with no colon, or with
// nothing before it, is invalid.
Resource Fetch(const std::string& url) {
  Resource r;
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) {
    r.error = -300;
    return r;
  }
  std::string scheme = Lower(url.substr(0, colon));
  if (scheme == "about") {
    if (Lower(url) != "about:blank") {
      r.error = -300;
      return r;
    }
    // The blank page succeeds with an empty body, and |status| stays at its default because no
    // response is involved.
    r.mime_type = "text/html";
    return r;
  }
  if (scheme == "data") {
    size_t comma = url.find(',', colon);
    if (comma == std::string::npos) {
      r.error = -300;
      return r;
    }
    std::string meta = Lower(url.substr(colon + 1, comma - colon - 1));
    // Percent escapes are undone before base64, so a payload may spell "+" or "=" as "%2B" or
    // "%3D".
    std::string payload = PercentDecode(url.substr(comma + 1));
    bool base64 = meta.size() >= 7 && meta.compare(meta.size() - 7, 7, ";base64") == 0;
    if (base64) {
      meta.resize(meta.size() - 7);
      std::string decoded;
      if (!Base64Decode(payload, &decoded)) {
        r.error = -300;
        return r;
      }
      payload = decoded;
    }
    // Parameters after the first ";" are dropped: "text/html;charset=utf-8" gives "text/html".
    // With nothing before the comma, as in "data:,hi", the type falls back to plain text and the
    // body is "hi".
    std::string mime = meta.substr(0, meta.find(';'));
    r.mime_type = mime.empty() ? "text/plain" : mime;
    r.status = 200;
    r.body = payload;
    return r;
  }
  if (scheme == "file") {
    std::string rest = url.substr(colon + 1);
    if (rest.compare(0, 2, "//") != 0) {
      r.error = -300;
      return r;
    }
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
    if (!host.empty() && Lower(host) != "localhost") {
      r.error = -6;  // no UNC shares
      return r;
    }
    std::string path = slash == std::string::npos ? std::string() : PercentDecode(rest.substr(slash));
    path = path.substr(0, path.find_first_of("?#"));
    // "file:////host/share" spells the host in the path: opened, it would be a UNC path too.
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    // Tested on the decoded path, so a separator written as "%5C" counts here too.
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
      r.error = -6;
      return r;
    }
    // "/C:/dir/x" names a drive path.
    if (path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':')
      path = path.substr(1);
    int error = 0;
    if (!ReadWholeFile(path, &r.body, &error)) {
      r.error = error;
      return r;
    }
    // The type comes from the extension alone, without regard to case; the content is not
    // inspected.
    std::string lower = Lower(path);
    auto ends = [&](const char* ext) {
      std::string e(ext);
      return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    r.mime_type = ends(".html") || ends(".htm") ? "text/html" : ends(".txt") ? "text/plain" : ends(".png") ? "image/png" : "application/octet-stream";
    r.status = 200;
    return r;
  }
  if (scheme == "http" || scheme == "https") {
    // Held until the return because |c| refers into the table: a ClearCanned or SetCanned on
    // another thread could otherwise destroy or change the entry while it is copied.
    std::lock_guard<std::mutex> lock(CannedMutex());
    auto it = CannedTable().find(url);
    if (it == CannedTable().end()) {
      // With no canned entry the host counts as unresolvable; no network request is tried here.
      r.error = -105;
      return r;
    }
    const Canned& c = it->second;
    r.error = c.error;
    r.status = c.status;
    r.mime_type = c.mime_type.empty() ? "text/html" : c.mime_type;
    r.body = c.body;
    r.content_disposition = c.content_disposition;
    r.delay_ms = c.delay_ms;
    r.unknown_length = c.unknown_length;
    r.interrupt_after = c.interrupt_after;
    r.cert_status = c.cert_status;
    return r;
  }
  r.error = -302;
  return r;
}

// Takes the first title element; attributes on its start tag are allowed because the text begins
// after the next ">". A missing start or end tag gives an empty title.
std::string ExtractTitle(const std::string& html) {
  std::string lower = Lower(html);
  size_t open = lower.find("<title");
  if (open == std::string::npos) return {};
  size_t start = lower.find('>', open);
  if (start == std::string::npos) return {};
  size_t end = lower.find("</title", start);
  if (end == std::string::npos) return {};
  return CollapseSpace(DecodeEntities(html.substr(start + 1, end - start - 1)));
}

std::string ResolveUrl(const std::string& base, const std::string& href) {
  if (href.empty()) return base;
  size_t colon = href.find(':');
  size_t slash = href.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return href;
  size_t scheme_end = base.find("://");
  // A base without "://", such as "about:blank" or the empty string, has nothing to resolve
  // against, so |href| comes back unchanged.
  if (scheme_end == std::string::npos) return href;
  if (href.compare(0, 2, "//") == 0) return base.substr(0, scheme_end + 1) + href;
  size_t path_start = base.find('/', scheme_end + 3);
  std::string origin = path_start == std::string::npos ? base : base.substr(0, path_start);
  if (href[0] == '/') return origin + href;
  std::string path = path_start == std::string::npos ? "/" : base.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  path = path.substr(0, path.rfind('/') + 1);
  return origin + path + href;
}

std::vector<std::string> ExtractIconUrls(const std::string& html, const std::string& base_url) {
  std::vector<std::string> icons;
  std::string lower = Lower(html);
  size_t pos = 0;
  while ((pos = lower.find("<link", pos)) != std::string::npos) {
    size_t end = lower.find('>', pos);
    if (end == std::string::npos) break;
    std::string tag = html.substr(pos, end - pos);
    pos = end;
    // The spaces around it make the search match whole words: "shortcut icon" is accepted,
    // "mask-icon" is not.
    std::string rel = " " + Lower(Attribute(tag, "rel")) + " ";
    if (rel.find(" icon ") == std::string::npos) continue;
    std::string href = Attribute(tag, "href");
    if (href.empty()) continue;
    icons.push_back(ResolveUrl(base_url, href));
  }
  return icons;
}

std::string Block::Text() const {
  std::string out;
  // Image runs keep their alternative text in |text|, so they are left out here to give only the
  // words of the document.
  for (const TextRun& r : runs) {
    if (r.image.empty()) out += r.text;
  }
  return out;
}

namespace {

// What applies to the text at a point of the document.
struct InlineStyle {
  std::string href;
  int bold = 0;    // open <b>/<strong> elements
  int italic = 0;  // open <i>/<em>/... elements
  // Number of the open button, 0 outside one. Each button gets its own number, so the texts of two
  // adjacent buttons are not merged into one run.
  int button = 0;
};

TextRun RunOf(const InlineStyle& style) {
  TextRun r;
  r.href = style.href;
  r.bold = style.bold > 0;
  r.italic = style.italic > 0;
  r.button = style.button;
  return r;
}

// Decides whether new text may be joined to the previous run. An image run never matches, so each
// image stays a run of its own.
bool SameStyle(const TextRun& a, const TextRun& b) {
  return a.image.empty() && b.image.empty() && a.href == b.href && a.bold == b.bold && a.italic == b.italic &&
         a.button == b.button;
}

// Builds blocks from the document's text and tags, in order.
class BlockBuilder {
 public:
  std::vector<Block> blocks;

  void Start(BlockKind kind, int level, int number = 0) {
    // Must come first, because Flush resets the open block and would wipe the new kind, level and
    // number.
    Flush();
    current_.kind = kind;
    current_.level = level;
    current_.number = number;
  }
  void Flush() {
    std::vector<TextRun>& runs = current_.runs;
    if (current_.kind == BlockKind::kPreformatted) {
      // A newline right after the opening tag, and the last one, are not content.
      if (!runs.empty() && runs.front().image.empty() && !runs.front().text.empty() && runs.front().text[0] == '\n')
        runs.front().text.erase(0, 1);
      for (auto it = runs.rbegin(); it != runs.rend() && it->image.empty(); ++it) {
        while (!it->text.empty() && (it->text.back() == '\n' || it->text.back() == '\r')) it->text.pop_back();
        if (!it->text.empty()) break;
      }
    } else {
      // Trailing spaces can be spread over several runs, so the walk goes backwards until a run
      // still has text. An image ends the walk, since it counts as content.
      for (auto it = runs.rbegin(); it != runs.rend() && it->image.empty(); ++it) {
        while (!it->text.empty() && it->text.back() == ' ') it->text.pop_back();
        if (!it->text.empty()) break;
      }
    }
    std::vector<TextRun> kept;
    for (TextRun& r : runs) {
      if (!r.text.empty() || !r.image.empty()) kept.push_back(std::move(r));
    }
    // A block with no text and no image is dropped, so empty elements leave no trace. The reset
    // below also clears the pending space, which must not leak into the next block.
    if (!kept.empty()) {
      current_.runs = std::move(kept);
      blocks.push_back(std::move(current_));
    }
    current_ = Block();
    space_ = false;
  }
  // Ends a block that has content; an empty one keeps its kind ("<li><p>x").
  void Break() {
    if (!Empty()) Flush();
  }
  // |text| is already decoded.
  void Text(const std::string& text, const InlineStyle& style) {
    bool pre = current_.kind == BlockKind::kPreformatted;
    std::string add;
    // A space between two runs stays with the first ("the <a>guide</a>" links only "guide").
    if (space_ && !Empty() && !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]))) {
      AppendSpace();
      space_ = false;
    }
    for (unsigned char c : text) {
      if (!pre && std::isspace(c)) {
        // Outside preformatted text, whitespace is only noted, and only once the block has some
        // content. "a  b" thus yields "a b", and the indentation before the first word disappears.
        space_ = !Empty() || !add.empty();
        continue;
      }
      if (pre && c == '\r') continue;
      if (space_) add.push_back(' ');
      space_ = false;
      add.push_back(static_cast<char>(c));
    }
    // Whitespace between two tags ends here: it adds no run, but |space_| stays set for the next
    // word or image.
    if (add.empty()) return;
    TextRun run = RunOf(style);
    if (!current_.runs.empty() && SameStyle(current_.runs.back(), run)) {
      current_.runs.back().text += add;
    } else {
      run.text = add;
      current_.runs.push_back(std::move(run));
    }
  }
  // An <img>: inline, like a word.
  void Image(const std::string& url, const std::string& alt, int width, int height, const InlineStyle& style) {
    if (space_ && !Empty()) AppendSpace();
    space_ = false;
    TextRun run = RunOf(style);
    run.text = alt;
    run.image = url;
    run.image_width = width;
    run.image_height = height;
    current_.runs.push_back(std::move(run));
  }
  BlockKind kind() const { return current_.kind; }

 private:
  bool Empty() const {
    for (const TextRun& r : current_.runs) {
      if (!r.text.empty() || !r.image.empty()) return false;
    }
    return true;
  }
  // Needs at least one run; callers make sure of that with Empty(). After an image the space gets
  // its own run, copied from the image's so that it keeps the same link and style.
  void AppendSpace() {
    if (current_.runs.back().image.empty()) {
      current_.runs.back().text.push_back(' ');
      return;
    }
    TextRun space = current_.runs.back();
    space.image.clear();
    space.text = " ";
    current_.runs.push_back(std::move(space));
  }
  Block current_;
  bool space_ = false;  // whitespace seen since the last character
};

// |lt| is the position of the "<", and |lower| must already be in lower case. The result is empty
// when no letter or digit follows, which ExtractBlocks uses to recognize a "<" that is plain text.
std::string TagName(const std::string& lower, size_t lt, bool* closing) {
  size_t i = lt + 1;
  *closing = i < lower.size() && lower[i] == '/';
  if (*closing) ++i;
  size_t start = i;
  while (i < lower.size() && std::isalnum(static_cast<unsigned char>(lower[i]))) ++i;
  return lower.substr(start, i - start);
}

bool IsBlockTag(const std::string& name) {
  static const char* const kBlocks[] = {"p",      "div",     "ul",     "ol",     "dl",     "dt",      "dd",
                                        "table",  "tr",      "blockquote", "section", "article", "header",
                                        "footer", "nav",     "main",   "aside",  "form",   "hr",      "figure",
                                        "figcaption", "address", "body", "html", "fieldset", "caption", "details",
                                        "summary"};
  for (const char* b : kBlocks) {
    if (name == b) return true;
  }
  return false;
}

// These elements have no end tag. ExtractBlocks checks this before SkipElement, which would
// otherwise look for an end tag and could swallow the rest of the document.
bool IsVoidTag(const std::string& name) {
  static const char* const kVoid[] = {"area", "base", "br",   "col",   "embed", "hr",    "img",
                                      "input", "link", "meta", "source", "track", "wbr"};
  for (const char* v : kVoid) {
    if (name == v) return true;
  }
  return false;
}

// An inline style attribute with "display: none" among its declarations.
bool HiddenByStyle(const std::string& tag) {
  std::string style = Lower(Attribute(tag, "style"));
  size_t start = 0;
  while (start < style.size()) {
    size_t end = style.find(';', start);
    if (end == std::string::npos) end = style.size();
    // Whitespace is removed from each declaration before comparing, so "display : none" and
    // "display:none !important" both match.
    std::string declaration;
    for (size_t k = start; k < end; ++k) {
      if (!std::isspace(static_cast<unsigned char>(style[k]))) declaration.push_back(style[k]);
    }
    if (declaration == "display:none" || declaration == "display:none!important") return true;
    start = end + 1;
  }
  return false;
}

// Where the element |name| whose start tag ends before |from| ends: after its matching end tag
// (elements of the same name nest), or the end of the document.
size_t SkipElement(const std::string& lower, size_t from, const std::string& name) {
  // Starts at 1 for the element already entered. In "<div>a</div>b</div>c" the depth goes 2, 1, 0,
  // and the result points at "c". Tags with other names do not change it.
  int depth = 1;
  size_t i = from;
  while ((i = lower.find('<', i)) != std::string::npos) {
    bool closing = false;
    std::string n = TagName(lower, i, &closing);
    size_t end = lower.find('>', i);
    if (end == std::string::npos) return lower.size();
    if (n == name) {
      bool self_closing = end > i && lower[end - 1] == '/';
      if (closing) {
        if (--depth == 0) return end + 1;
      } else if (!self_closing) {
        ++depth;
      }
    }
    i = end + 1;
  }
  return lower.size();
}

// Reads the leading number and ignores what follows: "120px" gives 120 and "-3" gives -3, while
// "auto" or a missing attribute gives |fallback|.
int IntAttribute(const std::string& tag, const std::string& name, int fallback) {
  std::string v = Attribute(tag, name);
  size_t k = 0;
  while (k < v.size() && std::isspace(static_cast<unsigned char>(v[k]))) ++k;
  bool negative = k < v.size() && v[k] == '-';
  if (negative) ++k;
  if (k >= v.size() || !std::isdigit(static_cast<unsigned char>(v[k]))) return fallback;
  int n = 0;
  // The limit on |n| is checked before each step, so the result stops at nine digits, at most
  // 999999999, and fits in an int.
  for (; k < v.size() && std::isdigit(static_cast<unsigned char>(v[k])) && n < 100000000; ++k) n = n * 10 + (v[k] - '0');
  return negative ? -n : n;
}

std::string Trimmed(const std::string& s) {
  size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Returns images, scripts and stylesheets in document order, each URL once, at the place where it
// first occurs.
std::vector<std::string> ExtractSubresourceUrls(const std::string& html, const std::string& base_url) {
  std::vector<std::string> urls;
  std::string lower = Lower(html);
  size_t i = 0;
  while ((i = lower.find('<', i)) != std::string::npos) {
    if (lower.compare(i, 4, "<!--") == 0) {
      size_t end = lower.find("-->", i + 4);
      if (end == std::string::npos) break;
      i = end + 3;
      continue;
    }
    bool closing = false;
    std::string name = TagName(lower, i, &closing);
    size_t end = html.find('>', i);
    if (end == std::string::npos) break;
    std::string tag = html.substr(i, end - i);
    i = end + 1;
    if (closing) continue;
    std::string target;
    if (name == "img" || name == "script") {
      target = Attribute(tag, "src");
    } else if (name == "link") {
      std::string rel = " " + Lower(Attribute(tag, "rel")) + " ";
      if (rel.find(" stylesheet ") != std::string::npos) target = Attribute(tag, "href");
    }
    if (name == "script" || name == "style") {
      // Their content is not markup.
      size_t close = lower.find("</" + name, i);
      if (close != std::string::npos) i = close;
    }
    size_t first = target.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    target = target.substr(first, target.find_last_not_of(" \t\r\n") - first + 1);
    std::string url = ResolveUrl(base_url, target);
    std::string scheme = Lower(url.substr(0, url.find(':')));
    // These schemes are left out of the result. A relative URL that could not be resolved has no
    // colon; the whole string is then compared, and it stays in.
    if (scheme == "data" || scheme == "about" || scheme == "javascript") continue;
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
  }
  return urls;
}

// Walks the document once. Text goes to the builder with the current style, and tags either change
// that style or begin and end blocks. Each round moves |i| forward, also for broken markup, so the
// loop ends.
std::vector<Block> ExtractBlocks(const std::string& html, const std::string& base_url) {
  std::string lower = Lower(html);
  BlockBuilder builder;
  InlineStyle style;
  int buttons = 0;
  struct List {
    bool ordered;
    int next;
  };
  // Open lists, innermost last. The number of entries gives an item its level, and |next| is the
  // number for the next ordered item.
  std::vector<List> lists;
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      if (next == std::string::npos) next = html.size();
      builder.Text(DecodeEntities(html.substr(i, next - i)), style);
      i = next;
      continue;
    }
    if (lower.compare(i, 4, "<!--") == 0) {
      size_t end = lower.find("-->", i + 4);
      i = end == std::string::npos ? html.size() : end + 3;
      continue;
    }
    if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
      // <!doctype ...>, <![CDATA[...]]>-like declarations and <?...?> are not text.
      size_t end = html.find('>', i);
      i = end == std::string::npos ? html.size() : end + 1;
      continue;
    }
    bool closing = false;
    std::string name = TagName(lower, i, &closing);
    if (name.empty()) {
      // Not a tag ("1 < 2"): the "<" is text.
      builder.Text("<", style);
      ++i;
      continue;
    }
    size_t end = html.find('>', i);
    std::string tag = html.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? html.size() : end + 1;
    if (!closing && (name == "head" || name == "script" || name == "style" || name == "title" ||
                     name == "noscript" || name == "template")) {
      // Elements whose content is not text.
      size_t close = lower.find("</" + name, i);
      // If the end tag is missing, the rest of the document is skipped with the element.
      size_t after = close == std::string::npos ? std::string::npos : lower.find('>', close);
      i = after == std::string::npos ? html.size() : after + 1;
      continue;
    }
    // Runs before the style branches, and SkipElement also consumes the matching end tag, so a
    // hidden "<b>" neither raises nor lowers the bold count.
    if (!closing && HiddenByStyle(tag)) {
      if (!IsVoidTag(name)) i = SkipElement(lower, i, name);
      continue;
    }
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      builder.Start(closing ? BlockKind::kParagraph : BlockKind::kHeading, closing ? 0 : name[1] - '0');
    } else if (name == "ol" || name == "ul") {
      if (builder.kind() != BlockKind::kPreformatted) builder.Break();
      if (closing) {
        if (!lists.empty()) lists.pop_back();
      } else {
        lists.push_back({name == "ol", name == "ol" ? IntAttribute(tag, "start", 1) : 0});
      }
    } else if (name == "li") {
      if (closing) {
        builder.Start(BlockKind::kParagraph, 0);
      } else {
        int number = 0;
        if (!lists.empty() && lists.back().ordered) {
          // A "value" restarts the count from that item. With start="3" and a second item of
          // value="7", three items are numbered 3, 7 and 8. Outside an ordered list the number
          // stays 0.
          lists.back().next = IntAttribute(tag, "value", lists.back().next);
          number = lists.back().next++;
        }
        builder.Start(BlockKind::kListItem, std::max<int>(1, static_cast<int>(lists.size())), number);
      }
    } else if (name == "pre") {
      builder.Start(closing ? BlockKind::kParagraph : BlockKind::kPreformatted, 0);
    } else if (name == "br") {
      if (builder.kind() == BlockKind::kPreformatted) {
        builder.Text("\n", style);
      } else {
        // The text after the break becomes a block of the same kind without a number, so a list
        // item's second line does not repeat it. Repeated breaks add no empty blocks, because
        // Flush drops them.
        builder.Start(builder.kind(), 0);
      }
    } else if (name == "a") {
      std::string target = closing ? std::string() : Attribute(tag, "href");
      style.href = target.empty() ? std::string() : ResolveUrl(base_url, target);
    } else if (name == "b" || name == "strong") {
      // Counts nested elements, so text stays bold until the last one closes. The floor of 0 keeps
      // a stray end tag from cancelling a later start tag.
      style.bold = std::max(0, style.bold + (closing ? -1 : 1));
    } else if (name == "i" || name == "em" || name == "cite" || name == "var" || name == "dfn") {
      style.italic = std::max(0, style.italic + (closing ? -1 : 1));
    } else if (name == "button") {
      style.button = closing ? 0 : ++buttons;
    } else if (name == "img") {
      if (!closing) {
        std::string src = Trimmed(Attribute(tag, "src"));
        std::string alt = CollapseSpace(Attribute(tag, "alt"));
        if (!src.empty()) {
          builder.Image(ResolveUrl(base_url, src), alt, IntAttribute(tag, "width", 0), IntAttribute(tag, "height", 0),
                        style);
        } else {
          builder.Text(alt, style);
        }
      }
    } else if (name == "td" || name == "th") {
      // Separates the cells of a row: "a" and "b" in two cells read "a b". Before the first cell
      // the block is still empty, so the space is dropped.
      if (!closing) builder.Text(" ", style);
    } else if (IsBlockTag(name)) {
      if (builder.kind() != BlockKind::kPreformatted) builder.Break();
    }
  }
  builder.Flush();
  return builder.blocks;
}

std::string BlocksText(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    // No newline is written while the output is empty, so leading blocks that hold only images add
    // no blank lines. A later one leaves an empty line.
    if (!out.empty()) out.push_back('\n');
    out += b.Text();
  }
  return out;
}

// The empty base leaves links and image URLs unresolved, which does not matter because only the
// text is kept.
std::string ExtractText(const std::string& html) { return BlocksText(ExtractBlocks(html, std::string())); }

}  // namespace engine::browser
