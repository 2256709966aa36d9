// The PDF an agent tab shows, read by page script of a trusted page: the page opens a real PDF
// file in a hidden agent tab and asks for its page count, the text of its streams and its bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "api/browser/system/pdf_testing.h"
#include "include/cef_parser.h"
#include "main/browser_gui_testing.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using browser_testing::BrowserRun;
using browser_testing::CallPageApiFromTab;
using browser_testing::Windows;
using pavix::pdf_testing::FileUrl;
using pavix::pdf_testing::Fixture;

constexpr char kTrustedPage[] = "pavix://settings/about";

// Standard base64 with padding, written here so the answer is checked against an encoder of its own.
std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned int group = 0;
    for (size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

// The first argument of the page's callback, or null when the answer is not one dictionary.
CefRefPtr<CefDictionaryValue> Answer(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  if (!value || value->GetType() != VTYPE_LIST || value->GetList()->GetSize() != 1 ||
      value->GetList()->GetType(0) != VTYPE_DICTIONARY) {
    return nullptr;
  }
  return value->GetList()->GetDictionary(0);
}

class PdfAgentTab : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.AddSwitch("url", kTrustedPage);
    run_.AddSwitch("pavix-no-session-restore");
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    tab_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(browser_testing::LoadedIn(tab_, kTrustedPage));
  }
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  std::string Call(const std::string& path, const std::string& args) { return CallPageApiFromTab(tab_, path, args); }

  // An agent tab the page opened on url, once it has loaded; 0 when it was not made or never loaded.
  int OpenAgentTab(const std::string& url) {
    CefRefPtr<CefDictionaryValue> created = Answer(Call("agentTabs.create", "[0, \"" + url + "\"]"));
    if (!created || created->GetType("tabId") != VTYPE_INT) return 0;
    const int id = created->GetInt("tabId");
    const bool loaded = engine::testing::RunUntil([&] {
      CefRefPtr<CefDictionaryValue> record = Answer(Call("agentTabs.get", "[" + std::to_string(id) + "]"));
      return record && record->GetString("url").ToString() == url && !record->GetBool("loading");
    });
    return loaded ? id : 0;
  }

  // The error text the page received, "" when it received a value.
  static std::string ErrorOf(const std::string& json) {
    CefRefPtr<CefDictionaryValue> answer = Answer(json);
    return answer && answer->HasKey("message") ? answer->GetString("message").ToString() : std::string();
  }

  BrowserRun run_;
  int tab_ = 0;
};

TEST_F(PdfAgentTab, PageScriptReadsThePdfItsAgentTabShows) {
  const fs::path file = Fixture("qpdf_qdf.pdf");
  const std::string bytes = pavix::testing::ReadFileForTest(file);
  ASSERT_GT(bytes.size(), 1000u);
  // The file itself, and the same bytes carried in the URL.
  for (const std::string& url : {FileUrl(file), "data:application/pdf;base64," + Base64(bytes)}) {
    SCOPED_TRACE(url.substr(0, 40));
    const int id = OpenAgentTab(url);
    ASSERT_GT(id, 0);
    const std::string tab = std::to_string(id);

    EXPECT_EQ(Call("pdf.getPageCount", "[" + tab + "]"), R"([{"pageCount":3}])");
    // The file's first stream is its metadata; the pages' streams follow in order.
    const struct {
      int page;
      const char* text;
    } texts[] = {
        {1, ""},
        {2, R"(Quarterly report Page one Costs (net) and back\\slash)"},
        {3, "Second page"},
        {4, "Third page end"},
        {5, ""},
    };
    for (const auto& t : texts) {
      SCOPED_TRACE(t.page);
      EXPECT_EQ(Call("pdf.getText", "[" + tab + ", " + std::to_string(t.page) + "]"),
                std::string(R"([{"text":")") + t.text + R"("}])");
    }

    CefRefPtr<CefDictionaryValue> raw = Answer(Call("pdf.getRawBytes", "[" + tab + "]"));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->GetInt("length"), static_cast<int>(bytes.size()));
    EXPECT_TRUE(raw->GetString("dataUrl").ToString() == "data:application/pdf;base64," + Base64(bytes));

    // The reads left the tab as it was: still there, still on its document.
    CefRefPtr<CefDictionaryValue> record = Answer(Call("agentTabs.get", "[" + tab + "]"));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->GetString("url").ToString() == url);
  }
}

TEST_F(PdfAgentTab, AnAgentTabWithoutAPdfIsRefused) {
  const fs::path dir = pavix::testing::MakeTempDir("pdf-tab");
  pavix::testing::WriteFileForTest(dir / "page.html", "<html><head><title>Not a PDF</title></head></html>");
  const int html = OpenAgentTab(FileUrl(dir / "page.html"));
  ASSERT_GT(html, 0);
  const int pdf = OpenAgentTab(FileUrl(Fixture("qpdf_qdf.pdf")));
  ASSERT_GT(pdf, 0);
  auto no_source = [](int id) {
    return "tab " + std::to_string(id) + " has no PDF source (file://\xE2\x80\xA6pdf or data:\xE2\x80\xA6pdf)";
  };
  const struct {
    std::string function;
    std::string args;
    std::string error;
  } cases[] = {
      {"getPageCount", "[" + std::to_string(html) + "]", no_source(html)},
      {"getText", "[" + std::to_string(html) + ", 1]", no_source(html)},
      {"getRawBytes", "[" + std::to_string(html) + "]", no_source(html)},
      // A tab id that names no agent tab, and one that is no integer.
      {"getPageCount", "[" + std::to_string(pdf + 1) + "]", no_source(pdf + 1)},
      {"getPageCount", "[\"" + std::to_string(pdf) + "\"]", no_source(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function + " " + c.args);
    EXPECT_EQ(ErrorOf(Call("pdf." + c.function, c.args)), c.error);
  }

  // Once destroyed, the agent tab's document is gone for the reader too.
  EXPECT_EQ(Call("agentTabs.destroy", "[" + std::to_string(pdf) + "]"), R"([{"ok":true}])");
  EXPECT_EQ(ErrorOf(Call("pdf.getPageCount", "[" + std::to_string(pdf) + "]")), no_source(pdf));
}

}  // namespace
