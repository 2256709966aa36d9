#pragma once

// A plain byte scan of a PDF document: no parser, no decompression. Pages are counted by their type
// entry and the text is taken from the literal strings of one content stream.
#include <string>
#include <vector>

namespace pavix {

// The places where "/Type /Page" stands and is not followed by 's' (the page tree).
int PdfPageCount(const std::vector<unsigned char>& bytes);

// The literal strings shown by Tj or TJ in the page-th stream of the document (1-based), each after
// one blank when text came before it; "" for a page outside the streams found.
std::string StreamText(const std::vector<unsigned char>& bytes, int page);

// Standard base64 with "=" padding.
std::string PdfBase64(const std::vector<unsigned char>& bytes);

// Base64 as a data URL carries it: characters outside the alphabet (padding, blanks, line breaks)
// are passed over and leftover bits dropped.
std::vector<unsigned char> PdfBase64Decode(const std::string& text);

}  // namespace pavix
