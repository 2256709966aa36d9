#pragma once

// JSON reading and writing; URL parsing and unescaping.

#include <cstddef>
#include <string>

#include "include/cef_base.h"
#include "include/cef_values.h"

// Deepest nesting of lists and dictionaries that the parser accepts and the writer writes.
inline constexpr int kCefJSONMaxDepth = 200;

// Parses JSON text. Any value may stand at the top. Returns null for malformed input, for text or
// bytes that are not valid UTF-8 (unpaired surrogates in |json_string|, lone surrogate escapes
// such as "\ud800"), numbers outside the double range, and nesting deeper than kCefJSONMaxDepth.
// A number written without fraction or exponent that fits 32 bits is VTYPE_INT; every other
// number is VTYPE_DOUBLE. Of duplicate keys the last one wins. A UTF-8 byte order mark at the
// start is skipped. JSON_PARSER_ALLOW_TRAILING_COMMAS accepts one comma after the last element of
// a list or dictionary.
CefRefPtr<CefValue> CefParseJSON(const CefString& json_string, cef_json_parser_options_t options);
CefRefPtr<CefValue> CefParseJSON(const void* json, size_t json_size,
                                 cef_json_parser_options_t options);
// As CefParseJSON; on failure |error_msg_out| says what and where (line and column).
CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& json_string,
                                               cef_json_parser_options_t options,
                                               CefString& error_msg_out);

// Writes compact JSON: no white space, dictionary keys in ascending byte order, doubles that read
// back as doubles (2.0 as "2.0"; NaN and infinities as null, JSON has no form for them). Strings
// are escaped so the text is safe inside a script: '"', '\\' and control characters, and also '<'
// (\u003C) and U+2028/U+2029. Returns the empty string when the value holds a binary or is nested
// deeper than kCefJSONMaxDepth.
CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t options);

// The parts of a URL, canonical (escaped) forms. For "https://u:p@Example.com:8443/a/../b?q#f":
// spec "https://u:p@example.com:8443/b?q#f", scheme "https", username "u", password "p",
// host "example.com", port "8443", origin "https://example.com:8443/", path "/b", query "q",
// fragment "f". A default port (http/ws 80, https/wss 443, ftp 21) is dropped and |port| is
// empty. IPv6 hosts keep their brackets ("[::1]"). |origin| is scheme, host and port with a
// trailing '/', empty for a URL of a scheme that is not standard (about:, data:, ...).
// (CefURLParts is declared with the other framework structs.)

// Parses an absolute URL into canonical parts; false when it is not one. Standard schemes
// (http, https, ws, wss, ftp, file and the custom schemes registered with
// CEF_SCHEME_OPTION_STANDARD) are canonicalised as hierarchical URLs: scheme and host in lower
// case, '\' read as '/', "." and ".." segments resolved, an empty path made "/" (so
// "custom://settings" of a standard "custom" becomes "custom://settings/"), characters outside the URL character set
// percent-escaped, existing escapes kept. A standard URL needs a host (file: excepted). A host
// with non-ASCII text (as typed or percent-escaped) or punycode labels takes its ASCII form by
// IDNA with the UTS 46 mapping, nontransitional (case folding, full-width forms and ideographic
// full stops mapped, "xn--" punycode for non-ASCII labels); invalid names and forbidden code
// points are refused. Other schemes keep their text after the ':' as the path.
bool CefParseURL(const CefString& url, CefURLParts& parts);

// Percent-decodes |text|. Escapes that stay: those |unescape_rule| does not allow (see
// cef_uri_unescape_rule_t: by default '%', ' ', '#', '&', '+', ',', '/', ':', ';', '=', '?', '@',
// '\' and control characters stay escaped), escaped bytes that are not valid UTF-8, and code
// points that could spoof the address shown to the user (bidirectional controls, lock symbols,
// blank and space characters). With |convert_to_utf8| the decoded bytes are read as UTF-8 either
// way; UU_REPLACE_PLUS_WITH_SPACE turns '+' into a space.
CefString CefURIDecode(const CefString& text, bool convert_to_utf8,
                       cef_uri_unescape_rule_t unescape_rule);
