#include "panel/panel_scheme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "include/base/cef_logging.h"
#include "panel/panel_platform.h"

namespace panel {

namespace {

constexpr char kNotFoundHtml[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"font:13px monospace;padding:24px\">"
    "panel resource not found</body>";
constexpr int64_t kNotFoundSize = sizeof(kNotFoundHtml) - 1;

// One file: HTML read whole (its asset references rewritten), anything else streamed from disk in
// the pieces the reader asks for.
class PanelResourceHandler : public CefResourceHandler {
 public:
  explicit PanelResourceHandler(const std::string& path) : mime_type_(panel_resources::MimeTypeFor(path)) {
    namespace io = panel_resources::platform_detail;
    int64_t size = 0;
    if (!io::RegularFileSize(path, &size)) return;
    response_length_ = size;
    if (mime_type_ == "text/html") {
      std::FILE* file = io::OpenForRead(path);
      if (!file) return;
      body_.resize(static_cast<size_t>(size));
      const size_t read = body_.empty() ? 0 : std::fread(body_.data(), 1, body_.size(), file);
      std::fclose(file);
      if (read != body_.size()) {
        body_.clear();
        response_length_ = 0;
        return;
      }
      const int rewrites = RewriteBundledAssetUrls(&body_);
      LOG(INFO) << "panel: loaded bundled HTML " << path << " asset_rewrites=" << rewrites;
      response_length_ = static_cast<int64_t>(body_.size());
      in_memory_ = true;
      ok_ = true;
      return;
    }
    file_ = io::OpenForRead(path);
    ok_ = file_ != nullptr;
  }
  ~PanelResourceHandler() override { Cancel(); }

  bool Open(CefRefPtr<CefRequest>, bool& handle_request, CefRefPtr<CefCallback>) override {
    handle_request = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length, CefString&) override {
    response->SetMimeType(mime_type_);
    response->SetStatus(ok_ ? 200 : 404);
    response->SetHeaderByName("Access-Control-Allow-Origin", "*", true);
    response_length = ok_ ? response_length_ : 0;
  }
  bool Read(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefResourceReadCallback>) override {
    bytes_read = 0;
    if (!ok_ || bytes_to_read <= 0) return false;
    if (in_memory_) {
      if (offset_ >= body_.size()) return false;
      const size_t n = std::min(static_cast<size_t>(bytes_to_read), static_cast<size_t>(body_.size() - offset_));
      std::memcpy(data_out, body_.data() + offset_, n);
      offset_ += n;
      bytes_read = static_cast<int>(n);
      return true;
    }
    if (!file_) return false;
    const size_t n = std::fread(data_out, 1, static_cast<size_t>(bytes_to_read), file_);
    bytes_read = static_cast<int>(n);
    return n > 0;
  }
  void Cancel() override {
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
  }

 private:
  std::FILE* file_ = nullptr;
  std::string body_;
  uint64_t offset_ = 0;
  int64_t response_length_ = 0;
  std::string mime_type_;
  bool in_memory_ = false;
  bool ok_ = false;
  IMPLEMENT_REFCOUNTING(PanelResourceHandler);
};

class NotFoundHandler : public CefResourceHandler {
 public:
  bool Open(CefRefPtr<CefRequest>, bool& handle_request, CefRefPtr<CefCallback>) override {
    handle_request = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length, CefString&) override {
    response->SetStatus(404);
    response->SetMimeType("text/html");
    response->SetHeaderByName("Access-Control-Allow-Origin", "*", true);
    response_length = kNotFoundSize;
    offset_ = 0;
  }
  bool Read(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefResourceReadCallback>) override {
    bytes_read = 0;
    if (offset_ >= kNotFoundSize || bytes_to_read <= 0) return false;
    const int64_t n = std::min<int64_t>(bytes_to_read, kNotFoundSize - offset_);
    std::memcpy(data_out, kNotFoundHtml + offset_, static_cast<size_t>(n));
    offset_ += n;
    bytes_read = static_cast<int>(n);
    return true;
  }
  void Cancel() override {}

 private:
  int64_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(NotFoundHandler);
};

}  // namespace

void RegisterScheme(CefRawPtr<CefSchemeRegistrar> registrar) {
  if (!registrar) return;
  LOG(INFO) << "panel: RegisterScheme in process";
  registrar->AddCustomScheme(panel_resources::kPanelScheme, CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
}

CefRefPtr<CefResourceHandler> CreatePanelResourceHandlerForUrl(const std::string& url) {
  const std::string file = panel_resources::ResolveUrlToFile(url);
  LOG(INFO) << "panel: " << url << " -> " << (file.empty() ? std::string("(404)") : file);
  if (file.empty()) return new NotFoundHandler;
  return new PanelResourceHandler(file);
}

int RewriteBundledAssetUrls(std::string* html) {
  if (!html) return 0;
  const std::string needle = panel_resources::StaticAssetHttpsOrigin() + "/_";
  const std::string replacement = panel_resources::TarnoSidecarHttpsOrigin() + "/";
  int count = 0;
  size_t at = 0;
  while ((at = html->find(needle, at)) != std::string::npos) {
    html->replace(at, needle.size(), replacement);
    at += replacement.size();
    ++count;
  }
  return count;
}

}  // namespace panel
