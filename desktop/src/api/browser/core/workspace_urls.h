#pragma once

// The URL rules of the workspace-only "pavixDesktop" functions: where an article may be fetched
// from, and which sign-in pages may go to the system browser.
#include <string>

namespace pavix {

// An https URL on the default port, with a host and no user name or password, whose host is a
// public name or address: "localhost", loopback, private, link-local and other special addresses
// (and numeric hosts that are not plain dotted IPv4) are refused. Path, query and fragment are free.
bool IsPlainHttpsArticleUrl(const std::string& url);

// A dotted IPv4 address ("93.184.216.34") or a bracketed IPv6 address ("[2606:4700::1]") that is on
// the public internet, by the same ranges as above; anything else, names included, is false.
bool IsPublicIpAddress(const std::string& address);

// The absolute URL a redirect's Location names, read against the URL that answered; empty when
// it does not make one.
std::string ResolveRedirectLocation(const std::string& base, const std::string& location);

// An https URL on the default port without user info whose host and path are exactly those of the
// configured Google or Microsoft authorization endpoint; query and fragment are free.
bool IsAllowedOAuthAuthorizationUrl(const std::string& url);

// A file: URL that names a host in any spelling ("file://host/x", "file:////host/share",
// "FILE:\\\\host\\share", ...): on Windows it opens a network share and hands the user's credentials
// to that host. Pages never get to navigate to one.
bool IsHostNamingFileUrl(const std::string& url);

}  // namespace pavix
