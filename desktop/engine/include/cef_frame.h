#pragma once

#include "include/cef_base.h"
#include "include/cef_process_message.h"
#include "include/cef_string_visitor.h"

class CefBrowser;

// A document frame of a browser. Its identifier is an opaque text of its own (never a browser id).
// It stays the same across navigations within a site; a document of another site (scheme and
// host) replaces the frame with a new one, and the old one turns invalid. Once the browser is
// closed its frames are invalid and their methods do nothing.
class CefFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsMain() = 0;
  virtual CefString GetIdentifier() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetName() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Starts a navigation of this frame (asynchronous).
  virtual void LoadURL(const CefString& url) = 0;
  // There is no script engine: the code is recorded for the frame's current document
  // (engine::testing::ExecutedScripts).
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
  // Visits the document's text once, later, on the UI thread: the text the browser's window shows
  // (headings, paragraphs, list items, preformatted lines), one line per block.
  virtual void GetText(CefRefPtr<CefStringVisitor> visitor) = 0;
  virtual void GetSource(CefRefPtr<CefStringVisitor> visitor) = 0;
  // Sends |message| to the other side of this frame: PID_RENDERER from the browser side (UI or IO
  // thread), PID_BROWSER from the renderer side's own frame on the renderer thread; the wrong
  // direction or thread logs an error and fails. The contents are handed over: |message| and its
  // argument list become invalid. The receiver gets them read-only, later, in sending order; they
  // are dropped when the frame (or its renderer) is gone by then. A null or invalid message, or one
  // that fails, is not taken and stays valid.
  virtual void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};
