/*
 * Turns native values into script text for the sidecar and page arguments back into native values.
 * Both script builders wrap their code in a function that calls itself, so its constants stay out
 * of the page's global scope, and both insert values only as JSON written by CEF. ParseThreadState
 * works the other way and fills the ThreadState that SidecarThreadStateEvent can write out.
 */
#include "api/browser/assistant/sidecar_scripts.h"

#include "include/cef_parser.h"

namespace pavix {

std::string QuoteForJavaScript(const std::string& text) {
  CefRefPtr<CefValue> value = CefValue::Create();
  // The JSON writer adds the surrounding quotes and the escapes: a"b comes back as "a\"b", so
  // callers must not add quotes of their own.
  value->SetString(text);
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

std::string SidecarQueryEvent(const std::string& query, const std::string& source) {
  return "(() => { const detail = { query: " + QuoteForJavaScript(query) + ", source: " +
         QuoteForJavaScript(source) +
         " }; const pavixEvent = new CustomEvent('pavix-query', { detail }); const tarnoEvent = new "
         "CustomEvent('tarno-query', { detail }); window.pavixWorkspaceQuery = pavixEvent; window.pavixTarnoQuery = "
         "tarnoEvent; document.dispatchEvent(pavixEvent); document.dispatchEvent(tarnoEvent); })();";
}

std::string SidecarThreadStateEvent(const ThreadState& state, int window_id) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool("isStreaming", state.isStreaming);
  dict->SetBool("canStop", state.canStop);
  if (!state.followUpText.empty()) dict->SetString("followUpText", state.followUpText);
  dict->SetInt("windowId", window_id);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  // The globals are set before the events fire, so a listener can already read them. Both globals
  // and both events share one object.
  return "(() => { const state = " + CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() +
         "; globalThis.__pavixSidecarThreadState = state; globalThis.__tarnoSidecarThreadState = state; "
         "document.dispatchEvent(new CustomEvent('pavix-thread-state', {detail: state})); "
         "document.dispatchEvent(new CustomEvent('tarno-thread-state', {detail: state})); })();";
}

// Use *state only after true: a bad followUpText or windowId fails after the booleans are stored.
// *window_id keeps the caller's value unless args[1] is an integer.
bool ParseThreadState(CefRefPtr<CefListValue> args, ThreadState* state, int* window_id, std::string* error) {
  *state = ThreadState();
  if (!args || args->GetSize() < 1 || args->GetType(0) != VTYPE_DICTIONARY) {
    *error = "notifyThreadState requires a state object";
    return false;
  }
  CefRefPtr<CefDictionaryValue> object = args->GetDictionary(0);
  // A missing key has type VTYPE_INVALID, so it is refused like a wrong type.
  if (object->GetType("isStreaming") != VTYPE_BOOL || object->GetType("canStop") != VTYPE_BOOL) {
    *error = "notifyThreadState requires boolean isStreaming and canStop";
    return false;
  }
  state->isStreaming = object->GetBool("isStreaming");
  state->canStop = object->GetBool("canStop");
  if (object->HasKey("followUpText")) {
    if (object->GetType("followUpText") != VTYPE_STRING) {
      *error = "notifyThreadState followUpText must be a string";
      return false;
    }
    state->followUpText = object->GetString("followUpText").ToString();
  }
  if (args->GetSize() >= 2) {
    if (args->GetType(1) != VTYPE_INT) {
      *error = "notifyThreadState windowId must be an integer";
      return false;
    }
    *window_id = args->GetInt(1);
  }
  return true;
}

}  // namespace pavix
