#include <string>
#include <vector>

#include "api/browser/storage/storage.h"
#include "api/browser/system/pdf_source.h"
#include "platform/utf8_path.h"

namespace pavix {

PdfSource ReadPdfFile(const std::string& path, std::vector<unsigned char>* out) {
  out->clear();
  // The bounded read opens only regular files on disk, never devices, pipes or links.
  std::string bytes;
  std::string error;
  if (!storage::ReadBoundedFile(::platform::Utf8ToPath(path), kPdfFileCap, &bytes, &error)) {
    return error == "file exceeds size limit" ? PdfSource::kTooLarge : PdfSource::kNone;
  }
  if (bytes.compare(0, 5, "%PDF-") != 0) return PdfSource::kNone;
  out->assign(bytes.begin(), bytes.end());
  return PdfSource::kRead;
}

}  // namespace pavix
