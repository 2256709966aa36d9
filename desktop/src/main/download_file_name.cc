#include "main/download_file_name.h"

#include <cctype>
#include <string_view>

namespace pavix {
namespace {

bool Forbidden(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

// Windows reserves these names whatever follows the first dot and whatever their case.
bool IsReservedDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::string_view kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view reserved : kPlain) {
    if (stem == reserved) return true;
  }
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
  std::string_view digit = std::string_view(stem).substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";  // superscript 1, 2, 3
}

// At most `limit` bytes, never ending inside a UTF-8 character.
void CutAtCharacter(std::string* name, size_t limit) {
  if (name->size() <= limit) return;
  size_t cut = limit;
  // Back off over continuation bytes to the start of the character the cut would split.
  for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>((*name)[cut]) & 0xC0) == 0x80; ++i) --cut;
  name->resize(cut);
}

// The UTF-8 length of a bidirectional control character at `pos` (U+061C, U+200E/F, U+202A-202E,
// U+2066-2069), 0 for anything else. Such a character makes "invoice\u202Efdp.exe" read as a PDF.
size_t BidiControlLength(const std::string& name, size_t pos) {
  const auto byte = [&](size_t i) { return i < name.size() ? static_cast<unsigned char>(name[i]) : 0u; };
  if (byte(pos) == 0xD8 && byte(pos + 1) == 0x9C) return 2;
  if (byte(pos) != 0xE2) return 0;
  const unsigned second = byte(pos + 1);
  const unsigned third = byte(pos + 2);
  if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) return 3;
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
  return 0;
}

// Windows drops trailing dots and spaces when it creates the file.
void TrimTrailingDotsAndSpaces(std::string* name) {
  while (!name->empty() && (name->back() == '.' || name->back() == ' ')) name->pop_back();
}

}  // namespace

std::string CleanDownloadFileName(const std::string& suggested) {
  std::string name;
  name.reserve(suggested.size());
  for (size_t i = 0; i < suggested.size(); ++i) {
    if (const size_t bidi = BidiControlLength(suggested, i)) {
      name += '_';
      i += bidi - 1;
      continue;
    }
    const char c = suggested[i];
    name += Forbidden(static_cast<unsigned char>(c)) ? '_' : c;
  }
  size_t start = name.find_first_not_of(" .");
  name.erase(0, start == std::string::npos ? name.size() : start);
  TrimTrailingDotsAndSpaces(&name);
  if (name.empty()) name = "download";
  // The device check comes after the cut: cutting can leave "CON" followed by spaces only.
  CutAtCharacter(&name, kMaxDownloadFileNameBytes);
  TrimTrailingDotsAndSpaces(&name);
  if (IsReservedDeviceName(name)) {
    name.insert(0, "_");
    // The cut can end the name on a dot or space again.
    CutAtCharacter(&name, kMaxDownloadFileNameBytes);
    TrimTrailingDotsAndSpaces(&name);
  }
  return name;
}

}  // namespace pavix
