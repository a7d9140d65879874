// A redirected run leaves a plain transcript: every screen text but the
// status bar, in the order written, whatever screen row it reached.
#include <sys/time.h>

#include <ctime>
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

namespace e2e {
namespace {

// A letter from Joe Sender at 2:345/6 to Bob Caller on the board, or, when
// `to` is another node of net 234, mail the board keeps for that system.
Packet LetterPacket(int toNode = 56) {
  PackedMessage m;
  m.origNet = 345;
  m.origNode = 6;
  m.destNet = 234;
  m.destNode = static_cast<uint16_t>(toNode);
  m.dateTime = std::string("15 Jan 92  09:00:00") + '\0';
  m.from = "Joe Sender";
  m.to = "Bob Caller";
  m.subject = "Hello";
  m.body = "\x01INTL 1:234/" + std::to_string(toNode) + " 2:345/6\r\x01MSGID: 2:345/6 11111111\rHello Bob.\r";
  return PacketFrom(2, 345, 6, {m});
}

// An import's transcript, byte for byte: the title, a line for each message
// posted, each dupe and each packet set aside or kept (in the log's words),
// and the closing lines, with no escape byte and no status text.
TEST(Transcript, AnImportShowsWhatItDidAsTheLogSaysIt) {
  E2E_REQUIRE_FAKETIME();
  std::string cut = EncodePacket(LetterPacket());
  cut.resize(cut.size() - 8);
  // The line end of this system's text files.
  const std::string nl = kUnderWine ? "\r\n" : "\n";
  const std::string title =
      "Pelidor - Netmail for RBBS (1.01)" + nl + "Turns RBBS-PC netmail into FidoNet .MSG and packets" + nl;
  const std::string closing =
      "Thank you for using Pelidor - Netmail for RBBS-PC" + nl + "       Another FINE User-Developed Program" + nl;
  const std::string posted = "From:  Joe Sender @ 2:345/6 To:  BOB CALLER @ 1:234/56 (#1, 0000ABCD.PKT)" + nl;
  struct Case {
    const char* name;
    std::vector<std::string> packets;  // in INBOUND, oldest first
    int exitCode;
    std::string shown;  // between the title and the closing lines
  };
  const Case cases[] = {
      {"posted", {EncodePacket(LetterPacket())}, 0, posted},
      {"dupe", {EncodePacket(LetterPacket()), EncodePacket(LetterPacket())}, 0,
       posted + "Pelidor dupe from 2:345/6 (MSGID 2:345/6 11111111) in 0000ABCE.PKT, not posted" + nl},
      {"set aside", {cut}, 2,
       "Pelidor set 0000ABCD.PKT aside as 0000ABCD.bad: it does not read whole (cut short in the message text "
       "at byte " + std::to_string(cut.size()) + ")" + nl},
      {"kept for another system", {EncodePacket(LetterPacket(99))}, 2,
       "Pelidor kept mail for 1:234/99 (not this system) as 0000ABCD.OTH in BADDIR" + nl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    std::vector<std::string> config = BaseConfig();
    config.push_back("INBOUND inbound");
    config.push_back("BADDIR bad");
    WriteConfig(board, config);
    WriteFile(board.Path("MSGS"), ImportBoardFile());
    for (const char* dir : {"netmail", "outbound", "inbound", "bad"}) MakeDir(board.Path(dir));
    for (size_t i = 0; i < c.packets.size(); ++i) {
      const std::string path = board.Path("inbound/0000ABC" + std::string(1, static_cast<char>('D' + i)) + ".PKT");
      WriteFile(path, c.packets[i]);
      // Ten minutes apart, the first the oldest, all an hour or more old.
      struct tm t = {};
      t.tm_year = 92;
      t.tm_mday = 15;
      t.tm_hour = 9;
      t.tm_min = static_cast<int>(10 * i);
      struct timeval times[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
      ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
    }
    RunResult run = RunPelidorWith(board, {"--import"});
    ASSERT_TRUE(RanWith(run, c.exitCode)) << run.output << run.errors;
    EXPECT_TRUE(SameBytes(title + c.shown + closing, run.output));
  }
}

}  // namespace
}  // namespace e2e
