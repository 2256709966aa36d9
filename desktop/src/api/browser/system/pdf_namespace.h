#pragma once

#include <string>
#include <vector>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/system/pdf_source.h"
#include "include/cef_values.h"

namespace pavix {

// Answers one "pavix.pdf" call once the tab's document was fetched (or not): HandlePdf after
// PdfBytesForTab.
void AnswerPdfCall(int tab_id, PdfSource source, const std::vector<unsigned char>& bytes,
                   const std::string& function, CefRefPtr<CefListValue> args, const ApiResultCallback& callback);

}  // namespace pavix
