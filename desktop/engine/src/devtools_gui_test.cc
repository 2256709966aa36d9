// DevTools of a browser: screenshots in every format the engine serves, the exact result bytes,
// and the testing hooks that hold back, script and record answers.

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_browser.h"
#include "include/cef_devtools_message_observer.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "include/engine_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/engine_view_testing_win.h"

namespace {

using engine::testing::RunUntil;
using engine_view_test::ViewTest;

// Keeps a copy of what the engine hands over, because the buffers are only good during the
// callback. Tests read these lists after pumping tasks with RunUntil or RunFor.
class Observer final : public CefDevToolsMessageObserver {
 public:
  struct Result {
    int id;
    bool success;
    std::string json;
    bool nul_after;  // the byte after the last one is a NUL
  };
  // Copies exactly size bytes, then looks at p[size], one past the reported end. That read relies
  // on the engine placing a byte of its own behind the JSON, which Deliver does with 0x7f.
  void OnDevToolsMethodResult(CefRefPtr<CefBrowser>, int id, bool success, const void* result, size_t size) override {
    const char* p = static_cast<const char*>(result);
    results.push_back({id, success, std::string(p, size), p[size] == '\0'});
  }
  // Returning false lets the engine go on to OnDevToolsMethodResult for the same answer. Returning
  // true would leave results empty and make every Call time out.
  bool OnDevToolsMessage(CefRefPtr<CefBrowser>, const void* message, size_t size) override {
    const char* p = static_cast<const char*>(message);
    messages.push_back(std::string(p, size));
    message_nul_after.push_back(p[size] == '\0');
    return false;
  }
  std::vector<Result> results;
  std::vector<std::string> messages;
  std::vector<bool> message_nul_after;
  IMPLEMENT_REFCOUNTING(Observer);
};

// Collects six bits per character and emits a byte once eight are there; bits is the count of
// spare bits minus eight. For "TWFu", T (19) and W (22) give val 1238 and bits 4, and 1238 >> 4 is
// 77, 'M'. Then bits drops to -4 and the rest yields 'a' and 'n'.
std::string Base64Decode(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    const char* p = strchr(kAlphabet, c);
    // Padding or a character outside the alphabet ends the decoding, and what came before is kept.
    // The !c test is needed because strchr finds the terminator of kAlphabet when asked for a NUL.
    if (c == '=' || !p || !c) break;
    val = (val << 6) + static_cast<int>(p - kAlphabet);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// Decodes an image file with the system's codecs into BGRA rows; false when it cannot.
bool Decode(const std::string& file, int* width, int* height, std::vector<uint8_t>* bgra) {
  static const GUID kFactoryClsid = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
  static const GUID kFactoryIid = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
  static const GUID kBgra32 = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  UINT w = 0, h = 0;
  // The && chain stops at the first failure, so later pointers stay null and the releases below
  // can test them. The stream reads straight from file's bytes without copying them, so file must
  // outlive the decoder; all of it is released before returning.
  bool ok = SUCCEEDED(CoCreateInstance(kFactoryClsid, nullptr, CLSCTX_INPROC_SERVER, kFactoryIid,
                                       reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(file.data())),
                                                   static_cast<DWORD>(file.size()))) &&
            SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
            SUCCEEDED(converter->Initialize(frame, kBgra32, WICBitmapDitherTypeNone, nullptr, 0.0,
                                            WICBitmapPaletteTypeCustom)) &&
            SUCCEEDED(converter->GetSize(&w, &h));
  if (ok) {
    // Four bytes a pixel with no row padding: a 320 by 240 image takes 307200 bytes with a stride
    // of 1280. Two decoded images of equal size can therefore be compared index by index.
    bgra->assign(static_cast<size_t>(w) * h * 4, 0);
    ok = SUCCEEDED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(bgra->size()), bgra->data()));
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
  }
  if (converter) converter->Release();
  if (frame) frame->Release();
  if (decoder) decoder->Release();
  if (stream) stream->Release();
  if (factory) factory->Release();
  CoUninitialize();
  return ok;
}

// Mean absolute difference per colour channel, from 0 to 255. Two one-pixel images that differ by
// 3 in blue alone give 3 / 3 = 1.0. Empty or differently sized inputs give 1e9, so an upper bound
// in a test fails instead of passing by accident.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    // Stops at three channels, so the alpha byte of each pixel counts neither in the sum nor in n.
    for (int c = 0; c < 3; ++c, ++n) sum += std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c]));
  }
  return sum / static_cast<double>(n);
}

// Shares one observer per test. The fixture doesn't register it: each test does so after Load and
// must keep the returned registration, since dropping the last reference removes the observer and
// Call would then wait in vain.
class DevToolsTest : public ViewTest {
 protected:
  CefRefPtr<CefBrowser> Load() {
    CefRefPtr<CefBrowser> b = CreateSync(
        "data:text/html,<title>Shot</title><h1>Dark heading</h1><p>Some text and a <a href=x>link</a></p>"
        "<pre>  code</pre>");
    EXPECT_TRUE(WaitFor("load_end 200"));
    return b;
  }
  // Runs a method and waits for its answer.
  Observer::Result Call(CefRefPtr<CefBrowser> b, const std::string& method, CefRefPtr<CefDictionaryValue> params) {
    // Answers arrive in a later task, so a grown list marks the new one. This works for one
    // outstanding call at a time; with several, back() could belong to another call, which the id
    // check would report.
    size_t before = observer_->results.size();
    int id = b->GetHost()->ExecuteDevToolsMethod(0, method, params);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(RunUntil([&] { return observer_->results.size() > before; }));
    // After a timeout back() may be an older answer or not exist, so a failed, empty result is
    // returned instead.
    if (observer_->results.size() <= before) return {0, false, "", false};
    EXPECT_EQ(observer_->results.back().id, id);
    return observer_->results.back();
  }
  // A negative quality leaves the key out altogether, which is how tests reach the engine's
  // default. Passing 101 does set it, for the range check.
  static CefRefPtr<CefDictionaryValue> Shot(const std::string& format, int quality = -1) {
    CefRefPtr<CefDictionaryValue> p = CefDictionaryValue::Create();
    p->SetString("format", format);
    if (quality >= 0) p->SetInt("quality", quality);
    return p;
  }
  // Gives the image bytes from the "data" member. Text that isn't a JSON dictionary, or an error
  // answer without "data", comes out as an empty string.
  static std::string Data(const Observer::Result& r) {
    CefRefPtr<CefValue> v = CefParseJSON(r.json, JSON_PARSER_RFC);
    if (!v || v->GetType() != VTYPE_DICTIONARY) return "";
    return Base64Decode(v->GetDictionary()->GetString("data").ToString());
  }
  CefRefPtr<Observer> observer_ = new Observer;
};

TEST_F(DevToolsTest, ScreenshotsInPngJpegAndWebp) {
  CefRefPtr<CefBrowser> b = Load();
  CefRefPtr<CefRegistration> reg = b->GetHost()->AddDevToolsMessageObserver(observer_);

  // PNG is lossless, so these pixels serve as the reference for the JPEG comparison below.
  Observer::Result png = Call(b, "Page.captureScreenshot", Shot("png"));
  ASSERT_TRUE(png.success) << png.json;
  int pw = 0, ph = 0;
  std::vector<uint8_t> png_px;
  ASSERT_TRUE(Decode(Data(png), &pw, &ph, &png_px));
  EXPECT_EQ(pw, 320);
  EXPECT_EQ(ph, 240);
  // The default format is png.
  Observer::Result plain = Call(b, "Page.captureScreenshot", nullptr);
  // A PNG file starts with the byte 0x89 followed by "PNG", hence the offset of 1.
  EXPECT_EQ(Data(plain).substr(1, 3), "PNG");

  // JPEG at two qualities: both decode to the page, the better one closer to it.
  double difference[2] = {0, 0};
  size_t bytes[2] = {0, 0};
  int qualities[2] = {10, 95};
  for (int i = 0; i < 2; ++i) {
    Observer::Result jpeg = Call(b, "Page.captureScreenshot", Shot("jpeg", qualities[i]));
    ASSERT_TRUE(jpeg.success) << jpeg.json;
    std::string file = Data(jpeg);
    // The JPEG start marker FF D8, followed by the FF that opens the next marker.
    EXPECT_EQ(file.substr(0, 3), "\xFF\xD8\xFF");
    bytes[i] = file.size();
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(Decode(file, &w, &h, &px));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    difference[i] = MeanDifference(px, png_px);
  }
  // Index 1 is quality 95 and index 0 is quality 10: the higher quality must be within 2 levels
  // per channel of the PNG, closer than the lower one, and larger in bytes.
  EXPECT_LT(difference[1], 2.0);
  EXPECT_LT(difference[1], difference[0]);
  EXPECT_LT(bytes[0], bytes[1]);
  // Without a quality, jpeg uses its default.
  EXPECT_TRUE(Call(b, "Page.captureScreenshot", Shot("jpeg")).success);

  // WebP needs a system encoder; without one the capture fails the way the framework's does.
  Observer::Result webp = Call(b, "Page.captureScreenshot", Shot("webp"));
  if (webp.success) {
    std::string file = Data(webp);
    // A RIFF file has its tag in bytes 0 to 3, a length in bytes 4 to 7 and the form type from
    // byte 8.
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(8, 4), "WEBP");
  } else {
    EXPECT_EQ(webp.json, R"({"code":-32000,"message":"Unable to capture screenshot"})");
  }

  // Each row changes one thing in an otherwise acceptable request. "gif" passes the parameter
  // checks and is turned down when encoding, so its message differs from the other three. 50.5
  // fails because a double must equal its integer part.
  struct Bad {
    const char* name;
    CefRefPtr<CefDictionaryValue> params;
    const char* error;
  } bad[] = {
      {"unknown format", Shot("gif"), R"({"code":-32602,"message":"Unsupported image format"})"},
      {"quality above 100", Shot("jpeg", 101), R"({"code":-32602,"message":"Invalid parameters"})"},
      {"format not a string", [] {
         auto p = CefDictionaryValue::Create();
         p->SetInt("format", 1);
         return p;
       }(), R"({"code":-32602,"message":"Invalid parameters"})"},
      {"fractional quality", [] {
         auto p = Shot("jpeg");
         p->SetDouble("quality", 50.5);
         return p;
       }(), R"({"code":-32602,"message":"Invalid parameters"})"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    Observer::Result r = Call(b, "Page.captureScreenshot", c.params);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.json, c.error);
  }

  // Every buffer holds exactly the JSON: no NUL inside it and none after it.
  for (const Observer::Result& r : observer_->results) {
    EXPECT_FALSE(r.nul_after) << r.json;
    EXPECT_EQ(r.json.find('\0'), std::string::npos);
  }
  for (bool nul : observer_->message_nul_after) EXPECT_FALSE(nul);
  ASSERT_FALSE(observer_->messages.empty());
  // The whole message wraps the answer with its id in front, while results hold the inner JSON
  // alone.
  EXPECT_EQ(observer_->messages[0].substr(0, 6), "{\"id\":");
  EXPECT_EQ(observer_->messages[0].back(), '}');
}

TEST_F(DevToolsTest, AnswersCanBeHeldScriptedAndCallsAreRecorded) {
  CefRefPtr<CefBrowser> b = Load();
  CefRefPtr<CefRegistration> reg = b->GetHost()->AddDevToolsMessageObserver(observer_);

  engine::testing::HoldDevToolsResults(true);
  int first = b->GetHost()->ExecuteDevToolsMethod(0, "Page.enable", nullptr);
  int second = b->GetHost()->ExecuteDevToolsMethod(0, "Page.captureScreenshot", Shot("jpeg", 50));
  // Gives the posted calls time to run and be held. Without it the empty list would prove nothing,
  // since no answer is delivered inside ExecuteDevToolsMethod anyway.
  engine::testing::RunFor(200);
  EXPECT_TRUE(observer_->results.empty());
  engine::testing::HoldDevToolsResults(false);
  EXPECT_TRUE(observer_->results.empty());  // later, never inside the call
  ASSERT_TRUE(RunUntil([&] { return observer_->results.size() == 2; }));
  EXPECT_EQ(observer_->results[0].id, first);
  EXPECT_EQ(observer_->results[1].id, second);
  EXPECT_TRUE(observer_->results[1].success);

  // Scripted answers go out in order, one per call, then the engine answers again.
  engine::testing::ScriptDevToolsResult("Page.captureScreenshot", false, R"({"code":-32000,"message":"busy"})");
  engine::testing::ScriptDevToolsResult("Page.captureScreenshot", true, R"({"other":1})");
  Observer::Result failed = Call(b, "Page.captureScreenshot", Shot("png"));
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.json, R"({"code":-32000,"message":"busy"})");
  // A scripted success is passed on unchanged, even though it lacks the "data" a real capture has.
  Observer::Result no_data = Call(b, "Page.captureScreenshot", Shot("png"));
  EXPECT_TRUE(no_data.success);
  EXPECT_EQ(no_data.json, R"({"other":1})");
  // Both scripts are used up by now, so this capture comes from the engine and has image bytes.
  EXPECT_FALSE(Data(Call(b, "Page.captureScreenshot", Shot("png"))).empty());

  std::vector<engine::testing::DevToolsCall> calls = engine::testing::DevToolsCalls(b);
  // Two held calls, two scripted ones and one real capture make five; a call is recorded when
  // made, however it is answered later.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].method, "Page.enable");
  // Null parameters are recorded as an empty object.
  EXPECT_EQ(calls[0].params, "{}");
  EXPECT_EQ(calls[1].id, second);
  EXPECT_EQ(calls[1].method, "Page.captureScreenshot");
  EXPECT_EQ(calls[1].params, R"({"format":"jpeg","quality":50})");

  // A call off the UI thread is refused and logged.
  engine::testing::LogCapture log(cef::logging::LOG_ERROR);
  // A refused call returns 0, so the starting value has to be something else for the wait to
  // notice that the task ran.
  int off_thread = -1;
  CefPostTask(TID_IO, base::BindOnce([](CefRefPtr<CefBrowser> br, int* out) {
                *out = br->GetHost()->ExecuteDevToolsMethod(0, "Page.enable", nullptr);
              }, b, &off_thread));
  ASSERT_TRUE(RunUntil([&] { return off_thread != -1; }));
  EXPECT_EQ(off_thread, 0);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "CefBrowserHost::ExecuteDevToolsMethod called on the wrong thread"));
  // Still five: the thread check comes before the call is recorded.
  EXPECT_EQ(engine::testing::DevToolsCalls(b).size(), 5u);
}

TEST_F(DevToolsTest, HeldAnswersOfAClosedBrowserAreDropped) {
  CefRefPtr<CefBrowser> b = Load();
  CefRefPtr<CefRegistration> reg = b->GetHost()->AddDevToolsMessageObserver(observer_);
  engine::testing::HoldDevToolsResults(true);
  EXPECT_GT(b->GetHost()->ExecuteDevToolsMethod(0, "Page.enable", nullptr), 0);
  // Lets the call run so that its answer is already held when the browser closes. Otherwise the
  // test would cover a call dropped before it ran.
  engine::testing::RunFor(100);
  b->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return client_->browsers.empty(); }));
  engine::testing::HoldDevToolsResults(false);
  // Releasing posts the delivery as a task, so time must pass before an empty list means the
  // answer was dropped.
  engine::testing::RunFor(100);
  EXPECT_TRUE(observer_->results.empty());
}

}  // namespace
