// chrome.pavix.views from page script of a trusted page in the running browser: overlays are real
// child windows of the window's browser area with the asked style and rectangle, the page's
// settings come back as it set them, and the overlays' references are let go at exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/profiles/profile_manager.h"
#include "include/cef_parser.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::Windows;

// The page whose script makes the calls. SetUp opens it through the "url" switch and waits until
// the main frame shows exactly this string.
constexpr char kCallerUrl[] = "pavix://settings/about";
constexpr char kPageA[] = "https://gravlo.example/a";
constexpr char kPageB[] = "https://gravlo.example/b";

// The text goes into the JSON as it is, without escaping, so it must hold no quotes or
// backslashes.
std::string Error(const std::string& text) { return "[{\"message\":\"" + text + "\"}]"; }

struct Placement {
  HWND parent = nullptr;
  LONG style = 0;
  RECT rect{};  // in the parent's client coordinates
};

// A null or already destroyed window gives an all-zero Placement, so ExpectPlacement then fails on
// its comparisons instead of calling the window functions with a dead handle.
Placement PlacementOf(HWND window) {
  Placement p;
  if (!window || !IsWindow(window)) return p;
  p.parent = GetParent(window);
  p.style = GetWindowLongW(window, GWL_STYLE);
  GetWindowRect(window, &p.rect);
  // GetWindowRect answers in screen coordinates. Mapping from the null window, which stands for
  // the screen, with a count of 2 converts both corners of the RECT, so the result can be compared
  // with the x and y the page asked for.
  MapWindowPoints(nullptr, p.parent, reinterpret_cast<POINT*>(&p.rect), 2);
  return p;
}

// A child of |parent| with exactly |style| at x, y and w x h in the parent's client area.
void ExpectPlacement(HWND window, HWND parent, DWORD style, LONG x, LONG y, LONG w, LONG h) {
  const Placement p = PlacementOf(window);
  EXPECT_EQ(p.parent, parent);
  EXPECT_EQ(static_cast<DWORD>(p.style), style);
  EXPECT_EQ(p.rect.left, x);
  EXPECT_EQ(p.rect.top, y);
  EXPECT_EQ(p.rect.right - p.rect.left, w);
  EXPECT_EQ(p.rect.bottom - p.rect.top, h);
}

// Each test gets its own browser run with one window and one tab, the caller page. Overlay ids
// therefore start from 1 in a test only if the run starts with fresh ids, and the expected replies
// below spell them out as 1, 2, 3 and so on.
class ViewsGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages are served and the switch is added before Start, so that they are in place for the
    // first load.
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage(kPageA, "A");
    browser_testing::ServePage(kPageB, "B");
    run_.AddSwitch("url", kCallerUrl);
    ASSERT_TRUE(run_.Start());
    // Windows()[0] and its first main browser are indexed right after this, so the tab has to
    // exist first.
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    caller_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(Loaded(caller_, kCallerUrl));
    // The same NativeMainView handle that CreateOverlayBrowser uses as the parent, so the parent
    // of an overlay window can be compared with it directly.
    main_view_ = static_cast<HWND>(GetAppShellForWindow(Windows()[0].id)->NativeMainView());
  }

  // The exit test has already called Stop itself, so Stop must also return true when it is called
  // a second time.
  void TearDown() override { EXPECT_TRUE(run_.Stop()); }

  // The browser is looked up again on each pass, so one that has closed counts as not loaded. The
  // URL has to match as well, because a browser that has not yet begun the new load is also not
  // loading.
  static bool Loaded(int browser, const std::string& url) {
    return engine::testing::RunUntil([&] {
      CefRefPtr<CefBrowser> b = PavixClient::FindBrowserById(browser);
      return b && b->GetMainFrame() && b->GetMainFrame()->GetURL().ToString() == url && !b->IsLoading();
    });
  }

  // The callback's arguments as JSON: [answer] on success, [{"message": error}] on failure.
  std::string Call(const std::string& function, const std::string& args = "[]", int caller = 0) {
    // A caller of 0 stands for the fixture's own caller page; the profile test passes another tab.
    CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(caller ? caller : caller_);
    if (!browser) return "(no caller)";
    auto r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavix.views." + function, args);
    // Outcomes without a callback come back as text in parentheses, which is not JSON. It can't
    // equal an expected reply, and it shows up in the failure message.
    if (!r.found) return "(not found)";
    if (r.threw) return "(threw " + r.exception + ")";
    return r.called_back ? r.callback_arguments : "(no callback)";
  }

  // Creates a web overlay under tab id 7 and returns its id, or 0 on failure. Text that is not
  // JSON parses to null, and an error reply is a dictionary without "overlayId", which reads as 0.
  // Real ids start at 1, so 0 is free to mean failure.
  int NewOverlay(const std::string& options) {
    CefRefPtr<CefValue> v = CefParseJSON(Call("createWebOverlay", "[7, " + options + "]"), JSON_PARSER_RFC);
    if (!v || v->GetType() != VTYPE_LIST || v->GetList()->GetType(0) != VTYPE_DICTIONARY) return 0;
    return v->GetList()->GetDictionary(0)->GetInt("overlayId");
  }

  // The tracked browsers bound to no window: the overlays, oldest first.
  static std::vector<CefRefPtr<CefBrowser>> OverlayBrowsers() {
    std::vector<CefRefPtr<CefBrowser>> out;
    for (const CefRefPtr<CefBrowser>& b : PavixClient::browsers_) {
      // Tabs are registered with a window, while overlays are created with an auxiliary client and
      // belong to none. That difference is what picks them out here.
      if (!pavix::WindowRegistry::Instance().WindowForBrowser(b->GetIdentifier())) out.push_back(b);
    }
    return out;
  }
  // The window of the overlay created last, or null without overlays. Call it before the next
  // overlay is created, since the answer changes then.
  static HWND Newest() {
    std::vector<CefRefPtr<CefBrowser>> all = OverlayBrowsers();
    return all.empty() ? nullptr : all.back()->GetHost()->GetWindowHandle();
  }

  browser_testing::BrowserRun run_;
  int caller_ = 0;
  HWND main_view_ = nullptr;
};

// One long run in which the steps build on each other: overlay 1 comes from showOverlay with
// window id 3, overlays 2 and 3 from createWebOverlay with tab id 7. Adding or removing a creation
// shifts the ids expected further down.
TEST_F(ViewsGuiTest, OverlaysAreChildWindowsOfTheBrowserAreaThatThePageDrives) {
  // showOverlay: a visible 600 x 400 child at 50, 50 showing the URL.
  EXPECT_EQ(Call("showOverlay", std::string("[3, \"") + kPageA + "\"]"),
            std::string("[{\"overlayId\":1,\"shown\":true,\"url\":\"") + kPageA + "\",\"windowId\":3}]");
  HWND shown = Newest();
  // 0x56010000 is the full kOverlayStyle. The hidden overlay below has 0x46010000, the same bits
  // less WS_VISIBLE (0x10000000).
  ExpectPlacement(shown, main_view_, 0x56010000u, 50, 50, 600, 400);
  ASSERT_TRUE(Loaded(OverlayBrowsers().back()->GetIdentifier(), kPageA));

  // A hidden web overlay at its bounds; a visible one with the visible bit.
  const int hidden = NewOverlay(R"({"url": "about:blank", "rect": {"x": 12, "y": 34, "width": 300, "height": 200},
                                    "tag": "t", "mode": "m"})");
  EXPECT_EQ(hidden, 2);
  HWND hidden_window = Newest();
  ExpectPlacement(hidden_window, main_view_, 0x46010000u, 12, 34, 300, 200);
  CefRefPtr<CefBrowser> hidden_browser = OverlayBrowsers().back();

  // No rectangle is given, so the overlay gets the default of 1 x 1 at 0, 0, which the width check
  // below relies on.
  const int visible = NewOverlay(std::string(R"({"visible": true, "focus": true, "url": ")") + kPageB + "\"}");
  EXPECT_EQ(visible, 3);
  const Placement p = PlacementOf(Newest());
  EXPECT_EQ(static_cast<DWORD>(p.style), 0x56010000u);
  EXPECT_EQ(p.rect.right - p.rect.left, 1);
  EXPECT_FALSE(engine::testing::IsHidden(OverlayBrowsers().back()));

  // Visibility goes to the browser; the native window keeps its style.
  const std::string id = std::to_string(hidden);
  EXPECT_EQ(Call("setWebOverlayVisible", "[" + id + ", true]"), R"([{"visible":true}])");
  EXPECT_FALSE(engine::testing::IsHidden(hidden_browser));
  // The id is passed as a string this time, "2" instead of 2, and must find the same overlay.
  EXPECT_EQ(Call("setWebOverlayVisible", "[\"" + id + "\", false]"), R"([{"visible":false}])");
  EXPECT_TRUE(engine::testing::IsHidden(hidden_browser));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hidden_window, GWL_STYLE)), 0x46010000u);
  EXPECT_EQ(Call("getWebOverlayVisible", "[" + id + "]"), R"([{"visible":false}])");

  // Bounds are kept for the page; the window stays where it is.
  EXPECT_EQ(Call("setWebOverlayBounds", "[" + id + R"(, {"position": {"x": 1, "y": 2}, "size": {"width": 3, "height": 4}}])"),
            R"([{"ok":true}])");
  EXPECT_EQ(Call("getWebOverlayBounds", "[" + id + "]"),
            R"([{"rect":{"height":4,"position":{"x":1,"y":2},"size":{"height":4,"width":3},"width":3,"x":1,"y":2}}])");
  // The record now says x = 1, yet the window is still at the 12 it was created with.
  EXPECT_EQ(PlacementOf(hidden_window).rect.left, 12);

  // A URL loads in the overlay and the record shows what the browser shows.
  EXPECT_EQ(Call("loadUrlInWebOverlay", "[" + id + ", \"" + kPageA + "\"]"), R"([{"ok":true}])");
  // The list further down reports the URL of the frame, so the load has to finish before it is
  // compared.
  ASSERT_TRUE(Loaded(hidden_browser->GetIdentifier(), kPageA));
  EXPECT_EQ(Call("injectScriptInWebOverlay", "[" + id + ", \"document.title = 'x'\"]"), R"([{"ok":true}])");
  std::vector<std::string> scripts = engine::testing::ExecutedScripts(hidden_browser->GetMainFrame());
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.back(), "document.title = 'x'");
  // Overlay 1 was stored under 3 and is left out by the filter on 7. Overlay 2 shows the rectangle
  // from setWebOverlayBounds, not the one it was created with. Records come in id order, and the
  // keys are in alphabetical order.
  EXPECT_EQ(Call("listWebOverlays", "[7]"),
            std::string("[[{\"focus\":false,\"mode\":\"m\",\"overlayId\":2,\"rect\":{\"height\":4,\"width\":3,\"x\":1,"
                        "\"y\":2},\"tabId\":7,\"tag\":\"t\",\"url\":\"") +
                kPageA + "\",\"visible\":false},{\"focus\":true,\"mode\":\"\",\"overlayId\":3,\"rect\":{\"height\":1,"
                         "\"width\":1,\"x\":0,\"y\":0},\"tabId\":7,\"tag\":\"\",\"url\":\"" +
                kPageB + "\",\"visible\":true}]]");

  // Destroying closes the window; the id is never given again.
  EXPECT_EQ(Call("destroyWebOverlay", "[" + id + "]"), R"([{"ok":true}])");
  // The window goes away some time after the reply, so this polls. The record is erased before the
  // reply, so the id is unknown at once.
  EXPECT_TRUE(engine::testing::RunUntil([&] { return !IsWindow(hidden_window); }));
  EXPECT_EQ(Call("getWebOverlayTag", "[" + id + "]"), Error("no such web overlay: 2"));
  EXPECT_EQ(NewOverlay("{}"), 4);

  // hideOverlay closes the first match of the window id, web overlays included.
  EXPECT_EQ(Call("hideOverlay", std::string("[3, \"") + kPageB + "\"]"),
            std::string("[{\"hidden\":false,\"url\":\"") + kPageB + "\",\"windowId\":3}]");
  EXPECT_EQ(Call("hideOverlay", "[\"3\"]"), R"([{"hidden":true,"url":"","windowId":3}])");
  EXPECT_TRUE(engine::testing::RunUntil([&] { return !IsWindow(shown); }));
  EXPECT_EQ(Call("hideOverlay", "[7]"), R"([{"hidden":true,"url":"","windowId":7}])");
  // Without an argument the tab id reads as 0, which lists the overlays of all tabs.
  EXPECT_EQ(Call("listWebOverlays"), R"([[{"focus":false,"mode":"","overlayId":4,"rect":{"height":1,"width":1,"x":0,"y":0},"tabId":7,"tag":"","url":"about:blank","visible":false}]])");

  // A refused browser uses no id.
  engine::testing::FailBrowserCreation(1);
  EXPECT_EQ(Call("createWebOverlay", "[1]"), Error("CreateBrowserSync failed"));
  engine::testing::FailBrowserCreation(1);
  EXPECT_EQ(Call("showOverlay", "[1, \"\"]"), Error("showOverlay: CreateBrowserSync failed"));
  // The last id given was 4. Both refused creations return before an id is taken, so the next one
  // is 5.
  EXPECT_EQ(NewOverlay("{}"), 5);
}

TEST_F(ViewsGuiTest, ThePagesSettingsReadBackAsTheRulesSay) {
  struct Case {
    const char* name;
    // Placed as it stands after the tab id in the argument list, so "null" makes a second argument
    // that is no dictionary and all defaults apply.
    const char* options;
    const char* bounds;  // getWebOverlayBounds' "rect" without position and size
  } cases[] = {
      {"no options", "null", R"({"height":1,"width":1,"x":0,"y":0})"},
      {"bounds with position and size, a minimum of 1",
       R"({"bounds": {"position": {"x": 10, "y": 20}, "size": {"width": 0, "height": 300}}})",
       R"({"height":300,"width":1,"x":10,"y":20})"},
      {"rect with missing keys", R"({"rect": {"x": 5}})", R"({"height":1,"width":1,"x":5,"y":0})"},
      {"bounds that is no dictionary lets rect be read", R"({"bounds": 4, "rect": {"x": 6, "width": 9, "height": 8}})",
       R"({"height":8,"width":9,"x":6,"y":0})"},
      {"position without size reads the dictionary itself",
       R"({"rect": {"position": {"x": 1}, "x": 2, "y": 3.5, "width": "40", "height": 50}})",
       R"({"height":50,"width":1,"x":2,"y":0})"},
  };
  // In the last case "size" is missing, so the nested x = 1 is ignored and the outer x = 2 counts.
  // There y = 3.5 is no int and reads as 0, and the string "40" reads as 0 and is then raised to
  // the minimum width of 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = NewOverlay(c.options);
    ASSERT_GT(id, 0);
    const std::string reply = Call("getWebOverlayBounds", "[" + std::to_string(id) + "]");
    CefRefPtr<CefDictionaryValue> rect =
        CefParseJSON(reply, JSON_PARSER_RFC)->GetList()->GetDictionary(0)->GetDictionary("rect");
    // The reply repeats the same numbers under "position" and "size"; without them the rest can be
    // compared with the short form in the table.
    rect->Remove("position");
    rect->Remove("size");
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetDictionary(rect);
    EXPECT_EQ(CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString(), c.bounds);
  }

  // Non-bool visibility makes a hidden overlay.
  for (const char* visible : {R"("yes")", "1"}) {
    const int id = NewOverlay(std::string("{\"visible\": ") + visible + "}");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Newest(), GWL_STYLE)), 0x46010000u);
    EXPECT_EQ(Call("getWebOverlayVisible", "[" + std::to_string(id) + "]"), R"([{"visible":false}])");
  }

  const std::string id = std::to_string(NewOverlay("{}"));
  // The steps all act on one overlay and run in order, each getter reading what the setters before
  // it left. Setting bounds has no minimum, so {"width": 0} stays 0, and the list [1, 2] leaves
  // the old rectangle while still answering ok. Of the excluded rectangles just the number
  // survives: three entries come back as three empty dictionaries.
  struct Step {
    const char* function;
    std::string args;
    const char* reply;
  } steps[] = {
      {"setWebOverlayBounds", "[" + id + R"(, {"width": 0}])", R"([{"ok":true}])"},
      {"getWebOverlayBounds", "[" + id + "]",
       R"([{"rect":{"height":0,"position":{"x":0,"y":0},"size":{"height":0,"width":0},"width":0,"x":0,"y":0}}])"},
      {"setWebOverlayBounds", "[" + id + ", [1, 2]]", R"([{"ok":true}])"},
      {"getWebOverlayBounds", "[" + id + "]",
       R"([{"rect":{"height":0,"position":{"x":0,"y":0},"size":{"height":0,"width":0},"width":0,"x":0,"y":0}}])"},
      {"setWebOverlayMode", "[" + id + ", \"compact\"]", R"([{"mode":"compact"}])"},
      {"setWebOverlayMode", "[" + id + ", 5]", R"([{"mode":""}])"},
      {"getWebOverlayMode", "[" + id + "]", R"([{"mode":""}])"},
      {"setWebOverlayTag", "[" + id + ", \"side\"]", R"([{"tag":"side"}])"},
      {"getWebOverlayTag", "[" + id + "]", R"([{"tag":"side"}])"},
      {"setWebOverlayFocus", "[" + id + ", true]", R"([{"focus":true}])"},
      {"setWebOverlayFocus", "[" + id + ", \"true\"]", R"([{"focus":false}])"},
      {"getWebOverlayFocus", "[" + id + "]", R"([{"focus":false}])"},
      {"getWebOverlayForwardEventsToTab", "[" + id + "]",
       R"([{"enabled":false,"excludedRects":[],"forward":false,"sendAlsoToOverlay":false}])"},
      {"enableWebOverlayForwardEventsToTab", "[" + id + R"(, true, [{"x": 1}, {}, 3]])", R"([{"enabled":true}])"},
      {"getWebOverlayForwardEventsToTab", "[" + id + "]",
       R"([{"enabled":true,"excludedRects":[{},{},{}],"forward":true,"sendAlsoToOverlay":true}])"},
      {"enableWebOverlayForwardEventsToTab", "[" + id + ", 1, {}]", R"([{"enabled":true}])"},
      {"getWebOverlayForwardEventsToTab", "[" + id + "]",
       R"([{"enabled":true,"excludedRects":[],"forward":true,"sendAlsoToOverlay":false}])"},
      {"enableWebOverlayForwardEventsToTab", "[" + id + ", true, [1]]", R"([{"enabled":true}])"},
      {"disableWebOverlayForwardEventsToTab", "[" + id + "]", R"([{"enabled":false}])"},
      {"getWebOverlayForwardEventsToTab", "[" + id + "]",
       R"([{"enabled":false,"excludedRects":[],"forward":false,"sendAlsoToOverlay":false}])"},
      {"getWebOverlayMode", "[-4]", R"([{"message":"no such web overlay: -4"}])"},
      {"getWebOverlayMode", "[]", R"([{"message":"no such web overlay: 0"}])"},
      {"listWebOverlays", "[12345]", "[[]]"},
      {"showNotificationPopup", "[]", R"([{"shown":true}])"},
      {"hideNotificationPopup", "[1]", R"([{"hidden":true}])"},
      {"showSidecarNudge", "[]", R"([{"ok":true}])"},
      {"hideSidecarNudge", "[]", R"([{"ok":true}])"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.function) + " " + s.args);
    EXPECT_EQ(Call(s.function, s.args), s.reply);
  }

  // A name the page schema lacks reaches the handler only directly; the id is looked up first.
  const auto direct = [](const std::string& args) {
    std::string error;
    pavix::HandleViews(nullptr, "noSuchFunction", CefParseJSON(args, JSON_PARSER_RFC)->GetList(),
                       [&error](CefRefPtr<CefValue>, const std::string& e) { error = e; });
    return error;
  };
  // A live id gets as far as the function name and fails there; 999 has no overlay, so the name is
  // never examined.
  EXPECT_EQ(direct("[" + id + "]"), "unknown pavix.views function: noSuchFunction");
  EXPECT_EQ(direct("[999]"), "no such web overlay: 999");
}

TEST_F(ViewsGuiTest, AWebOverlayBrowsesInTheCallersProfile) {
  const pavix::ProfileInfo work = pavix::ProfileManager::Instance().CreateProfile("Work");
  ASSERT_FALSE(work.id.empty());
  CefRefPtr<CefRequestContext> context;
  pavix::ProfileManager::Instance().GetRequestContextForProfileAsync(
      work.id, [&context](CefRefPtr<CefRequestContext> c) { context = c; });
  // The context arrives through a callback, so the tab can't be created until it is set.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return context != nullptr; }));
  const int tab = PavixClient::CreateMainTabForWindow(Windows()[0].id, kCallerUrl, context, true);
  ASSERT_NE(tab, 0);
  ASSERT_TRUE(Loaded(tab, kCallerUrl));

  // The call comes from the tab in the new profile, so the overlay must share that tab's request
  // context. The next call comes from the fixture's caller page, and its overlay must not.
  ASSERT_EQ(Call("createWebOverlay", "[1]", tab), R"([{"overlayId":1}])");
  EXPECT_TRUE(OverlayBrowsers().back()->GetHost()->GetRequestContext()->IsSame(context));
  ASSERT_EQ(Call("showOverlay", "[1, \"about:blank\"]", caller_), R"([{"overlayId":2,"shown":true,"url":"about:blank","windowId":1}])");
  EXPECT_FALSE(OverlayBrowsers().back()->GetHost()->GetRequestContext()->IsSame(context));
}

TEST_F(ViewsGuiTest, OverlaysLeftOpenCloseAtExitAndTheirReferencesAreLetGo) {
  // The first 15 characters end right after the id, so the rest of the reply is not compared.
  ASSERT_EQ(Call("showOverlay", std::string("[1, \"") + kPageA + "\"]").substr(0, 15), R"([{"overlayId":1)");
  ASSERT_EQ(Call("createWebOverlay", R"([1, {"visible": true}])"), R"([{"overlayId":2}])");
  ASSERT_EQ(OverlayBrowsers().size(), 2u);
  // Has to exist before Stop, because the message it looks for is logged during the shutdown.
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  EXPECT_TRUE(run_.Stop());
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "pavix: shutdown reference barrier complete"));
  // A reference still held in the overlay map would keep its browser object alive and make this
  // count non-zero.
  EXPECT_EQ(engine::testing::LiveBrowserObjects(), 0);
  std::string listed;
  // Called directly, as there is no page left to call from. The empty argument list means no
  // filter, and the value is the bare list, so the result is "[]" and not the "[[]]" a page
  // callback would get.
  pavix::HandleViews(nullptr, "listWebOverlays", CefListValue::Create(),
                     [&listed](CefRefPtr<CefValue> value, const std::string&) {
                       listed = CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
                     });
  EXPECT_EQ(listed, "[]");
}

}  // namespace
