#include "api/browser/system/pdf_source.h"

#include <algorithm>

#include "api/browser/assistant/agent_tabs.h"
#include "api/browser/system/pdf_document.h"
#include "include/cef_parser.h"

namespace pavix {

namespace {

bool StartsWith(const std::string& text, const char* prefix, size_t length) {
  return text.size() >= length && text.compare(0, length, prefix) == 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' and two hex digits become their byte; any other '%' stays.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string PdfFilePathForUrl(const std::string& url) {
  if (!StartsWith(url, "file://", 7)) return std::string();
  CefURLParts parts;
  if (!CefParseURL(url, parts)) return std::string();
  if (CefString(&parts.scheme).ToString() != "file") return std::string();
  // Only this machine's files: a network host would make the read reach out to it.
  const std::string host = CefString(&parts.host).ToString();
  if (!host.empty() && host != "localhost") return std::string();
  // Spaces are decoded too: paths with blanks are common, and "%20" would name no file.
  std::string path =
      CefURIDecode(CefString(&parts.path), false,
                   static_cast<cef_uri_unescape_rule_t>(UU_SPACES | UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS))
          .ToString();
  if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  std::replace(path.begin(), path.end(), '/', '\\');
  // Only drive paths: any other form ("\\server\share", "\??\UNC\server", "\\.\pipe\x") can
  // reach a network share or a device. A NUL would cut the path short in the file API.
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '\\';
  if (!drive || path.find('\0') != std::string::npos) return std::string();
  return path;
}

bool PdfBytesFromDataUrl(const std::string& url, std::vector<unsigned char>* out) {
  if (!StartsWith(url, "data:application/pdf", 20)) return false;
  const size_t comma = url.find(',');
  if (comma == std::string::npos) return false;
  const std::string media = url.substr(20, comma - 20);
  const std::string payload = PercentDecoded(url.substr(comma + 1));
  if (media.find("base64") != std::string::npos) {
    *out = PdfBase64Decode(payload);
    return !out->empty();
  }
  out->assign(payload.begin(), payload.end());
  return true;
}

PdfSource PdfBytesForUrl(const std::string& url, std::vector<unsigned char>* out) {
  out->clear();
  if (StartsWith(url, "file://", 7)) {
    const std::string path = PdfFilePathForUrl(url);
    if (path.empty()) return PdfSource::kNone;
    return ReadPdfFile(path, out);
  }
  return PdfBytesFromDataUrl(url, out) ? PdfSource::kRead : PdfSource::kNone;
}

PdfSource PdfBytesForTab(int tab_id, std::vector<unsigned char>* out) {
  const std::string url = AgentTabUrlForPdf(tab_id);
  if (url.empty()) {
    out->clear();
    return PdfSource::kNone;
  }
  return PdfBytesForUrl(url, out);
}

}  // namespace pavix
