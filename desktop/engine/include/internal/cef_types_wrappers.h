/*
 * Lets C structs with string fields be copied and destroyed like ordinary C++ values, and defines
 * plain geometry, key event, option and status types beside them. CefStructBase zeroes the struct
 * and runs its traits' init, sends copies and assignments through Set to the traits' set, and ends
 * with the traits' clear. A traits struct must therefore name each string field in both set and
 * clear: one left out of set is not copied, one left out of clear is not freed. The size field
 * comes from init and is not touched by set.
 */
#pragma once

// Settings and plain structs of the browser side of the engine (portable part).

#include <cstdint>
#include <cstring>

#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"

// A framework struct that owns its string fields: made empty with its size set, copied deeply, and
// its strings freed when it ends. |traits| names the C struct and says how to set up, copy and
// clear it.
template <class traits>
class CefStructBase : public traits::struct_type {
 public:
  using struct_type = typename traits::struct_type;

  CefStructBase() { Init(); }
  ~CefStructBase() { traits::clear(this); }
  // Init has to come before the assignment: set ends in cef_string_set, which frees whatever the
  // target owned, and in fields not yet zeroed that would be a stray pointer.
  CefStructBase(const CefStructBase& r) {
    Init();
    *this = r;
  }
  CefStructBase(const struct_type& r) {
    Init();
    *this = r;
  }
  // Without this overload the implicit copy assignment would copy the string pointers themselves,
  // and both objects would later free the same text. The cast selects the overload below.
  CefStructBase& operator=(const CefStructBase& s) { return operator=(static_cast<const struct_type&>(s)); }
  CefStructBase& operator=(const struct_type& s) {
    // Self-assignment is skipped because filling a string field frees its old text, which here
    // would be the source as well. Strings are copied, so |s| may end before this object.
    if (&s != static_cast<struct_type*>(this)) Set(s, true);
    return *this;
  }

  // Takes every field of |source|; strings are copied when |copy|, else referred to.
  void Set(const struct_type& source, bool copy) { traits::set(&source, this, copy); }

 private:
  void Init() {
    // Zeroing gives each string a null pointer, zero length and null dtor, which is an empty
    // string that owns nothing. The cast keeps the memset to the C struct, so members added by a
    // derived class are not overwritten.
    std::memset(static_cast<struct_type*>(this), 0, sizeof(struct_type));
    // Runs after the memset, which would otherwise wipe the size that init stores.
    traits::init(this);
  }
};

struct CefSize {
  int width = 0;
  int height = 0;
  CefSize() = default;
  CefSize(int w, int h) : width(w), height(h) {}
  bool operator==(const CefSize&) const = default;
};

// Adds no data to cef_rect_t, so a rectangle can be assigned to a struct's cef_rect_t field and
// converted back without losing anything.
class CefRect : public cef_rect_t {
 public:
  CefRect() : cef_rect_t{} {}
  CefRect(const cef_rect_t& r) : cef_rect_t(r) {}
  CefRect(int x, int y, int width, int height) : cef_rect_t{x, y, width, height} {}

  // Looks at the extent only: 0 by 20 and -5 by 20 are both empty, wherever they lie.
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  void Set(int x_val, int y_val, int width_val, int height_val) {
    x = x_val, y = y_val, width = width_val, height = height_val;
  }
};

// Compares the four numbers, not the area covered: rectangles (0, 0, 0, 5) and (0, 0, 0, 0) are
// both empty yet unequal.
inline bool operator==(const CefRect& a, const CefRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline bool operator!=(const CefRect& a, const CefRect& b) { return !(a == b); }

// 0 = default, else STATE_ENABLED / STATE_DISABLED.
typedef enum {
  // Zero, so a setting that was only zeroed reads as default rather than as disabled.
  STATE_DEFAULT = 0,
  STATE_ENABLED,
  STATE_DISABLED,
} cef_state_t;

// Process-wide settings for CefInitialize. String fields are C strings: write them as
// "CefString(&settings.cache_path) = dir;".
//
// Modelled: log_file, log_severity, cache_path, root_cache_path, persist_session_cookies;
// user_agent (the User-Agent header of every request: page loads, downloads, images, URL
// requests) and user_agent_product (the product token of the default User-Agent when user_agent
// is empty); remote_debugging_port is recorded (engine::testing::RemoteDebuggingPort) but no
// DevTools endpoint listens on it.
// Accepted and ignored: no_sandbox, browser_subprocess_path, multi_threaded_message_loop (the UI
// thread is always the one that called CefInitialize), external_message_pump,
// windowless_rendering_enabled, command_line_args_disabled, locale, javascript_flags (there is no
// script engine), resources_dir_path, locales_dir_path, uncaught_exception_stack_size,
// accept_language_list (no Accept-Language header is sent).
typedef struct _cef_settings_t {
  // Size of this struct in bytes, stored by CefSettingsTraits::init; a copy keeps its own value
  // instead of taking the source's.
  size_t size;
  int no_sandbox;
  cef_string_t browser_subprocess_path;
  int multi_threaded_message_loop;
  int external_message_pump;
  int windowless_rendering_enabled;
  int command_line_args_disabled;
  // Where the global request context keeps its data; empty keeps it in memory.
  cef_string_t cache_path;
  // Every created context's cache path must lie below this one (or equal it).
  cef_string_t root_cache_path;
  int persist_session_cookies;
  cef_string_t user_agent;
  cef_string_t user_agent_product;
  cef_string_t locale;
  // Empty writes log lines to standard error.
  cef_string_t log_file;
  cef_log_severity_t log_severity;
  cef_string_t javascript_flags;
  cef_string_t resources_dir_path;
  cef_string_t locales_dir_path;
  int remote_debugging_port;
  int uncaught_exception_stack_size;
  cef_string_t accept_language_list;
} cef_settings_t;

// Copying and clearing for cef_settings_t. A new string field belongs in three lists here: the one
// in clear and both arrays in set. A new number needs one assignment in set.
struct CefSettingsTraits {
  using struct_type = cef_settings_t;

  static inline void init(struct_type* s) { s->size = sizeof(struct_type); }

  static inline void clear(struct_type* s) {
    // Covers the same eleven strings that set fills. Clearing also works for fields that were
    // never set, since the zeroed struct owns nothing.
    for (cef_string_t* text : {&s->browser_subprocess_path, &s->cache_path, &s->root_cache_path, &s->user_agent,
                               &s->user_agent_product, &s->locale, &s->log_file, &s->javascript_flags,
                               &s->resources_dir_path, &s->locales_dir_path, &s->accept_language_list}) {
      cef_string_clear(text);
    }
  }

  // When |copy| is false the target's strings point at the text of |src|, which then has to
  // outlive the target.
  static inline void set(const struct_type* src, struct_type* target, bool copy) {
    target->no_sandbox = src->no_sandbox;
    target->multi_threaded_message_loop = src->multi_threaded_message_loop;
    target->external_message_pump = src->external_message_pump;
    target->windowless_rendering_enabled = src->windowless_rendering_enabled;
    target->command_line_args_disabled = src->command_line_args_disabled;
    target->persist_session_cookies = src->persist_session_cookies;
    target->log_severity = src->log_severity;
    target->remote_debugging_port = src->remote_debugging_port;
    target->uncaught_exception_stack_size = src->uncaught_exception_stack_size;
    // The two arrays are paired by position, so both need the same order: index 1 is cache_path in
    // each, and swapping entries in one array alone would put a path into the wrong setting.
    const cef_string_t* from[] = {&src->browser_subprocess_path, &src->cache_path,         &src->root_cache_path,
                                  &src->user_agent,              &src->user_agent_product, &src->locale,
                                  &src->log_file,                &src->javascript_flags,   &src->resources_dir_path,
                                  &src->locales_dir_path,        &src->accept_language_list};
    cef_string_t* to[] = {&target->browser_subprocess_path, &target->cache_path,         &target->root_cache_path,
                          &target->user_agent,              &target->user_agent_product, &target->locale,
                          &target->log_file,                &target->javascript_flags,   &target->resources_dir_path,
                          &target->locales_dir_path,        &target->accept_language_list};
    // The count comes from |to|, here 11; |from| must have as many entries or the loop reads past
    // its end. Each call frees the target's previous text first, so assigning over filled settings
    // does not leak.
    for (size_t i = 0; i < sizeof(to) / sizeof(to[0]); ++i) cef_string_set(from[i]->str, from[i]->length, to[i], copy);
  }
};

using CefSettings = CefStructBase<CefSettingsTraits>;

// A request context's settings.
typedef struct _cef_request_context_settings_t {
  // Stored by the traits' init, not copied by set.
  size_t size;
  // Below CefSettings::root_cache_path; empty keeps the context in memory.
  cef_string_t cache_path;
  int persist_session_cookies;
  cef_string_t accept_language_list;
  cef_string_t cookieable_schemes_list;
  int cookieable_schemes_exclude_defaults;
} cef_request_context_settings_t;

// Same contract as CefSettingsTraits, with the three strings handled one by one instead of through
// arrays; a new string needs a line in both clear and set.
struct CefRequestContextSettingsTraits {
  using struct_type = cef_request_context_settings_t;

  static inline void init(struct_type* s) { s->size = sizeof(struct_type); }

  static inline void clear(struct_type* s) {
    cef_string_clear(&s->cache_path);
    cef_string_clear(&s->accept_language_list);
    cef_string_clear(&s->cookieable_schemes_list);
  }

  // Fields are independent, so their order does not matter. With |copy| false the three strings
  // refer to the source's text and must not be used after it is gone.
  static inline void set(const struct_type* src, struct_type* target, bool copy) {
    cef_string_set(src->cache_path.str, src->cache_path.length, &target->cache_path, copy);
    target->persist_session_cookies = src->persist_session_cookies;
    cef_string_set(src->accept_language_list.str, src->accept_language_list.length, &target->accept_language_list,
                   copy);
    cef_string_set(src->cookieable_schemes_list.str, src->cookieable_schemes_list.length,
                   &target->cookieable_schemes_list, copy);
    target->cookieable_schemes_exclude_defaults = src->cookieable_schemes_exclude_defaults;
  }
};

using CefRequestContextSettings = CefStructBase<CefRequestContextSettingsTraits>;

// The parts of a URL (see CefParseURL).
typedef struct _cef_urlparts_t {
  // Stored by the traits' init. The ten strings after it start out empty, so a part that is never
  // filled in reads as empty text.
  size_t size;
  cef_string_t spec;
  cef_string_t scheme;
  cef_string_t username;
  cef_string_t password;
  cef_string_t host;
  cef_string_t port;
  cef_string_t origin;
  cef_string_t path;
  cef_string_t query;
  cef_string_t fragment;
} cef_urlparts_t;

struct CefURLPartsTraits {
  using struct_type = cef_urlparts_t;

  static inline void init(struct_type* s) { s->size = sizeof(struct_type); }

  // Frees the same ten parts that set fills; the struct can be filled again afterwards.
  static inline void clear(struct_type* s) {
    for (cef_string_t* text : {&s->spec, &s->scheme, &s->username, &s->password, &s->host, &s->port, &s->origin,
                               &s->path, &s->query, &s->fragment}) {
      cef_string_clear(text);
    }
  }

  static inline void set(const struct_type* src, struct_type* target, bool copy) {
    // Paired by position with |to|, as in CefSettingsTraits: index 4 is host in both arrays, index
    // 5 port.
    const cef_string_t* from[] = {&src->spec, &src->scheme, &src->username, &src->password, &src->host,
                                  &src->port, &src->origin,   &src->path,     &src->query,    &src->fragment};
    cef_string_t* to[] = {&target->spec, &target->scheme, &target->username, &target->password, &target->host,
                          &target->port, &target->origin, &target->path,     &target->query,    &target->fragment};
    for (size_t i = 0; i < sizeof(to) / sizeof(to[0]); ++i) cef_string_set(from[i]->str, from[i]->length, to[i], copy);
  }
};

using CefURLParts = CefStructBase<CefURLPartsTraits>;

// Needs no traits: its one string is a CefString, which copies and frees its own text, so the
// implicit copy and destructor are enough.
struct CefBrowserSettings {
  size_t size = sizeof(CefBrowserSettings);
  int windowless_frame_rate = 0;
  CefString standard_font_family;
  int default_font_size = 0;
  cef_state_t javascript = STATE_DEFAULT;
  cef_state_t image_loading = STATE_DEFAULT;
  uint32_t background_color = 0;
};

// Each position or extent has a companion ending in Set, which lets a real 0 be told apart from a
// value that was not given: x = 0 with xSet = 1 asks for the left edge, x = 0 with xSet = 0 asks
// for nothing.
struct CefPopupFeatures {
  int x = 0;
  int xSet = 0;
  int y = 0;
  int ySet = 0;
  int width = 0;
  int widthSet = 0;
  int height = 0;
  int heightSet = 0;
  int isPopup = 0;
};

// The numbers are written out, so an entry added in the middle does not renumber those after it.
typedef enum {
  CEF_WOD_UNKNOWN = 0,
  CEF_WOD_CURRENT_TAB = 1,
  CEF_WOD_SINGLETON_TAB = 2,
  CEF_WOD_NEW_FOREGROUND_TAB = 3,
  CEF_WOD_NEW_BACKGROUND_TAB = 4,
  CEF_WOD_NEW_POPUP = 5,
  CEF_WOD_NEW_WINDOW = 6,
  CEF_WOD_SAVE_TO_DISK = 7,
  CEF_WOD_OFF_THE_RECORD = 8,
  CEF_WOD_IGNORE_ACTION = 9,
  CEF_WOD_SWITCH_TO_TAB = 10,
  CEF_WOD_NEW_PICTURE_IN_PICTURE = 11,
} cef_window_open_disposition_t;

typedef enum {
  CEF_RUNTIME_STYLE_DEFAULT = 0,
  CEF_RUNTIME_STYLE_CHROME = 1,
  CEF_RUNTIME_STYLE_ALLOY = 2,
} cef_runtime_style_t;

// Numbered from 0 in order, so inserting an entry shifts the values of all that follow.
typedef enum {
  TS_ABNORMAL_TERMINATION = 0,
  TS_PROCESS_WAS_KILLED,
  TS_PROCESS_CRASHED,
  TS_PROCESS_OOM,
  TS_LAUNCH_FAILED,
  TS_INTEGRITY_FAILURE,
} cef_termination_status_t;

typedef enum {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN,
  KEYEVENT_KEYUP,
  KEYEVENT_CHAR,
} cef_key_event_type_t;

// One bit for each key or button state, combined with OR and tested with AND: Shift and Control
// held together give 2 | 4 = 6. Comparing the whole value with a single flag fails as soon as
// another bit, such as Num Lock, is set.
typedef enum {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
  EVENTFLAG_NUM_LOCK_ON = 1 << 8,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
  EVENTFLAG_IS_LEFT = 1 << 10,
  EVENTFLAG_IS_RIGHT = 1 << 11,
  EVENTFLAG_ALTGR_DOWN = 1 << 12,
  EVENTFLAG_IS_REPEAT = 1 << 13,
} cef_event_flags_t;

struct CefKeyEvent {
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  // An OR of cef_event_flags_t bits; 0 means no modifier.
  uint32_t modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
  int is_system_key = 0;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  int focus_on_editable_field = 0;
};

typedef enum {
  PID_BROWSER = 0,
  PID_RENDERER,
} cef_process_id_t;
typedef cef_process_id_t CefProcessId;

// Options of CefSchemeRegistrar::AddCustomScheme.
typedef enum {
  // The options below are single bits to be combined with OR: standard, secure and CORS enabled
  // together are 1 | 8 | 16 = 25.
  CEF_SCHEME_OPTION_NONE = 0,
  CEF_SCHEME_OPTION_STANDARD = 1 << 0,
  CEF_SCHEME_OPTION_LOCAL = 1 << 1,
  CEF_SCHEME_OPTION_DISPLAY_ISOLATED = 1 << 2,
  CEF_SCHEME_OPTION_SECURE = 1 << 3,
  CEF_SCHEME_OPTION_CORS_ENABLED = 1 << 4,
  CEF_SCHEME_OPTION_CSP_BYPASSING = 1 << 5,
  CEF_SCHEME_OPTION_FETCH_ENABLED = 1 << 6,
} cef_scheme_options_t;

// Both formats use four bytes a pixel and differ in where red and blue sit. Reading one as the
// other swaps these two channels and leaves green and alpha right.
typedef enum {
  CEF_COLOR_TYPE_RGBA_8888 = 0,
  CEF_COLOR_TYPE_BGRA_8888,
} cef_color_type_t;

typedef enum {
  CEF_ALPHA_TYPE_OPAQUE = 0,
  // Colour channels are already scaled by alpha: full red at half opacity is stored as about 128,
  // where the postmultiplied form keeps 255. Blending with the wrong form darkens or brightens
  // translucent edges.
  CEF_ALPHA_TYPE_PREMULTIPLIED,
  CEF_ALPHA_TYPE_POSTMULTIPLIED,
} cef_alpha_type_t;

// Certificate problems of a secure page (bit flags).
typedef enum {
  // Several can hold at once: a wrong name and an unknown authority together give 1 | 4 = 5.
  CERT_STATUS_NONE = 0,
  CERT_STATUS_COMMON_NAME_INVALID = 1 << 0,
  CERT_STATUS_DATE_INVALID = 1 << 1,
  CERT_STATUS_AUTHORITY_INVALID = 1 << 2,
  // Bit 3 is left out, so this is 16 and not 8.
  CERT_STATUS_NO_REVOCATION_MECHANISM = 1 << 4,
  CERT_STATUS_UNABLE_TO_CHECK_REVOCATION = 1 << 5,
  CERT_STATUS_REVOKED = 1 << 6,
  CERT_STATUS_INVALID = 1 << 7,
  CERT_STATUS_WEAK_SIGNATURE_ALGORITHM = 1 << 8,
  // Marks an extended validation certificate, which is not a fault, so a nonzero status alone does
  // not mean that something is wrong. Mask this bit out before testing for problems.
  CERT_STATUS_IS_EV = 1 << 16,
} cef_cert_status_t;

// Displayed and ran are separate bits, so a page that did both has the value 3; normal content is
// the absence of both and has to be tested by comparing with 0, not with AND.
typedef enum {
  SSL_CONTENT_NORMAL_CONTENT = 0,
  SSL_CONTENT_DISPLAYED_INSECURE_CONTENT = 1 << 0,
  SSL_CONTENT_RAN_INSECURE_CONTENT = 1 << 1,
} cef_ssl_content_status_t;
