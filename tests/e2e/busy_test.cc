// BUSY on a packet board: what becomes of a message whose node's busy flag
// the mailer holds, or whose destination cannot take its packet. NETMAIL
// (the default) writes it to the netmail directory; WAIT leaves it
// unmarked, and the next run exports it exactly once.
#include <unistd.h>

#include <string>
#include <vector>

#include "board.h"
#include "fido/packet_walk.h"

namespace e2e {
namespace {

std::vector<std::string> PacketBoard() { return With(BaseConfig(), "FLAVOR OUT"); }

// The bodies of the messages in a packet file; a note when it is no packet.
std::vector<std::string> PacketBodies(const std::string& path) {
  Packet packet;
  const std::string problem = ParsePacket(ReadFile(path), &packet);
  if (!problem.empty()) return {"not a packet: " + problem};
  std::vector<std::string> bodies;
  for (const PackedMessage& m : packet.messages) bodies.push_back(m.body);
  return bodies;
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Message 1 for a node the mailer holds, message 2 for a free one.
TEST(Busy, HeldFlagWritesToNetmailOrWaitsForTheNextRun) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::vector<std::string> config;
    bool waits;
    bool netmailDir = true;  // false: NETMAIL names no directory
  };
  const std::vector<Case> cases = {
      {"not set: NETMAIL", PacketBoard(), false},
      {"NETMAIL", With(PacketBoard(), "BUSY NETMAIL"), false},
      {"WAIT", With(PacketBoard(), "BUSY WAIT"), true},
      {"wait in lower case", With(PacketBoard(), "BUSY wait"), true},
      {"WAIT, no netmail directory", With(PacketBoard(), "BUSY WAIT"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, "TO: 1:100/1"), Numbered(2, "TO: 1:100/2")};
    PrepareBoard(board, c.config, file);
    if (!c.netmailDir) rmdir(board.Path("netmail").c_str());
    const std::string flag = board.Path("outbound/00640001.bsy");
    WriteFile(flag, std::to_string(getpid()) + "\n");
    const int first = HeaderRecordOf(file, 0), second = HeaderRecordOf(file, 1);

    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, 0));
    const std::string who = "message 1 (record " + std::to_string(first) + ", from JOHN SMITH to BOB JONES): ";
    EXPECT_TRUE(HasLine(check.output, c.waits ? "note     " + who +
                                                    "left unmarked for the next run (BUSY WAIT) while the "
                                                    "mailer holds the busy flag of destination 1:100/1"
                                              : "WARNING  " + who +
                                                    "exported to the Netmail area netmail as 2.MSG instead "
                                                    "of its packet: the mailer holds the busy flag of "
                                                    "destination 1:100/1"))
        << check.output;

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    std::string msgs = ReadFile(board.Path("MSGS"));
    EXPECT_EQ(MarkedAt(msgs, first), !c.waits);
    EXPECT_TRUE(MarkedAt(msgs, second));
    EXPECT_EQ(PacketBodies(board.Path("outbound/00640002.out")).size(), 1u);
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    if (!c.waits) {
      EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
      EXPECT_TRUE(Holds(log, "* Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead")) << log;
      continue;
    }
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
    EXPECT_FALSE(Exists(board.Path("outbound/00640001.out")));
    EXPECT_TRUE(Holds(log, "* Pelidor left the message to 1:100/1 unmarked; it waits: the mailer holds "
                           "the busy flag of destination 1:100/1\r\n"))
        << log;

    // The mailer lets go: the next run sends the waiting message, once.
    unlink(flag.c_str());
    run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    msgs = ReadFile(board.Path("MSGS"));
    EXPECT_TRUE(MarkedAt(msgs, first));
    const std::vector<std::string> bodies = PacketBodies(board.Path("outbound/00640001.out"));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_TRUE(Holds(bodies[0], "body of message 1"));
    EXPECT_EQ(PacketBodies(board.Path("outbound/00640002.out")).size(), 1u);
    run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_EQ(PacketBodies(board.Path("outbound/00640001.out")).size(), 1u);
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
  }
}

// A routed message's flag is its via node's: the words name that node.
TEST(Busy, RoutedMessageNamesTheViaNodesFlag) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::string busy;
    std::string checkLine;
  };
  const std::string flagWords =
      "the mailer holds the busy flag of 1:234/1, the node destination 1:100/1 is routed via";
  const std::vector<Case> cases = {
      {"NETMAIL", "BUSY NETMAIL",
       "WARNING  message 1 (record 2, from JOHN SMITH to BOB JONES): exported to the Netmail area "
       "netmail as 2.MSG instead of its packet: " + flagWords},
      {"WAIT", "BUSY WAIT",
       "note     message 1 (record 2, from JOHN SMITH to BOB JONES): left unmarked for the next run "
       "(BUSY WAIT) while " + flagWords},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, "TO: 1:100/1")};
    PrepareBoard(board, With(With(PacketBoard(), "ROUTE1 * 1:234/1"), c.busy), file);
    WriteFile(board.Path("outbound/00ea0001.bsy"), std::to_string(getpid()) + "\n");
    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, 0));
    EXPECT_TRUE(HasLine(check.output, c.checkLine)) << check.output;
  }
}

// A destination whose packet cannot be used: NETMAIL diverts the message
// (exit 0); WAIT leaves it unmarked and ends with exit 1 for the sysop to
// look, the check foretelling both.
TEST(Busy, DestinationProblemUnderWaitLeavesTheMessageAndEndsWithExit1) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::string busy;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"NETMAIL", "BUSY NETMAIL", 0},
      {"WAIT", "BUSY WAIT", 1},
  };
  const std::string packet = ExistingPacket();
  const std::string broken = packet.substr(0, packet.size() - 5);
  const std::string reason = pel::WalkPacket(broken).reason;
  // The packet as the words name it, with the system's separator.
  const std::string packetShown = kUnderWine ? "outbound\\00640001.out" : "outbound/00640001.out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, "TO: 1:100/1"), Numbered(2, "TO: 1:100/2")};
    PrepareBoard(board, With(PacketBoard(), c.busy), file);
    WriteFile(board.Path("outbound/00640001.out"), broken);
    const int first = HeaderRecordOf(file, 0);
    const bool waits = c.exitCode == 1;

    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, c.exitCode));
    const std::string who = "message 1 (record " + std::to_string(first) + ", from JOHN SMITH to BOB JONES): ";
    EXPECT_TRUE(HasLine(check.output,
                        waits ? "PROBLEM  " + who +
                                    "left unmarked for the next run (BUSY WAIT) until its destination is "
                                    "fixed (exit 1): left " + packetShown + " alone: not a sound packet "
                                    "at byte " + std::to_string(broken.size()) + " (" + reason + ")"
                              : "WARNING  " + who +
                                    "exported to the Netmail area netmail as 2.MSG instead of its packet: "
                                    "left " + packetShown + " alone: not a sound packet at byte " +
                                    std::to_string(broken.size()) + " (" + reason + ")"))
        << check.output;
    EXPECT_FALSE(Holds(check.output, "a run stops before it exports anything")) << check.output;

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, c.exitCode));
    const std::string msgs = ReadFile(board.Path("MSGS"));
    EXPECT_EQ(MarkedAt(msgs, first), !waits);
    EXPECT_TRUE(MarkedAt(msgs, HeaderRecordOf(file, 1)));
    EXPECT_EQ(ReadFile(board.Path("outbound/00640001.out")), broken);
    EXPECT_EQ(ListDir(board.Path("netmail")), waits ? std::vector<std::string>{}
                                                     : std::vector<std::string>{"2.msg"});
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(Holds(log, std::string("; the message ") +
                               (waits ? "waits unmarked for the next run" : "went to the Netmail area")))
        << log;
  }
}

// Any value but NETMAIL or WAIT stops the run before the message file is
// touched; the check says which values work.
TEST(Busy, OtherValueStopsTheRunBeforeTheMessageFile) {
  E2E_REQUIRE_FAKETIME();
  for (const char* value : {"LATER", "1", "WAITING"}) {
    SCOPED_TRACE(value);
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, "TO: 1:100/1")};
    PrepareBoard(board, With(PacketBoard(), std::string("BUSY ") + value), file);
    const std::string before = ReadFile(board.Path("MSGS"));
    const std::string words = std::string("BUSY \"") + value +
                              "\" is not a way to treat a busy node: set NETMAIL (the message goes to "
                              "the netmail directory, for a tosser) or WAIT (it waits unmarked for the "
                              "next run, for a mailer alone)";
    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, 1));
    EXPECT_TRUE(HasLine(check.output, "PROBLEM  " + words)) << check.output;

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 1));
    EXPECT_EQ(ReadFile(board.Path("MSGS")), before);
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
    EXPECT_TRUE(ListDir(board.Path("outbound")).empty());
    EXPECT_TRUE(Holds(ReadFile(board.Path("PELIDOR.LOG")), words));
  }
}

// The check on a packet board counts the stored messages in NETMAIL that
// only a tosser would send (Local, neither Sent nor Received), and says BUSY
// is ignored with FLAVOR MSG.
TEST(Busy, CheckCountsStoredMessagesOnlyATosserSends) {
  E2E_REQUIRE_FAKETIME();
  auto stored = [](uint16_t attribute) {
    StoredMessage m;
    m.from = "John Smith";
    m.to = "Bob Jones";
    m.dateTime = DateTimeField("01-15-92", "09:00:00");
    m.attribute = attribute;
    m.body = "Hi";
    return EncodeStoredMessage(m);
  };
  struct Case {
    const char* name;
    std::vector<std::string> config;
    std::string wanted;  // a line the check shows
    std::string unwanted;
  };
  const std::vector<Case> cases = {
      {"packets", With(PacketBoard(), "BUSY WAIT"), "WARNING  2 stored messages in NETMAIL; only a tosser sends them",
       "ignored with FLAVOR MSG"},
      {"stored messages", With(BaseConfig(), "BUSY WAIT"), "BUSY \"WAIT\": ignored with FLAVOR MSG",
       "in NETMAIL; only a tosser sends them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareBoard(board, c.config, MessageFile{});
    WriteFile(board.Path("netmail/2.msg"), stored(0x0100));   // local, unsent
    WriteFile(board.Path("netmail/3.MSG"), stored(0x0101));   // local, private, unsent
    WriteFile(board.Path("netmail/4.msg"), stored(0x0108));   // sent
    WriteFile(board.Path("netmail/5.msg"), stored(0x0104));   // received
    WriteFile(board.Path("netmail/6.msg"), stored(0x0000));   // not local: a tosser's
    WriteFile(board.Path("netmail/7.msg"), stored(0x0100).substr(0, 100));  // too short
    MakeDir(board.Path("netmail/8.msg"));
    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, 0));
    EXPECT_TRUE(HasLine(check.output, c.wanted)) << check.output;
    EXPECT_FALSE(Holds(check.output, c.unwanted)) << check.output;
  }
}

}  // namespace
}  // namespace e2e
