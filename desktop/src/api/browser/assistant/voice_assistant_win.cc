// The voice assistant: one small browser showing the workspace web app in voice mode in the lower
// right corner of a window's tab area, driven by "pavix.voiceAssistant" and the toolbar's voice
// button. The record and its lock live in voice_state.cc.
#include <windows.h>

#include <algorithm>
#include <string>

#include "api/browser/assistant/assistant_events.h"
#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/assistant_services.h"
#include "api/browser/assistant/sidecar_panel.h"
#include "api/browser/assistant/voice_state.h"
#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/cef_browser.h"
#include "panel/panel_resources.h"

namespace pavix {

namespace {

// From the right and bottom edges of the tab area.
constexpr int kVoiceWindowInset = 40;

CefRefPtr<CefValue> Answer(CefRefPtr<CefDictionaryValue> dict) { return AsValue(dict); }

// Checks and reads the record under the lock, creates the browser without it, then takes the lock
// again to publish the result. Each path answers the callback once, and the record is written only
// after the browser exists.
void Start(CefRefPtr<CefBrowser> caller, const ApiResultCallback& callback) {
  int width = 0;
  int height = 0;
  {
    std::lock_guard<std::mutex> lock(g_voice_mutex);
    if (g_voice.active) {
      CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
      result->SetBool("started", false);
      result->SetString("reason", "voice assistant already started");
      callback(Answer(result), std::string());
      return;
    }
    // The size is copied out because the lock must be free again before the browser is created.
    width = g_voice.width;
    height = g_voice.height;
  }

  std::optional<uint64_t> bound =
      caller ? WindowRegistry::Instance().WindowForBrowser(caller->GetIdentifier()) : std::nullopt;
  // 0 stands for no known window. The default shell is used for placement then, and the client is
  // created with window 0.
  const uint64_t window = bound ? *bound : 0;
  AppShell* shell = window ? BrowserCore::Get().GetAppShellForWindow(window) : BrowserCore::Get().GetAppShell();

  CefWindowInfo info;
  // Without a shell, info stays as constructed and names neither a parent nor a position.
  if (shell) {
    // The position is relative to the tab area. With a width of 1200 and the default 480 this
    // gives 680; with a width of 500 the sum is -20 and the clamp keeps the left edge visible at
    // 0.
    const int x = std::max(0, shell->MainWidth() - width - kVoiceWindowInset);
    const int y = std::max(0, shell->MainHeight() - height - kVoiceWindowInset);
    info.SetAsChild(static_cast<CefWindowHandle>(shell->NativeMainView()), CefRect(x, y, width, height));
  }
  // The caller's profile: the voice window shares the cookies of the page that opened it.
  CefRefPtr<CefRequestContext> context;
  // A context left null makes CEF use the global one, which is the wrong profile for a caller from
  // another.
  if (caller && caller->GetHost()) context = caller->GetHost()->GetRequestContext();
  CefRefPtr<CefClient> client = BrowserCore::Get().NewAuxiliaryClient(window);
  // The synchronous creation returns the browser itself, so the answer below can already report
  // success. CEF allows this call on its UI thread only.
  CefRefPtr<CefBrowser> browser =
      client ? CefBrowserHost::CreateBrowserSync(info, client, panel_resources::VoiceAssistantUrl(),
                                                 CefBrowserSettings(), nullptr, context)
             : nullptr;
  // Nothing has been recorded or announced yet, so a failure leaves voice mode off and a later
  // start can try again.
  if (!browser) {
    callback(nullptr, "voice window creation failed");
    return;
  }
  int associated = 0;
  {
    std::lock_guard<std::mutex> lock(g_voice_mutex);
    g_voice.browser = browser;
    g_voice.active = true;
    associated = g_voice.associated_window_id;
  }
  // The sidecar is told after the record is updated and the lock released, so code it triggers can
  // ask for the active flag without blocking on this thread's lock.
  NotifySidecarVoiceModeChanged(true);
  EmitTo(caller, "pavix.voiceAssistant.onStarted");
  CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
  result->SetBool("started", true);
  result->SetInt("windowId", associated);
  callback(Answer(result), std::string());
}

// Works with or without a voice window and answers stopped true in both cases, so a page may call
// it repeatedly.
void Stop(CefRefPtr<CefBrowser> caller, const ApiResultCallback& callback) {
  CefRefPtr<CefBrowser> taken;
  bool was_active = false;
  {
    std::lock_guard<std::mutex> lock(g_voice_mutex);
    // The local reference keeps the browser alive once the record lets go of it, and allows the
    // close to happen outside the lock.
    taken = g_voice.browser;
    g_voice.browser = nullptr;
    was_active = g_voice.active;
    // The size and the regions are left alone, so a size set earlier also applies to the next
    // start.
    g_voice.active = g_voice.connected = g_voice.speaking = false;
  }
  // The forced close does not let a beforeunload handler in the page hold the window open.
  if (taken && taken->GetHost()) taken->GetHost()->CloseBrowser(true);
  // A stop that found nothing active must not tell the sidecar of a change, while the page still
  // gets its event below.
  if (was_active) NotifySidecarVoiceModeChanged(false);
  EmitTo(caller, "pavix.voiceAssistant.onStopped");
  CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
  result->SetBool("stopped", true);
  callback(Answer(result), std::string());
}

}  // namespace

// Start and stop leave early because they take the lock and answer for themselves. The other
// functions fill the shared result dictionary, and an unknown name gets a null value with an error
// text.
void HandleVoiceAssistant(CefRefPtr<CefBrowser> caller, const std::string& function, CefRefPtr<CefListValue> args,
                          ApiResultCallback callback) {
  if (function == "start") return Start(caller, callback);
  if (function == "stop") return Stop(caller, callback);

  CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
  if (function == "showWindow" || function == "hideWindow") {
    const bool show = function == "showWindow";
    std::lock_guard<std::mutex> lock(g_voice_mutex);
    CefRefPtr<CefBrowserHost> host = g_voice.browser ? g_voice.browser->GetHost() : nullptr;
    if (host) host->WasHidden(!show);
    // The two answers differ: shown tells whether a voice browser exists, while hidden is true
    // even without one.
    if (show) {
      result->SetBool("shown", g_voice.browser != nullptr);
    } else {
      result->SetBool("hidden", true);
    }
    callback(Answer(result), std::string());
    EmitTo(caller, show ? "pavix.voiceAssistant.onWindowShown" : "pavix.voiceAssistant.onWindowHidden");
  } else if (function == "setWindowSize") {
    bool ok = false;
    if (args && args->GetSize() > 0 && args->GetType(0) == VTYPE_DICTIONARY) {
      CefRefPtr<CefDictionaryValue> size = args->GetDictionary(0);
      // Only real integers count. A width of 600.5 or "600" reads as 0, fails the check below and
      // leaves the stored size untouched.
      const int width = size->GetType("width") == VTYPE_INT ? size->GetInt("width") : 0;
      const int height = size->GetType("height") == VTYPE_INT ? size->GetInt("height") : 0;
      if (width > 0 && height > 0) {
        ok = true;
        // Only the record changes; a voice window that is already open keeps its size.
        std::lock_guard<std::mutex> lock(g_voice_mutex);
        g_voice.width = width;
        g_voice.height = height;
      }
    }
    result->SetBool("ok", ok);
    callback(Answer(result), std::string());
  } else if (function == "setDraggableRegions") {
    std::lock_guard<std::mutex> lock(g_voice_mutex);
    // The new list replaces the old one as a whole, so a missing argument or one that is no list
    // empties it.
    g_voice.regions = ReadDraggableRegions(args && args->GetSize() > 0 ? args->GetValue(0) : nullptr);
    result->SetInt("regionCount", static_cast<int>(g_voice.regions.size()));
    callback(Answer(result), std::string());
  } else if (function == "notifyConnected" || function == "notifyDisconnected") {
    const bool connected = function == "notifyConnected";
    {
      std::lock_guard<std::mutex> lock(g_voice_mutex);
      g_voice.connected = connected;
      // Nobody can be speaking on a closed connection. Connecting leaves the flag as it is.
      if (!connected) g_voice.speaking = false;
    }
    result->SetBool("connected", connected);
    callback(Answer(result), std::string());
  } else if (function == "userSpeakingDetectionChanged") {
    bool speaking = false;
    {
      std::lock_guard<std::mutex> lock(g_voice_mutex);
      // An argument that is no bool, such as the text "yes", counts as not speaking.
      g_voice.speaking = ArgBool(args, 0, nullptr);
      speaking = g_voice.speaking;
    }
    result->SetBool("isSpeaking", speaking);
    callback(Answer(result), std::string());
  } else if (function == "clearVoiceLevels") {
    std::lock_guard<std::mutex> lock(g_voice_mutex);
    CefRefPtr<CefFrame> frame = g_voice.browser ? g_voice.browser->GetMainFrame() : nullptr;
    if (frame) {
      // The guard in the script makes it harmless on a page that has not set up the levels. The
      // URL and the line number only label script errors.
      frame->ExecuteJavaScript("window.__pavixVoiceLevels && (window.__pavixVoiceLevels = null)", frame->GetURL(), 0);
    }
    result->SetBool("cleared", true);
    callback(Answer(result), std::string());
  } else if (function == "getVoiceAssistantAssociatedWindowId") {
    {
      std::lock_guard<std::mutex> lock(g_voice_mutex);
      result->SetInt("result", g_voice.associated_window_id);
    }
    callback(Answer(result), std::string());
  } else {
    callback(nullptr, "unknown pavix.voiceAssistant function: " + function);
  }
}

// The toolbar has no page of its own, so the main browser stands in as the caller and supplies the
// window, the profile and the target of the events. Without one the click does nothing.
void ToggleVoiceAssistantFromChrome() {
  CefRefPtr<CefBrowser> caller = BrowserCore::Get().FindMainBrowser();
  if (!caller) return;
  // Start checks the flag again under the lock, so if voice mode came on in between, this ends in
  // a refusal that the empty callback drops.
  HandleVoiceAssistant(caller, IsVoiceAssistantActive() ? "stop" : "start", CefListValue::Create(),
                       [](CefRefPtr<CefValue>, const std::string&) {});
}

}  // namespace pavix
