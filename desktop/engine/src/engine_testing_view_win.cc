// Testing API: what a browser's window shows, its page's requests and its DevTools answers.

#include "include/cef_browser.h"
#include "include/engine_testing.h"
#include "src/browser_win.h"
#include "src/devtools_win.h"

namespace engine::testing {

std::vector<ViewText> VisiblePageText(const scoped_refptr<CefBrowser>& browser) {
  HWND hwnd = nullptr;
  engine::browser::PageView* view = engine::browser::ViewOf(browser, &hwnd);
  // No view gives an empty list, the same result as a page without visible text.
  if (!view) return {};
  std::vector<ViewText> out;
  for (const auto& piece : view->VisiblePieces(hwnd)) {
    ViewText t;
    t.text = CefString(piece.text).ToString();
    t.href = piece.href;
    t.style = engine::browser::PageView::FontName(piece.font);
    // The window rectangle's edges become a position and a size: left 10 and right 110 give x 10
    // and width 100.
    t.x = piece.rect.left;
    t.y = piece.rect.top;
    t.width = piece.rect.right - piece.rect.left;
    t.height = piece.rect.bottom - piece.rect.top;
    out.push_back(std::move(t));
  }
  return out;
}

int PageScrollOffset(const scoped_refptr<CefBrowser>& browser) {
  HWND hwnd = nullptr;
  engine::browser::PageView* view = engine::browser::ViewOf(browser, &hwnd);
  // Minus one reports a browser without a view, which a test can tell from a real offset of 0.
  if (!view) return -1;
  view->VisiblePieces(hwnd);  // lays out first, so the offset is the one painted
  return view->scroll();
}

bool SimulateSubresource(const scoped_refptr<CefBrowser>& browser, const std::string& url) {
  return engine::browser::SimulateSubresource(browser, url);
}

// The setting takes no browser, so it isn't tied to one; a test that turns holding on should turn
// it off again.
void HoldDevToolsResults(bool hold) { engine::browser::devtools::Hold(hold); }

void ScriptDevToolsResult(const std::string& method, bool success, const std::string& json) {
  engine::browser::devtools::Script(method, success, json);
}

std::vector<DevToolsCall> DevToolsCalls(const scoped_refptr<CefBrowser>& browser) {
  engine::browser::devtools::Agent* agent = engine::browser::DevToolsOf(browser);
  if (!agent) return {};
  std::vector<DevToolsCall> out;
  // The id, method and parameters go into records of the test's own type, so callers don't depend
  // on the agent's.
  for (const auto& c : agent->calls()) out.push_back({c.id, c.method, c.params});
  return out;
}

}  // namespace engine::testing
