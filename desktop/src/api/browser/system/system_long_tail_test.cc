/*
 * Checks the pure rules behind the less common system functions with tables of inputs and expected
 * texts, and pins the list of names they are served under. No file, environment variable or
 * command is touched, so the cases do not depend on the machine that runs them.
 */
#include "api/browser/system/system_long_tail.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "api/browser/system/system_namespaces.h"

namespace pavix::system_long_tail {
namespace {

// Adding or removing a handled name must change the count here too. The rejected names include a
// different case, a trailing space and an added suffix, since the match is exact.
TEST(SystemLongTail, ServesExactlyItsTwentyNames) {
  EXPECT_EQ(std::size(kHandled), 20u);
  for (const char* name : kHandled) EXPECT_TRUE(IsSystemLongTail(name)) << name;
  for (const char* name : {"getMachineId", "getProductVersion", "isBrowserCrashedLastTime", "GetChannel",
                           "getChannel ", "", "captureTab2", "getHistogram."}) {
    EXPECT_FALSE(IsSystemLongTail(name)) << name;
  }
}

TEST(SystemLongTail, CountryFromTheLocaleVariables) {
  using Env = std::optional<std::string>;
  // An unset variable (nullopt) and an empty one are separate inputs: an empty LC_ALL still hides
  // LANG.
  struct Case {
    Env lc_all;
    Env lang;
    const char* country;
  };
  const Case cases[] = {
      {std::nullopt, "de_DE.UTF-8", "DE"},
      {std::nullopt, "C.UTF-8", "US"},
      {"fr_CA", "de_DE.UTF-8", "CA"},
      {"", "de_DE.UTF-8", "US"},  // set but empty: LANG is not consulted
      {std::nullopt, std::nullopt, "US"},
      {"en_", std::nullopt, "",},
      {std::nullopt, "en_.UTF-8", ""},
      {std::nullopt, "pt_BR", "BR"},
      {std::nullopt, "sr_RS@latin", "RS@latin"},
      {std::nullopt, "zh_Hant_TW.Big5", "Hant_TW"},
      {std::nullopt, ".UTF-8", "US"},
      {std::nullopt, "C", "US"},
      {std::nullopt, "", "US"},
  };
  for (const Case& c : cases) {
    // Names both variables on a failure, keeping unset apart from empty.
    SCOPED_TRACE((c.lc_all ? "LC_ALL=" + *c.lc_all : "LC_ALL unset") + ", " +
                 (c.lang ? "LANG=" + *c.lang : "LANG unset"));
    EXPECT_EQ(UserCountryFromLocale(c.lc_all, c.lang), c.country);
  }
}

// What "ver" prints (after the console code page is read as such): Windows starts with a blank
// line; Wine does not.
TEST(SystemLongTail, VersionTextOfRealVerOutputs) {
  struct Case {
    const char* system;
    std::string output;
    const char* version;
  };
  // The non-English rows hold UTF-8, because the code page is converted before the text is parsed.
  // Trimming must leave those bytes as they are. The last two rows keep apart output without text,
  // which gives "", and no output, which gives "unknown".
  const Case cases[] = {
      {"Windows 11, English", "\nMicrosoft Windows [Version 10.0.22631.4317]\n",
       "Microsoft Windows [Version 10.0.22631.4317]"},
      {"Windows 10, German", "\nMicrosoft Windows [Version 10.0.19045.3693]\n",
       "Microsoft Windows [Version 10.0.19045.3693]"},
      {"Windows 10, French", "\nMicrosoft Windows [version 10.0.19045.4046]\n",
       "Microsoft Windows [version 10.0.19045.4046]"},
      {"Windows 10, Spanish", "\nMicrosoft Windows [Versi\xc3\xb3n 10.0.19045.3570]\n",
       "Microsoft Windows [Versi\xc3\xb3n 10.0.19045.3570]"},
      {"Windows 10, Portuguese (Brazil)", "\nMicrosoft Windows [vers\xc3\xa3o 10.0.19045.3570]\n",
       "Microsoft Windows [vers\xc3\xa3o 10.0.19045.3570]"},
      {"Windows 10, Chinese (Simplified)", "\nMicrosoft Windows [\xe7\x89\x88\xe6\x9c\xac 10.0.19045.3570]\n",
       "Microsoft Windows [\xe7\x89\x88\xe6\x9c\xac 10.0.19045.3570]"},
      {"Windows 7, English", "\nMicrosoft Windows [Version 6.1.7601]\n", "Microsoft Windows [Version 6.1.7601]"},
      {"Windows XP, English", "\nMicrosoft Windows XP [Version 5.1.2600]\n", "Microsoft Windows XP [Version 5.1.2600]"},
      {"Windows 10 read without text mode", "\r\nMicrosoft Windows [Version 10.0.19045.3803]\r\n",
       "Microsoft Windows [Version 10.0.19045.3803]"},
      {"Wine", "Microsoft Windows 6.1.7601\n", "Microsoft Windows 6.1.7601"},
      {"Wine, no line end", "Microsoft Windows 10.0.19045", "Microsoft Windows 10.0.19045"},
      {"blank lines only", "\n\r\n  \n", ""},
      {"no output", "", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    EXPECT_EQ(VersionTextFromVerOutput(c.output), c.version);
  }
}

TEST(SystemLongTail, StateFileTextAsATextModeReadGivesIt) {
  // Only line ends are trimmed: "true \n" keeps its blank, and "a\rb\r\n" keeps the CR in the
  // middle.
  const std::pair<std::string, std::string> cases[] = {
      {"abc\n", "abc"},       {"abc\r\n", "abc"},     {"abc\r\n\r\n\n\r", "abc"}, {"a\r\nb\n", "a\nb"},
      {"a\nb", "a\nb"},       {"\r\n\n", ""},         {"", ""},                   {"true \n", "true "},
      {"a\rb\r\n", "a\rb"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(StateFileText(bytes), text) << bytes;
}

TEST(SystemLongTail, InstallationIdForm) {
  unsigned char bytes[18] = {};
  // The number after the dash is not padded, so zero is a single digit.
  EXPECT_EQ(InstallationIdFromBytes(bytes), "00000000000000000000000000000000-0");
  // Bytes 0 to 15 become f0 to ff, which shows both the byte order and the digit order within a
  // byte. The last two wrap round to f0 and f1 and are overwritten below.
  for (int i = 0; i < 18; ++i) bytes[i] = static_cast<unsigned char>(0xf0 + i % 16);
  bytes[16] = 0xff;
  bytes[17] = 0xff;
  // 65535 is the largest number two bytes can give.
  EXPECT_EQ(InstallationIdFromBytes(bytes), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff-65535");
  bytes[16] = 0x01;
  bytes[17] = 0x00;
  // 256 shows that byte 16 is the high one; the other order would give 1.
  EXPECT_EQ(InstallationIdFromBytes(bytes), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff-256");
}

}  // namespace
}  // namespace pavix::system_long_tail
