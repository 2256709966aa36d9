#pragma once

// Where the document of an agent tab comes from: a local file named by a file URL, or the bytes of
// a data:application/pdf URL.
#include <cstdint>
#include <string>
#include <vector>

namespace pavix {

// A larger file is refused rather than read whole on the UI thread.
inline constexpr uint64_t kPdfFileCap = 64ull * 1024 * 1024;

enum class PdfSource {
  kRead,      // the bytes are in the output
  kNone,      // no readable PDF behind the URL
  kTooLarge,  // a PDF file above kPdfFileCap
};

// The local file a "file://" URL names, as a Windows path in UTF-8; "" when the URL is no file URL
// or names anything but a file on a local drive: a host other than "localhost", or a path that
// does not begin with a drive letter (UNC, device and NT namespace paths).
std::string PdfFilePathForUrl(const std::string& url);

// The document of a "data:application/pdf" URL; false for another URL, one without ',' or a
// base64 payload that gives no bytes.
bool PdfBytesFromDataUrl(const std::string& url, std::vector<unsigned char>* out);

// The document behind a file or data URL. A file must begin with "%PDF-".
PdfSource PdfBytesForUrl(const std::string& url, std::vector<unsigned char>* out);

// The document behind an agent tab's URL.
PdfSource PdfBytesForTab(int tab_id, std::vector<unsigned char>* out);

// Reads a whole regular local file of at most kPdfFileCap bytes (pdf_file_win.cc; the host build
// has no Windows files to read and refuses).
PdfSource ReadPdfFile(const std::string& path, std::vector<unsigned char>* out);

}  // namespace pavix
