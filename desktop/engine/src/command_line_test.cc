/*
 * Checks command lines through the public CefCommandLine interface and, for the Windows rules,
 * through the splitter directly. The cases pin how arguments become program, switches and plain
 * arguments, and how these are joined into text again. The last test depends on the name of the
 * running test binary.
 */
#include <gtest/gtest.h>

#include "include/cef_command_line.h"
#include "src/command_line_internal.h"

namespace {

TEST(CefCommandLineTest, SwitchesTakeValuesOnlyAfterEquals) {
  // The value starts after the first '=', so url keeps "?q=1=2" whole. One dash works like two,
  // the later dup wins, and a bare "--" ends the switches: what follows is an argument even with
  // dashes.
  const char* argv[] = {"pavix.exe", "--url=https://a.example/?q=1=2", "--pavix-no-session-restore",
                        "--url2", "next", "-single=x", "plain", "--empty=", "--dup=1", "--dup=2",
                        "--", "--not-a-switch"};
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->InitFromArgv(static_cast<int>(std::size(argv)), argv);
  EXPECT_EQ(cl->GetProgram().ToString(), "pavix.exe");
  EXPECT_EQ(cl->GetSwitchValue("url").ToString(), "https://a.example/?q=1=2");
  EXPECT_TRUE(cl->HasSwitch("pavix-no-session-restore"));
  EXPECT_EQ(cl->GetSwitchValue("pavix-no-session-restore").ToString(), "");
  EXPECT_TRUE(cl->HasSwitch("url2"));
  EXPECT_EQ(cl->GetSwitchValue("url2").ToString(), "");  // "--url2 next" is no value
  EXPECT_EQ(cl->GetSwitchValue("single").ToString(), "x");
  EXPECT_TRUE(cl->HasSwitch("empty"));
  EXPECT_EQ(cl->GetSwitchValue("dup").ToString(), "2");
  EXPECT_FALSE(cl->HasSwitch("missing"));
  EXPECT_EQ(cl->GetSwitchValue("missing").ToString(), "");
  EXPECT_FALSE(cl->HasSwitch("not-a-switch"));
  CefCommandLine::ArgumentList args;
  cl->GetArguments(args);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].ToString(), "next");
  EXPECT_EQ(args[1].ToString(), "plain");
  EXPECT_EQ(args[2].ToString(), "--not-a-switch");
}

TEST(CefCommandLineTest, AppendAndCopy) {
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  // The temporary array lives until the end of this statement, long enough for the call to read
  // it.
  cl->InitFromArgv(1, std::array<const char*, 1>{"prog"}.data());
  EXPECT_FALSE(cl->HasSwitches());
  cl->AppendSwitch("disable-gpu");
  cl->AppendSwitchWithValue("lang", "en-US");
  cl->AppendArgument("arg one");
  CefRefPtr<CefCommandLine> copy = cl->Copy();
  cl->AppendSwitch("later");
  EXPECT_TRUE(copy->HasSwitch("lang"));
  EXPECT_FALSE(copy->HasSwitch("later"));
  // The "--" keeps arguments from being read as switches again, and the space in "arg one" calls
  // for quotes.
  EXPECT_EQ(copy->GetCommandLineString().ToString(), "prog --disable-gpu --lang=en-US -- \"arg one\"");
}

TEST(CefCommandLineTest, WindowsCommandLineSplitting) {
  struct Case {
    const char* in;
    std::vector<std::string> argv;
  };
  // Backslashes are special just before a quote: three and a quote give one backslash and a
  // literal quote, two and a quote give one backslash and end the quoting. In a\b\\c they stay as
  // they are.
  const Case cases[] = {
      {R"("C:\Program Files\p.exe" --url=x "a b")", {R"(C:\Program Files\p.exe)", "--url=x", "a b"}},
      {R"(p.exe a\\\"b "c\\" d)", {"p.exe", R"(a\"b)", R"(c\)", "d"}},
      {R"(p.exe "" x)", {"p.exe", "", "x"}},
      {"p.exe   \t spaced", {"p.exe", "spaced"}},
      {R"(p.exe a\b\\c)", {"p.exe", R"(a\b\\c)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(engine::command_line::SplitWindowsCommandLine(c.in), c.argv);
  }
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->InitFromString(R"("C:\p q\pavix.exe" --url="https://a.example/x y")");
  EXPECT_EQ(cl->GetSwitchValue("url").ToString(), "https://a.example/x y");
}

TEST(CefCommandLineTest, GlobalCommandLineIsThisProcess) {
  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  ASSERT_TRUE(global);
  EXPECT_NE(global->GetProgram().ToString().find("engine_tests"), std::string::npos);
  // Compares pointers: both calls must return the same object.
  EXPECT_TRUE(CefCommandLine::GetGlobalCommandLine() == global);
}

}  // namespace
