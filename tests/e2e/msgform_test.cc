// The project's letter poster posts a letter whole or not at all, and where
// the board looks for it.
#include <cstdlib>
#include <string>
#include <vector>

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

// The demo board, made by make-demo-board, in <root>/board/demo; the
// board's directory becomes it.
void MakeDemoBoard(Board& board) {
  ASSERT_TRUE(Exists(kDemoBinary)) << "make-demo-board is not built: " << kDemoBinary;
  RunResult made = RunProgram(board, kDemoBinary, {"demo"}, kUnderWine);
  ASSERT_TRUE(RanWith(made, 0)) << made.errors;
  board.dir = board.Path("demo");
}

RunResult PostLetter(Board& board) {
  return RunProgram(board, kMsgformBinary,
                    {"/LTR:PELIDOR.LTR", "/MSG:NETMAILM.DEF", "/PRI", "/NET", "/TO:JOHN SMITH"},
                    kUnderWine);
}

// The demo board's checkpoint as the board's CONFIG and the board keep it:
// the last message number at 1-8, the first message record at 68-74, the
// next free record at 75-81, the last record at 82-88, the most messages at
// 89-95, one node at 127-128; numbers as the board's BASIC writes them.
std::string DemoCheckpoint(const std::string& lastNumber, const std::string& nextFree) {
  std::string r(128, ' ');
  testfmt::Put(r, 1, 8, lastNumber);
  testfmt::Put(r, 68, 7, " 3");
  testfmt::Put(r, 75, 7, nextFree);
  testfmt::Put(r, 82, 7, " 100");
  testfmt::Put(r, 89, 7, " 100");
  testfmt::Put(r, 127, 2, " 1");
  return r;
}

// A letter posted into the demo board goes where RBBS-PC looks for the next
// message: at the next free record of 75-81, which moves past it, numbered
// one above 1-8, which takes its number; private, with ^READ^; the file
// keeps its length. The next run of the program reads it there.
TEST(Msgform, PostsIntoTheDemoBoardWhereTheBoardLooks) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MakeDemoBoard(board);
  const std::string before = ReadFile(board.Path("NETMAILM.DEF"));
  ASSERT_EQ(before.size(), 100u * 128);
  EXPECT_EQ(Printable(before.substr(0, 128)), Printable(DemoCheckpoint(" 6", " 15")));
  std::string idle(128, ' ');
  idle[56] = 'I';
  EXPECT_EQ(before.substr(128, 128), idle);
  EXPECT_EQ(before.substr(2 * 128 + 1, 4), "1   ");  // message 1 at record 3
  EXPECT_EQ(before.substr(14 * 128), std::string(86 * 128, ' '));

  const std::string longLine =
      "Your message to BOB JONES could not be sent; the board's operator has been told and "
      "will look into it before the next mail run.";
  WriteFile(board.Path("PELIDOR.LTR"),
            "Pelidor\r\nFailed Netmail Attempt\r\nHello [FIRST],\r\n\r\n" + longLine + "\r\n");
  RunResult posted = PostLetter(board);
  ASSERT_TRUE(RanWith(posted, 0)) << posted.errors;

  const std::vector<std::string> lines = {
      "Hello JOHN,", "",
      "Your message to BOB JONES could not be sent; the board's operator has",
      "been told and will look into it before the next mail run."};
  const std::string text = TextRecords(lines);
  ASSERT_EQ(text.size(), 2u * 128);
  const std::string header = EncodeHeader(testfmt::PostedHeader("7", "Pelidor", "JOHN SMITH", "10:30:00", "01-15-92",
                                                                 "Failed Netmail Attempt", " 3"));
  std::string expected = before;
  expected.replace(0, 128, DemoCheckpoint(" 7", " 18"));
  expected.replace(14 * 128, 3 * 128, header + text);
  EXPECT_TRUE(SameBytes(expected, ReadFile(board.Path("NETMAILM.DEF"))));

  // The export finds the letter there, a letter of its own, and marks it
  // without a word.
  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 2)) << run.output;
  const std::string after = ReadFile(board.Path("NETMAILM.DEF"));
  EXPECT_EQ(Printable(after.substr(14 * 128, 128)), Printable(MarkHeaderRecord(header)));
  EXPECT_EQ(after.substr(0, 128), expected.substr(0, 128));
  EXPECT_EQ(after.substr(15 * 128), expected.substr(15 * 128));
}

// A caller on at the board's node: the board may be writing the file, so
// nothing is posted and the poster says why.
TEST(Msgform, RefusesWhileACallerIsOn) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MakeDemoBoard(board);
  std::string bytes = ReadFile(board.Path("NETMAILM.DEF"));
  bytes[128 + 56] = 'A';
  WriteFile(board.Path("NETMAILM.DEF"), bytes);
  WriteFile(board.Path("PELIDOR.LTR"), "Pelidor\r\nFailed Netmail Attempt\r\nHello\r\n");
  RunResult posted = PostLetter(board);
  EXPECT_TRUE(RanWith(posted, 1));
  EXPECT_NE(posted.errors.find("node 1 of the board has a caller on"), std::string::npos)
      << posted.errors;
  EXPECT_TRUE(SameBytes(bytes, ReadFile(board.Path("NETMAILM.DEF"))));
}

}  // namespace
}  // namespace e2e
