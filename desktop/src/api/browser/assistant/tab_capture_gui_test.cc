// Tab capture in the running browser: the page's own captureTab and the capture with options give
// images of the tab's size in the asked format, every capture is answered exactly once (also when
// its tab closes first or DevTools never answers), and what goes to DevTools is what the page asked.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/browser/assistant/tab_capture.h"
#include "include/cef_parser.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::Windows;

constexpr char kCallerUrl[] = "pavix://settings/about";
constexpr char kPageA[] = "https://gravlo.example/a";

// Gathers six bits per character and emits a byte once eight are there; bits is the number waiting
// minus eight. For "TWFu", T (19) gives bits -2, W (22) makes value 1238 and bits 4, and 1238 >> 4
// is 77, 'M'.
std::string Base64Decode(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int value = 0, bits = -8;
  for (char c : in) {
    // strchr also finds the terminator of the alphabet, so a zero character is ruled out first.
    // Any character outside the alphabet, '=' padding included, ends the decoding.
    const char* p = c ? strchr(kAlphabet, c) : nullptr;
    if (!p) break;
    value = (value << 6) + static_cast<int>(p - kAlphabet);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// The size of an image file, read by the system's decoders; false when they cannot read it.
bool DecodedSize(const std::string& file, UINT* width, UINT* height) {
  static const GUID kFactoryClsid = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
  static const GUID kFactoryIid = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  // The chain stops at the first failure and leaves the later pointers null, which the releases
  // below rely on. The stream reads the bytes of file in place without a copy, so file must
  // outlive it.
  const bool ok =
      SUCCEEDED(CoCreateInstance(kFactoryClsid, nullptr, CLSCTX_INPROC_SERVER, kFactoryIid,
                                 reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(file.data())),
                                             static_cast<DWORD>(file.size()))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(width, height));
  if (frame) frame->Release();
  if (decoder) decoder->Release();
  if (stream) stream->Release();
  if (factory) factory->Release();
  // Must follow the releases, since the objects need COM. Only a successful CoInitializeEx may be
  // balanced; on a thread already in another apartment mode it fails and this is skipped.
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

// What one capture has answered so far; calls counts callback runs, so both a missing and a
// repeated answer show up.
struct Outcome {
  int calls = 0;
  std::string mime_type;
  std::string image;  // decoded from "data"
  std::string error;
};

// Starts a capture and returns without waiting. The callback shares ownership of the outcome, so
// an answer that comes late still writes to live memory. The one resize value serves as both width
// and height.
std::shared_ptr<Outcome> Capture(CefRefPtr<CefBrowser> browser, const std::string& format, int quality,
                                 int resize = 0) {
  auto outcome = std::make_shared<Outcome>();
  pavix::CaptureTabWithOptions(browser, format, quality, resize, resize,
                               [outcome](CefRefPtr<CefValue> value, const std::string& error) {
                                 ++outcome->calls;
                                 outcome->error = error;
                                 // A failure passes a null value, so mime_type and image stay
                                 // empty and only error is set.
                                 if (value && value->GetType() == VTYPE_DICTIONARY) {
                                   CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
                                   outcome->mime_type = dict->GetString("mimeType").ToString();
                                   outcome->image = Base64Decode(dict->GetString("data").ToString());
                                 }
                               });
  return outcome;
}

// Waits for the first answer only. Tests that prove there is no second one keep the loop running
// afterwards and compare calls with 1.
bool Answered(const std::shared_ptr<Outcome>& outcome) {
  return engine::testing::RunUntil([&] { return outcome->calls > 0; });
}

// Starts a browser with one tab on kCallerUrl and notes the size of its client area, which the
// captured images are measured against.
class TabCaptureGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage(kPageA, "A");
    run_.AddSwitch("url", kCallerUrl);
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    caller_ = PavixClient::FindBrowserById(Windows()[0].main_browsers[0]);
    // The tab can exist before its page does, so both the URL and the end of loading are awaited
    // before a test calls the page's API.
    ASSERT_TRUE(engine::testing::RunUntil([&] {
      return caller_->GetMainFrame()->GetURL().ToString() == kCallerUrl && !caller_->IsLoading();
    }));
    RECT client{};
    // A client rectangle starts at 0,0, so right and bottom are the width and height themselves.
    GetClientRect(caller_->GetHost()->GetWindowHandle(), &client);
    width_ = static_cast<UINT>(client.right);
    height_ = static_cast<UINT>(client.bottom);
    ASSERT_GT(width_, 0u);
  }
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  browser_testing::BrowserRun run_;
  CefRefPtr<CefBrowser> caller_;
  UINT width_ = 0, height_ = 0;
};

TEST_F(TabCaptureGuiTest, ThePageCapturesItsTabInTheAskedFormatAtTheTabsSize) {
  // The page's own captureTab: a JPEG of its tab.
  auto r = engine::testing::CallPageApi(caller_->GetMainFrame(), "chrome.pavixDesktop.captureTab", "[]");
  ASSERT_TRUE(r.called_back) << r.exception;
  CefRefPtr<CefValue> answer = CefParseJSON(r.callback_arguments, JSON_PARSER_RFC);
  // The callback's arguments arrive as a JSON array; the capture's answer is its first element.
  ASSERT_TRUE(answer && answer->GetList()->GetType(0) == VTYPE_DICTIONARY) << r.callback_arguments;
  CefRefPtr<CefDictionaryValue> shot = answer->GetList()->GetDictionary(0);
  EXPECT_EQ(shot->GetSize(), 2u);
  EXPECT_EQ(shot->GetString("mimeType").ToString(), "image/jpeg");
  const std::string jpeg = Base64Decode(shot->GetString("data").ToString());
  UINT w = 0, h = 0;
  ASSERT_TRUE(DecodedSize(jpeg, &w, &h));
  EXPECT_EQ(w, width_);
  EXPECT_EQ(h, height_);

  // Quality 50 and resize 640 are given on purpose: the image must still have the tab's size, and
  // the parameters checked at the end must hold neither.
  auto png = Capture(caller_, "png", 50, 640);
  ASSERT_TRUE(Answered(png));
  EXPECT_EQ(png->error, "");
  EXPECT_EQ(png->mime_type, "image/png");
  // A PNG file starts with the byte 0x89 and then the letters PNG, hence the offset of 1.
  EXPECT_EQ(png->image.substr(1, 3), "PNG");
  ASSERT_TRUE(DecodedSize(png->image, &w, &h));
  EXPECT_EQ(w, width_);
  EXPECT_EQ(h, height_);

  // The quality reaches the encoder: a poorer JPEG is smaller.
  auto poor = Capture(caller_, "jpeg", 5);
  // Both captures are under way at once, each with its own observer and message id.
  auto fine = Capture(caller_, "jpeg", 100);
  ASSERT_TRUE(Answered(poor) && Answered(fine));
  EXPECT_EQ(poor->mime_type, "image/jpeg");
  // A JPEG opens with the start marker FF D8, and the next marker starts with FF again.
  EXPECT_EQ(poor->image.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_LT(poor->image.size(), fine->image.size());

  // WebP as the engine serves it here: an image when the system has an encoder, else DevTools'
  // failure.
  auto webp = Capture(caller_, "webp", 50);
  ASSERT_TRUE(Answered(webp));
  if (webp->error.empty()) {
    EXPECT_EQ(webp->mime_type, "image/webp");
    // WebP is a RIFF file: four bytes "RIFF", four bytes of length, then "WEBP" at offset 8.
    EXPECT_EQ(webp->image.substr(8, 4), "WEBP");
  } else {
    EXPECT_EQ(webp->error, "Page.captureScreenshot failed");
  }

  // What went to DevTools, call by call.
  std::vector<engine::testing::DevToolsCall> calls = engine::testing::DevToolsCalls(caller_);
  std::vector<std::string> params;
  for (const auto& call : calls) {
    if (call.method == "Page.captureScreenshot") params.push_back(call.params);
  }
  // The order is that of the requests above. The page's captureTab passes quality -1, so none is
  // sent; the 50 given for png and webp is dropped because quality goes out for "jpeg" only.
  EXPECT_EQ(params, (std::vector<std::string>{R"({"format":"jpeg"})", R"({"format":"png"})",
                                              R"({"format":"jpeg","quality":5})", R"({"format":"jpeg","quality":100})",
                                              R"({"format":"webp"})"}));
  EXPECT_EQ(calls.front().method, "Page.enable");
}

TEST_F(TabCaptureGuiTest, EveryFailureIsAnsweredOnceWithItsText) {
  // One DevTools answer and what must come of it. Quality -1 means none is sent, while 0 is the
  // lowest that is. An empty "data" string still succeeds, as only a missing key counts as no
  // data; the trailing comma in the "PNG" case is accepted by the parser. "PNG" does not equal
  // "png", so its MIME type falls back to image/jpeg.
  struct Case {
    const char* name;
    const char* format;
    int quality;
    bool scripted_success;
    const char* scripted;  // nullptr: the engine answers
    const char* error;
    const char* mime_type;
    const char* sent;
  } cases[] = {
      {"quality 0 is sent", "jpeg", 0, true, R"({"data":""})", "", "image/jpeg", R"({"format":"jpeg","quality":0})"},
      {"capitals go unchanged", "PNG", 50, true, R"({"data":"iVBO",})", "", "image/jpeg", R"({"format":"PNG"})"},
      {"no data", "png", -1, true, R"({"other":1})", "captureScreenshot: no data in result", "", R"({"format":"png"})"},
      {"not a dictionary", "png", -1, true, "[1]", "captureScreenshot: no data in result", "", R"({"format":"png"})"},
      {"failed method", "png", -1, false, R"({"code":-32000,"message":"busy"})", "Page.captureScreenshot failed", "",
       R"({"format":"png"})"},
      {"an unknown format", "gif", -1, false, nullptr, "Page.captureScreenshot failed", "", R"({"format":"gif"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scripted) engine::testing::ScriptDevToolsResult("Page.captureScreenshot", c.scripted_success, c.scripted);
    // A new log capture for each case keeps an earlier case's error line from counting for this
    // one.
    engine::testing::LogCapture log(cef::logging::LOG_ERROR);
    auto outcome = Capture(caller_, c.format, c.quality);
    ASSERT_TRUE(Answered(outcome));
    EXPECT_EQ(outcome->error, c.error);
    EXPECT_EQ(outcome->mime_type, c.mime_type);
    // Page.enable is sent before the screenshot request, so the last call is the capture's own.
    EXPECT_EQ(engine::testing::DevToolsCalls(caller_).back().params, c.sent);
    // The line is logged only when the method itself fails. Results without data end in an error
    // too, but must not log it.
    EXPECT_EQ(log.Contains(cef::logging::LOG_ERROR, "pavix: captureTab CDP fail success=0 size="),
              std::string(c.error) == "Page.captureScreenshot failed");
  }

  // There is no wait here: without a browser the callback runs before CaptureTabWithOptions
  // returns.
  auto none = Capture(nullptr, "png", -1);
  EXPECT_EQ(none->calls, 1);
  EXPECT_EQ(none->error, "no browser");

  // A refused method returns id 0, so no result can ever be matched to the capture. It is answered
  // on the spot, and no time limit is started.
  engine::testing::RefuseDevToolsMethods(true);
  auto refused = Capture(caller_, "png", -1);
  engine::testing::RefuseDevToolsMethods(false);
  EXPECT_EQ(refused->calls, 1);
  EXPECT_EQ(refused->error, "ExecuteDevToolsMethod returned 0");

  // Another answer (Page.enable's) leaves a capture waiting; answers are matched by id.
  engine::testing::HoldDevToolsResults(true);
  // Both observers listen to the same browser and hear each other's results as well as those of
  // Page.enable; each takes only the message id it was given.
  auto first = Capture(caller_, "png", -1);
  auto second = Capture(caller_, "jpeg", 40);
  engine::testing::RunFor(100);
  EXPECT_EQ(first->calls + second->calls, 0);
  engine::testing::HoldDevToolsResults(false);
  ASSERT_TRUE(Answered(first) && Answered(second));
  EXPECT_EQ(first->mime_type, "image/png");
  EXPECT_EQ(second->mime_type, "image/jpeg");
  // Gives a wrong second answer time to arrive before the counts are checked.
  engine::testing::RunFor(100);
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(second->calls, 1);
}

TEST_F(TabCaptureGuiTest, ACaptureWhoseTabClosesOrThatGetsNoAnswerEndsWithAnError) {
  // A tab of its own is closed here, so caller_ stays open for the timeout half of the test.
  const int tab = PavixClient::CreateMainTab(kPageA);
  ASSERT_NE(tab, 0);
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  CefRefPtr<CefBrowser> closing = PavixClient::FindBrowserById(tab);

  // Results are held back so that the capture cannot finish before its tab closes.
  engine::testing::HoldDevToolsResults(true);
  auto closed = Capture(closing, "png", -1);
  // Drops the test's own reference, which could otherwise keep the browser object alive after the
  // close.
  closing = nullptr;
  ASSERT_TRUE(PavixClient::CloseMainTab(tab));
  ASSERT_TRUE(Answered(closed));
  // The same text comes from both ways a capture can lose its tab: the DevTools agent detaching,
  // or the observer being destroyed with its step unused. The second answers from a posted task,
  // so the wait above is needed.
  EXPECT_EQ(closed->error, pavix::kCaptureClosedError);
  engine::testing::HoldDevToolsResults(false);
  // Lets the released results through, to show that they cause no second answer.
  engine::testing::RunFor(200);
  EXPECT_EQ(closed->calls, 1);

  // No answer within 15 s (on the engine clock).
  engine::testing::VirtualClock clock;
  engine::testing::HoldDevToolsResults(true);
  auto silent = Capture(caller_, "png", -1);
  // The limit is 15000 ms: at 14999 the capture must still be waiting, and the next millisecond
  // ends it.
  clock.Advance(14999);
  EXPECT_EQ(silent->calls, 0);
  clock.Advance(1);
  EXPECT_EQ(silent->calls, 1);
  EXPECT_EQ(silent->error, pavix::kCaptureTimeoutError);
  // The late answer changes nothing.
  engine::testing::HoldDevToolsResults(false);
  engine::testing::RunFor(200);
  // The timeout took the completion step and dropped the observer's registration, so the late
  // result has no callback left to run.
  EXPECT_EQ(silent->calls, 1);
  EXPECT_EQ(silent->error, pavix::kCaptureTimeoutError);
}

}  // namespace
