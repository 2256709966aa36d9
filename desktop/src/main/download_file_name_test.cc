#include "main/download_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pavix::CleanDownloadFileName;

TEST(DownloadFileNameTest, CleansSuggestedNames) {
  struct Case {
    std::string suggested;
    std::string expected;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"..report:2024/1.pdf", "report_2024_1.pdf"},
      {"a<b>c:d\"e/f\\g|h?i*j.txt", "a_b_c_d_e_f_g_h_i_j.txt"},
      {std::string("tab\there\x01\x1f\0nul.bin", 18), "tab_here___nul.bin"},
      {"\x7f" "del.txt", "\x7f" "del.txt"},  // allowed by Windows
      {" . .. ", "download"},
      {"", "download"},
      {"   .hidden", "hidden"},
      // Windows would drop these when creating the file.
      {"trailing. ", "trailing"},
      {"report.pdf . .", "report.pdf"},
      {"x.exe.", "x.exe"},
      // Bidirectional controls would make the shown name lie about the extension.
      {"invoice\xE2\x80\xAE" "fdp.exe", "invoice_fdp.exe"},
      {"a\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD" "b", "a____b"},
      {"\xE2\x81\xA6" "x\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9" ".txt", "_x___.txt"},
      {"l\xE2\x80\x8E" "r\xE2\x80\x8F" "m\xD8\x9C" ".txt", "l_r_m_.txt"},
      {"x.txt\xE2\x80\xAE", "x.txt_"},
      {"\xE2\x80\xAF" "nbsp.txt", "\xE2\x80\xAF" "nbsp.txt"},  // U+202F is no control
      {"\xE2\x80", "\xE2\x80"},                                  // a truncated sequence is left alone
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"NUL", "_NUL"},
      {"Nul .tar.gz", "_Nul .tar.gz"},
      {"COM1", "_COM1"},
      {"lpt9.log", "_lpt9.log"},
      {"COM\xC2\xB9", "_COM\xC2\xB9"},
      {"AUX", "_AUX"},
      {"PRN.", "_PRN"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10", "COM10"},
      {"COM", "COM"},
      {"xCON", "xCON"},
      {"\xE6\x8A\xA5\xE5\x91\x8A.pdf", "\xE6\x8A\xA5\xE5\x91\x8A.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanDownloadFileName(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadFileNameTest, LongNamesAreCutWithoutSplittingACharacter) {
  EXPECT_EQ(CleanDownloadFileName(std::string(200, 'a')), std::string(180, 'a'));
  EXPECT_EQ(CleanDownloadFileName(std::string(180, 'a')), std::string(180, 'a'));
  // 179 ASCII bytes then a two-byte character across the limit: the whole character goes.
  EXPECT_EQ(CleanDownloadFileName(std::string(179, 'a') + "\xC3\xA9" + "xyz"), std::string(179, 'a'));
  // Three-byte characters (60 fit exactly), four-byte ones (45 fit exactly) and a cut in the middle.
  std::string cjk;
  for (int i = 0; i < 70; ++i) cjk += "\xE4\xB8\xAD";
  EXPECT_EQ(CleanDownloadFileName(cjk).size(), 180u);
  std::string emoji;
  for (int i = 0; i < 50; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(CleanDownloadFileName(emoji).size(), 180u);
  std::string shifted = "ab" + cjk;
  std::string cut = CleanDownloadFileName(shifted);
  EXPECT_EQ(cut.size(), 179u);  // 2 + 59 * 3
  EXPECT_EQ(cut, shifted.substr(0, 179));
  // A cut that leaves a device name followed by spaces still gets the prefix, within the limit.
  EXPECT_EQ(CleanDownloadFileName("CON" + std::string(177, ' ') + "x"), "_CON");
  // Nor does a cut leave trailing dots or spaces behind.
  EXPECT_EQ(CleanDownloadFileName(std::string(178, 'a') + ". x"), std::string(178, 'a'));
  // Leading dots go before the cut, so the name keeps its first 180 bytes after them.
  EXPECT_EQ(CleanDownloadFileName(".." + std::string(200, 'b')), std::string(180, 'b'));
}

}  // namespace
