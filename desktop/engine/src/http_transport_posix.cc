// The host build has no network client: requests fail at once. It exists so portable code that
// makes requests links and runs in host tests.
#ifndef _WIN32

#include "src/http_transport.h"

namespace engine_internal {

struct HttpTransport::State {};

std::shared_ptr<HttpTransport> HttpTransport::Start(HttpRequestInfo, std::shared_ptr<HttpTransportDelegate> delegate,
                                                    std::shared_ptr<HttpCookieJar>) {
  delegate->OnComplete(-2);  // ERR_FAILED
  return std::make_shared<HttpTransport>(std::make_shared<State>());
}

void HttpTransport::Cancel() {}

void SetUserAgent(const std::string&, const std::string&) {}
void EndTransportsForShutdown() {}
std::string UserAgent() { return std::string(); }
void SetTrustedTestCertificateForTesting(const std::string&) {}
void SetNetworkTimeoutForTesting(int) {}
void ResolveHostForTesting(const std::string&, const std::string&) {}
void ClearHostResolutionsForTesting() {}

}  // namespace engine_internal

#endif  // _WIN32
