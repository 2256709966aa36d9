// PDF files behind file URLs: real files from Ghostscript and qpdf (testdata/pdf/make_fixtures.sh),
// the paths a URL may name, and the files that are refused.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/system/pdf_document.h"
#include "api/browser/system/pdf_namespace.h"
#include "api/browser/system/pdf_source.h"
#include "api/browser/system/pdf_testing.h"
#include "include/cef_parser.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;
using pdf_testing::FileUrl;
using pdf_testing::Fixture;

const std::string kNoSource = "tab 1 has no PDF source (file://\xE2\x80\xA6pdf or data:\xE2\x80\xA6pdf)";

// The answer of one function for the document behind url, as JSON, or the error.
std::string Call(const std::string& url, const std::string& function, int page = 0) {
  std::vector<unsigned char> bytes;
  const PdfSource source = PdfBytesForUrl(url, &bytes);
  CefRefPtr<CefListValue> args = CefListValue::Create();
  args->SetInt(0, 1);
  args->SetInt(1, page);
  int calls = 0;
  std::string answer;
  AnswerPdfCall(1, source, bytes, function, args, [&](CefRefPtr<CefValue> value, const std::string& error) {
    ++calls;
    answer = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : error;
  });
  EXPECT_EQ(calls, 1);
  return answer;
}

std::string Text(const std::string& text) { return "{\"text\":\"" + text + "\"}"; }

const std::string kPageOne = "Quarterly report Page one Costs (net) and back\\\\slash";

TEST(PdfFileTest, RealFilesGiveTheirPageCountAndStreamText) {
  const struct {
    const char* file;
    int pages;
    std::vector<std::string> texts;  // by stream, one past the last
  } cases[] = {
      // Ghostscript writes "/Type/Page", which does not count; its content streams come first.
      {"gs_uncompressed.pdf", 0, {kPageOne, "Second page", "Third page end", "", ""}},
      {"gs_compressed.pdf", 0, {"", "", "", "", ""}},
      // qpdf writes "/Type /Page"; in QDF mode the metadata stream comes first.
      {"qpdf_qdf.pdf", 3, {"", kPageOne, "Second page", "Third page end", ""}},
      {"qpdf_compressed.pdf", 3, {"", "", "", "", ""}},
      // Page objects inside compressed object streams are not seen.
      {"qpdf_object_streams.pdf", 0, {"", "", ""}},
      // The update rewrites page 2, whose old object still counts, and appends its new stream.
      {"qpdf_incremental.pdf", 4, {"", kPageOne, "Second page", "Third page end", "Revised second page", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string url = FileUrl(Fixture(c.file));
    EXPECT_EQ(Call(url, "getPageCount"), "{\"pageCount\":" + std::to_string(c.pages) + "}");
    for (size_t i = 0; i < c.texts.size(); ++i) {
      SCOPED_TRACE("stream " + std::to_string(i + 1));
      EXPECT_EQ(Call(url, "getText", static_cast<int>(i + 1)), Text(c.texts[i]));
    }
    // The bytes come back whole.
    const std::string file = pavix::testing::ReadFileForTest(Fixture(c.file));
    CefRefPtr<CefValue> raw = CefParseJSON(Call(url, "getRawBytes"), JSON_PARSER_RFC);
    ASSERT_TRUE(raw && raw->GetType() == VTYPE_DICTIONARY);
    EXPECT_EQ(raw->GetDictionary()->GetInt("length"), static_cast<int>(file.size()));
    const std::string data_url = raw->GetDictionary()->GetString("dataUrl");
    ASSERT_EQ(data_url.rfind("data:application/pdf;base64,", 0), 0u);
    EXPECT_EQ(PdfBase64Decode(data_url.substr(28)), std::vector<unsigned char>(file.begin(), file.end()));
  }
}

TEST(PdfFileTest, UrlsNameTheFileThroughEveryLocalForm) {
  const fs::path dir = pavix::testing::MakeTempDir("pdf");
  const fs::path folder = dir / "My Docs";
  fs::create_directories(folder);
  const std::string pdf = pavix::testing::ReadFileForTest(Fixture("qpdf_qdf.pdf"));
  pavix::testing::WriteFileForTest(folder / ::platform::Utf8ToPath("r\xC3\xA9sum\xC3\xA9 #1.pdf"), pdf);
  std::string base = ::platform::PathToUtf8(fs::absolute(dir));
  std::replace(base.begin(), base.end(), '\\', '/');
  for (const std::string& url : {
           "file:///" + base + "/My%20Docs/r%C3%A9sum%C3%A9%20%231.pdf",
           "file:///" + base + "/My Docs/r\xC3\xA9sum\xC3\xA9 %231.pdf",
           "file://localhost/" + base + "/My%20Docs/r%C3%A9sum%C3%A9%20%231.pdf#page=3",
           "file:///" + base + "/My%20Docs/./x/../r%C3%A9sum%C3%A9%20%231.pdf?download=1",
       }) {
    SCOPED_TRACE(url);
    std::vector<unsigned char> bytes;
    EXPECT_EQ(PdfBytesForUrl(url, &bytes), PdfSource::kRead);
    EXPECT_EQ(bytes, std::vector<unsigned char>(pdf.begin(), pdf.end()));
  }
}

TEST(PdfFileTest, FilesThatAreNoLocalPdfAreRefused) {
  const fs::path dir = pavix::testing::MakeTempDir("pdf");
  pavix::testing::WriteFileForTest(dir / "text.pdf", "Hello, not a PDF\n");
  pavix::testing::WriteFileForTest(dir / "empty.pdf", "");
  pavix::testing::WriteFileForTest(dir / "short.pdf", "%PDF");
  pavix::testing::WriteFileForTest(dir / "header.pdf", "%PDF-");
  pavix::testing::WriteFileForTest(dir / "bom.pdf", "\xEF\xBB\xBF%PDF-1.4\n");
  fs::create_directories(dir / "folder.pdf");
  // The cap and one byte past it, both beginning as a PDF does.
  pavix::testing::WriteFileForTest(dir / "cap.pdf", "%PDF-1.7\n");
  fs::resize_file(dir / "cap.pdf", kPdfFileCap);
  pavix::testing::WriteFileForTest(dir / "over.pdf", "%PDF-1.7\n");
  fs::resize_file(dir / "over.pdf", kPdfFileCap + 1);
  const std::string local = FileUrl(Fixture("qpdf_qdf.pdf"));

  const struct {
    std::string url;
    std::string answer;
  } cases[] = {
      {FileUrl(dir / "text.pdf"), kNoSource},
      {FileUrl(dir / "empty.pdf"), kNoSource},
      {FileUrl(dir / "short.pdf"), kNoSource},
      {FileUrl(dir / "header.pdf"), R"({"pageCount":0})"},
      {FileUrl(dir / "bom.pdf"), kNoSource},
      {FileUrl(dir / "folder.pdf"), kNoSource},
      {FileUrl(dir / "missing.pdf"), kNoSource},
      {FileUrl(dir / "NUL"), kNoSource},
      {FileUrl(dir / "CON"), kNoSource},
      {FileUrl(dir / "cap.pdf"), R"({"pageCount":0})"},
      {FileUrl(dir / "over.pdf"), "tab 1 PDF source is larger than 64 MiB"},
      // Network paths are never opened, however the URL spells them.
      {"file://server/share/x.pdf", kNoSource},
      {"file:////server/share/x.pdf", kNoSource},
      {"file://otherhost/" + local.substr(8), kNoSource},
      // Nor a local file through the NT namespace, which also reaches shares and devices.
      {"file:///%3F%3F/" + local.substr(8), kNoSource},
      {"FILE" + local.substr(4), kNoSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Call(c.url, "getPageCount"), c.answer);
  }
}

TEST(PdfFileTest, DamagedFilesAnswerWithoutFault) {
  const std::string pdf = pavix::testing::ReadFileForTest(Fixture("qpdf_qdf.pdf"));
  const fs::path dir = pavix::testing::MakeTempDir("pdf");
  // Cut inside the first page's content, after every page object.
  const size_t cut = pdf.find("(Page one)");
  ASSERT_NE(cut, std::string::npos);
  pavix::testing::WriteFileForTest(dir / "cut.pdf", pdf.substr(0, cut));
  const std::string url = FileUrl(dir / "cut.pdf");
  EXPECT_EQ(Call(url, "getPageCount"), R"({"pageCount":3})");
  EXPECT_EQ(Call(url, "getText", 1), Text(""));
  EXPECT_EQ(Call(url, "getText", 2), Text(""));

  // Every 7th byte overwritten with a parenthesis or a keyword's first letter.
  std::string garbled = pdf;
  for (size_t i = 9; i < garbled.size(); i += 7) garbled[i] = "()s\\e"[i % 5];
  pavix::testing::WriteFileForTest(dir / "garbled.pdf", garbled);
  for (int page = 0; page <= 6; ++page) {
    CefRefPtr<CefValue> text = CefParseJSON(Call(FileUrl(dir / "garbled.pdf"), "getText", page), JSON_PARSER_RFC);
    ASSERT_TRUE(text && text->GetType() == VTYPE_DICTIONARY) << page;
    EXPECT_LE(text->GetDictionary()->GetString("text").ToString().size(), garbled.size());
  }
}

}  // namespace
}  // namespace pavix
