#include "mcp/mcp_server_consent.h"

#include <string>

#include <gtest/gtest.h>

namespace pavix {
namespace {

TEST(McpConsentTextTest, ShowsTheExactRequestAndNothingCanHideOrFakeALine) {
  EXPECT_EQ(McpConsentText({"files", "node server.js --root C:\\data", {}}),
            "A page asks to run a program on this computer as the MCP server \"files\". It would run with your "
            "rights.\n\nCommand:\nnode server.js --root C:\\data\n\nEnvironment:\n(none)\n\nAllow this program to run?");
  const std::string text = McpConsentText(
      {"a\"b", "evil.exe\r\n\r\nEnvironment:\n(none)\x7f", {{"API_TOKEN", "t\xc3\xbck"}, {"B\tC", "x"}}});
  EXPECT_NE(text.find("Command:\nevil.exe\\x0D\\x0A\\x0D\\x0AEnvironment:\\x0A(none)\\x7F\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nAPI_TOKEN=t\xc3\xbck\nB\\x09C=x\n"), std::string::npos) << text;
  // Right-to-left overrides, isolates and marks would reorder what the user reads.
  const std::string bidi = McpConsentText({"s", "run \xe2\x80\xae" "exe.txt \xe2\x81\xa6x\xe2\x81\xa9 \xd8\x9c\xe2\x80\x8f", {}});
  EXPECT_NE(bidi.find("run \\u202Eexe.txt \\u2066x\\u2069 \\u061C\\u200F\n"), std::string::npos) << bidi;
  // Other characters of those blocks stay as they are.
  EXPECT_NE(McpConsentText({"s", "a\xe2\x80\x94" "b \xd8\xb9", {}}).find("a\xe2\x80\x94" "b \xd8\xb9\n"), std::string::npos);
}

}  // namespace
}  // namespace pavix
