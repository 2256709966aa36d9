#pragma once

// Services of the page API side: the page event sender, the import-ended event, the omnibox
// submission used by the page API, and the page mirrors of what the browser core last showed in the
// omnibox and the title.
#include <string>

#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// Sends the page event key with its payload (an empty dictionary for null) to the browser's main
// frame; nothing without a browser or main frame.
void SendApiEvent(CefRefPtr<CefBrowser> browser, const std::string& key, CefRefPtr<CefDictionaryValue> payload);

// Once per process with the first tab: the history import-ended event when the command line asks
// for one.
void MaybeFireImportEvent(CefRefPtr<CefBrowser> browser);

// The routine that the page API's omnibox submission goes through; null removes it.
using OmniboxSubmitFunction = void (*)(const char* utf8_text);
void SetOmniboxSubmitForTest(OmniboxSubmitFunction submit);
OmniboxSubmitFunction OmniboxSubmitForTest();

// UI thread. The text the browser core last put into a window's omnibox, and the active tab's title
// it last showed; empty before the first note.
void NoteOmniboxMirror(const std::string& text);
void NoteShellTitle(const std::string& title);
const std::string& OmniboxMirror();
const std::string& ShellTitle();
// The texts above; valid until the next note.
const char* GetOmniboxMirrorForTest();
const char* GetShellTitleForTest();

}  // namespace pavix
