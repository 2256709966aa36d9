// The settings factory driven as the engine drives it: routing of page names, the 404 page, and
// piecewise reads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_request.h"
#include "include/cef_response.h"
#include "settings/settings_pages.h"
#include "settings/settings_scheme.h"

namespace {

// Holds what one pass through a resource handler gave, for tests that need no browser: Serve
// creates the handler for a URL, opens it, takes its headers and reads the body until the handler
// reports the end. The tests then compare the result with the page builders' output or with the
// fixed 404 page. The defaults, status 0 and length -1, remain when no handler was created, so
// they can't pass for a real answer.
struct Served {
  int status = 0;
  std::string status_text;
  std::string mime_type;
  std::string charset;
  int64_t length = -1;
  std::string body;
  std::vector<int> reads;  // bytes of each successful read
};

// Calls the handler in the engine's order: Open, GetResponseHeaders, then Read until it returns
// false. A small |chunk| forces the body out in several pieces.
Served Serve(const std::string& url, int chunk = 64 * 1024) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  CefRefPtr<CefResourceHandler> handler = settings::CreateResourceHandlerForUrl(url);
  Served served;
  if (!handler) return served;
  bool handle = false;
  // True with |handle| set means the request is answered at once, so no callback is needed and
  // null is passed.
  EXPECT_TRUE(handler->Open(request, handle, nullptr));
  EXPECT_TRUE(handle);
  CefRefPtr<CefResponse> response = CefResponse::Create();
  CefString redirect;
  handler->GetResponseHeaders(response, served.length, redirect);
  EXPECT_TRUE(redirect.empty());
  served.status = response->GetStatus();
  served.status_text = response->GetStatusText().ToString();
  served.mime_type = response->GetMimeType().ToString();
  served.charset = response->GetCharset().ToString();
  std::vector<char> buffer(chunk);
  for (;;) {
    // Starts at -1 so that a handler which leaves the count unset fails either check below.
    int read = -1;
    const bool more = handler->Read(buffer.data(), chunk, read, nullptr);
    if (!more) {
      EXPECT_EQ(read, 0);
      break;
    }
    // In CEF, true with a count of 0 means that data will follow later through the callback; with
    // a null callback each true must bring bytes.
    EXPECT_GT(read, 0);
    served.reads.push_back(read);
    served.body.append(buffer.data(), read);
  }
  return served;
}

// Names match by exact case and path: "importData" is a page, "importdata" and "about/" are not.
// In "profiles.html?tab=2#list" the query, the fragment and ".html" don't count, which leaves
// "profiles"; in "profiles#a?b" the "?" is part of the fragment. A foreign host and an empty URL
// still get a handler, which answers 404.
TEST(SettingsScheme, RoutesPageNamesExactly) {
  const std::string about = settings::AboutHtml();
  const std::string profiles = settings::ProfilesHtml();
  struct Case {
    const char* url;
    std::string page;  // empty: 404
  } cases[] = {
      {"pavix://settings/", about},
      {"pavix://settings", about},
      {"pavix://settings/?x=1", about},
      {"pavix://settings/#top", about},
      {"pavix://settings/about", about},
      {"pavix://settings/about.html", about},
      {"pavix://settings/profiles.html?tab=2#list", profiles},
      {"pavix://settings/profiles#a?b", profiles},
      {"pavix://settings/importData", settings::ImportDataHtml()},
      {"pavix://settings/importData.html", settings::ImportDataHtml()},
      {"pavix://settings/defaultBrowser", settings::DefaultBrowserHtml()},
      {"pavix://settings/appearance.html", settings::AppearanceHtml()},
      {"pavix://settings/extensions", settings::ExtensionsHtml()},
      {"pavix://settings/onboarding", settings::OnboardingHtml()},
      {"pavix://settings/session-recovery", settings::SessionRecoveryHtml()},
      {"pavix://settings/session-recovery.html?from=crash", settings::SessionRecoveryHtml()},
      {"pavix://settings/About", ""},
      {"pavix://settings//about", ""},
      {"pavix://settings/about/", ""},
      {"pavix://settings/importdata", ""},
      {"pavix://settings/nothing", ""},
      {"pavix://other/about", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Served served = Serve(c.url);
    // The empty string marks a 404 row, so a page builder that returned nothing would be tested as
    // a missing page.
    if (c.page.empty()) {
      EXPECT_EQ(served.status, 404);
      EXPECT_NE(served.body.find("Page not found"), std::string::npos);
    } else {
      EXPECT_EQ(served.status, 200);
      EXPECT_EQ(served.status_text, "OK");
      EXPECT_EQ(served.mime_type, "text/html");
      EXPECT_EQ(served.charset, "utf-8");
      EXPECT_EQ(served.length, static_cast<int64_t>(c.page.size()));
      EXPECT_EQ(served.body, c.page);
    }
  }
}

TEST(SettingsScheme, NotFoundPageIsTheFixedOne) {
  Served served = Serve("pavix://settings/missing");
  EXPECT_EQ(served.status, 404);
  EXPECT_EQ(served.status_text, "Not Found");
  EXPECT_EQ(served.mime_type, "text/html");
  EXPECT_EQ(served.charset, "utf-8");
  // The arrow is three bytes in UTF-8, so the 231 characters below make 233 bytes.
  EXPECT_EQ(served.length, 233);
  EXPECT_EQ(served.body,
            "<!doctype html><meta charset=\"utf-8\"><body style=\"font:14px system-ui;padding:32px;color:#555\">"
            "<h2>Page not found</h2><p>The settings page you requested does not exist.</p>"
            "<a href=\"pavix://settings/about\">\xE2\x86\x90 Settings home</a></body>");
}

// With a chunk of 10 the 233-byte 404 page takes 24 reads: 23 of 10 bytes and a last one of 3.
TEST(SettingsScheme, SmallReadsReturnTheWholePageInOrder) {
  for (const char* url : {"pavix://settings/extensions", "pavix://settings/nope"}) {
    SCOPED_TRACE(url);
    Served whole = Serve(url);
    Served pieces = Serve(url, 10);
    EXPECT_EQ(pieces.body, whole.body);
    // Stops here when there were no reads, because back() on an empty vector is undefined.
    ASSERT_FALSE(pieces.reads.empty());
    for (size_t i = 0; i + 1 < pieces.reads.size(); ++i) EXPECT_EQ(pieces.reads[i], 10);
    EXPECT_LE(pieces.reads.back(), 10);
  }
}

}  // namespace
