#pragma once

// The renderer's one handler behind every page API function: turns a page call into a call message
// to the browser, hands the result back to the page's callback in the context that called, keeps
// the pages' event listeners, and guards the four dock functions with the frame's dock token.
// Renderer main thread only; nothing here is locked.
#include <map>
#include <memory>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

namespace pavix {

// Function names of the two functions of an event object; the event key follows.
inline constexpr char kEvtAddPrefix[] = "__evt_add:";
inline constexpr char kEvtRemPrefix[] = "__evt_rem:";

// Per-frame dock tokens, shared by the render delegate and the handler.
class DockTokenStore {
 public:
  struct Entry {
    std::string token;  // 32 lowercase hexadecimal digits
    CefRefPtr<CefV8Context> context;
  };
  // Inserts the entry or replaces the frame's earlier one.
  void Set(const std::string& frame_id, Entry entry);
  // Null when the frame has no entry.
  const Entry* Find(const std::string& frame_id) const;
  // Erases the frame's entry only when it was made for |context|; true when it did.
  bool EraseIfContext(const std::string& frame_id, const CefRefPtr<CefV8Context>& context);

 private:
  std::map<std::string, Entry> entries_;
};

class PavixV8Handler : public CefV8Handler {
 public:
  struct PendingCall {
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> callback;
  };
  struct EventListener {
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> function;
  };

  explicit PavixV8Handler(std::shared_ptr<DockTokenStore> tokens);
  ~PavixV8Handler() override;

  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

  // The argument lists of a "pavix.api.result" and a "pavix.api.event" from the browser.
  void OnResult(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> arguments);
  void OnEvent(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> arguments);

  // A released context can no longer be called into: its pending calls and listeners go.
  void ForgetContext(const CefRefPtr<CefV8Context>& context);

  // A dock function's arguments (without the callback) from |context| carry the token stored for
  // that context's frame, in the function's own form.
  bool VerifyDockCaller(const std::string& name, const CefV8ValueList& arguments,
                        const CefRefPtr<CefV8Context>& context) const;

  size_t pending_call_count() const { return pending_.size(); }
  size_t listener_count() const { return listeners_.size(); }

 private:
  int next_request_id_ = 1;
  std::map<int, PendingCall> pending_;
  std::shared_ptr<DockTokenStore> tokens_;
  std::multimap<std::string, EventListener> listeners_;
  IMPLEMENT_REFCOUNTING(PavixV8Handler);
};

}  // namespace pavix
