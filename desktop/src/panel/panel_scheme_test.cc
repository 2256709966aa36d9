// Panel file handlers driven as the engine drives them: HTML whole with its asset references
// rewritten, other files streamed in the reader's pieces, and the two kinds of "not found".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_request.h"
#include "include/cef_response.h"
#include "include/engine_testing.h"
#include "panel/panel_scheme.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace {

// Everything one handler delivered, gathered by Serve(). The length starts at -1, so a handler
// that never sets it cannot be mistaken for one that reports an empty body.
struct Served {
  int status = 0;
  std::string mime_type;
  std::string cors;
  int64_t length = -1;
  std::string body;
  size_t reads = 0;
};

// Follows the engine's order: Open, then the headers, then Read until it returns false. The chunk
// size is the most a single Read may deliver; small values force a body into many pieces.
Served Serve(CefRefPtr<CefResourceHandler> handler, int chunk = 64 * 1024) {
  Served served;
  bool handle = false;
  // The handler must accept at once, with handle set to true. Neither a request nor a callback is
  // passed, so it has to work from the URL it was created with.
  EXPECT_TRUE(handler->Open(nullptr, handle, nullptr));
  EXPECT_TRUE(handle);
  CefRefPtr<CefResponse> response = CefResponse::Create();
  // Plants an earlier value, so the tests that expect "*" also prove that the handler replaces the
  // header instead of keeping what it finds.
  response->SetHeaderByName("Access-Control-Allow-Origin", "https://earlier.example", false);
  CefString redirect;
  handler->GetResponseHeaders(response, served.length, redirect);
  EXPECT_TRUE(redirect.empty());
  served.status = response->GetStatus();
  served.mime_type = response->GetMimeType().ToString();
  served.cors = response->GetHeaderByName("Access-Control-Allow-Origin").ToString();
  std::vector<char> buffer(chunk);
  for (;;) {
    // Starts at -1 so that the handler has to write the count itself, including the 0 at the end.
    int read = -1;
    if (!handler->Read(buffer.data(), chunk, read, nullptr)) {
      EXPECT_EQ(read, 0);
      break;
    }
    // In CEF, true with zero bytes means that data will follow through the callback. None is given
    // here, so each successful read must bring at least one byte.
    EXPECT_GT(read, 0);
    EXPECT_LE(read, chunk);
    ++served.reads;
    served.body.append(buffer.data(), read);
  }
  return served;
}

Served Serve(const std::string& url, int chunk = 64 * 1024) {
  return Serve(panel::CreatePanelResourceHandlerForUrl(url), chunk);
}

// Sets an empty panel root and the two URL prefixes the rewriting tests need; each test writes the
// files it serves.
class PanelScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pavix::testing::MakeTempDir("panel") / "pavix_web_resources";
    std::filesystem::create_directories(root_ / "sidecar");
    panel_resources::SetPanelResourceRootForTest(platform::PathToUtf8(root_));
    // The underscore belongs to the prefix that is replaced: a reference ending in "/_next/app.js"
    // becomes the sidecar origin followed by "/next/app.js".
    asset_ = panel_resources::StaticAssetHttpsOrigin() + "/_";
    origin_ = panel_resources::TarnoSidecarHttpsOrigin() + "/";
  }
  void TearDown() override { panel_resources::SetPanelResourceRootForTest(""); }
  void Write(const std::string& name, const std::string& data) {
    pavix::testing::WriteFileForTest(root_ / platform::Utf8ToPath(name), data);
  }

  std::filesystem::path root_;
  std::string asset_, origin_;
};

TEST_F(PanelScheme, RewritesAssetReferencesWithoutRescanningInsertedText) {
  const std::string a = asset_, o = origin_;
  // Two references side by side are both replaced, so the search resumes directly after the
  // inserted text. It must not resume earlier: for the "_x" case the result holds the origin's "/"
  // followed by "_x", which looks like the end of another reference.
  struct Case {
    std::string in, out;
    int count;
  } cases[] = {
      {"<p>plain</p>", "<p>plain</p>", 0},
      {"", "", 0},
      {"<script src=\"" + a + "next/app.js\">", "<script src=\"" + o + "next/app.js\">", 1},
      {a + "x" + a + "y", o + "x" + o + "y", 2},
      {a + a, o + o, 2},
      // Text that would match only together with the inserted text is left alone.
      {a + "_x", o + "_x", 1},
      {a.substr(0, a.size() - 1) + "/x", a.substr(0, a.size() - 1) + "/x", 0},
  };
  for (const Case& c : cases) {
    std::string html = c.in;
    // The string is changed in place and the number of replacements returned; a null pointer is
    // accepted below and counts as 0.
    EXPECT_EQ(panel::RewriteBundledAssetUrls(&html), c.count) << c.in;
    EXPECT_EQ(html, c.out) << c.in;
  }
  EXPECT_EQ(panel::RewriteBundledAssetUrls(nullptr), 0);
}

TEST_F(PanelScheme, HtmlIsServedWholeAfterRewriting) {
  const std::string page = "<link href=\"" + asset_ + "s.css\"><img src=\"" + asset_ + "i.png\">";
  Write("sidecar/index.html", page);
  Write("plain.html", "<p>no references</p>");
  Write("empty.html", "");
  engine::testing::LogCapture log;
  // With 7 bytes per read, each reference is spread over several pieces. It still comes out
  // rewritten, because the whole page is rewritten before any of it is handed out.
  Served served = Serve(panel_resources::SidecarUrl(), 7);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.mime_type, "text/html");
  EXPECT_EQ(served.cors, "*");
  EXPECT_EQ(served.body, "<link href=\"" + origin_ + "s.css\"><img src=\"" + origin_ + "i.png\">");
  // The announced length must be that of the rewritten page, not of the file on disk, since the
  // two prefixes may differ in length.
  EXPECT_EQ(served.length, static_cast<int64_t>(served.body.size()));
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "asset_rewrites=2"));

  Served plain = Serve("pavix-extension://workspace/plain.html");
  EXPECT_EQ(plain.body, "<p>no references</p>");
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "asset_rewrites=0"));

  // An empty file that exists is a success with length 0; only the status tells it from a missing
  // file, which also has length 0.
  Served empty = Serve("pavix-extension://workspace/empty.html");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.length, 0);
  EXPECT_EQ(empty.body, "");
}

TEST_F(PanelScheme, LargeFilesStreamInTheReadersPieces) {
  // The extra 123 bytes leave a short last piece: 48 full reads of 64 KiB and one of 123 bytes,
  // the 49 that the rounded-up division below expects.
  std::string data(3 * 1024 * 1024 + 123, '\0');
  // The first term repeats every 256 bytes, so alone it would make all 64 KiB pieces equal. The
  // second shifts the pattern by 16 from one piece to the next, which exposes swapped or repeated
  // neighbours.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  // Asset references in anything but HTML are left as they are.
  data.replace(1000, asset_.size(), asset_);
  Write("sidecar/big.bin", data);
  Served served = Serve("pavix-extension://workspace/sidecar/big.bin", 64 * 1024);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.mime_type, "application/octet-stream");
  EXPECT_EQ(served.length, static_cast<int64_t>(data.size()));
  EXPECT_EQ(served.reads, (data.size() + 64 * 1024 - 1) / (64 * 1024));
  EXPECT_TRUE(served.body == data);

  // A canceled stream reads nothing more.
  CefRefPtr<CefResourceHandler> handler = panel::CreatePanelResourceHandlerForUrl("pavix-extension://workspace/sidecar/big.bin");
  char buffer[16];
  int read = 0;
  // Read works straight after creation, without Open or the headers before it.
  EXPECT_TRUE(handler->Read(buffer, sizeof(buffer), read, nullptr));
  EXPECT_EQ(read, 16);
  handler->Cancel();
  // Almost all of the file is still unread here, so the false comes from Cancel() and not from the
  // end of the data.
  EXPECT_FALSE(handler->Read(buffer, sizeof(buffer), read, nullptr));
  EXPECT_EQ(read, 0);
}

// A URL that resolves to a path without a file gets a 404 with the type of its name and no body,
// even for .html. A URL that resolves to nothing gets the 115-byte HTML page instead.
TEST_F(PanelScheme, MissingFilesAndRefusedUrls) {
  // A directory with a file's name must count as missing, not be opened.
  std::filesystem::create_directories(root_ / "folder.css");
  struct Case {
    std::string url;
    std::string mime;
    int64_t length;
    bool page;  // the not-found page
  } cases[] = {
      {"pavix-extension://workspace/sidecar/missing.js", "text/javascript", 0, false},
      {"pavix-extension://workspace/missing.html", "text/html", 0, false},
      {"pavix-extension://workspace/folder.css", "text/css", 0, false},
      {"pavix-extension://workspace/../secret.txt", "text/html", 115, true},
      {"pavix-extension://workspace/", "text/html", 115, true},
      {"https://elsewhere.example/sidecar/", "text/html", 115, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Ten bytes per read make the not-found page arrive in 12 pieces, so it is checked for chunked
    // reading too.
    Served served = Serve(c.url, 10);
    EXPECT_EQ(served.status, 404);
    EXPECT_EQ(served.mime_type, c.mime);
    EXPECT_EQ(served.cors, "*");
    EXPECT_EQ(served.length, c.length);
    EXPECT_EQ(served.body, c.page ? "<!doctype html><meta charset=\"utf-8\"><body style=\"font:13px monospace;padding:24px\">"
                                    "panel resource not found</body>"
                                  : "");
  }
}

}  // namespace
