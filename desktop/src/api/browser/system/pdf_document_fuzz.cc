// A tab's PDF is outside input: any bytes must scan without fault, and base64 must round-trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/browser/system/pdf_document.h"
#include "api/browser/system/pdf_source.h"

// Runs one input through the page scan, the text scan and a base64 round trip, then places it as
// the payload of two data URLs and as the path of a file URL; a broken size or equality check
// traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  if (pavix::PdfPageCount(bytes) < 0) __builtin_trap();
  // Pages -1 and 0 lie below the 1-based range.
  for (int page = -1; page <= 4; ++page) {
    if (pavix::StreamText(bytes, page).size() > size) __builtin_trap();
  }
  if (pavix::PdfBase64Decode(pavix::PdfBase64(bytes)) != bytes) __builtin_trap();

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<unsigned char> decoded;
  pavix::PdfBytesFromDataUrl("data:application/pdf;base64," + text, &decoded);
  // Decoding can only shrink: "%41" becomes one byte.
  if (decoded.size() > size) __builtin_trap();
  pavix::PdfBytesFromDataUrl("data:application/pdf," + text, &decoded);
  if (decoded.size() > size) __builtin_trap();
  pavix::PdfFilePathForUrl("file:///" + text);
  return 0;
}
