#pragma once

// The engine's side of URL handling: the custom scheme registry and canonical URLs.

#include <string>
#include <string_view>

#include "include/cef_parser.h"

namespace engine::url {
// The custom scheme registry CefSchemeRegistrar::AddCustomScheme fills (names in lower case, with
// their cef_scheme_options_t); no custom scheme is known before that, and CefShutdown clears it.
void RegisterCustomScheme(const std::string& scheme, int options);
// RegisterCustomScheme with CEF_SCHEME_OPTION_STANDARD.
void AddStandardScheme(const std::string& scheme);
// The options of a registered custom scheme; -1 when it is not registered.
int CustomSchemeOptions(const std::string& scheme);
void ClearCustomSchemes();
// Schemes the browser knows without registration (http, https, file, data, about, ...).
bool IsBuiltInScheme(const std::string& scheme);
bool IsStandardScheme(const std::string& scheme);
// The URL as the browser hands it out (navigation, redirects, the back/forward list, address
// changes): CefParseURL's spec, or |url| unchanged when it does not parse.
std::string Canonicalize(const std::string& url);
// CefURIDecode on UTF-8 text.
std::string Unescape(std::string_view text, int unescape_rules);
}  // namespace engine::url
