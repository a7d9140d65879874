// The project's letter poster posts a letter whole or not at all.
#include <cstdlib>
#include <string>

#include "board.h"

namespace e2e {
namespace {

// A file-size limit stops the post after some records were written: the
// poster fails, and the message file is back to its exact former bytes.
TEST(Msgform, FailingPartWayLeavesTheMessageFileAsItWas) {
  Board board;
  MessageFile file;
  file.messages = {Message{}};
  PrepareBoard(board, BaseConfig(), file);
  std::string letter = "Pelidor\r\nFailed Netmail Attempt\r\n";
  for (int i = 0; i < 60; ++i) letter += "A line of the letter that fills a few records.\r\n";
  WriteFile(board.Path("PELIDOR.LTR"), letter);
  const std::string before = ReadFile(board.Path("MSGS"));
  ASSERT_EQ(before.size(), 3u * 128);

  for (const char* limit : {"600", "2000"}) {
    SCOPED_TRACE(std::string("file size limit ") + limit);
    std::string command = "cd '" + board.dir + "' && prlimit --fsize=" + limit + " '" +
                          kMsgformBinary +
                          "' /LTR:PELIDOR.LTR /MSG:MSGS /PRI /NET '/TO:JOHN SMITH' 2>/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_TRUE(SameBytes(before, ReadFile(board.Path("MSGS"))));
  }

  // Without the limit the same letter goes in.
  std::string command = "cd '" + board.dir + "' && '" + std::string(kMsgformBinary) +
                        "' /LTR:PELIDOR.LTR /MSG:MSGS /PRI /NET '/TO:JOHN SMITH'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_GT(ReadFile(board.Path("MSGS")).size(), before.size());
}

}  // namespace
}  // namespace e2e
