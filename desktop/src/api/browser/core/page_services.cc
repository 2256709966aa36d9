#include "api/browser/core/page_services.h"

#include "include/cef_process_message.h"

namespace pavix {

namespace {

// Written and read on the UI thread only.
std::string& OmniboxMirrorText() {
  static std::string* text = new std::string();
  return *text;
}
std::string& ShellTitleText() {
  static std::string* text = new std::string();
  return *text;
}
OmniboxSubmitFunction g_omnibox_submit = nullptr;

}  // namespace

void SetOmniboxSubmitForTest(OmniboxSubmitFunction submit) { g_omnibox_submit = submit; }
OmniboxSubmitFunction OmniboxSubmitForTest() { return g_omnibox_submit; }

void NoteOmniboxMirror(const std::string& text) { OmniboxMirrorText() = text; }
void NoteShellTitle(const std::string& title) { ShellTitleText() = title; }
const std::string& OmniboxMirror() { return OmniboxMirrorText(); }
const std::string& ShellTitle() { return ShellTitleText(); }
const char* GetOmniboxMirrorForTest() { return OmniboxMirrorText().c_str(); }
const char* GetShellTitleForTest() { return ShellTitleText().c_str(); }

void SendApiEvent(CefRefPtr<CefBrowser> browser, const std::string& key, CefRefPtr<CefDictionaryValue> payload) {
  if (!browser) return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!frame) return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("pavix.api.event");
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetString(0, key);
  args->SetDictionary(1, payload ? payload : CefDictionaryValue::Create());
  frame->SendProcessMessage(PID_RENDERER, message);
}

}  // namespace pavix
