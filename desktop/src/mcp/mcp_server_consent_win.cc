#include <windows.h>

#include <deque>
#include <string>
#include <utility>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "mcp/mcp_server_consent.h"
#include "platform/win_text.h"

namespace pavix {
namespace {

struct PendingConsent {
  CefRefPtr<CefBrowser> browser;
  McpServerConsentRequest request;
  std::function<void(bool)> done;
};

std::deque<PendingConsent>& Queue() {
  static std::deque<PendingConsent> queue;
  return queue;
}

bool g_showing = false;

McpConsentPromptForTest& Prompt() {
  static McpConsentPromptForTest prompt;
  return prompt;
}

// The program's browser window ("PavixShell") that holds the calling browser; null for a browser
// outside one, which has no window of the program to ask the user in.
HWND OwnerWindow(const CefRefPtr<CefBrowser>& browser) {
  if (!browser) return nullptr;
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  HWND window = host ? host->GetWindowHandle() : nullptr;
  if (!window || !IsWindow(window)) return nullptr;
  HWND root = GetAncestor(window, GA_ROOT);
  wchar_t name[32] = {};
  GetClassNameW(root, name, 32);
  return std::wstring(name) == L"PavixShell" ? root : nullptr;
}

void ShowNext() {
  if (g_showing || Queue().empty()) return;
  PendingConsent next = std::move(Queue().front());
  Queue().pop_front();
  bool allowed = false;
  if (Prompt()) {
    allowed = Prompt()(next.request);
  } else if (HWND owner = OwnerWindow(next.browser)) {
    // Modal to the program window; "No" is the default, so a stray Enter runs nothing.
    g_showing = true;
    const int answer = MessageBoxW(owner, platform::Utf8ToWide(McpConsentText(next.request)).c_str(),
                                   L"Pavix - run a local MCP server?",
                                   MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND);
    g_showing = false;
    allowed = answer == IDYES;
  }
  if (!Queue().empty()) CefPostTask(TID_UI, base::BindOnce(&ShowNext));
  next.done(allowed);
}

}  // namespace

void AskMcpServerConsent(CefRefPtr<CefBrowser> browser, const McpServerConsentRequest& request,
                         std::function<void(bool allowed)> done) {
  Queue().push_back({browser, request, std::move(done)});
  CefPostTask(TID_UI, base::BindOnce(&ShowNext));
}

void SetMcpConsentPromptForTest(McpConsentPromptForTest prompt) { Prompt() = std::move(prompt); }

}  // namespace pavix
