// A page's own requests (images, scripts, styles) and the browser's image downloads go through the
// same request pipeline as navigations; the empty document makes no request.

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_browser.h"
#include "include/cef_image.h"
#include "include/cef_request.h"
#include "include/cef_resource_request_handler.h"
#include "include/cef_response.h"
#include "include/engine_testing.h"
#include "include/cef_download_handler.h"
#include "src/engine_view_testing_win.h"
#include "testing/http_server_testing_win.h"
#include "src/png_writer.h"

namespace {

using engine::testing::RunUntil;
using engine_view_test::ViewTest;

// Records the pipeline's calls as lines (on TID_IO); cancels or holds chosen URLs.
class PipelineClient final : public engine_view_test::Client,
                             public CefResourceRequestHandler,
                             public CefDownloadHandler {
 public:
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  bool CanDownload(CefRefPtr<CefBrowser>, const CefString&, const CefString&) override { return true; }
  // Accepts each download at once and saves it in download_dir under the suggested name; false
  // means no Save As dialog.
  bool OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override {
    Log("download " + item->GetURL().ToString() + " named " + name.ToString());
    callback->Continue(download_dir + "\\" + name.ToString(), false);
    return true;
  }
  // Logs final states only. A progress update leaves state empty and is dropped, so the number of
  // lines does not depend on how the body was split up.
  void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback>) override {
    std::string state = item->IsComplete() ? "complete" : item->IsCanceled() ? "canceled"
                        : item->IsInterrupted() ? "interrupted" : "";
    if (!state.empty())
      Log("download " + item->GetURL().ToString() + " " + state + " " + std::to_string(item->GetReceivedBytes()));
  }
  // Read without the lock when a download begins, so a test sets it before starting one.
  std::string download_dir;

  // Returning this object for each request sends the later hooks to the same log. A request
  // without a frame is logged as main=0.
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                                                 CefRefPtr<CefRequest> request, bool is_navigation,
                                                                 bool is_download, const CefString& initiator,
                                                                 bool&) override {
    Log("handler " + request->GetURL().ToString() + " nav=" + std::to_string(is_navigation) +
        " download=" + std::to_string(is_download) + " initiator=" + initiator.ToString() +
        " main=" + std::to_string(frame && frame->IsMain()));
    return this;
  }
  // Log takes the same non-recursive mutex, so it has to be called before the lock below. A URL in
  // both sets is canceled, since cancel is looked up first.
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                          CefRefPtr<CefCallback>) override {
    std::string url = request->GetURL().ToString();
    Log("before " + url);
    std::lock_guard<std::mutex> lock(mutex);
    if (cancel.count(url)) return RV_CANCEL;
    if (hold.count(url)) return RV_CONTINUE_ASYNC;  // never continued
    return RV_CONTINUE;
  }
  // The line ends with the status number and the byte count: 1 is success, 3 canceled and 4
  // failed, so "1 3" means three bytes arrived.
  void OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                              CefRefPtr<CefResponse>, cef_urlrequest_status_t status, int64_t length) override {
    Log("complete " + request->GetURL().ToString() + " " + std::to_string(status) + " " + std::to_string(length));
  }

  void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }
  // Returns a copy made under the lock, so a test can walk it while TID_IO goes on appending.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }
  // The lines starting with |prefix|.
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : Log()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
  }

  std::vector<std::string> log;
  // URLs are matched exactly. Tests fill cancel and hold before starting the requests that look
  // them up, because the inserts take no lock.
  std::set<std::string> cancel;
  std::set<std::string> hold;
};

// Fixture that puts the recording client in place of the default one and answers URLs with canned
// responses.
class SubresourceTest : public ViewTest {
 protected:
  // The client and its flag are set before ViewTest::SetUp, so the base set-up already works with
  // the recording client.
  void SetUp() override {
    client_ = pipeline_;
    client_->request_handler = true;
    ViewTest::SetUp();
  }
  // A nonzero error makes the request fail instead of delivering the body.
  static void Serve(const std::string& url, const std::string& mime, const std::string& body, int error = 0) {
    engine::testing::CannedResponse r;
    r.mime_type = mime;
    r.body = body;
    r.error = error;
    engine::testing::ServeResponse(url, r);
  }
  // Runs the loop until at least count lines start with prefix. More lines also satisfy it, so a
  // test that needs an exact number compares the lines afterwards. On timeout the whole log goes
  // into the failure message.
  bool WaitForLog(const std::string& prefix, size_t count) {
    bool ok = RunUntil([&] { return pipeline_->Lines(prefix).size() >= count; });
    if (!ok) {
      std::string all;
      for (const auto& l : pipeline_->Log()) all += "\n  " + l;
      ADD_FAILURE() << "waited for " << count << " x \"" << prefix << "\"; log:" << all;
    }
    return ok;
  }
  // The same object as client_, kept under its own type so that tests reach the log and the URL
  // sets.
  CefRefPtr<PipelineClient> pipeline_ = new PipelineClient;
};

// The page yields five requests: the document, the style sheet, the script and two different
// images. The icon link, the img text inside the inline script, the data: URL and the second use
// of a.png add none.
TEST_F(SubresourceTest, APageRequestsItsImagesScriptsAndStylesThroughThePipeline) {
  Serve("https://sub.test/dir/page.html", "text/html",
        "<html><head><title>T</title><link rel=stylesheet href=/style.css><link rel=icon href=/i.png>"
        "<script src=\"app.js\"></script><script>var inline = '<img src=no.png>';</script></head>"
        "<body><img src=\"https://img.test/a.png\"><img src=\"data:image/png;base64,AAAA\"><img src=/missing.png>"
        "<img src='https://img.test/a.png'></body></html>");
  Serve("https://sub.test/style.css", "text/css", "p{}");
  Serve("https://sub.test/dir/app.js", "text/javascript", "var x = 1;");
  Serve("https://img.test/a.png", "image/png", "not really a png");
  Serve("https://sub.test/missing.png", "text/html", "", -105);
  CefRefPtr<CefBrowser> b = CreateSync("https://sub.test/dir/page.html");
  ASSERT_TRUE(WaitFor("load_end 200"));
  ASSERT_TRUE(WaitForLog("complete ", 5));
  // Surplus requests get 100 ms to show up, so that the exact comparisons below would catch them.
  engine::testing::RunFor(100);

  // Handlers are asked in document order, so this list is compared as it stands. "/style.css"
  // resolves against the host and "app.js" against /dir/; only the navigation has an empty
  // initiator.
  EXPECT_EQ(pipeline_->Lines("handler "),
            (std::vector<std::string>{
                "handler https://sub.test/dir/page.html nav=1 download=0 initiator= main=1",
                "handler https://sub.test/style.css nav=0 download=0 initiator=https://sub.test main=1",
                "handler https://sub.test/dir/app.js nav=0 download=0 initiator=https://sub.test main=1",
                "handler https://img.test/a.png nav=0 download=0 initiator=https://sub.test main=1",
                "handler https://sub.test/missing.png nav=0 download=0 initiator=https://sub.test main=1"}));
  EXPECT_EQ(pipeline_->Lines("before ").size(), 5u);
  EXPECT_EQ(pipeline_->Lines("complete ").size(), 5u);
  std::set<std::string> completes;
  for (const std::string& l : pipeline_->Lines("complete ")) completes.insert(l.substr(0, l.rfind(' ')));
  EXPECT_EQ(completes, (std::set<std::string>{"complete https://sub.test/dir/page.html 1",
                                              "complete https://sub.test/style.css 1",
                                              "complete https://sub.test/dir/app.js 1",
                                              "complete https://img.test/a.png 1",
                                              "complete https://sub.test/missing.png 4"}));
  std::vector<std::string> style = pipeline_->Lines("complete https://sub.test/style.css");
  ASSERT_EQ(style.size(), 1u);
  // The body "p{}" is 3 bytes long.
  EXPECT_EQ(style[0], "complete https://sub.test/style.css 1 3");
}

TEST_F(SubresourceTest, TheEmptyDocumentMakesNoRequest) {
  CefRefPtr<CefBrowser> b = CreateSync("about:blank");
  ASSERT_TRUE(WaitFor("load_end 0"));
  engine::testing::RunFor(100);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty log.
  EXPECT_TRUE(pipeline_->Log().empty()) << pipeline_->Log().front();
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), "about:blank");
}

// A page request can end by a hook's refusal, by the next document or by the browser closing. The
// first two log a completion with status 3, the last logs nothing.
TEST_F(SubresourceTest, PageRequestsCanBeCanceledAndEndWithTheirDocument) {
  // This browser stays open to the end, which is why one browser remains after the other closes.
  CefRefPtr<CefBrowser> blank = CreateSync("");
  EXPECT_FALSE(engine::testing::SimulateSubresource(blank, "https://sub.test/x.js"));  // no page yet

  Serve("https://sub.test/one.html", "text/html", "<title>one</title>");
  Serve("https://sub.test/two.html", "text/html", "<title>two</title>");
  Serve("https://sub.test/ok.js", "text/javascript", "1;");
  pipeline_->cancel.insert("https://sub.test/blocked.js");
  pipeline_->hold.insert("https://sub.test/slow.js");
  CefRefPtr<CefBrowser> b = CreateSync("https://sub.test/one.html");
  ASSERT_TRUE(WaitFor("load_end 200"));
  // Drops the lines of the page load itself, so the counts below start from zero.
  pipeline_->ClearLog();

  ASSERT_TRUE(engine::testing::SimulateSubresource(b, "https://sub.test/ok.js"));
  ASSERT_TRUE(engine::testing::SimulateSubresource(b, "https://sub.test/blocked.js"));
  ASSERT_TRUE(engine::testing::SimulateSubresource(b, "https://sub.test/slow.js"));
  // Only ok.js and blocked.js can complete; slow.js is held by its hook.
  ASSERT_TRUE(WaitForLog("complete ", 2));
  // slow.js must have reached its hook before the next navigation, or there would be no waiting
  // load to cancel.
  ASSERT_TRUE(WaitForLog("before https://sub.test/slow.js", 1));
  EXPECT_EQ(pipeline_->Lines("handler https://sub.test/ok.js"),
            std::vector<std::string>{"handler https://sub.test/ok.js nav=0 download=0 initiator=https://sub.test main=1"});
  // "1;" is 2 bytes; the refused request reports status 3 and no bytes.
  EXPECT_EQ(pipeline_->Lines("complete "),
            (std::vector<std::string>{"complete https://sub.test/ok.js 1 2", "complete https://sub.test/blocked.js 3 0"}));

  // The next document ends the one still waiting.
  b->GetMainFrame()->LoadURL("https://sub.test/two.html");
  ASSERT_TRUE(WaitForLog("complete https://sub.test/slow.js", 1));
  EXPECT_EQ(pipeline_->Lines("complete https://sub.test/slow.js"),
            std::vector<std::string>{"complete https://sub.test/slow.js 3 0"});

  // A browser that closes ends its page's requests without telling the handlers.
  ASSERT_TRUE(WaitFor("load_end 200", 2));
  ASSERT_TRUE(engine::testing::SimulateSubresource(b, "https://sub.test/slow.js"));
  // The log was not cleared in between, so the line from the first document counts too and the
  // second request makes two.
  ASSERT_TRUE(WaitForLog("before https://sub.test/slow.js", 2));
  // With slow.js held and nothing else under way, any line added after this point would come from
  // closing the browser.
  size_t before_close = pipeline_->Log().size();
  b->GetHost()->CloseBrowser(true);
  // The blank browser is the one left.
  ASSERT_TRUE(RunUntil([&] { return client_->browsers.size() == 1; }));
  engine::testing::RunFor(100);
  EXPECT_EQ(pipeline_->Log().size(), before_close);
}

// Keeps what the callback delivers. done is set last, so a waiter that sees it finds the other
// fields filled.
class ImageResult final : public CefDownloadImageCallback {
 public:
  void OnDownloadImageFinished(const CefString& url, int status, CefRefPtr<CefImage> image) override {
    // The parameters hide the members of the same name, hence this->.
    this->url = url.ToString();
    this->status = status;
    this->image = image;
    done = true;
  }
  bool done = false;
  std::string url;
  // -1 means the callback has not run; 0 is a real result, given for a refused download.
  int status = -1;
  CefRefPtr<CefImage> image;
  IMPLEMENT_REFCOUNTING(ImageResult);
};

TEST_F(SubresourceTest, ImageDownloadsGoThroughThePipeline) {
  // 4 x 4 pixels of 4 bytes make 64 bytes, at 16 bytes a row.
  uint8_t px[4 * 4 * 4];
  // The cast wraps at 256, so i = 29 gives 261 - 256 = 5 and the bytes keep varying.
  for (size_t i = 0; i < sizeof(px); ++i) px[i] = static_cast<uint8_t>(i * 9);
  Serve("https://img.test/icon.png", "image/png", engine::image::EncodePngFromBgrx(4, 4, px, 16));
  Serve("https://sub.test/page.html", "text/html", "<title>p</title>");
  pipeline_->cancel.insert("https://img.test/blocked.png");
  CefRefPtr<CefBrowser> b = CreateSync("https://sub.test/page.html");
  ASSERT_TRUE(WaitFor("load_end 200"));
  pipeline_->ClearLog();

  CefRefPtr<ImageResult> ok = new ImageResult, blocked = new ImageResult;
  // The side limit of 16 is above the picture's 4 pixels, so it keeps its size.
  b->GetHost()->DownloadImage("https://img.test/icon.png", true, 16, false, ok);
  b->GetHost()->DownloadImage("https://img.test/blocked.png", true, 16, false, blocked);
  ASSERT_TRUE(RunUntil([&] { return ok->done && blocked->done; }));
  EXPECT_EQ(ok->status, 200);
  ASSERT_TRUE(ok->image);
  EXPECT_EQ(ok->image->GetWidth(), 4u);
  // A refused request has no response, so the status is 0 and there is no image.
  EXPECT_EQ(blocked->status, 0);
  EXPECT_FALSE(blocked->image);

  std::vector<std::string> handlers = pipeline_->Lines("handler ");
  // The two downloads are independent, so their lines are sorted before comparing. The initiator
  // is empty because the browser asks for these images, not the page.
  std::sort(handlers.begin(), handlers.end());
  EXPECT_EQ(handlers, (std::vector<std::string>{
                          "handler https://img.test/blocked.png nav=0 download=0 initiator= main=1",
                          "handler https://img.test/icon.png nav=0 download=0 initiator= main=1"}));
  std::vector<std::string> completes = pipeline_->Lines("complete ");
  std::sort(completes.begin(), completes.end());
  ASSERT_EQ(completes.size(), 2u);
  EXPECT_EQ(completes[0], "complete https://img.test/blocked.png 3 0");
  // The byte count depends on the PNG encoder, so only the start of the line is compared.
  EXPECT_EQ(completes[1].rfind("complete https://img.test/icon.png 1 ", 0), 0u);
}

// Runs one allowed and one refused download against canned responses, and the same pair against a
// real local server.
TEST_F(SubresourceTest, DownloadsGoThroughThePipeline) {
  pipeline_->download_dir = pavix::testing::MakeTempDir("downloads").string();
  Serve("https://sub.test/page.html", "text/html", "<title>p</title>");
  Serve("https://dl.test/file.bin", "application/octet-stream", "0123456789");
  pavix::testing::TestHttpServer server;
  server.Route("/net.bin", [](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 5\r\n\r\nhello");
  });
  std::string net = server.Url("/net.bin");
  // No route is set up for this path, because the hook refuses the request.
  std::string net_blocked = server.Url("/blocked.bin");
  pipeline_->cancel.insert("https://dl.test/blocked.bin");
  pipeline_->cancel.insert(net_blocked);
  CefRefPtr<CefBrowser> b = CreateSync("https://sub.test/page.html");
  ASSERT_TRUE(WaitFor("load_end 200"));
  pipeline_->ClearLog();

  b->GetHost()->StartDownload("https://dl.test/file.bin");
  ASSERT_TRUE(engine::testing::SimulateDownload(b, net));
  b->GetHost()->StartDownload("https://dl.test/blocked.bin");
  b->GetHost()->StartDownload(net_blocked);
  ASSERT_TRUE(WaitForLog("download https://dl.test/file.bin complete", 1));
  ASSERT_TRUE(WaitForLog("download " + net + " complete", 1));
  // The prefix "complete " matches pipeline lines only, as the download handler's lines begin with
  // "download ". Two successes and two refusals make four.
  ASSERT_TRUE(WaitForLog("complete ", 4));
  engine::testing::RunFor(100);

  std::vector<std::string> handlers = pipeline_->Lines("handler ");
  std::sort(handlers.begin(), handlers.end());
  std::vector<std::string> expected = {"handler https://dl.test/blocked.bin nav=0 download=1 initiator= main=1",
                                       "handler https://dl.test/file.bin nav=0 download=1 initiator= main=1",
                                       "handler " + net + " nav=0 download=1 initiator= main=1",
                                       "handler " + net_blocked + " nav=0 download=1 initiator= main=1"};
  // The server's URLs are known only at run time, so where they sort among the others is too; both
  // sides are sorted.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(handlers, expected);
  std::vector<std::string> completes = pipeline_->Lines("complete ");
  std::sort(completes.begin(), completes.end());
  // The byte counts are the body lengths, 10 for "0123456789" and 5 for "hello"; refused downloads
  // report 0.
  expected = {"complete https://dl.test/blocked.bin 3 0", "complete https://dl.test/file.bin 1 10",
              "complete " + net + " 1 5", "complete " + net_blocked + " 3 0"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(completes, expected);
  // A download the hooks refused never reaches the download handler as one that started.
  EXPECT_TRUE(pipeline_->Lines("download https://dl.test/blocked.bin named").empty());
  EXPECT_TRUE(pipeline_->Lines("download " + net_blocked + " named").empty());
  // The saved file takes its name from the last part of the URL and holds the body without the
  // headers.
  EXPECT_EQ(pavix::testing::ReadFileForTest(pipeline_->download_dir + "\\net.bin"), "hello");
}

}  // namespace
