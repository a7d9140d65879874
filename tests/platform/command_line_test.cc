// The command line a Windows program is started with: every argument comes
// back whole from the C runtime's parser, whatever it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notices/notices.h"
#include "platform/command_line.h"

namespace pel {
namespace {

TEST(CommandLine, EachArgumentIsQuotedOnlyAsMuchAsTheParserNeeds) {
  struct Case {
    std::string arg;
    std::string quoted;
  } cases[] = {
      {"/TO:Bob", "/TO:Bob"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"vertical\vtab", "\"vertical\vtab\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"\"", "\"\\\"\""},
      // Backslashes are literal unless a quote follows them.
      {"C:\\board\\MSG.DAT", "C:\\board\\MSG.DAT"},
      {"C:\\board\\", "C:\\board\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"C:\\My Board\\", "\"C:\\My Board\\\\\""},
      {"C:\\My Board\\\\", "\"C:\\My Board\\\\\\\\\""},
      {"a\\ b", "\"a\\ b\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"x \\\"", "\"x \\\\\\\"\""},
      // No shell reads the line: its signs are plain characters.
      {"a&b|c>d<e^f%PATH%!x!", "a&b|c>d<e^f%PATH%!x!"},
      {"/TO:Bob; touch pwned $(id)", "\"/TO:Bob; touch pwned $(id)\""},
      // A byte 0 ends the argument, as it ends a C string on POSIX.
      {std::string("Bob\0Smith", 9), "Bob"},
      {std::string("Bob \0Smith", 10), "\"Bob \""},
      // Bytes of other texts pass as they are.
      {"M\x81ller", "M\x81ller"},
      {"Jos\xc3\xa9 Ortiz", "\"Jos\xc3\xa9 Ortiz\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuotedArgument(c.arg), c.quoted) << '[' << c.arg << ']';
  }
}

TEST(CommandLine, TheProgramNameFollowsItsOwnRules) {
  struct Case {
    std::vector<std::string> args;
    bool made;
    std::string line;
  } cases[] = {
      {{"MSGFORM"}, true, "MSGFORM"},
      {{"MSGFORM", "/PRI", "two words", ""}, true, "MSGFORM /PRI \"two words\" \"\""},
      // The name takes no escapes: up to the closing quote, backslashes and
      // all.
      {{"C:\\Program Files\\Board\\", "x"}, true, "\"C:\\Program Files\\Board\\\" x"},
      {{"C:\\board\\MSGFORM.EXE"}, true, "C:\\board\\MSGFORM.EXE"},
      {{""}, true, "\"\""},
      {{"MS\"GFORM"}, false, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    std::string line = "untouched";
    EXPECT_EQ(MakeCommandLine(c.args, line), c.made) << c.line;
    EXPECT_EQ(line, c.made ? c.line : "untouched");
  }
}

// A caller's name with a byte 0 in it reaches MSGFORM as one argument: the
// byte is a blank by then, and the blank is quoted.
TEST(CommandLine, ANameWithAZeroByteStaysOneArgument) {
  std::vector<std::string> args = {"MSGFORM"};
  for (std::string& a : MsgformArguments("C:\\RBBS\\MESSAGES", std::string("Bob\0Smith", 9))) {
    args.push_back(a);
  }
  std::string line;
  ASSERT_TRUE(MakeCommandLine(args, line));
  EXPECT_EQ(line, "MSGFORM /LTR:PELIDOR.LTR /MSG:C:\\RBBS\\MESSAGES /PRI /NET \"/TO:Bob Smith\"");
}

}  // namespace
}  // namespace pel
