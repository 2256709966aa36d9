// Panel files loaded through the engine: the bundle the program ships, streamed large files,
// traversal attempts in real URLs, other hosts, and a profile's own request context.
#include <string>

#include <gtest/gtest.h>

#include "include/engine_testing.h"
#include "panel/panel_scheme.h"
#include "platform/utf8_path.h"
#include "testing/scheme_browser_testing_win.h"

namespace {

// Runs each test with a temporary panel root and a secret file one level above it. Handler
// factories are not registered here, so each test chooses which factory answers, and when.
class PanelSchemeTest : public scheme_testing::SchemeBrowserTest {
 protected:
  // Called by the base fixture. CEF accepts custom schemes only while it is starting up, so this
  // cannot be left to a test body.
  void RegisterSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override { panel::RegisterScheme(registrar); }
  void SetUp() override {
    SchemeBrowserTest::SetUp();
    base_ = pavix::testing::MakeTempDir("panel");
    root_ = base_ / "pavix_web_resources";
    std::filesystem::create_directories(root_);
    pavix::testing::WriteFileForTest(base_ / "secret.txt", "top secret");
    // Named so that "/secret.txt" does not exist inside the root: a traversal URL that the engine
    // shortens to that path still gets a 404.
    pavix::testing::WriteFileForTest(root_ / "secret.txt.html", "<title>inside</title>");
    panel_resources::SetPanelResourceRootForTest(platform::PathToUtf8(root_));
  }
  void TearDown() override {
    // The root is replaced before the base class takes down its part, the reverse of the order in
    // SetUp().
    panel_resources::SetPanelResourceRootForTest("");
    SchemeBrowserTest::TearDown();
  }
  std::filesystem::path base_, root_;
};

// Counts the reads of the panel handler it wraps.
class CountingHandler final : public CefResourceHandler {
 public:
  // The wrapped handler is held by reference count, but the counter is a plain pointer into the
  // test's stack frame, so the handler must not read after that test has returned.
  CountingHandler(CefRefPtr<CefResourceHandler> inner, int* reads) : inner_(inner), reads_(reads) {}
  bool Open(CefRefPtr<CefRequest> request, bool& handle, CefRefPtr<CefCallback> callback) override {
    return inner_->Open(request, handle, callback);
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length, CefString& redirect) override {
    inner_->GetResponseHeaders(response, length, redirect);
  }
  bool Read(void* data, int size, int& read, CefRefPtr<CefResourceReadCallback> callback) override {
    const bool more = inner_->Read(data, size, read, callback);
    // Only reads that return true are counted, so the final call that reports the end of the data
    // adds nothing.
    if (more) ++*reads_;
    return more;
  }
  void Cancel() override { inner_->Cancel(); }

 private:
  CefRefPtr<CefResourceHandler> inner_;
  int* reads_;
  IMPLEMENT_REFCOUNTING(CountingHandler);
};

// Wraps a fresh panel handler for each request, while all of them add to the one counter given to
// the factory.
class CountingFactory final : public CefSchemeHandlerFactory {
 public:
  explicit CountingFactory(int* reads) : reads_(reads) {}
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    return new CountingHandler(panel::CreatePanelResourceHandlerForUrl(request->GetURL().ToString()), reads_);
  }

 private:
  int* reads_;
  IMPLEMENT_REFCOUNTING(CountingFactory);
};

TEST_F(PanelSchemeTest, ServesTheShippedBundleWithItsTypes) {
  // 17 is the standard option (1) together with the CORS option (16), the two flags
  // RegisterScheme() passes.
  EXPECT_EQ(engine::testing::RegisteredSchemeOptions("pavix-extension"), 17);
  // Replaces the temporary root from SetUp() with the bundle in the source tree, so this test
  // depends on the files that are really there.
  panel_resources::SetPanelResourceRootForTest(
      platform::PathToUtf8(pavix::testing::SourcePath("desktop/resources/pavix_web_resources")));
  // The capture has to exist before the registration, or the line logged by it would be missed.
  engine::testing::LogCapture log;
  panel::RegisterHandlerFactory();
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "panel: RegisterHandlerFactory ok=1"));
  const std::string base = "pavix-extension://workspace/sidecar/";
  scheme_testing::Loaded page =
      Load(base, nullptr, {base + "style.css", base + "app.js", base + "logo.png"});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.title, "Pavix Assistant");
  struct Case {
    std::string file, mime;
  } cases[] = {{"", "text/html"}, {"style.css", "text/css"}, {"app.js", "text/javascript"}, {"logo.png", "image/png"}};
  // The empty file name stands for the page itself, since base already ends in a slash and
  // resolves to the index page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    scheme_testing::Response r = client_->ResponseFor(base + c.file);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.mime_type, c.mime);
    EXPECT_EQ(r.cors, "*");
    EXPECT_GT(r.length, 0);
  }
  // Covers both ways to an index page, the bare app name and the trailing slash; the bundle must
  // hold an index page for each of the two apps.
  for (const char* url : {"pavix-extension://workspace/workspace", "pavix-extension://workspace/home/"}) {
    EXPECT_EQ(Load(url).status, 200) << url;
  }
}

TEST_F(PanelSchemeTest, TheSidecarUrlIsServedFromTheBundleWhereTheRequestFilterHandsItOver) {
  panel_resources::SetPanelResourceRootForTest(
      platform::PathToUtf8(pavix::testing::SourcePath("desktop/resources/pavix_web_resources")));
  // As the request filter does: secure panel URLs never reach the network.
  client_->serve_ = [](const std::string& url) -> CefRefPtr<CefResourceHandler> {
    // Answers null for any other URL, so that only panel URLs get a file handler here.
    return panel_resources::IsHttpsPanelUrl(url) ? panel::CreatePanelResourceHandlerForUrl(url) : nullptr;
  };
  const std::string sidecar = panel_resources::SidecarUrl();
  scheme_testing::Loaded page = Load(sidecar, nullptr, {sidecar + "style.css", sidecar + "app.js", sidecar + "logo.png"});
  // The hook belongs to the client, not to this load, so it is removed as soon as the page is in.
  client_->serve_ = nullptr;
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.title, "Pavix Assistant");
  for (const char* file : {"style.css", "app.js", "logo.png"}) {
    EXPECT_EQ(client_->ResponseFor(sidecar + file).status, 200) << file;
  }
}

TEST_F(PanelSchemeTest, LargeFilesStreamThroughTheEngineInPieces) {
  std::string data;
  while (data.size() < 1024 * 1024) data += "line " + std::to_string(data.size()) + "\n";
  pavix::testing::WriteFileForTest(root_ / "big.txt", data);
  int reads = 0;
  // Registered for the same scheme and host in place of RegisterHandlerFactory(), so every request
  // for a panel file passes through the counter.
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("pavix-extension", "workspace", new CountingFactory(&reads)));
  scheme_testing::Loaded loaded = Load("pavix-extension://workspace/big.txt");
  EXPECT_EQ(loaded.status, 200);
  // The engine shows plain text inside a pre element. Comparing with == keeps a failure from
  // printing a megabyte of text twice.
  EXPECT_TRUE(loaded.source == "<pre>" + data + "</pre>");
  EXPECT_EQ(client_->ResponseFor("pavix-extension://workspace/big.txt").length, static_cast<int64_t>(data.size()));
  // The data is just over 1 MiB, so the division gives 16. Fewer reads would mean pieces larger
  // than 64 KiB on average.
  EXPECT_GE(reads, static_cast<int>(data.size() / (64 * 1024)));
}

// The scheme is standard, so the engine already folds "../" and "%2e%2e/" before a handler sees
// the URL, while "%2e%2e%2f" arrives still escaped. Both ways must end in a 404.
TEST_F(PanelSchemeTest, TraversalInUrlsNeverReachesFilesOutsideTheRoot) {
  panel::RegisterHandlerFactory();
  const char* urls[] = {
      "pavix-extension://workspace/../secret.txt",
      "pavix-extension://workspace/%2e%2e/secret.txt",
      "pavix-extension://workspace/%2e%2e%2fsecret.txt",
      "pavix-extension://workspace/..%5csecret.txt",
      "pavix-extension://workspace/workspace\\..\\..\\secret.txt",
      "pavix-extension://workspace/../PAVIX_WEB_RESOURCES/../secret.txt",
      "pavix-extension://workspace/",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    scheme_testing::Loaded loaded = Load(url);
    EXPECT_EQ(loaded.status, 404);
    // Checked apart from the status, because a 404 alone would not show what the body contained.
    EXPECT_EQ(loaded.source.find("top secret"), std::string::npos) << loaded.source;
  }
  // Other hosts of the scheme have no factory.
  EXPECT_EQ(Load("pavix-extension://other/secret.txt.html").error, ERR_UNKNOWN_URL_SCHEME);
}

// A factory on the global context does not serve a separate request context; each profile needs
// its own registration. The first load proves this by failing although the global factory is
// already in place.
TEST_F(PanelSchemeTest, ProfileContextsServePanelsOnceRegistered) {
  pavix::testing::WriteFileForTest(root_ / "sidecar" / "index.html", "<title>panel</title>");
  CefRefPtr<CefRequestContext> profile = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  panel::RegisterHandlerFactory();
  EXPECT_EQ(Load("pavix-extension://workspace/sidecar/", profile).error, ERR_UNKNOWN_URL_SCHEME);
  engine::testing::LogCapture log;
  EXPECT_FALSE(panel::RegisterHandlerFactoryForContext(nullptr));
  EXPECT_TRUE(panel::RegisterHandlerFactoryForContext(profile));
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "panel: RegisterHandlerFactoryForContext ok=1"));
  // Same URL and same context as the load that failed, so a registration takes effect on a context
  // that already exists.
  scheme_testing::Loaded loaded = Load("pavix-extension://workspace/sidecar/", profile);
  EXPECT_EQ(loaded.status, 200);
  EXPECT_EQ(loaded.title, "panel");
}

}  // namespace
