// The link keys on a board: a malformed one stops the run before the
// message file is touched; an existing packet keeps its header and --check
// tells when its password differs; no password is shown anywhere.
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

std::vector<std::string> LeafConfig() {
  std::vector<std::string> config = With(BaseConfig(), "FLAVOR OUT");
  config.push_back("ROUTE1 * 1:234/1");
  return config;
}

MessageFile Waiting(const std::string& destination, const std::string& number = "   1") {
  MessageFile file;
  Message m;
  m.header.msgNumber = number;
  m.lines = {"TO: " + destination, "Through the uplink."};
  file.messages.push_back(m);
  return file;
}

TEST(Links, MalformedKeysStopTheRunBeforeTheMessageFile) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* line;
    const char* words;
  };
  const Case cases[] = {
      {"PKTPWD1 1:234/1 Nine4Char", "PKTPWD1: the password has 9 characters; a packet holds at most 8"},
      {"PKTTYPE 3", "PKTTYPE: \"3\" is no packet type; write 2 or 2+"},
      {"ROUTE2 2:*", "ROUTE2: needs a pattern and a via address, as in ROUTE1 * 2:5020/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Board board;
    std::vector<std::string> config = LeafConfig();
    config.push_back(c.line);
    PrepareBoard(board, config, Waiting("1:100/5"));
    const std::string before = ReadFile(board.Path("MSGS"));
    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 1));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_NE(log.find(WordsLine(std::string("PELIDOR.CFG: ") + c.words)), std::string::npos)
        << Printable(log);
    EXPECT_TRUE(SameBytes(before, ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(ListTree(board.Path("outbound")).empty());
    EXPECT_TRUE(ListTree(board.Path("netmail")).empty());
    EXPECT_EQ(log.find("Nine4Char"), std::string::npos);
    EXPECT_EQ(run.output.find("Nine4Char"), std::string::npos);

    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_EQ(check.exitCode, 1);
    // The check's line for the key: its value, then the same words.
    const std::string words = c.words;
    EXPECT_NE(check.output.find(words.substr(words.find(": ") + 2) +
                                "; a run stops while reading the configuration"),
              std::string::npos)
        << check.output;
    EXPECT_EQ(check.output.find("Nine4Char"), std::string::npos);
  }
}

// The first run creates the uplink's packet with one password; the
// configuration then gives another. --check says so without showing
// either, and the next run appends to the packet and leaves its header.
TEST(Links, AnExistingPacketKeepsItsHeaderAndCheckTellsThePasswordDiffers) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  std::vector<std::string> config = LeafConfig();
  config.push_back("PKTPWD1 1:234/1 OldPass");
  PrepareBoard(board, config, Waiting("1:100/5"));
  RunResult firstRun = RunPelidor(board);
  ASSERT_TRUE(RanWith(firstRun, 0));
  // The screen names the node the packet goes to, as the log does.
  EXPECT_TRUE(HasLine(firstRun.output, "Creating FTSC-0001 Netmail Packet for 1:100/5 via 1:234/1"))
      << firstRun.output;
  const std::string packetPath = board.Path("outbound/00ea0001.out");
  const std::string first = ReadFile(packetPath);
  ASSERT_GE(first.size(), 58u);
  EXPECT_EQ(first.substr(26, 8), std::string("OldPass") + '\0');
  Packet packet;
  ASSERT_EQ(ParsePacket(first, &packet), "");
  EXPECT_EQ(packet.header.origNode, 56);
  EXPECT_EQ(packet.header.destNode, 1);
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_NE(log.find(" @ 1:100/5 via 1:234/1\r\n"), std::string::npos) << Printable(log);

  config.back() = "PKTPWD1 1:234/1 NewPass";
  WriteConfig(board, config);
  MessageFile more;
  Message m;
  m.header.msgNumber = "   2";
  m.lines = {"TO: 1:300/7", "Second."};
  more.messages.push_back(m);
  WriteFile(board.Path("MSGS"), BuildMessageFile(more));

  RunResult check = RunPelidorWith(board, {"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_TRUE(HasLine(check.output,
                      "PKTPWD1: \"1:234/1 ********\" (line " + std::to_string(config.size()) + ")"))
      << check.output;
  EXPECT_NE(check.output.find("its header's password (********) differs from the one configured "
                              "for its node (********)"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("exported, appended to packet " + ShownPath("outbound/00ea0001.out") +
                              "; via 1:234/1 (ROUTE1 *), packet from 1:234/56, packet password ********"),
            std::string::npos)
      << check.output;
  for (const char* secret : {"OldPass", "NewPass"}) {
    EXPECT_EQ(check.output.find(secret), std::string::npos) << secret;
  }

  RunResult secondRun = RunPelidor(board);
  ASSERT_TRUE(RanWith(secondRun, 0));
  EXPECT_TRUE(HasLine(secondRun.output, "Appending Netmail Packet for 1:300/7 via 1:234/1"))
      << secondRun.output;
  const std::string second = ReadFile(packetPath);
  EXPECT_EQ(second.substr(0, 58), first.substr(0, 58));
  ASSERT_EQ(ParsePacket(second, &packet), "");
  EXPECT_EQ(packet.messages.size(), 2u);
  for (const char* secret : {"OldPass", "NewPass"}) {
    EXPECT_EQ(ReadFile(board.Path("PELIDOR.LOG")).find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace e2e
