// HandlePdf: page count, text and bytes of the PDF an agent tab shows. UI thread; every call
// fetches and scans the document again and answers before it returns.
#include "api/browser/system/pdf_namespace.h"

#include "api/browser/system/pdf_document.h"
#include "api/browser/system/system_namespaces.h"

namespace pavix {

namespace {

// Turns one call into one callback. Argument 0 names the tab, the tab's URL yields the bytes or a
// reason for having none, and the function name picks what is computed from them. A failure
// carries a null value and a message, a success a dictionary and an empty error. Fetching is kept
// apart from answering, so an answer can be built from bytes that came from no tab. An argument
// that is absent or not an int reads as 0, which as a page gives empty text.
int ArgInt(const CefRefPtr<CefListValue>& args, size_t index) {
  if (!args || index >= args->GetSize() || args->GetType(index) != VTYPE_INT) return 0;
  return args->GetInt(index);
}

CefRefPtr<CefValue> AsValue(CefRefPtr<CefDictionaryValue> dictionary) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dictionary);
  return value;
}

}  // namespace

void AnswerPdfCall(int tab_id, PdfSource source, const std::vector<unsigned char>& bytes,
                   const std::string& function, CefRefPtr<CefListValue> args, const ApiResultCallback& callback) {
  // Both source checks come before the function name, so a tab without a document reports that
  // even for an unknown function.
  if (source == PdfSource::kTooLarge) {
    callback(nullptr, "tab " + std::to_string(tab_id) + " PDF source is larger than 64 MiB");
    return;
  }
  if (source != PdfSource::kRead) {
    callback(nullptr, "tab " + std::to_string(tab_id) + " has no PDF source (file://\u2026pdf or data:\u2026pdf)");
    return;
  }
  CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
  if (function == "getPageCount") {
    result->SetInt("pageCount", PdfPageCount(bytes));
  } else if (function == "getText") {
    result->SetString("text", StreamText(bytes, ArgInt(args, 1)));
  } else if (function == "getRawBytes") {
    result->SetString("dataUrl", "data:application/pdf;base64," + PdfBase64(bytes));
    result->SetInt("length", static_cast<int>(bytes.size()));
  } else {
    callback(nullptr, "unknown pavix.pdf function: " + function);
    return;
  }
  callback(AsValue(result), std::string());
}

void HandlePdf(CefRefPtr<CefBrowser>, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback) {
  const int tab_id = ArgInt(args, 0);
  std::vector<unsigned char> bytes;
  const PdfSource source = PdfBytesForTab(tab_id, &bytes);
  AnswerPdfCall(tab_id, source, bytes, function, args, callback);
}

}  // namespace pavix
