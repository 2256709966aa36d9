// Downloads and image fetches of http URLs that no canned response covers go through the real
// HTTP client; these tests serve them from a loopback server.

#include "testing/http_server_testing_win.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/engine_testing.h"
#include "include/engine_network_testing.h"
#include "src/png_writer.h"
#include "testing/pavix_testing.h"

namespace {

using engine::testing::RunUntil;
using pavix::testing::HttpAnswer;
using pavix::testing::ServedRequest;
using pavix::testing::ServerConnection;
using pavix::testing::TestHttpServer;

// Client that accepts every download and logs what the engine reports. The finished log can be
// compared as a whole, while byte counts go to a separate list.
class DownloadRecorder final : public CefClient, public CefLifeSpanHandler, public CefDownloadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  // The fixture's TearDown waits for this list to empty. IsSame is used because the engine may
  // hand out a different object for the same browser.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    for (auto it = browsers.begin(); it != browsers.end(); ++it) {
      if ((*it)->IsSame(browser)) {
        browsers.erase(it);
        break;
      }
    }
  }
  bool CanDownload(CefRefPtr<CefBrowser>, const CefString&, const CefString&) override { return true; }
  bool OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override {
    // The total is part of the text, so a test sees what was known before the first byte was
    // written: 300000 with a length header, -1 without one.
    events.push_back("before " + name.ToString() + " total=" + std::to_string(item->GetTotalBytes()));
    callback->Continue(path, false);
    return true;
  }
  void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback> callback) override {
    std::string state = item->IsComplete()      ? "complete"
                        : item->IsCanceled()    ? "canceled"
                        : item->IsInterrupted() ? "interrupted"
                                                : "progress";
    // The number of progress calls depends on how the bytes arrive, so they stay out of the log.
    // That leaves the log the same from run to run.
    if (state != "progress") events.push_back(state);
    updates.push_back({item->GetReceivedBytes(), item->GetTotalBytes()});
    // The first update after the file is created can still report 0 bytes. Waiting for more than 0
    // means a partial file really exists when the cancel comes.
    if (cancel_at_progress && state == "progress" && item->GetReceivedBytes() > 0) callback->Cancel();
  }
  // True once the newest entry is an end state. A "before" entry alone does not count.
  bool Ended() const {
    return !events.empty() && (events.back() == "complete" || events.back() == "canceled" ||
                               events.back() == "interrupted");
  }

  std::string path;
  bool cancel_at_progress = false;
  std::vector<std::string> events;
  std::vector<std::pair<int64_t, int64_t>> updates;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  IMPLEMENT_REFCOUNTING(DownloadRecorder);
};

// Keeps the answer of one image fetch. The status starts at -1 because 0 is a real answer, the one
// for a refused connection.
class ImageWaiter final : public CefDownloadImageCallback {
 public:
  void OnDownloadImageFinished(const CefString&, int status, CefRefPtr<CefImage> image) override {
    done = true;
    this->status = status;
    this->image = image;
  }
  bool done = false;
  int status = -1;
  CefRefPtr<CefImage> image;
  IMPLEMENT_REFCOUNTING(ImageWaiter);
};

class NetworkDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::testing::InitializeForTest(nullptr, LOGSEVERITY_ERROR, cache_dir_));
    CefWindowInfo info;
    info.SetAsPopup(nullptr, "page");
    info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
    browser_ = CefBrowserHost::CreateBrowserSync(info, client_, "", CefBrowserSettings(), nullptr, nullptr);
    ASSERT_TRUE(browser_);
  }
  void TearDown() override {
    // The fixture's own reference must go first, or the count of live browser objects below could
    // not reach 0.
    browser_ = nullptr;
    // Iterates over a copy, since OnBeforeClose erases from the original list.
    for (auto& b : std::vector<CefRefPtr<CefBrowser>>(client_->browsers)) b->GetHost()->CloseBrowser(true);
    // Closing finishes through later tasks, so they are pumped here before CefShutdown.
    EXPECT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000));
    CefShutdown();
    EXPECT_EQ(engine::testing::LiveBrowserObjects(), 0);
    // One reference left means the engine has let go of the client, including the one a download
    // keeps as its handler.
    EXPECT_TRUE(client_->HasOneRef());
  }

  // Starts a download into a fresh file and waits for its end.
  std::filesystem::path Download(const std::string& url) {
    // A new name per call, so a file left by an earlier download cannot satisfy a check on this
    // one.
    std::filesystem::path file = dir_ / ("f" + std::to_string(++n_) + ".bin");
    client_->path = file.string();
    // Must be emptied before the start: an end state left from the previous download would make
    // Ended() true at once.
    client_->events.clear();
    client_->updates.clear();
    browser_->GetHost()->StartDownload(url);
    EXPECT_TRUE(RunUntil([&] { return client_->Ended(); }, 15000)) << url;
    return file;
  }

  std::filesystem::path dir_ = pavix::testing::MakeTempDir("downloads");
  std::string cache_dir_ = pavix::testing::MakeTempDir("cache").string();
  CefRefPtr<DownloadRecorder> client_ = new DownloadRecorder;
  CefRefPtr<CefBrowser> browser_;
  int n_ = 0;
};

// Binary mode keeps Windows from translating line ends. A missing file reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(NetworkDownloadTest, ServedBodiesStreamToTheFile) {
  std::string body;
  // The letters repeat every 26 bytes and 50000 is not a multiple of 26, so the chunks sent below
  // start at different letters. A lost or swapped chunk therefore shows in the comparison.
  for (int i = 0; i < 300000; ++i) body += static_cast<char>('a' + (i * 7) % 26);
  TestHttpServer server;
  // Supplies a length, a file name that differs from the URL's, and a cookie that the second case
  // has to send back.
  server.Route("/sized", [&](const ServedRequest&, ServerConnection& c) {
    c.Send(HttpAnswer(200, "OK", body,
                      "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                      "filename=\"report.bin\"\r\nSet-Cookie: dl=1; Path=/\r\n"));
  });
  server.Route("/files/chunked.dat", [&](const ServedRequest&, ServerConnection& c) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Six chunks of 50000 bytes, each led by its size in hex, "c350". The zero-size chunk at the
    // end closes the body.
    for (size_t at = 0; at < body.size(); at += 50000) {
      std::string part = body.substr(at, 50000);
      char size[16];
      snprintf(size, sizeof size, "%zx\r\n", part.size());
      out += size + part + "\r\n";
    }
    c.Send(out + "0\r\n\r\n");
  });
  // The first name comes from the header, the second from the last part of the URL path. A chunked
  // answer has no length, so its total is -1 while it runs.
  struct Case {
    std::string path;
    std::string before;
    int64_t total_while_running;
  } cases[] = {
      {"/sized", "before report.bin total=300000", 300000},
      {"/files/chunked.dat", "before chunked.dat total=-1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::filesystem::path file = Download(server.Url(c.path));
    EXPECT_EQ(client_->events, (std::vector<std::string>{c.before, "complete"}));
    // At least the update sent when the file was created and the final one.
    ASSERT_GE(client_->updates.size(), 2u);
    int64_t last = 0;
    // Leaves out the last update, because completion replaces an unknown total with the received
    // count.
    for (size_t i = 0; i + 1 < client_->updates.size(); ++i) {
      EXPECT_GE(client_->updates[i].first, last);
      EXPECT_EQ(client_->updates[i].second, c.total_while_running);
      last = client_->updates[i].first;
    }
    EXPECT_EQ(client_->updates.back(), (std::pair<int64_t, int64_t>(300000, 300000)));
    EXPECT_EQ(ReadAll(file), body);
  }
  // Downloads keep to the browser's request context's cookies.
  ASSERT_EQ(server.requests().size(), 2u);
  // The order of the cases matters: "/sized" sets the cookie and the chunked request, second in
  // the list, must carry it.
  EXPECT_EQ(server.requests()[1].Header("cookie"), "dl=1");
  EXPECT_EQ(engine::testing::CookieHeaderFor(browser_->GetHost()->GetRequestContext(), server.Url("/")), "dl=1");
}

TEST_F(NetworkDownloadTest, CancelRemovesThePartialFileAndRefusedConnectionsInterrupt) {
  TestHttpServer server;
  server.Route("/slow", [&server](const ServedRequest&, ServerConnection& c) {
    // Sends 1000 of the 100000 announced bytes and then holds the connection, so the download
    // cannot complete before it is canceled.
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
    server.WaitForRelease(30000);
  });
  client_->cancel_at_progress = true;
  std::filesystem::path file = Download(server.Url("/slow"));
  // Switched off again, or the canned download further down would be canceled too.
  client_->cancel_at_progress = false;
  EXPECT_EQ(client_->events, (std::vector<std::string>{"before slow total=100000", "canceled"}));
  // Can be checked without waiting, because the file is deleted before the canceled state is
  // reported.
  EXPECT_FALSE(std::filesystem::exists(file));
  server.Release();

  int port;
  {
    // Takes a port from a server that is gone again at the end of the block, so nothing should be
    // listening there.
    TestHttpServer closed;
    port = closed.port();
  }
  file = Download("http://127.0.0.1:" + std::to_string(port) + "/gone.bin");
  // No "before" entry: without a response there is nothing to offer to OnBeforeDownload.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"interrupted"}));
  EXPECT_FALSE(std::filesystem::exists(file));

  // A canned response still wins over the network.
  engine::testing::CannedResponse canned;
  canned.body = "canned bytes";
  // The same URL that was just refused, so the bytes can only come from the canned response.
  engine::testing::ServeResponse("http://127.0.0.1:" + std::to_string(port) + "/gone.bin", canned);
  file = Download("http://127.0.0.1:" + std::to_string(port) + "/gone.bin");
  EXPECT_EQ(client_->events.back(), "complete");
  EXPECT_EQ(ReadAll(file), "canned bytes");
  engine::testing::ClearResponses();
}

TEST_F(NetworkDownloadTest, ServedImagesDecode) {
  // 40 by 20 pixels of 4 bytes, which makes the 160-byte rows passed to the encoder.
  std::vector<uint8_t> bgrx(40 * 20 * 4, 0);
  for (size_t i = 0; i < bgrx.size(); i += 4) bgrx[i + 1] = 180;  // green
  std::string png = engine::image::EncodePngFromBgrx(40, 20, bgrx.data(), 160);
  TestHttpServer server;
  server.Route("/i.png", [&](const ServedRequest&, ServerConnection& c) {
    c.Send(HttpAnswer(200, "OK", png, "Content-Type: image/png\r\n"));
  });
  server.Route("/missing.png", [](const ServedRequest&, ServerConnection& c) {
    c.Send(HttpAnswer(404, "Not Found", "nope", "Content-Type: text/html\r\n"));
  });

  CefRefPtr<ImageWaiter> image = new ImageWaiter;
  // The 16 is the largest side wanted, so the 40 by 20 picture has to be scaled down.
  browser_->GetHost()->DownloadImage(server.Url("/i.png"), true, 16, false, image);
  ASSERT_TRUE(RunUntil([&] { return image->done; }, 10000));
  EXPECT_EQ(image->status, 200);
  ASSERT_TRUE(image->image && !image->image->IsEmpty());
  int w = 0, h = 0;
  CefRefPtr<CefBinaryValue> pixels =
      image->image->GetAsBitmap(1.0f, CEF_COLOR_TYPE_BGRA_8888, CEF_ALPHA_TYPE_PREMULTIPLIED, w, h);
  EXPECT_EQ(w, 16);
  // 40 shrinks to 16, a factor of 0.4, and 20 * 0.4 = 8 keeps the proportions.
  EXPECT_EQ(h, 8);
  ASSERT_TRUE(pixels && pixels->GetSize() == 16u * 8 * 4);
  // Byte 1 of a BGRA pixel is green. The picture has a single colour, so scaling must leave its
  // value at 180.
  EXPECT_EQ(static_cast<const uint8_t*>(pixels->GetRawData())[1], 180);

  CefRefPtr<ImageWaiter> missing = new ImageWaiter;
  browser_->GetHost()->DownloadImage(server.Url("/missing.png"), true, 0, false, missing);
  ASSERT_TRUE(RunUntil([&] { return missing->done; }, 10000));
  // The HTTP status is passed on even though the body gives no image.
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(missing->image);

  int port;
  {
    TestHttpServer closed;
    port = closed.port();
  }
  CefRefPtr<ImageWaiter> refused = new ImageWaiter;
  browser_->GetHost()->DownloadImage("http://127.0.0.1:" + std::to_string(port) + "/i.png", true, 0, false, refused);
  ASSERT_TRUE(RunUntil([&] { return refused->done; }, 10000));
  // Status 0 tells a connection that never got a response from an HTTP error such as the 404
  // above.
  EXPECT_EQ(refused->status, 0);
  EXPECT_FALSE(refused->image);
}

}  // namespace
