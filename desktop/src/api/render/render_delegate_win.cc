/*
 * Decides, each time a script context is created in the render process, which chrome.pavix and
 * chrome.pavixDesktop objects the page sees. OnContextCreated classes the URL by the page rules,
 * hangs native functions on the global chrome object and, on dock-eligible main frames, stores a
 * fresh token and injects the dock scripts. Those functions share one handler, which is also given
 * the token store. Results and events come back from the browser process through
 * OnProcessMessageReceived and go on to that handler. OnContextReleased tells both the handler and
 * the store when a context goes away.
 */
#include "api/render/render_delegate.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <string>
#include <utility>

#include "api/browser/storage/system_settings.h"
#include "api/render/pavix_dock_script.h"
#include "api/render/pavix_schema.h"
#include "include/cef_frame.h"

namespace pavix {

namespace ipc {
namespace {
// Both names are matched exactly in OnProcessMessageReceived, so the browser process must send the
// same text.
constexpr char kResultMsg[] = "pavix.api.result";
constexpr char kEventMsg[] = "pavix.api.event";
}  // namespace
}  // namespace ipc


namespace {

constexpr char kDesktopPrefix[] = "pavixDesktop.";
// These four make up the whole chrome.pavixDesktop of a page that is dock-eligible but fails
// IsTrustedPageUrl; such a page gets no chrome.pavix.
const char* const kDockFunctions[] = {"openDockModule", "dismissDockWorkspace", "getDockUiState", "setDockUiState"};

bool IsDockEligibleFrame(CefRefPtr<CefFrame> frame, const render_rules::RenderPageConfig& config) {
  // The null test comes first, since the other two call into the frame. An embedded frame never
  // qualifies, whatever its URL.
  return frame && frame->IsMain() && render_rules::IsDockEligibleUrl(frame->GetURL().ToString(), config);
}

// 16 bytes of the system's secure random source as 32 lowercase hexadecimal digits; empty when the
// source fails.
std::string NewDockToken() {
  unsigned char bytes[16];
  // BCryptGenRandom takes a null algorithm handle only together with
  // BCRYPT_USE_SYSTEM_PREFERRED_RNG, so the two arguments belong together.
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::string();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(sizeof(bytes) * 2);
  for (unsigned char b : bytes) {
    // High half first: 0xA7 gives kHex[10] and kHex[7], so "a7". Small values keep their leading
    // zero, which holds the length at 32.
    token += kHex[b >> 4];
    token += kHex[b & 0x0F];
  }
  return token;
}

// The key is the property that scripts see; the name is what CEF hands to the handler's Execute on
// a call. With one handler behind all the functions, the name is what tells the calls apart.
void SetFunction(CefRefPtr<CefV8Value> object, const std::string& key, const std::string& name,
                 CefRefPtr<CefV8Handler> handler) {
  object->SetValue(key, CefV8Value::CreateFunction(name, handler), V8_PROPERTY_ATTRIBUTE_NONE);
}

// Gives the parent an object whose two functions carry the event in their names: for
// "pavixDesktop" and "onRuntimeMessage" the key is "pavixDesktop.onRuntimeMessage", behind
// kEvtAddPrefix or kEvtRemPrefix. If no object can be made, the parent simply lacks the property.
void BuildEventObject(CefRefPtr<CefV8Value> parent, const std::string& property, CefRefPtr<CefV8Handler> handler,
                      const std::string& qualified_namespace, const std::string& event) {
  const std::string key = qualified_namespace + "." + event;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  if (!object) return;
  SetFunction(object, "addListener", kEvtAddPrefix + key, handler);
  SetFunction(object, "removeListener", kEvtRemPrefix + key, handler);
  parent->SetValue(property, object, V8_PROPERTY_ATTRIBUTE_NONE);
}

}  // namespace

// The handler takes the store in its own initializer, so tokens_ has to be declared before
// handler_ in the class: members are built in declaration order.
PavixRenderDelegate::PavixRenderDelegate()
    : tokens_(std::make_shared<DockTokenStore>()), handler_(new PavixV8Handler(tokens_)) {}

// A configuration given here fills config_ at once, so Config() does not read the system settings.
PavixRenderDelegate::PavixRenderDelegate(render_rules::RenderPageConfig config)
    : tokens_(std::make_shared<DockTokenStore>()), handler_(new PavixV8Handler(tokens_)), config_(std::move(config)) {}

const render_rules::RenderPageConfig& PavixRenderDelegate::Config() {
  // Read on first use and then kept, so settings changed later do not reach this delegate.
  if (!config_) {
    const system_settings::SystemSettings settings = system_settings::Get();
    config_ = render_rules::RenderPageConfig{settings.WorkspaceOrigin(), settings.AnswerServiceOrigin(),
                                             settings.maker_domain};
  }
  return *config_;
}

void PavixRenderDelegate::OnContextCreated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefV8Context> context) {
  if (!context) return;
  const render_rules::RenderPageConfig& config = Config();
  // Without a frame the URL is empty, which passes neither test, so nothing is installed.
  const std::string url = frame ? frame->GetURL().ToString() : std::string();
  const bool trusted = render_rules::IsTrustedPageUrl(url, config);
  // The two answers are independent: a page may get the full API, the dock, both or neither. The
  // first test also applies to embedded frames, while the dock needs the main frame.
  const bool dock = IsDockEligibleFrame(frame, config);
  if (!trusted && !dock) return;

  CefRefPtr<CefV8Value> global = context->GetGlobal();
  if (!global) return;
  CefRefPtr<CefV8Value> chrome = global->GetValue("chrome");
  // An existing chrome object is extended rather than replaced, so what it already holds stays.
  if (!chrome || !chrome->IsObject()) {
    chrome = CefV8Value::CreateObject(nullptr, nullptr);
    if (!chrome) return;
    // DONTENUM keeps a chrome object made here out of a script's enumeration of the global.
    global->SetValue("chrome", chrome, V8_PROPERTY_ATTRIBUTE_DONTENUM);
  }
  // A context that already has chrome.pavix is left alone, which also skips the token and the
  // scripts.
  if (chrome->HasValue("pavix")) return;

  const bool workspace_page = render_rules::IsDockWorkspaceUrl(url, config);
  if (trusted) {
    CefRefPtr<CefV8Value> pavix = CefV8Value::CreateObject(nullptr, nullptr);
    chrome->SetValue("pavix", pavix, V8_PROPERTY_ATTRIBUTE_NONE);
    for (size_t i = 0; i < kApiNamespaceCount; ++i) {
      // The handler gets the qualified name, a dot and the function, while the property on
      // chrome.pavix uses the short name.
      const ApiNamespaceSchema& ns = kApiNamespaces[i];
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
      for (size_t f = 0; f < ns.function_count; ++f) {
        SetFunction(object, ns.functions[f], std::string(ns.qualified_name) + "." + ns.functions[f], handler_);
      }
      for (size_t e = 0; e < ns.event_count; ++e) {
        BuildEventObject(object, ns.events[e], handler_, ns.qualified_name, ns.events[e]);
      }
      pavix->SetValue(ns.short_name, object, V8_PROPERTY_ATTRIBUTE_NONE);
    }

    CefRefPtr<CefV8Value> desktop = CefV8Value::CreateObject(nullptr, nullptr);
    for (const char* name : kLeadingDesktopFunctions) SetFunction(desktop, name, kDesktopPrefix + std::string(name), handler_);
    for (size_t i = 0; i < kDesktopFunctionNameCount; ++i) {
      SetFunction(desktop, kDesktopFunctionNames[i], kDesktopPrefix + std::string(kDesktopFunctionNames[i]), handler_);
    }
    if (workspace_page) {
      for (const char* name : kWorkspaceDesktopFunctions) {
        SetFunction(desktop, name, kDesktopPrefix + std::string(name), handler_);
      }
    }
    BuildEventObject(desktop, "onRuntimeMessage", handler_, "pavixDesktop", "onRuntimeMessage");
    chrome->SetValue("pavixDesktop", desktop, V8_PROPERTY_ATTRIBUTE_NONE);
  } else {
    CefRefPtr<CefV8Value> desktop = CefV8Value::CreateObject(nullptr, nullptr);
    for (const char* name : kDockFunctions) SetFunction(desktop, name, kDesktopPrefix + std::string(name), handler_);
    chrome->SetValue("pavixDesktop", desktop, V8_PROPERTY_ATTRIBUTE_NONE);
  }

  if (dock) {
    // Without a secure token there is no dock: a guessable one would let the page drive it.
    const std::string token = NewDockToken();
    if (token.empty()) return;
    // Stored before the scripts are started, so the entry is there when they run.
    tokens_->Set(frame->GetIdentifier().ToString(), DockTokenStore::Entry{token, context});
    frame->ExecuteJavaScript(kPavixDockScript, frame->GetURL(), 0);
    frame->ExecuteJavaScript(BuildDockTailScript(token), frame->GetURL(), 0);
  } else if (frame && frame->IsMain() && workspace_page) {
    frame->ExecuteJavaScript(kGlanceScript, frame->GetURL(), 0);
  }
}

void PavixRenderDelegate::OnContextReleased(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context) {
  // Nothing may call into a context that is gone.
  handler_->ForgetContext(context);
  // The handler is told before this test, so a missing frame does not keep it from forgetting the
  // context.
  if (!frame) return;
  // A frame can go through several contexts, and its identifier alone would not tell whose entry
  // is stored, so the context goes along as a second condition.
  tokens_->EraseIfContext(frame->GetIdentifier().ToString(), context);
}

// True tells CEF that the message was handled; a message from another process or with another name
// returns false.
bool PavixRenderDelegate::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> /*frame*/,
                                                   CefProcessId source_process,
                                                   CefRefPtr<CefProcessMessage> message) {
  if (source_process != PID_BROWSER || !message) return false;
  const std::string name = message->GetName().ToString();
  if (name == ipc::kResultMsg) {
    handler_->OnResult(browser, message->GetArgumentList());
    return true;
  }
  if (name == ipc::kEventMsg) {
    handler_->OnEvent(browser, message->GetArgumentList());
    return true;
  }
  return false;
}

}  // namespace pavix
