// The URL tests, the user data directory and the user agent of the browser core.
#include <string>

#include "api/browser/storage/system_settings.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

namespace pavix::client {

std::string DefaultNewTabUrl() { return system_settings::Get().HomePageUrl(); }

namespace {
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

bool IsSidecarUrl(const std::string& url) {
  if (url.empty()) return false;
  // The query and fragment are cut off first, so a page name inside them cannot match. With
  // neither present, npos keeps the whole string.
  std::string base = url.substr(0, url.find_first_of("?#"));
  system_settings::SystemSettings settings = system_settings::Get();
  const std::string pages[] = {settings.WorkspaceOrigin() + "/workspace", "pavix-extension://workspace/workspace",
                               settings.AnswerServiceOrigin() + "/sidecar"};
  for (const std::string& page : pages) {
    // The added slash keeps the match on a path boundary: /sidecar/thread/7 passes, /sidecarx does
    // not.
    if (base == page || StartsWith(base, page + "/")) return true;
  }
  return false;
}

bool IsGravloUrl(const std::string& url) {
  std::string home = DefaultNewTabUrl();
  // A plain prefix test, so with a home page of gravlo.example/ it is the closing slash that ends
  // the host name.
  if (StartsWith(url, home)) return true;
  const std::string scheme = "https://";
  if (!StartsWith(home, scheme)) return false;
  return StartsWith(url, scheme + "www." + home.substr(scheme.size()));
}

}  // namespace pavix::client

std::string PavixClient::MakeUserAgent() {
  return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/154.0.0.0 Safari/537.36";
}
