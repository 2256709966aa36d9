/*
 * Carries page calls to the browser and brings results and events back into the contexts that wait
 * for them. Execute sorts a call by its name: listener bookkeeping stays in the renderer, a dock
 * call must first pass the token check, and what remains is sent as a message under a request id.
 * OnResult uses that id to find the stored callback, while OnEvent uses the event key to find
 * listeners. Both maps hold references to contexts, so ForgetContext has to run when a context is
 * released.
 */
#include "api/render/pavix_v8_handler.h"

#include <climits>
#include <utility>
#include <vector>

#include "api/render/pavix_value_bridge.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"

namespace pavix {

namespace ipc {
namespace {
constexpr char kCallMsg[] = "pavix.api.call";
}  // namespace
}  // namespace ipc

namespace {

constexpr char kLastErrorGlobal[] = "chrome_runtime_lastError_provisional";

// |rest| is written only on a match, so "__evt_add:k" yields "k" and any other text leaves it as
// it was. A text shorter than the prefix compares unequal.
bool StartsWith(const std::string& text, const char* prefix, std::string* rest) {
  const std::string p(prefix);
  if (text.compare(0, p.size(), p) != 0) return false;
  *rest = text.substr(p.size());
  return true;
}

bool LastIsFunction(const CefV8ValueList& arguments) {
  return !arguments.empty() && arguments.back() && arguments.back()->IsFunction();
}

// The dock functions and the form of their arguments before the token.
enum class DockShape { kNotDock, kModuleId, kState, kTokenOnly };

// The shape fixes how many arguments VerifyDockCaller expects and their types. A function whose
// name is not listed here counts as kNotDock, and Execute then sends it without a token check.
DockShape DockShapeOf(const std::string& name) {
  if (name == "pavixDesktop.openDockModule") return DockShape::kModuleId;
  if (name == "pavixDesktop.setDockUiState") return DockShape::kState;
  if (name == "pavixDesktop.getDockUiState" || name == "pavixDesktop.dismissDockWorkspace") {
    return DockShape::kTokenOnly;
  }
  return DockShape::kNotDock;
}

// Takes the same time for every given token of the stored length.
bool SameToken(const std::string& stored, const std::string& given) {
  // An empty stored token matches nothing, not even an empty argument.
  if (stored.empty() || stored.size() != given.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    // One differing byte leaves a bit set in |diff| for good, so the loop needs no early exit.
    diff |= static_cast<unsigned char>(stored[i] ^ given[i]);
  }
  return diff == 0;
}

CefRefPtr<CefV8Value> ErrorObject(const std::string& text) {
  CefRefPtr<CefV8Value> error = CefV8Value::CreateObject(nullptr, nullptr);
  if (error) error->SetValue("message", CefV8Value::CreateString(text), V8_PROPERTY_ATTRIBUTE_NONE);
  return error;
}

}  // namespace

void DockTokenStore::Set(const std::string& frame_id, Entry entry) { entries_[frame_id] = std::move(entry); }

const DockTokenStore::Entry* DockTokenStore::Find(const std::string& frame_id) const {
  auto it = entries_.find(frame_id);
  return it == entries_.end() ? nullptr : &it->second;
}

// When Set has already stored a newer context for the frame, the late release of the older one
// must not remove the newer entry; the comparison of contexts prevents that.
bool DockTokenStore::EraseIfContext(const std::string& frame_id, const CefRefPtr<CefV8Context>& context) {
  auto it = entries_.find(frame_id);
  if (it == entries_.end() || !it->second.context || !context || !it->second.context->IsSame(context)) return false;
  entries_.erase(it);
  return true;
}

PavixV8Handler::PavixV8Handler(std::shared_ptr<DockTokenStore> tokens) : tokens_(std::move(tokens)) {}

PavixV8Handler::~PavixV8Handler() = default;

// The token is the last argument: openDockModule takes (string, token), setDockUiState (object,
// token), the other two (token). Form is checked before the store is asked, and whatever is
// missing or of the wrong type gives false.
bool PavixV8Handler::VerifyDockCaller(const std::string& name, const CefV8ValueList& arguments,
                                      const CefRefPtr<CefV8Context>& context) const {
  if (!tokens_) return false;
  const DockShape shape = DockShapeOf(name);
  const size_t expected = shape == DockShape::kTokenOnly ? 1 : 2;
  if (shape == DockShape::kNotDock || arguments.size() != expected) return false;
  for (const auto& argument : arguments) {
    if (!argument) return false;
  }
  if (shape == DockShape::kModuleId && !arguments[0]->IsString()) return false;
  if (shape == DockShape::kState && !arguments[0]->IsObject()) return false;
  if (!arguments.back()->IsString()) return false;
  CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
  if (!frame) return false;
  const DockTokenStore::Entry* entry = tokens_->Find(frame->GetIdentifier().ToString());
  if (!entry) return false;
  if (!SameToken(entry->token, arguments.back()->GetStringValue().ToString())) return false;
  // A matching token is not enough: the entry must have been made for this very context, so
  // another context of the same frame is refused.
  return entry->context && context && entry->context->IsSame(context);
}

// Returns true on every path, since the name counts as handled even on failure; a filled
// |exception| is what makes the call throw in the page.
bool PavixV8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value> /*object*/, const CefV8ValueList& arguments,
                             CefRefPtr<CefV8Value>& retval, CefString& exception) {
  const std::string method = name.ToString();
  std::string key;
  if (StartsWith(method, kEvtAddPrefix, &key)) {
    if (!LastIsFunction(arguments)) {
      exception = "addListener requires a function argument";
      return true;
    }
    // Nothing filters duplicates: a function added twice is called twice per event, and each
    // removal takes away one of the two.
    listeners_.emplace(key, EventListener{CefV8Context::GetCurrentContext(), arguments.back()});
    return true;
  }
  if (StartsWith(method, kEvtRemPrefix, &key)) {
    if (!LastIsFunction(arguments)) {
      exception = "removeListener requires a function argument";
      return true;
    }
    auto range = listeners_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.function && it->second.function->IsSame(arguments.back())) {
        // Erasing invalidates |it|, so the loop must end here. Removing a function that was never
        // added does nothing.
        listeners_.erase(it);
        break;
      }
    }
    return true;
  }

  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
  if (!frame) {
    exception = "pavix: no frame for this context";
    return true;
  }
  CefV8ValueList args = arguments;
  CefRefPtr<CefV8Value> callback;
  // The callback comes off first, which leaves the token as the last argument for the dock check.
  if (LastIsFunction(args)) {
    callback = args.back();
    args.pop_back();
  }
  if (DockShapeOf(method) != DockShape::kNotDock) {
    if (!VerifyDockCaller(method, args, context)) {
      exception = "pavix dock: unverified caller";
      return true;
    }
    // The verified token is dropped here, so it does not travel in the message to the browser.
    args.pop_back();
  }

  const int request_id = next_request_id_;
  // Past the int range the ids start again; a call still pending that long is long dead.
  next_request_id_ = next_request_id_ == INT_MAX ? 1 : next_request_id_ + 1;
  // Stored before the message goes out. A call without a callback leaves no entry, and OnResult
  // then ignores its result.
  if (callback) pending_[request_id] = PendingCall{context, callback};

  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (size_t i = 0; i < args.size(); ++i) {
    CefRefPtr<CefValue> value = V8ToCefValue(args[i]);
    if (value) {
      list->SetValue(i, value);
    } else {
      // An argument that converts to nothing still fills its place: (date, 5) is sent as [null,
      // 5].
      list->SetNull(i);
    }
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(ipc::kCallMsg);
  CefRefPtr<CefListValue> fields = message->GetArgumentList();
  fields->SetString(0, frame->GetIdentifier());
  fields->SetInt(1, request_id);
  fields->SetString(2, method);
  fields->SetList(3, list);
  frame->SendProcessMessage(PID_BROWSER, message);
  // The page gets undefined at once; the real result can arrive only through the callback.
  retval = CefV8Value::CreateUndefined();
  return true;
}

void PavixV8Handler::OnResult(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefListValue> arguments) {
  if (!arguments) return;
  auto it = pending_.find(arguments->GetInt(0));
  if (it == pending_.end()) return;
  // The entry is taken out before the callback runs, because the callback may call Execute again
  // and change the map. It also means a second result with the same id finds nothing.
  PendingCall call = std::move(it->second);
  pending_.erase(it);
  if (!call.callback || !call.context || !call.context->IsValid()) return;

  const std::string error = arguments->GetString(2).ToString();
  // Script objects can be created only inside a context, and CefValueToV8 would give null without
  // one.
  if (!call.context->Enter()) return;
  CefV8ValueList callback_args;
  if (!error.empty()) {
    CefRefPtr<CefV8Value> global = call.context->GetGlobal();
    // Set before the callback runs, so the callback can read the message there as well as from its
    // argument.
    if (global) global->SetValue(kLastErrorGlobal, ErrorObject(error), V8_PROPERTY_ATTRIBUTE_DONTENUM);
    callback_args.push_back(ErrorObject(error));
  } else if (!(arguments->GetSize() > 3 && !arguments->GetBool(3))) {
    // A fourth field of false means success without a value, and the callback then runs with no
    // arguments. If the field is true or absent, field 1 is passed, even when it is null.
    callback_args.push_back(CefValueToV8(arguments->GetValue(1)));
  }
  call.context->Exit();
  call.callback->ExecuteFunctionWithContext(call.context, nullptr, callback_args);
}

void PavixV8Handler::OnEvent(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> arguments) {
  if (!arguments || !browser) return;
  // One renderer serves every browser: an event is for the pages of the browser it was sent to.
  const int browser_id = browser->GetIdentifier();
  // Reads listener.context without a check, so the loop below tests it for null first.
  const auto in_browser = [browser_id](const EventListener& listener) {
    CefRefPtr<CefFrame> frame = listener.context->GetFrame();
    CefRefPtr<CefBrowser> owner = frame ? frame->GetBrowser() : nullptr;
    return owner && owner->GetIdentifier() == browser_id;
  };
  const std::string key = arguments->GetString(0).ToString();
  CefRefPtr<CefValue> payload = arguments->GetSize() >= 2 ? arguments->GetValue(1) : nullptr;
  // Listeners added or removed while delivering change only later events.
  std::vector<EventListener> targets;
  auto range = listeners_.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) targets.push_back(it->second);
  for (const EventListener& listener : targets) {
    // The copies keep references alive, but an earlier listener in this loop may have caused a
    // context to be released, so validity is checked just before each call.
    if (!listener.context || !listener.function || !listener.context->IsValid()) continue;
    if (!in_browser(listener) || !listener.context->Enter()) continue;
    // Converted afresh for each listener: a script object belongs to the context it was made in,
    // and one listener's changes to it do not reach the next. A missing payload arrives as null.
    CefRefPtr<CefV8Value> value = CefValueToV8(payload);
    listener.context->Exit();
    listener.function->ExecuteFunctionWithContext(listener.context, nullptr, {value});
  }
}

// Entries without a context go as well, since they could not be called either. Dock tokens are not
// touched here; they leave the store through EraseIfContext.
void PavixV8Handler::ForgetContext(const CefRefPtr<CefV8Context>& context) {
  if (!context) return;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!it->second.context || it->second.context->IsSame(context)) {
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    if (!it->second.context || it->second.context->IsSame(context)) {
      it = listeners_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace pavix
