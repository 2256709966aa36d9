#pragma once

// What the browser hands into the answer web app of the sidecar: the query and the thread state,
// each as one script run in the sidecar's main frame, and the page's thread-state argument reader.
#include <string>

#include "include/cef_values.h"

namespace pavix {

// The answer web app's streaming state as a page reports it.
struct ThreadState {
  bool isStreaming = false;
  bool canStop = false;
  std::string followUpText;

  bool operator==(const ThreadState&) const = default;
};

// The text as a JSON string literal; empty when the writer gives nothing.
std::string QuoteForJavaScript(const std::string& text);

// Dispatches "pavix-query" and "tarno-query" with {query, source} and keeps both events in
// window.pavixWorkspaceQuery and window.pavixTarnoQuery.
std::string SidecarQueryEvent(const std::string& query, const std::string& source);

// Publishes {isStreaming, canStop, followUpText (only when not empty), windowId} in two globals and
// dispatches "pavix-thread-state" and "tarno-thread-state" with it.
std::string SidecarThreadStateEvent(const ThreadState& state, int window_id);

// Reads notifyThreadState's arguments: args[0] the state object, args[1] an optional integer
// windowId that replaces *window_id. False with the page's error text otherwise.
bool ParseThreadState(CefRefPtr<CefListValue> args, ThreadState* state, int* window_id, std::string* error);

}  // namespace pavix
