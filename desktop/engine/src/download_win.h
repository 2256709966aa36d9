#pragma once

// Downloads of a browser: CanDownload, OnBeforeDownload, then the file written in chunks with
// OnDownloadUpdated after each, until complete, canceled or interrupted.

#include <string>

#include "include/cef_browser.h"
#include "include/cef_client.h"

namespace engine::browser::download {

// UI thread. False when nothing was started (no handler, or CanDownload refused).
bool Start(CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client, const std::string& url);
// Ends the browser's downloads without handler calls and removes their partial files.
void CancelFor(CefBrowser* browser);

}  // namespace engine::browser::download
