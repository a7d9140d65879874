// What the program says differently on each system: paths in words and the
// line ends of plain text. The conversions are tested on every system; what
// each system chooses is tested where it runs.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <string>

namespace pel {
namespace {

TEST(SystemText, LineEndsBecomeCrLfExactlyOnce) {
  struct Case {
    std::string text;
    std::string crlf;
  } cases[] = {
      {"", ""},
      {"one line\n", "one line\r\n"},
      {"a\nb\n\nc", "a\r\nb\r\n\r\nc"},
      {"\n", "\r\n"},
      // Already CR LF, or a CR of its own: left as they are.
      {"a\r\nb\n", "a\r\nb\r\n"},
      {"bar\rtext\n", "bar\rtext\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithCrLf(c.text), c.crlf) << c.text;
    // Converting twice changes nothing more.
    EXPECT_EQ(WithCrLf(WithCrLf(c.text)), c.crlf) << c.text;
  }
}

TEST(SystemText, PathsInWordsFollowTheSystem) {
  EXPECT_EQ(WithBackslashes("C:/FTN/OUTBOUND/00640001.out"), "C:\\FTN\\OUTBOUND\\00640001.out");
  EXPECT_EQ(WithBackslashes("//server/ftn/netmail"), "\\\\server\\ftn\\netmail");
  EXPECT_EQ(WithBackslashes("C:\\BBS/NETMAILM.DEF"), "C:\\BBS\\NETMAILM.DEF");
  const std::string path = "/srv/bbs/outbound/00640001.out";
  const std::string text = "line one\nline two\n";
  if (ThisSystem() == HostSystem::kWindows) {
    EXPECT_EQ(ShownPath(path), "\\srv\\bbs\\outbound\\00640001.out");
    EXPECT_EQ(SystemLineEnds(text), "line one\r\nline two\r\n");
  } else {
    // Linux bytes stay exactly as they were.
    EXPECT_EQ(ShownPath(path), path);
    EXPECT_EQ(ShownPath("C:\\BBS"), "C:\\BBS");
    EXPECT_EQ(SystemLineEnds(text), text);
  }
}

}  // namespace
}  // namespace pel
