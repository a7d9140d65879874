// A redirected run leaves a plain transcript: every screen text but the
// status bar, in the order written, whatever screen row it reached.
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

TEST(Transcript, KeepsEveryWriterLineAsTheCursorWalksDownTheScreen) {
  E2E_REQUIRE_FAKETIME();
  // Two lines a message: from row 2 on, the twelfth message's lines reach
  // rows 22 to 25, where the status bar stands on the screen.
  Board board;
  MessageFile file;
  file.messages.resize(14);
  PrepareBoard(board, BaseConfig(), file);
  RunResult run = RunPelidor(board);
  ASSERT_TRUE(RanWith(run, 0));

  std::vector<std::string> expected = {"Pelidor - Netmail for RBBS (1.01)"};
  for (int n = 2; n <= 15; ++n) {
    expected.push_back("Creating Netmail as " + std::to_string(n) + ".MSG for 1:100/1");
    expected.push_back("From:  John Smith     To:  Bob Jones");
  }
  expected.push_back("Thank you for using Pelidor - Netmail for RBBS-PC");
  EXPECT_TRUE(HasLinesInOrder(run.output, expected));
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.output.find("STATUS:"), std::string::npos);
}

// A caller's high bytes are shown as their code page 437 glyphs, control
// bytes as blanks, in the transcript as in the log: nothing a caller types
// reaches the terminal as a control or escape sequence.
TEST(Transcript, ShowsCallersHighBytesAsGlyphsAndControlsAsBlanks) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  Message message;
  message.header.from = "J\x81RGEN \x1b[2J\x07";  // u-umlaut, escape, bell
  file.messages = {message};
  PrepareBoard(board, BaseConfig(), file);
  RunResult run = RunPelidor(board);
  ASSERT_TRUE(RanWith(run, 0));

  EXPECT_TRUE(HasLine(run.output, "From:  J\xC3\xBCrgen  [2j      To:  Bob Jones")) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.output.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace e2e
