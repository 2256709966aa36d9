#pragma once

// What a page loads besides its document (images, scripts, styles) and the images the browser
// downloads for the program: each one a request through the resource pipeline on TID_IO, with
// is_navigation false and the page's origin as initiator.

#include <functional>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_image.h"
#include "include/cef_request_context.h"
#include "src/page_model.h"

namespace engine::browser::subresources {

// UI thread: a document was committed in |frame|. The browser's loads for its previous document
// are canceled, and the new document's images, scripts and styles are requested.
void LoadForDocument(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                     CefRefPtr<CefRequestContext> context, const std::string& document_url, const std::string& html);
// UI thread: one request of the page in |frame|, as its script or markup would make it.
void Request(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
             CefRefPtr<CefRequestContext> context, const std::string& document_url, const std::string& url);
// UI thread: the browser closes; its loads stop without further handler calls.
void CancelFor(int browser_id);
// UI thread: CefBrowserHost::DownloadImage; |callback| runs later on TID_UI.
void DownloadImage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                   CefRefPtr<CefRequestContext> context, const std::string& url, int max_side,
                   CefRefPtr<CefDownloadImageCallback> callback);

}  // namespace engine::browser::subresources
