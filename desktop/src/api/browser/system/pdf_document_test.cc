// The byte scan of a PDF, the data and file URLs of an agent tab, and the answers of "pavix.pdf".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/system/pdf_document.h"
#include "api/browser/system/pdf_namespace.h"
#include "api/browser/system/pdf_source.h"
#include "api/browser/system/system_namespaces.h"
#include "include/cef_parser.h"

namespace pavix {
namespace {

// Drives the PDF code at three depths. Tables of small documents and URLs check the byte scan, the
// base64 pair and the URL rules directly; Call hands a ready document to AnswerPdfCall and records
// what the callback got; the last namespace test enters through HandlePdf with tab ids that have
// no document. Documents are written as text and turned into byte vectors here, embedded zero
// bytes included, because the copy goes by the string's length. No file is read from disk.
std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

const std::string kNoSource = "has no PDF source (file://\xE2\x80\xA6pdf or data:\xE2\x80\xA6pdf)";

// Case and the single blank must match exactly, so "/Type/Page" and two blanks count nothing.
// After a match one more byte decides, and it may be absent: a document that ends right there
// still counts its page.
TEST(PdfDocumentTest, PagesAreCountedByTheirTypeEntryWithOneBlank) {
  const struct {
    const char* doc;
    int pages;
  } cases[] = {
      {"", 0},
      {"/Type /Page", 1},  // the last 11 bytes of the document
      {"/Type /Pages", 0},
      {"/Type/Page", 0},
      {"/Type  /Page", 0},
      {"<</Type /Page>><</Type /Page/Parent 2 0 R>><</Type /Pages>>", 2},
      {"/Type /Page/Type /Page", 2},
      {"/Type /PageLabel", 1},  // only 's' marks the page tree
      {"/type /page", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(PdfPageCount(Bytes(c.doc)), c.pages);
  }
}

// A string counts once Tj or TJ follows it with nothing but blanks, CR or LF between; a tab or an
// array's bracket breaks the link. A backslash is dropped and the next character kept as it is, so
// \n gives "n" and \101 gives "101". The first bare ')' closes a string: in "(a(b)c)Tj" that
// leaves "c" before the operator, and nothing is shown. An empty string still brings its blank:
// "a", then " ", then " b" make "a  b".
TEST(PdfDocumentTest, TextComesFromTheLiteralStringsShownInTheChosenStream) {
  const struct {
    const char* name;
    // A std::string because one case holds a zero byte, which would end a C string early. That
    // case gives its length, 25: 7 for "stream" and its line end, 6 for the string with its
    // parentheses, 3 for "Tj" and its line end, 9 for "endstream".
    std::string doc;
    int page;
    std::string text;
  } cases[] = {
      {"two strings shown", "stream\nBT (Hello) Tj (World)Tj ET\nendstream", 1, "Hello World"},
      {"TJ after a string", "stream\n(Hello) TJ\nendstream", 1, "Hello"},
      {"line ends before the operator", "stream\n(a)\r\n Tj\nendstream", 1, "a"},
      {"tab before the operator", "stream\n(Hello)\tTj\nendstream", 1, ""},
      {"TJ array", "stream\n[(Hel) -20 (lo)] TJ\nendstream", 1, ""},
      {"empty string keeps its blank", "stream\n(a)Tj ()Tj (b)Tj\nendstream", 1, "a  b"},
      {"escapes", "stream\n(x\\)y\\\\z\\n\\101)Tj\nendstream", 1, "x)y\\zn101"},
      {"nesting not counted", "stream\n(a(b)c)Tj\nendstream", 1, ""},
      {"open string at the end", "stream\n(kept)Tj (lost Tj\nendstream", 1, "kept"},
      {"final backslash", "stream\n(a\\endstream", 1, ""},
      {"string at the very end", "stream\n(a)endstream", 1, ""},
      {"second stream", "stream\n(one)Tj\nendstream stream\r\n(two)Tj\r\nendstream", 2, "two"},
      {"stream then CR only", "stream\r(cr)Tj\rendstream", 1, "cr"},
      {"no line end", "stream(x)Tj endstream", 1, "x"},
      {"empty span counts", "streamendstream stream\n(b)Tj\nendstream", 2, "b"},
      {"empty span is empty", "streamendstream", 1, ""},
      {"endstream is no start", "endstream stream\n(s)Tj\nendstream", 1, "s"},
      {"page 0", "stream\n(a)Tj\nendstream", 0, ""},
      {"page past the last", "stream\n(a)Tj\nendstream", 2, ""},
      {"negative page", "stream\n(a)Tj\nendstream", -1, ""},
      {"unclosed stream", "stream\n(a)Tj\n", 1, ""},
      {"keyword at the end", "(a)Tj stream", 1, ""},
      {"keyword and CR at the end", "stream\r", 1, ""},
      {"empty document", "", 1, ""},
      {"bytes kept as they are", std::string("stream\n(\xC3\xA9\x00\xFF)Tj\nendstream", 25), 1,
       std::string("\xC3\xA9\x00\xFF", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StreamText(Bytes(c.doc), c.page), c.text);
  }
}

// Both directions run on the same pairs. The bytes FB FF BF split into the six-bit values 62, 63,
// 62, 63, so they reach the last two characters of the alphabet, '+' and '/'.
TEST(PdfDocumentTest, Base64MatchesTheStandardAlphabetAndPadding) {
  const struct {
    std::string bytes;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
      {std::string("\x00\x00", 2), "AAA="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(PdfBase64(Bytes(c.bytes)), c.encoded);
    EXPECT_EQ(PdfBase64Decode(c.encoded), Bytes(c.bytes));
  }
  // Padding, blanks and line breaks are passed over; leftover bits are dropped.
  EXPECT_EQ(PdfBase64Decode("Zm9v\r\nYm Fy"), Bytes("foobar"));
  // Six digits carry 36 bits: four whole bytes, and four bits that are dropped.
  EXPECT_EQ(PdfBase64Decode("Zm9vYg"), Bytes("foob"));
  // A lone digit has six bits, too few for a byte.
  EXPECT_EQ(PdfBase64Decode("Z"), Bytes(""));
  EXPECT_EQ(PdfBase64Decode("=!*"), Bytes(""));
}

// The first comma ends the media part, and "base64" anywhere before it selects that decoding, even
// as a charset. An empty payload is a document in the plain form but none in the base64 form.
// Percent escapes are resolved first: "%2B%2b8=" becomes "++8=", whose 18 bits give FB EF and two
// leftover bits. A '%' without two hex digits stays.
TEST(PdfSourceTest, DataUrlsCarryTheDocument) {
  const struct {
    const char* url;
    bool found;
    std::string bytes;
  } cases[] = {
      {"data:application/pdf;base64,JVBERi0xLjQK", true, "%PDF-1.4\n"},
      {"data:application/pdf;base64,JVBE\nRi0x LjQK", true, "%PDF-1.4\n"},
      {"data:application/pdf;base64,JVBERi0xLjQ", true, "%PDF-1.4"},
      {"data:application/pdf;base64,", false, ""},
      {"data:application/pdf;base64,====", false, ""},
      {"data:application/pdf;base64", false, ""},
      {"data:application/pdf,", true, ""},
      {"data:application/pdf,%25PDF-1.7%0A%zz%4g%4", true, "%PDF-1.7\n%zz%4g%4"},
      {"data:application/pdf;name=a,b,c", true, "b,c"},
      // An escaped plus sign is a base64 digit.
      {"data:application/pdf;base64,%2B%2b8=", true, "\xFB\xEF"},
      {"data:application/pdfx;charset=base64,Zm9v", true, "foo"},
      {"Data:application/pdf,x", false, ""},
      {"data:application/octet-stream,x", false, ""},
      {"data:application/pd", false, ""},
      {"", false, ""},
      {"https://example.com/a.pdf", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<unsigned char> out;
    // A data URL ends in one of these two results; the size limit belongs to the file read.
    EXPECT_EQ(PdfBytesForUrl(c.url, &out), c.found ? PdfSource::kRead : PdfSource::kNone);
    EXPECT_EQ(out, Bytes(c.bytes));
  }
}

// What counts is the path after decoding, with its slashes turned: a letter, a colon, a backslash.
// "/C:x.pdf" loses its leading slash but has 'x' where the backslash must stand, and "/1:/x.pdf"
// fails on the letter. An escaped backslash stays "%5C", so it cannot build a UNC path, while
// "%3F" does become '?' and is refused for lacking a drive. The function works on text alone, so
// the file need not exist.
TEST(PdfSourceTest, FileUrlsNameLocalWindowsPathsOnly) {
  const struct {
    const char* url;
    const char* path;  // "" when refused
  } cases[] = {
      {"file:///C:/docs/a.pdf", "C:\\docs\\a.pdf"},
      {"file://localhost/C:/x.pdf", "C:\\x.pdf"},
      {"file:///C:/x.pdf#page=3", "C:\\x.pdf"},
      {"file:///C:/x.pdf?v=1", "C:\\x.pdf"},
      {"file:///C:/My%20Docs/r%C3%A9sum%C3%A9.pdf", "C:\\My Docs\\r\xC3\xA9sum\xC3\xA9.pdf"},
      {"file:///C:/a%2Fb.pdf", "C:\\a%2Fb.pdf"},  // an escaped separator stays escaped
      {"file:///C:/a/../b.pdf", "C:\\b.pdf"},
      // Network hosts and UNC or device paths never: the read would reach another machine.
      {"file://server/share/x.pdf", ""},
      {"file://otherhost/C:/x.pdf", ""},
      {"file:////server/share/x.pdf", ""},
      {"file://///server/share/x.pdf", ""},
      {"file:////./pipe/x", ""},
      {"file:///%5C%5Cserver/share/x.pdf", ""},
      {"file:///%3F%3F/UNC/server/share/x.pdf", ""},
      {"file:///%3F%3F/C:/x.pdf", ""},
      // Paths without a drive: the current drive's root, or relative to a drive's current folder.
      {"file:///x.pdf", ""},
      {"file:///C:x.pdf", ""},
      {"file:///1:/x.pdf", ""},
      // Prefixes are compared byte for byte.
      {"FILE:///C:/x.pdf", ""},
      {"file:/C:/x.pdf", ""},
      {"data:application/pdf,x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(PdfFilePathForUrl(c.url), c.path);
  }
}

// What the callback delivered. The count starts at 0 so that a missing answer and a second one
// both differ from the single call expected; the strings alone would not show a repeat.
struct Answer {
  int calls = 0;
  std::string value;  // JSON, "null" for none
  std::string error;
};

// The args text must be a JSON array, as its list is used without a check. Parsing real JSON gives
// the arguments the types a caller's would have: 1 is an int, 1.0 a double, "1" a string.
Answer Call(int tab, PdfSource source, const std::string& doc, const std::string& function, const std::string& args) {
  Answer answer;
  CefRefPtr<CefValue> parsed = CefParseJSON(args, JSON_PARSER_RFC);
  // The callback writes to a local through a reference, which holds because AnswerPdfCall calls
  // back before it returns.
  AnswerPdfCall(tab, source, Bytes(doc), function, parsed->GetList(),
                [&answer](CefRefPtr<CefValue> value, const std::string& error) {
                  ++answer.calls;
                  answer.value = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "null";
                  answer.error = error;
                });
  return answer;
}

// The source is judged before the function name, so an unknown function on a tab without a
// document gets the no-source error. A page that is missing, a double or a string reads as 0,
// which lies outside the streams and gives empty text, not an error.
TEST(PdfNamespaceTest, AnswersEachFunctionOnceFromTheDocument) {
  const std::string doc = "%PDF-1.4 <</Type /Page>> <</Type /Pages>> stream\n(Hi)Tj\nendstream";
  const struct {
    const char* name;
    PdfSource source;
    std::string doc;
    const char* function;
    const char* args;
    std::string value;
    std::string error;
  } cases[] = {
      {"page count", PdfSource::kRead, doc, "getPageCount", "[3]", R"({"pageCount":1})", ""},
      {"no pages", PdfSource::kRead, "", "getPageCount", "[3]", R"({"pageCount":0})", ""},
      {"text", PdfSource::kRead, doc, "getText", "[3, 1]", R"({"text":"Hi"})", ""},
      {"page missing", PdfSource::kRead, doc, "getText", "[3]", R"({"text":""})", ""},
      {"page as a double", PdfSource::kRead, doc, "getText", "[3, 1.0]", R"({"text":""})", ""},
      {"page as text", PdfSource::kRead, doc, "getText", R"([3, "1"])", R"({"text":""})", ""},
      {"bytes", PdfSource::kRead, "%PDF-", "getRawBytes", "[3]",
       R"({"dataUrl":"data:application/pdf;base64,JVBERi0=","length":5})", ""},
      {"no bytes", PdfSource::kRead, "", "getRawBytes", "[3]", R"({"dataUrl":"data:application/pdf;base64,","length":0})",
       ""},
      {"unknown function", PdfSource::kRead, doc, "getOutline", "[3]", "null", "unknown pavix.pdf function: getOutline"},
      {"no source comes first", PdfSource::kNone, "", "getOutline", "[3]", "null", "tab 3 " + kNoSource},
      {"no source", PdfSource::kNone, "", "getPageCount", "[-7]", "null", "tab -7 " + kNoSource},
      {"too large", PdfSource::kTooLarge, "", "getRawBytes", "[3]", "null", "tab 3 PDF source is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefValue> args = CefParseJSON(c.args, JSON_PARSER_RFC);
    // AnswerPdfCall names the tab from its parameter and does not look at the list for it, so the
    // id is taken from position 0 here, where HandlePdf reads it.
    const int tab = args->GetList()->GetInt(0);
    const Answer answer = Call(tab, c.source, c.doc, c.function, c.args);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.value, c.value);
    EXPECT_EQ(answer.error, c.error);
  }
}

// Joins the URL step to the answer step. An empty plain payload is a document with 0 pages, while
// an empty base64 payload has no source, whatever function is asked for.
TEST(PdfNamespaceTest, DataUrlDocumentsAreAnsweredFromTheirBytes) {
  // The document is 35 bytes long: 12 up to "stream", 7 with its line end, 7 for the shown string
  // and its line end, 9 for "endstream". Encoding it again yields the same URL, so getRawBytes
  // must return this very string.
  const std::string hello = "data:application/pdf;base64," + PdfBase64(Bytes("/Type /Page stream\n(Hi)Tj\nendstream"));
  const struct {
    std::string url;
    const char* function;
    const char* args;
    std::string value;
    std::string error;
  } cases[] = {
      {"data:application/pdf,", "getPageCount", "[5]", R"({"pageCount":0})", ""},
      {"data:application/pdf,", "getText", "[5, 1]", R"({"text":""})", ""},
      {"data:application/pdf,", "getRawBytes", "[5]", R"({"dataUrl":"data:application/pdf;base64,","length":0})", ""},
      {"data:application/pdf;base64,", "getPageCount", "[5]", "null", "tab 5 " + kNoSource},
      {"data:application/pdf;base64,", "nope", "[5]", "null", "tab 5 " + kNoSource},
      {hello, "getPageCount", "[5]", R"({"pageCount":1})", ""},
      {hello, "getText", "[5, 1]", R"({"text":"Hi"})", ""},
      {hello, "getRawBytes", "[5]", R"({"dataUrl":")" + hello + R"(","length":35})", ""},
      {hello, "nope", "[5]", "null", "unknown pavix.pdf function: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.function);
    std::vector<unsigned char> bytes;
    const PdfSource source = PdfBytesForUrl(c.url, &bytes);
    const Answer answer = Call(5, source, std::string(bytes.begin(), bytes.end()), c.function, c.args);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.value, c.value);
    EXPECT_EQ(answer.error, c.error);
  }
}

// An id that is absent or not a JSON int reads as 0; the two int limits must come through
// unchanged.
TEST(PdfNamespaceTest, TabIdsOfAnyShapeAreReadAsTheyComeAndAnsweredOnce) {
  // No agent tab has these ids: each call is the no-source answer, naming the id as read.
  const struct {
    const char* args;
    const char* tab;
  } cases[] = {
      {"[]", "0"}, {"[null]", "0"}, {"[4.0]", "0"}, {"[\"4\"]", "0"}, {"[2147483647]", "2147483647"},
      {"[-2147483648, 1]", "-2147483648"}, {"[[1]]", "0"},
  };
  // The unknown name "nope" belongs here too: without a source the name is not reached.
  for (const char* function : {"getPageCount", "getText", "getRawBytes", "nope"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(function) + " " + c.args);
      Answer answer;
      // HandlePdf ignores its browser argument, so null will do. The parsed list is a temporary
      // that lasts until the call ends.
      HandlePdf(nullptr, function, CefParseJSON(c.args, JSON_PARSER_RFC)->GetList(),
                [&answer](CefRefPtr<CefValue> value, const std::string& error) {
                  ++answer.calls;
                  answer.value = value ? "value" : "null";
                  answer.error = error;
                });
      EXPECT_EQ(answer.calls, 1);
      EXPECT_EQ(answer.value, "null");
      EXPECT_EQ(answer.error, std::string("tab ") + c.tab + " " + kNoSource);
    }
  }
}

// Cuts fall inside keywords, line ends, escapes and strings, so the scan meets its end of input in
// the middle of each.
TEST(PdfDocumentTest, EveryCutOfADocumentScansWithoutFault) {
  const std::string doc =
      "%PDF-1.4\n1 0 obj <</Type /Page>> endobj\n2 0 obj <</Length 20>>\nstream\r\nBT (a\\)b) Tj (c)TJ ET\r\n"
      "endstream\nendobj\n3 0 obj <</Type /Pages>>stream\nendstream";
  // The bound is inclusive: the first round is the empty document, the last the whole one.
  for (size_t cut = 0; cut <= doc.size(); ++cut) {
    // The copy holds just the cut, so a read past its end leaves the buffer instead of finding the
    // rest of the document.
    const std::vector<unsigned char> bytes = Bytes(doc.substr(0, cut));
    // Cut before its 's', the page tree's type reads as a page.
    EXPECT_LE(PdfPageCount(bytes), 2);
    // Page 0 and page 3 have no stream in any cut; 1 and 2 may, depending on where it falls.
    for (int page = 0; page <= 3; ++page) EXPECT_LE(StreamText(bytes, page).size(), bytes.size());
  }
  // The escaped parenthesis stays inside the first string, and TJ after a plain string shows it as
  // Tj does. The second stream is found but holds no string.
  EXPECT_EQ(StreamText(Bytes(doc), 1), "a)b c");
  EXPECT_EQ(StreamText(Bytes(doc), 2), "");
}

}  // namespace
}  // namespace pavix
