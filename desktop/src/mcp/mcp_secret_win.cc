/*
 * Turns a secret into storable text and back with DPAPI. Sealing encrypts the bytes, encodes them
 * as base64 and puts the prefix in front; unsealing looks for the prefix and undoes the steps in
 * reverse. A failing step gives nothing, so callers can tell it from an empty value. Buffers that
 * DPAPI returns are wiped and then freed here.
 */
#include "mcp/mcp_secret.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

namespace pavix {
namespace {

// Told apart from other programs' blobs of the same user.
constexpr wchar_t kDescription[] = L"Pavix MCP server environment";

std::optional<std::string> Base64(const BYTE* data, DWORD size) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD chars = 0;
  // The first call only asks for the size, which includes the ending zero; the second sets chars
  // to the length without it.
  if (!CryptBinaryToStringA(data, size, flags, nullptr, &chars)) return std::nullopt;
  std::string text(chars, '\0');
  if (!CryptBinaryToStringA(data, size, flags, text.data(), &chars)) return std::nullopt;
  text.resize(chars);
  while (!text.empty() && (text.back() == '\0' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

std::optional<std::vector<BYTE>> FromBase64(const std::string& text) {
  DWORD size = 0;
  // Empty text gives zero bytes, which UnsealMcpSecret refuses.
  if (text.empty()) return std::vector<BYTE>();
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                            nullptr, nullptr)) {
    return std::nullopt;
  }
  std::vector<BYTE> bytes(size);
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, bytes.data(),
                            &size, nullptr, nullptr)) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::optional<std::string> SealMcpSecret(const std::string& value) {
  // DATA_BLOB has no const form; the input is only read.
  DATA_BLOB in{static_cast<DWORD>(value.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(value.data()))};
  DATA_BLOB out{};
  // With this flag the call fails where it would otherwise show a prompt.
  if (!CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  std::optional<std::string> text = Base64(out.pbData, out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  // Checked only after the blob is freed, so a failed encoding does not leak it.
  if (!text) return std::nullopt;
  return kMcpSealedPrefix + *text;
}

std::optional<std::string> UnsealMcpSecret(const std::string& stored) {
  const std::string prefix = kMcpSealedPrefix;
  // Text shorter than the prefix also compares unequal and is returned as it is.
  if (stored.compare(0, prefix.size(), prefix) != 0) return stored;
  std::optional<std::vector<BYTE>> blob = FromBase64(stored.substr(prefix.size()));
  if (!blob || blob->empty()) return std::nullopt;
  DATA_BLOB in{static_cast<DWORD>(blob->size()), blob->data()};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  // Built from the length, so zero bytes inside the value survive.
  std::string value(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return value;
}

}  // namespace pavix
