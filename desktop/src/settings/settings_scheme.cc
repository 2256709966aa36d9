#include "settings/settings_scheme.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "include/base/cef_logging.h"
#include "settings/settings_pages.h"

namespace settings {

namespace {

constexpr char kNotFoundHtml[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"font:14px system-ui;padding:32px;color:#555\">"
    "<h2>Page not found</h2><p>The settings page you requested does not exist.</p>"
    "<a href=\"pavix://settings/about\">\xE2\x86\x90 Settings home</a></body>";
constexpr size_t kNotFoundSize = sizeof(kNotFoundHtml) - 1;

// Copies the next piece of body into the reader's buffer; false once everything was sent.
bool ReadFrom(const char* body, size_t size, size_t& offset, void* data_out, int bytes_to_read, int& bytes_read) {
  bytes_read = 0;
  if (offset >= size || bytes_to_read <= 0) return false;
  const size_t n = std::min(static_cast<size_t>(bytes_to_read), size - offset);
  std::memcpy(data_out, body + offset, n);
  offset += n;
  bytes_read = static_cast<int>(n);
  return true;
}

class MemoryResourceHandler : public CefResourceHandler {
 public:
  MemoryResourceHandler(std::string body, std::string mime_type)
      : body_(std::move(body)), mime_type_(std::move(mime_type)) {}

  bool Open(CefRefPtr<CefRequest>, bool& handle_request, CefRefPtr<CefCallback>) override {
    handle_request = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length, CefString&) override {
    response->SetMimeType(mime_type_);
    if (mime_type_ == "text/html") response->SetCharset("utf-8");
    response->SetStatus(200);
    response->SetStatusText("OK");
    response_length = static_cast<int64_t>(body_.size());
  }
  bool Read(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefResourceReadCallback>) override {
    return ReadFrom(body_.data(), body_.size(), offset_, data_out, bytes_to_read, bytes_read);
  }
  void Cancel() override {}

 private:
  std::string body_;
  std::string mime_type_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(MemoryResourceHandler);
};

class NotFoundHandler : public CefResourceHandler {
 public:
  bool Open(CefRefPtr<CefRequest>, bool& handle_request, CefRefPtr<CefCallback>) override {
    handle_request = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length, CefString&) override {
    response->SetMimeType("text/html");
    response->SetCharset("utf-8");
    response->SetStatus(404);
    response->SetStatusText("Not Found");
    response_length = static_cast<int64_t>(kNotFoundSize);
  }
  bool Read(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefResourceReadCallback>) override {
    return ReadFrom(kNotFoundHtml, kNotFoundSize, offset_, data_out, bytes_to_read, bytes_read);
  }
  void Cancel() override {}

 private:
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(NotFoundHandler);
};

using PageBuilder = std::string (*)();

PageBuilder BuilderFor(const std::string& name) {
  static const struct {
    const char* name;
    PageBuilder builder;
  } kPages[] = {
      {"", AboutHtml},
      {"about", AboutHtml},
      {"about.html", AboutHtml},
      {"importData", ImportDataHtml},
      {"importData.html", ImportDataHtml},
      {"defaultBrowser", DefaultBrowserHtml},
      {"defaultBrowser.html", DefaultBrowserHtml},
      {"appearance", AppearanceHtml},
      {"appearance.html", AppearanceHtml},
      {"profiles", ProfilesHtml},
      {"profiles.html", ProfilesHtml},
      {"extensions", ExtensionsHtml},
      {"extensions.html", ExtensionsHtml},
      {"onboarding", OnboardingHtml},
      {"onboarding.html", OnboardingHtml},
      {"session-recovery", SessionRecoveryHtml},
      {"session-recovery.html", SessionRecoveryHtml},
  };
  for (const auto& page : kPages) {
    if (name == page.name) return page.builder;
  }
  return nullptr;
}

}  // namespace

CefRefPtr<CefResourceHandler> CreateResourceHandlerForUrl(const std::string& url) {
  const std::string prefix = std::string(kScheme) + "://" + kHost;
  const size_t at = url.find(prefix);
  if (at == std::string::npos) return new NotFoundHandler;
  std::string path = url.substr(at + prefix.size());
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  path = path.substr(0, path.find('?'));
  path = path.substr(0, path.find('#'));
  PageBuilder builder = BuilderFor(path);
  if (!builder) return new NotFoundHandler;
  std::string html = builder();
  if (html.empty()) return new NotFoundHandler;
  return new MemoryResourceHandler(std::move(html), "text/html");
}

void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar) {
  if (!registrar) return;
  LOG(INFO) << "settings: RegisterScheme in process";
  registrar->AddCustomScheme(kScheme, CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
}

}  // namespace settings
