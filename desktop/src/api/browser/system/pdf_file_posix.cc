#include <string>
#include <vector>

#include "api/browser/system/pdf_source.h"

namespace pavix {

// File URLs name Windows paths; the host build has none to read.
PdfSource ReadPdfFile(const std::string&, std::vector<unsigned char>* out) {
  out->clear();
  return PdfSource::kNone;
}

}  // namespace pavix
