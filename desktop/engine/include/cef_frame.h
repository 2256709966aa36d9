#pragma once

#include "include/cef_base.h"
#include "include/cef_process_message.h"
#include "include/cef_string_visitor.h"

class CefBrowser;

// A document frame of a browser. Its identifier stays the same across navigations of the frame;
// once the browser is closed the frame is invalid and its methods do nothing.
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
  // Sends a copy of |message| to the other side of this frame: PID_RENDERER from the browser side
  // (UI or IO thread), PID_BROWSER from the renderer thread. Delivered later, in sending order, and
  // dropped when the frame is gone by then. False for a null message.
  virtual bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};
