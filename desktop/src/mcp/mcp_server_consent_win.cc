#include <windows.h>

#include <memory>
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
  std::function<void(const std::string&)> done;
};

// The one request asked now, or waiting for its dialog; another one is refused meanwhile, so a
// page cannot bring up dialog after dialog.
bool g_open = false;

void Answer(std::function<void(const std::string&)> done, std::string refusal) { done(refusal); }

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

void Show(PendingConsent* pending) {
  std::unique_ptr<PendingConsent> next(pending);
  bool allowed = false;
  if (Prompt()) {
    allowed = Prompt()(next->request);
  } else if (HWND owner = OwnerWindow(next->browser)) {
    // Modal to the program window; "No" is the default, so a stray Enter runs nothing.
    const bool remote = !next->request.remote_url.empty();
    const int answer =
        MessageBoxW(owner, platform::Utf8ToWide(McpConsentText(next->request)).c_str(),
                    remote ? L"Pavix - connect to an MCP server?" : L"Pavix - run a local MCP server?",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND);
    allowed = answer == IDYES;
  }
  g_open = false;
  next->done(allowed ? std::string() : std::string(kMcpUserDeclined));
}

}  // namespace

void AskMcpServerConsent(CefRefPtr<CefBrowser> browser, const McpServerConsentRequest& request,
                         std::function<void(const std::string& refusal)> done) {
  if (g_open) {
    CefPostTask(TID_UI, base::BindOnce(&Answer, std::move(done), std::string(kMcpConsentPending)));
    return;
  }
  g_open = true;
  CefPostTask(TID_UI, base::BindOnce(&Show, new PendingConsent{browser, request, std::move(done)}));
}

void SetMcpConsentPromptForTest(McpConsentPromptForTest prompt) { Prompt() = std::move(prompt); }

}  // namespace pavix
