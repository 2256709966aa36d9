#pragma once

// The renderer side of browsers, in process on TID_RENDERER: the render process handler, one script
// context per document of a frame, and process messages in both directions. The browser layer
// calls the hooks below on the UI thread.

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"

namespace engine::renderer {

// CefInitialize, after the threads started: takes the application's render process handler and
// runs OnWebKitInitialized on the renderer thread.
void Start(CefRefPtr<CefApp> app);
// CefShutdown, after the threads stopped: every context left is released without handler calls
// and every reference held for the renderer side is dropped.
void Shutdown();

// A browser and its main frame now exist: OnBrowserCreated.
void BrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> main_frame,
                    CefRefPtr<CefDictionaryValue> extra_info);
// A frame joined |browser| after its creation: a subframe, or a main frame that replaces another.
void FrameAttached(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
// |frame| is gone: its context is released (OnContextReleased) and messages for it are dropped.
// Returns once the renderer has done it.
void FrameDetached(CefRefPtr<CefFrame> frame);
// |frame| committed a new document: a new context is created (OnContextCreated) and then the old
// one released (OnContextReleased). Returns once the renderer has done it, so the context exists
// before the document counts as loaded.
void DocumentCommitted(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
// The browser closed: its frames' contexts are released and OnBrowserDestroyed follows.
void BrowserDestroyed(CefRefPtr<CefBrowser> browser);

// The browser's renderer ended (a crash): its contexts go without OnContextReleased, messages to
// it are dropped, and the renderer side's browser and frames become invalid. The next document
// committed in its main frame starts a new renderer side (OnBrowserCreated, a new context).
void RendererEnded(CefRefPtr<CefBrowser> browser);

// The browser side's CefFrame::SendProcessMessage: PID_RENDERER only, from any thread but the
// renderer's. The message becomes invalid; the receiver gets a read-only copy. The renderer side
// has frames of its own (context->GetFrame(), the handler's arguments) that send to PID_BROWSER.
bool SendProcessMessage(CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message);

}  // namespace engine::renderer
