#pragma once

// Environment values of MCP servers are secrets (tokens, keys): on disk they are sealed to the
// current Windows user with DPAPI and stored as "dpapi:" followed by base64.
#include <optional>
#include <string>

namespace pavix {

inline constexpr char kMcpSealedPrefix[] = "dpapi:";

// The stored form of value; nothing when the system refuses to seal it.
std::optional<std::string> SealMcpSecret(const std::string& value);

// The value of a stored text: a sealed one is unsealed, any other text is an older file's plain
// value and is taken as it is. Nothing when a sealed text cannot be unsealed by this user.
std::optional<std::string> UnsealMcpSecret(const std::string& stored);

}  // namespace pavix
