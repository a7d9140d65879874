// pelidor --import: the packets in INBOUND posted into the board's message
// file where the board sees them (at 75-81, numbered from 1-8), each packet
// whole or not at all; packets that cannot be posted are set aside whole in
// BADDIR, echomail is left for a tosser, mail for other systems is kept in
// BADDIR, and a message seen before is not posted again.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board.h"
#include "commit/journal.h"
#include "inbound/incoming.h"
#include "text/bytes.h"

namespace e2e {
namespace {

std::vector<std::string> ImportConfig() {
  std::vector<std::string> config = BaseConfig();
  config.push_back("INBOUND inbound");
  config.push_back("BADDIR bad");
  config.push_back("PKTPWD1 3:333/3 SECRET");
  config.push_back("PKTPWD2 1:222/2 UPLINK");
  return config;
}

void PrepareImport(const Board& board, char nodeState = 'I') {
  WriteConfig(board, ImportConfig());
  WriteFile(board.Path("MSGS"), ImportBoardFile(nodeState));
  MakeDir(board.Path("netmail"));
  MakeDir(board.Path("outbound"));
  MakeDir(board.Path("inbound"));
  MakeDir(board.Path("bad"));
}

// A message from Joe Sender at 2:345/6 (or at 3:333/3, `fromPassworded`)
// to the board.
PackedMessage Letter(const std::string& to, const std::string& text, const std::string& msgid,
                     bool fromPassworded = false) {
  PackedMessage m;
  m.origNet = fromPassworded ? 333 : 345;
  m.origNode = fromPassworded ? 3 : 6;
  m.destNet = 234;
  m.destNode = 56;
  m.dateTime = std::string("15 Jan 92  09:00:00") + '\0';
  m.from = "Joe Sender";
  m.to = to;
  m.subject = "Hello";
  m.body = std::string(fromPassworded ? "\x01INTL 1:234/56 3:333/3\r" : "\x01INTL 1:234/56 2:345/6\r") + (msgid.empty() ? "" : "\x01MSGID: " + msgid + "\r") + text + "\r";
  return m;
}

Packet Ordinary() {
  return PacketFrom(2, 345, 6, {Letter("Bob Caller", "Hello Bob.", "2:345/6 11111111")});
}

// Gives the file the modification time `secondsBefore` the fixed clock.
void AgeFile(const std::string& path, long secondsBefore) {
  struct tm t = {};
  t.tm_year = 92;
  t.tm_mon = 0;
  t.tm_mday = 15;
  t.tm_hour = 10;
  t.tm_min = 30;
  struct timeval times[2];
  times[0].tv_sec = timegm(&t) - secondsBefore;
  times[0].tv_usec = 0;
  times[1] = times[0];
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

void PutPacket(const Board& board, const std::string& name, const std::string& bytes, long age = 3600) {
  WriteFile(board.Path("inbound/" + name), bytes);
  AgeFile(board.Path("inbound/" + name), age);
}

std::string Line(const std::string& text) { return text + "\r\n"; }

std::string Aside(const std::string& extension, const std::string& why) {
  return Line("* Pelidor set 0000ABCD.PKT aside as 0000ABCD." + extension + ": " + why);
}

std::string PostedLine(int number, const std::string& packet) {
  return Line("  From:  Joe Sender @ 2:345/6 To:  BOB CALLER @ 1:234/56 (#" + std::to_string(number) + ", " +
              packet + ")");
}

// Every outcome of a packet, each on a board of its own: the exit code,
// the log between its begin and end lines, what stays in INBOUND, what
// BADDIR holds and the message file byte for byte.
TEST(Import, EachOutcomeOfAPacket) {
  E2E_REQUIRE_FAKETIME();
  Packet damaged = Ordinary();
  std::string damagedBytes = EncodePacket(damaged);
  damagedBytes.resize(damagedBytes.size() - 8);
  Packet wrongPassword = PacketFrom(3, 333, 3, {Letter("Bob Caller", "Hello Bob.", "3:333/3 1", true)});
  wrongPassword.header.password = std::string("WRONG\0\0\0", 8);
  Packet noPassword = PacketFrom(3, 333, 3, {Letter("Bob Caller", "Hello Bob.", "3:333/3 1", true)});
  Packet rightPassword = PacketFrom(3, 333, 3, {Letter("Bob Caller", "Hello Bob.", "3:333/3 1", true)});
  rightPassword.header.password = std::string("secret\0\0", 8);
  // The uplink 1:222/2 in a type-2 header whose zone is 0.
  Packet zoneZero = PacketFrom(0, 222, 2, {Letter("Bob Caller", "Hello Bob.", "2:345/6 11111111")});
  // Another node's packet with mail that claims to be from 3:333/3.
  Packet claimed = PacketFrom(2, 345, 6, {Letter("Bob Caller", "Hello Bob.", "3:333/3 1", true)});
  // The uplink, with its password, routing the mail of 3:333/3.
  Packet routed = PacketFrom(1, 222, 2, {Letter("Bob Caller", "Hello Bob.", "3:333/3 1", true)});
  routed.header.password = std::string("Uplink\0\0", 8);
  Packet damagedElsewhere = Ordinary();
  damagedElsewhere.header.destNode = 57;
  std::string damagedElsewhereBytes = EncodePacket(damagedElsewhere);
  damagedElsewhereBytes.resize(damagedElsewhereBytes.size() - 8);
  Packet elsewhere = Ordinary();
  elsewhere.header.destNode = 57;
  Packet echo = Ordinary();
  echo.messages[0].body = "AREA:FIDONEWS\r" + echo.messages[0].body;
  Packet forOther = Ordinary();
  forOther.messages[0].body = "\x01INTL 1:234/99 2:345/6\rFor someone else.\r";
  forOther.messages[0].destNode = 99;

  const std::string posted = ImportedRecords(1, "BOB CALLER", HelloLines());
  std::vector<std::string> fromPassworded = HelloLines();
  fromPassworded[0] = "FROM: 3:333/3 Joe Sender";
  fromPassworded[1] = "Reply: make the first line of your message   TO: 3:333/3";

  struct Case {
    const char* name;
    std::string bytes;
    long age;
    int exitCode;
    std::string log;
    std::vector<std::string> inbound;  // left there
    std::vector<std::string> bad;      // in BADDIR
    std::string file;                  // "" for unchanged
    std::string check = "";            // the line --import --check says for the packet
  };
  const Case cases[] = {
      {"posted", EncodePacket(Ordinary()), 3600, 0, PostedLine(1, "0000ABCD.PKT"), {}, {},
       ImportBoardWithPosted(1, posted),
       "Pelidor would post the message from Joe Sender @ 2:345/6 to BOB CALLER as #1 (0000ABCD.PKT)"},
      {"password matches, letter case ignored", EncodePacket(rightPassword), 3600, 0,
       Line("  From:  Joe Sender @ 3:333/3 To:  BOB CALLER @ 1:234/56 (#1, 0000ABCD.PKT)"), {}, {},
       ImportBoardWithPosted(1, ImportedRecords(1, "BOB CALLER", fromPassworded)),
       "Pelidor would post the message from Joe Sender @ 3:333/3 to BOB CALLER as #1 (0000ABCD.PKT)"},
      {"damaged", damagedBytes, 3600, 2,
       Aside("bad", "it does not read whole (cut short in the message text at byte " +
                        std::to_string(damagedBytes.size()) + ")"), {}, {"0000ABCD.bad"}, ""},
      {"over 16 MiB", "", 3600, 2,
       Aside("bad", "16777217 bytes, more than the 16 MiB (16777216 bytes) an import reads in one packet"), {}, {"0000ABCD.bad"}, ""},
      {"wrong password", EncodePacket(wrongPassword), 3600, 2,
       Aside("sec", "from 3:333/3 with a password other than the one PKTPWD1 keeps for it"), {}, {"0000ABCD.sec"}, ""},
      {"missing password", EncodePacket(noPassword), 3600, 2,
       Aside("sec", "from 3:333/3 without a password, while PKTPWD1 keeps one for it"), {}, {"0000ABCD.sec"}, ""},
      {"zone 0 in the header from a node with a password, without it", EncodePacket(zoneZero), 3600, 2,
       Aside("sec", "from 1:222/2 (zone 0 in the header, read as the main zone) without a password, while PKTPWD2 "
                    "keeps one for it"), {}, {"0000ABCD.sec"}, ""},
      {"mail from a node with a password in another node's packet", EncodePacket(claimed), 3600, 2,
       Aside("sec", "it holds a message from 3:333/3, which PKTPWD1 keeps a password for, in a packet from 2:345/6, "
                    "which no PKTPWD names: such mail is taken only from a PKTPWD link with its password"),
       {}, {"0000ABCD.sec"}, ""},
      {"mail from a node with a password routed through a link with its password", EncodePacket(routed), 3600, 0,
       Line("  From:  Joe Sender @ 3:333/3 To:  BOB CALLER @ 1:234/56 (#1, 0000ABCD.PKT)"), {}, {},
       ImportBoardWithPosted(1, ImportedRecords(1, "BOB CALLER", fromPassworded)),
       "Pelidor would post the message from Joe Sender @ 3:333/3 to BOB CALLER as #1 (0000ABCD.PKT)"},
      {"damaged is said before not addressed to the board", damagedElsewhereBytes, 3600, 2,
       Aside("bad", "it does not read whole (cut short in the message text at byte " +
                        std::to_string(damagedElsewhereBytes.size()) + ")"), {}, {"0000ABCD.bad"}, ""},
      {"not addressed to the board", EncodePacket(elsewhere), 3600, 2,
       Aside("ntu", "addressed to 1:234/57 (type 2 header), not to ADDRESS or an AKA"), {}, {"0000ABCD.ntu"}, ""},
      {"echomail", EncodePacket(echo), 3600, 0,
       Line("* Pelidor left 0000ABCD.PKT in INBOUND: it holds echomail"), {"0000ABCD.PKT"}, {}, "",
       "Pelidor would leave 0000ABCD.PKT in INBOUND: it holds echomail"},
      {"mail for another system", EncodePacket(forOther), 3600, 2,
       Line("* Pelidor kept mail for 1:234/99 (not this system) as 0000ABCD.OTH in BADDIR"), {}, {"0000ABCD.oth"},
       "", "Pelidor would keep mail for 1:234/99 (not this system) as 0000ABCD.OTH in BADDIR"},
      {"zero length, young", "", 60, 0, "", {"0000ABCD.PKT"}, {}, "",
       "Pelidor would leave 0000ABCD.PKT in INBOUND: empty, and younger than 10 minutes: a mailer may "
       "still be writing it"},
      {"zero length, old", "", 3600, 2,
       Aside("bad", "empty for 60 minutes (an empty packet is set aside after 10 minutes)"), {}, {"0000ABCD.bad"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board);
    const std::string name = "0000ABCD.PKT";
    PutPacket(board, name, c.bytes, c.age);
    if (std::string(c.name) == "over 16 MiB") {
      ASSERT_EQ(truncate(board.Path("inbound/" + name).c_str(), (16 << 20) + 1), 0);
      AgeFile(board.Path("inbound/" + name), c.age);
    }
    const std::string before = ReadFile(board.Path("MSGS"));
    // The check says what the import does, and exits with its code.
    const auto tree = TreeContents(board.dir);
    RunResult check = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(RanWith(check, c.exitCode)) << check.output << check.errors;
    std::string said = c.check;
    const std::string aside = "* Pelidor set ";
    if (said.empty() && c.log.rfind(aside, 0) == 0) {
      said = "Pelidor would set " + c.log.substr(aside.size(), c.log.size() - aside.size() - 2);
    }
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(HasLine(check.output, said)) << check.output;
    EXPECT_TRUE(TreeContents(board.dir) == tree) << "--import --check changed the board";
    RunResult run = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(run, c.exitCode)) << run.output << run.errors;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(SameBytes(BeginLine() + c.log + EndLine(), log));
    EXPECT_EQ(ListDir(board.Path("inbound")), c.inbound);
    EXPECT_EQ(ListDir(board.Path("bad")), c.bad);
    EXPECT_TRUE(SameBytes(c.file.empty() ? before : c.file, ReadFile(board.Path("MSGS"))));
    if (!c.bad.empty() && c.bad[0] != "0000ABCD.oth") {
      // Set aside whole: the same bytes under the new name.
      EXPECT_EQ(ReadFile(board.Path("bad/" + c.bad[0])).size(),
                std::string(c.name) == "over 16 MiB" ? static_cast<size_t>((16 << 20) + 1) : c.bytes.size());
    }
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A mailer that sends a packet twice: the second copy's message is dropped
// with a line (exit 0) and the packet removed. A message that reuses a
// MSGID serial with other content is no dupe: it is posted.
TEST(Import, DupesAreDroppedAndAReusedSerialIsNot) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  PutPacket(board, "00000001.PKT", EncodePacket(Ordinary()));
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
  const std::string afterFirst = ReadFile(board.Path("MSGS"));
  const std::string dupes = ReadFile(board.Path("PELIDOR.DUP"));
  EXPECT_EQ(dupes.rfind("PELIDOR.DUP 1\n19920115\t2:345/6 11111111\t", 0), 0u) << Printable(dupes);
  EXPECT_EQ(std::count(dupes.begin(), dupes.end(), '\n'), 2);

  PutPacket(board, "00000002.PKT", EncodePacket(Ordinary()));
  RunResult check = RunPelidorWith(board, {"--import", "--check"});
  EXPECT_TRUE(RanWith(check, 0));
  EXPECT_TRUE(HasLine(check.output,
                      "Pelidor would not post the dupe from 2:345/6 (MSGID 2:345/6 11111111) in 00000002.PKT"))
      << check.output;
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
  EXPECT_TRUE(SameBytes(afterFirst, ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
  EXPECT_EQ(ReadFile(board.Path("PELIDOR.DUP")), dupes);

  Packet reused = PacketFrom(2, 345, 6, {Letter("Bob Caller", "Something else.", "2:345/6 11111111")});
  PutPacket(board, "00000003.PKT", EncodePacket(reused));
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
  std::vector<std::string> lines = HelloLines();
  lines[3] = "Something else.";
  const std::string first = ImportedRecords(1, "BOB CALLER", HelloLines());
  EXPECT_TRUE(SameBytes(ImportBoardWithPosted(2, first + ImportedRecords(2, "BOB CALLER", lines)),
                        ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "00000001.PKT") + EndLine() + BeginLine() +
                            Line("* Pelidor dupe from 2:345/6 (MSGID 2:345/6 11111111) in 00000002.PKT, "
                                 "not posted") +
                            EndLine() + BeginLine() + PostedLine(2, "00000003.PKT") + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  const std::string dupesAfter = ReadFile(board.Path("PELIDOR.DUP"));
  EXPECT_EQ(std::count(dupesAfter.begin(), dupesAfter.end(), '\n'), 3) << Printable(dupesAfter);
}

// Packets are taken oldest first, whatever their names; one packet's
// messages are numbered on from the last one's.
TEST(Import, PacketsAreTakenOldestFirst) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  Packet older = PacketFrom(2, 345, 6, {Letter("Bob Caller", "Older.", "2:345/6 1")});
  Packet newer = PacketFrom(2, 345, 6, {Letter("Bob Caller", "Newer.", "2:345/6 2")});
  PutPacket(board, "0000000A.PKT", EncodePacket(newer), 600);
  PutPacket(board, "0000000B.PKT", EncodePacket(older), 1200);
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
  EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "0000000B.PKT") + PostedLine(2, "0000000A.PKT") + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  std::vector<std::string> first = HelloLines(), second = HelloLines();
  first[3] = "Older.";
  second[3] = "Newer.";
  EXPECT_TRUE(SameBytes(ImportBoardWithPosted(2, ImportedRecords(1, "BOB CALLER", first) +
                                              ImportedRecords(2, "BOB CALLER", second)),
                        ReadFile(board.Path("MSGS"))));
}

// The run under the umask `umask`.
RunResult ImportUnder(Board& board, const std::string& umask, const std::vector<std::string>& args = {"--import"}) {
  return RunPelidorWithUnder(board, args, {"sh", "-c", "umask " + umask + " && exec \"$@\"", "sh"});
}

// The mail for other systems in a packet is kept as one packet in BADDIR,
// which a tosser takes as it is: the inbound header and each of those
// packed messages byte for byte, the packet end; the board's own message
// is posted. It is the owner's and the group's whatever the umask (it holds
// private mail and the link's password). A name taken gives "-1"; a later
// packet of the same name with other mail gets its own.
TEST(Import, KeptMailIsOnePacketAsItCame) {
  E2E_REQUIRE_FAKETIME();
  Packet p = Ordinary();
  p.header.password = std::string("pw\0\0\0\0\0\0", 8);
  PackedMessage toOne = p.messages[0];
  toOne.destNode = 99;
  toOne.attribute = 0x0001;
  toOne.cost = 12;
  toOne.body = "\x01INTL 1:234/99 2:345/6\r\x01TOPT 3\rFor someone else.\r";
  PackedMessage toOther = toOne;
  toOther.to = "Sue Elsewhere";
  toOther.body = "\x01INTL 3:3/3 2:345/6\rFor another zone.\r";
  p.messages = {toOne, p.messages[0], toOther, toOne};
  Packet keptPacket = p;
  keptPacket.messages = {toOne, toOther, toOne};
  for (const char* umask : {"022", "077"}) {
    SCOPED_TRACE(std::string("umask ") + umask);
    Board board;
    PrepareImport(board);
    WriteFile(board.Path("bad/0000abcd.oth"), "another file of that name");
    PutPacket(board, "0000abcd.pkt", EncodePacket(p));
    RunResult check = ImportUnder(board, umask, {"--import", "--check"});
    EXPECT_TRUE(RanWith(check, 2)) << check.output;
    EXPECT_TRUE(HasLine(check.output, "Pelidor would keep 3 messages for 1:234/99.3 and 3:3/3 (not this system) as "
                                      "0000ABCD-1.OTH in BADDIR"))
        << check.output;
    RunResult run = ImportUnder(board, umask);
    ASSERT_TRUE(RanWith(run, 2)) << run.output << run.errors;
    EXPECT_EQ(ListDir(board.Path("bad")), (std::vector<std::string>{"0000abcd-1.oth", "0000abcd.oth"}));
    EXPECT_TRUE(SameBytes(EncodePacket(keptPacket), ReadFile(board.Path("bad/0000abcd-1.oth"))));
    if (!kUnderWine) {  // modes are Linux's
      EXPECT_EQ(ModeOf(board.Path("bad/0000abcd-1.oth")), "0660");
    }
    EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "0000abcd.pkt") +
                              Line("* Pelidor kept 3 messages for 1:234/99.3 and 3:3/3 (not this system) as "
                                   "0000ABCD-1.OTH in BADDIR") +
                              EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(ListDir(board.Path("inbound")).empty());

    Packet later = Ordinary();
    later.messages[0].destNode = 99;
    later.messages[0].body = "\x01INTL 1:234/99 2:345/6\rSomething else.\r";
    PutPacket(board, "0000abcd.pkt", EncodePacket(later));
    ASSERT_TRUE(RanWith(ImportUnder(board, umask), 2));
    EXPECT_TRUE(SameBytes(EncodePacket(later), ReadFile(board.Path("bad/0000abcd-2.oth"))));
  }
}

// A packet found again after its mail for other systems was kept (it was
// left in INBOUND, or the mailer sent it twice): that mail is not kept a
// second time, its board message is a dupe, and the packet goes; a line
// says so, and nothing new went to BADDIR (exit 0).
TEST(Import, APacketFoundAgainIsNotKeptTwice) {
  E2E_REQUIRE_FAKETIME();
  Packet p = Ordinary();
  PackedMessage other = p.messages[0];
  other.destNode = 99;
  other.body = "\x01INTL 1:234/99 2:345/6\rFor someone else.\r";
  p.messages.push_back(other);
  Board board;
  PrepareImport(board);
  PutPacket(board, "0000ABCD.PKT", EncodePacket(p));
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 2));
  const auto bad = TreeContents(board.Path("bad"));
  const std::string posted = ReadFile(board.Path("MSGS"));

  PutPacket(board, "0000ABCD.PKT", EncodePacket(p));
  const std::string again =
      "not keep mail for 1:234/99 (not this system) in 0000ABCD.PKT again: BADDIR holds it as 0000ABCD.OTH already";
  RunResult check = RunPelidorWith(board, {"--import", "--check"});
  EXPECT_TRUE(RanWith(check, 0)) << check.output;
  EXPECT_TRUE(HasLine(check.output, "Pelidor would " + again)) << check.output;
  RunResult run = RunPelidorWith(board, {"--import"});
  EXPECT_TRUE(RanWith(run, 0)) << run.output;
  EXPECT_TRUE(TreeContents(board.Path("bad")) == bad) << "BADDIR changed";
  EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
  EXPECT_TRUE(SameBytes(posted, ReadFile(board.Path("MSGS"))));
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_NE(log.find(Line("* Pelidor dupe from 2:345/6 (MSGID 2:345/6 11111111) in 0000ABCD.PKT, not posted") +
                     Line("* Pelidor did " + again) + EndLine()),
            std::string::npos)
      << Printable(log);
}

// What stops an import before anything is written: a caller on at a node
// (the board may be writing the file), INBOUND or BADDIR not set or
// missing, BADDIR another name of NETMAIL or INBOUND (a path through ".",
// a link to it). Exit 1, the packet stays, the message file is as it was,
// and the log says why in words, as plain --check does.
TEST(Import, StopsBeforeAnythingIsWritten) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::vector<std::string> config;
    char node;
    bool inboundThere;
    std::string words;
    const char* alias = "";       // made in the board as a link to inbound/
    std::string checkSays = "";   // what plain --check says of it, when set
  };
  const std::string ownDirectory = "; BADDIR must be a directory of its own";
  const Case cases[] = {
      {"a caller on", ImportConfig(), 'A', true,
       "node 1 of the board has a caller on (its record 2 holds A at 57), so the board may be writing the "
       "message file; post between callers"},
      {"INBOUND not set", Without(ImportConfig(), "INBOUND"), 'I', true,
       "PELIDOR.CFG: INBOUND is not set, nor is MSGIN: an import reads the packets the mailer leaves in its "
       "inbound directory, which INBOUND names, or the stored messages a tosser leaves in the directory MSGIN "
       "names"},
      {"BADDIR not set", Without(ImportConfig(), "BADDIR"), 'I', true,
       "PELIDOR.CFG: BADDIR: not set, while INBOUND is: an import sets damaged, wrong-password and misaddressed "
       "packets aside there and keeps mail for other systems there"},
      {"INBOUND missing", ImportConfig(), 'I', false, "INBOUND inbound: directory not found"},
      {"BADDIR is NETMAIL written as ./netmail", With(ImportConfig(), "BADDIR ./netmail"), 'I', true,
       "PELIDOR.CFG: BADDIR: names the same directory as NETMAIL (\"netmail\")" + ownDirectory, "",
       "BADDIR: \"./netmail\" (line 12): names the same directory as NETMAIL (\"netmail\")" +
           ownDirectory},
      {"BADDIR is a link to INBOUND", With(ImportConfig(), "BADDIR arrived"), 'I', true,
       "PELIDOR.CFG: BADDIR: names the same directory as INBOUND (\"inbound\")" + ownDirectory, "arrived",
       "BADDIR: \"arrived\" (line 12): names the same directory as INBOUND (\"inbound\")" +
           ownDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board, c.node);
    WriteConfig(board, c.config);
    if (*c.alias != '\0') {
      ASSERT_EQ(symlink("inbound", board.Path(c.alias).c_str()), 0);
    }
    if (!c.checkSays.empty()) {
      RunResult check = RunPelidorWith(board, {"--check"});
      EXPECT_NE(check.output.find(c.checkSays), std::string::npos) << check.output;
    }
    if (c.inboundThere) {
      PutPacket(board, "0000ABCD.PKT", EncodePacket(Ordinary()));
    } else {
      ASSERT_EQ(rmdir(board.Path("inbound").c_str()), 0);
    }
    const auto tree = TreeContents(board.dir);
    RunResult check = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(RanWith(check, 1));
    EXPECT_TRUE(TreeContents(board.dir) == tree) << "--import --check changed the board";
    RunResult run = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(run, 1));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_NE(log.find(" " + c.words + "\r\n"), std::string::npos) << log;
    EXPECT_TRUE(SameBytes(tree.at("MSGS"), ReadFile(board.Path("MSGS"))));
    if (c.inboundThere) {
      EXPECT_EQ(ListDir(board.Path("inbound")), std::vector<std::string>{"0000ABCD.PKT"});
    }
    EXPECT_TRUE(ListDir(board.Path("bad")).empty());
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A write-ahead record as a stopped import leaves it for the packet
// 0000ABCD.PKT (Ordinary()) posted as #1 at records 3 and 4 of ImportBoardFile().
void WriteRecordOfStoppedImport(const Board& board, const std::string& inbound = "inbound") {
  const std::string packet = ReadFile(board.Path("inbound/0000ABCD.PKT"));
  struct stat st;
  ASSERT_EQ(stat(board.Path("inbound/0000ABCD.PKT").c_str(), &st), 0);
  pel::ImportJournal r;
  r.inboundDir = inbound;
  r.packet = "0000ABCD.PKT";
  r.device = static_cast<uint64_t>(st.st_dev);
  r.inode = static_cast<uint64_t>(st.st_ino);
  r.length = packet.size();
  r.digest = pel::Digest64(packet);
  r.badDir = "bad";
  r.posts = true;
  r.boardLayout = true;
  r.firstRecord = 3;
  r.nextRecord = 5;
  r.oldLength = kImportLastRecord * 128;
  r.nodeRecords = 1;
  r.oldCheckpoint = ImportCheckpoint(0, 3);
  r.newCheckpoint = ImportCheckpoint(1, 5);
  r.numbers = {1};
  r.records = ImportedRecords(1, "BOB CALLER", HelloLines());
  r.replaced = std::string(2 * 128, ' ');
  pel::InboundMessage m;
  const PackedMessage& sent = Ordinary().messages[0];
  m.fromName = sent.from;
  m.toName = sent.to;
  m.subject = sent.subject;
  m.dateText = sent.dateTime.substr(0, 19);
  m.body = sent.body;
  r.keys = {pel::DupeKeyOf(m)};
  const std::string path = board.Path("PELIDOR.JNL");
  WriteFile(path, pel::EncodeImportJournal(r));
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
}

// A killed import's record is settled by the next run that writes, by the
// state of the message file: a posting cut short before the checkpoint is
// taken back and the packet imported again; a posting whose checkpoint is
// on disk is finished (dupe base, packet removed) without posting again,
// also when PELIDOR.CFG now writes INBOUND another way; a file the board
// wrote since, or a record naming another INBOUND, stops the run in words
// and changes nothing.
TEST(Import, SettlesWhatAStoppedImportLeft) {
  E2E_REQUIRE_FAKETIME();
  const std::string posted = ImportBoardWithPosted(1, ImportedRecords(1, "BOB CALLER", HelloLines()));
  std::string recordsOnly = ImportBoardFile();
  recordsOnly.replace(2 * 128, 2 * 128, posted.substr(2 * 128, 2 * 128));
  std::string boardWrote = posted;
  boardWrote.replace(2 * 128 + 6, 10, "A CALLER  ");
  struct Case {
    const char* name;
    std::string file;  // the message file the stopped import left
    std::vector<std::string> args;
    std::string inbound;  // the record's INBOUND
    int exitCode;
    std::string log;  // the lines after the begin line; "" when the run stops
    std::string words;  // when it stops: what it says
    std::string checkSays = "";  // what --import --check says last, when the run goes on
  };
  const std::string settled = "* Pelidor finishes the import of 0000ABCD.PKT (#1), whose messages a stopped run "
                              "had posted; they are not posted again";
  const Case cases[] = {
      {"records written, checkpoint not", recordsOnly, {"--import"}, "inbound", 0,
       Line("* Pelidor took back the posting of 0000ABCD.PKT (#1) that a stopped run left unfinished; the "
            "packet is imported again") +
           PostedLine(1, "0000ABCD.PKT"),
       "", "Pelidor would post the message from Joe Sender @ 2:345/6 to BOB CALLER as #1 (0000ABCD.PKT)"},
      {"checkpoint written", posted, {"--import"}, "inbound", 0, Line(settled), "",
       "Pelidor would find no packet in INBOUND"},
      {"checkpoint written, settled by an export", posted, {}, "inbound", 0, Line(settled), ""},
      {"the board wrote since", boardWrote, {"--import"}, "inbound", 1, "",
       "cannot settle PELIDOR.JNL, an import's record: the posting of 0000ABCD.PKT (#1) is neither whole nor "
       "as it was before, the board having written the message file since; the record is kept, and "
       "nothing was changed"},
      {"INBOUND written another way", posted, {"--import"}, "./inbound/", 0, Line(settled), "",
       "Pelidor would find no packet in INBOUND"},
      {"another INBOUND", posted, {"--import"}, "elsewhere", 1, "",
       "cannot settle PELIDOR.JNL, an import's record: it names INBOUND \"elsewhere\", while PELIDOR.CFG now "
       "names \"inbound\"; set it back until a run has settled the record; the record is kept, and nothing "
       "was changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board);
    PutPacket(board, "0000ABCD.PKT", EncodePacket(Ordinary()));
    WriteFile(board.Path("MSGS"), c.file);
    WriteRecordOfStoppedImport(board, c.inbound);
    const auto tree = TreeContents(board.dir);
    if (c.args == std::vector<std::string>{"--import"}) {
      // The check foretells the run: it settles the record in words and
      // goes on from there, changing nothing.
      RunResult check = RunPelidorWith(board, {"--import", "--check"});
      EXPECT_TRUE(RanWith(check, c.exitCode)) << check.output;
      EXPECT_EQ(check.output.find("still owes"), std::string::npos) << check.output;
      if (c.exitCode == 0) {
        EXPECT_NE(check.output.find(c.checkSays), std::string::npos) << check.output;
      } else {
        EXPECT_NE(check.output.find(c.words), std::string::npos) << check.output;
      }
      EXPECT_TRUE(TreeContents(board.dir) == tree) << "--import --check changed the board";
    } else {
      // The export's check quotes the line the run then writes (below),
      // word for word.
      RunResult check = RunPelidorWith(board, {"--check"});
      EXPECT_TRUE(RanWith(check, c.exitCode)) << check.output;
      std::vector<std::string> quoted;
      for (const std::string& line : OutputLines(check.output)) {
        const std::string would = "a run would log: ";
        if (line.find(would) != std::string::npos) quoted.push_back(line.substr(line.find(would) + would.size()));
      }
      EXPECT_EQ(quoted, std::vector<std::string>{settled}) << check.output;
      EXPECT_TRUE(TreeContents(board.dir) == tree) << "--check changed the board";
    }
    RunResult run = RunPelidorWith(board, c.args);
    EXPECT_TRUE(RanWith(run, c.exitCode)) << run.output;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    if (c.exitCode == 0) {
      EXPECT_TRUE(SameBytes(BeginLine() + c.log + EndLine(), log));
      EXPECT_TRUE(SameBytes(posted, ReadFile(board.Path("MSGS"))));
      EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
      EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
      EXPECT_EQ(ReadFile(board.Path("PELIDOR.DUP")).rfind("PELIDOR.DUP 1\n19920115\t2:345/6 11111111\t", 0), 0u);
    } else {
      EXPECT_NE(log.find(" " + c.words + "\r\n"), std::string::npos) << log;
      std::map<std::string, std::string> after = TreeContents(board.dir);
      after.erase("PELIDOR.LOG");
      std::map<std::string, std::string> was = tree;
      was.erase("PELIDOR.LOG");
      EXPECT_TRUE(after == was) << "a run that cannot settle the record changed the board";
    }
  }
}

// A record is input, not trust: one the run's user owns (0600, sealed by
// its closing digest) that names a packet or stored message outside
// INBOUND or MSGIN, by a file that is there with the identity, length and
// digest it gives, is refused in words naming its line and the name; the
// file is neither removed nor marked, the record is kept, exit 1.
TEST(Import, SettlesOnlyNamesPelidorMakes) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    bool stored;        // an M line (MSGIN "tossed"), else an I line (INBOUND "inbound")
    std::string named;  // the name the record gives, relative to that directory
    std::string at;     // where the file it leads to is, in the board
    std::string words;
  };
  const std::string cannot = "cannot settle PELIDOR.JNL, an import's record: ";
  const std::string kept = "; the record is kept, and nothing was changed";
  const Case cases[] = {
      {"a packet outside INBOUND", false, "../outside.pkt", "outside.pkt",
       cannot + "its I line names \"../outside.pkt\", which is no packet Pelidor takes from INBOUND (a name by "
                "itself ending in \".pkt\")" + kept},
      {"a stored message outside MSGIN", true, "../5.msg", "5.msg",
       cannot + "its M line names \"../5.msg\", which is no stored message Pelidor takes from MSGIN (one to nine "
                "digits and \".msg\", never 1.msg)" + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board);
    MakeDir(board.Path("tossed"));
    if (c.stored) WriteConfig(board, With(ImportConfig(), "MSGIN tossed"));
    const std::string bytes = c.stored ? EncodeStoredMessage(StoredMessage{}) : EncodePacket(Ordinary());
    WriteFile(board.Path(c.at), bytes);
    struct stat st;
    ASSERT_EQ(stat(board.Path(c.at).c_str(), &st), 0);
    pel::ImportJournal r;
    r.stored = c.stored;
    r.inboundDir = c.stored ? "tossed" : "inbound";
    r.packet = c.named;
    r.device = static_cast<uint64_t>(st.st_dev);
    r.inode = static_cast<uint64_t>(st.st_ino);
    r.length = bytes.size();
    r.digest = pel::Digest64(c.stored ? bytes.substr(0, 190) : bytes);
    r.badDir = "bad";
    const std::string path = board.Path("PELIDOR.JNL");
    WriteFile(path, pel::EncodeImportJournal(r));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const auto tree = TreeContents(board.dir);

    RunResult check = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(RanWith(check, 1)) << check.output;
    EXPECT_NE(check.output.find(c.words), std::string::npos) << check.output;
    EXPECT_TRUE(TreeContents(board.dir) == tree) << "--import --check changed the board";
    RunResult run = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(run, 1)) << run.output;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_NE(log.find(" " + c.words + "\r\n"), std::string::npos) << log;
    std::map<std::string, std::string> after = TreeContents(board.dir);
    after.erase("PELIDOR.LOG");
    EXPECT_TRUE(after == tree) << "a record naming a file outside its directory changed the board";
    EXPECT_TRUE(SameBytes(bytes, ReadFile(board.Path(c.at))));
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// USERLIST is read once: mail to a name on it goes to that name, mail to
// any other to UNKNOWNTO, the name it was sent to kept in the text.
TEST(Import, MailToAnUnknownNameGoesToUnknownTo) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  WriteConfig(board, With(ImportConfig(), "USERLIST users.txt"));
  WriteFile(board.Path("users.txt"), "bob caller  \r\nSue Caller\n");
  PutPacket(board, "0000ABCD.PKT",
            EncodePacket(PacketFrom(2, 345, 6,
                                    {Letter("Bob Caller", "Hello Bob.", "2:345/6 1"),
                                     Letter("Nobody Here", "Hello Bob.", "2:345/6 2")})));
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
  std::vector<std::string> redirected = HelloLines();
  redirected.insert(redirected.begin() + 2, "Originally to: Nobody Here");
  const std::string known = ImportedRecords(1, "BOB CALLER", HelloLines());
  EXPECT_TRUE(SameBytes(ImportBoardWithPosted(2, known + ImportedRecords(2, "SYSOP", redirected)),
                        ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "0000ABCD.PKT") +
                            Line("  From:  Joe Sender @ 2:345/6 To:  SYSOP @ 1:234/56 (#2, 0000ABCD.PKT)") +
                            EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Joe Sender's letter as posted, with `from` in the header's From.
std::string ImportedFrom(int number, const std::string& from, const std::string& to,
                         const std::vector<std::string>& lines) {
  const std::string text = TextRecords(lines);
  const std::string blocks = " " + std::to_string(1 + text.size() / testfmt::kRecord);
  return EncodeHeader(
             testfmt::PostedHeader(std::to_string(number), from, to, "09:00.00", "01-15-92", "HELLO", blocks)) +
         text;
}

// A sender from elsewhere under a name the board knows as its own (SYSOP,
// PELIDOR, the SYSOP name, a USERLIST name) is posted with " [R]" after
// the name, which no caller's name can hold: no caller reads his private
// mail as its sender, and no letter from elsewhere reads as Pelidor's own
// (the export marks it quietly as imported mail, --requeue refuses it as
// such). Mail to ALL is no caller's: it goes to UNKNOWNTO, without a user
// list too.
TEST(Import, NamesFromElsewhereAreNotTakenForTheBoardsOwn) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  std::vector<std::string> config = With(ImportConfig(), "UNKNOWNTO Sue Caller");
  WriteConfig(board, config);
  auto from = [](const std::string& name, const std::string& to, const std::string& msgid) {
    PackedMessage m = Letter(to, "Hello Bob.", msgid);
    m.from = name;
    return m;
  };
  PutPacket(board, "0000ABCD.PKT",
            EncodePacket(PacketFrom(2, 345, 6,
                                    {from("SYSOP", "Bob Caller", "2:345/6 1"),
                                     from("Pelidor", "Bob Caller", "2:345/6 2"),
                                     from("joe sysop", "Bob Caller", "2:345/6 3"),
                                     from("Joe Sender", "ALL", "2:345/6 4")})));
  RunResult run = RunPelidorWith(board, {"--import"});
  ASSERT_TRUE(RanWith(run, 0)) << run.output << run.errors;
  // Then with a user list: a name on it from elsewhere.
  WriteConfig(board, With(config, "USERLIST users.txt"));
  WriteFile(board.Path("users.txt"), "Bob Caller\r\nSue Caller\r\n");
  PutPacket(board, "0000ABCE.PKT",
            EncodePacket(PacketFrom(2, 345, 6, {from("Bob Caller", "Sue Caller", "2:345/6 5")})));
  run = RunPelidorWith(board, {"--import"});
  ASSERT_TRUE(RanWith(run, 0)) << run.output << run.errors;

  auto lines = [](const std::string& name, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> l = HelloLines();
    l[0] = "FROM: 2:345/6 " + name;
    l.insert(l.begin() + 2, extra.begin(), extra.end());
    return l;
  };
  const std::string posted =
      ImportedFrom(1, "SYSOP [R]", "BOB CALLER", lines("SYSOP")) +
      ImportedFrom(2, "PELIDOR [R]", "BOB CALLER", lines("Pelidor")) +
      ImportedFrom(3, "JOE SYSOP [R]", "BOB CALLER", lines("joe sysop")) +
      ImportedFrom(4, "JOE SENDER", "SUE CALLER", lines("Joe Sender", {"Originally to: ALL"})) +
      ImportedFrom(5, "BOB CALLER [R]", "SUE CALLER", lines("Bob Caller"));
  EXPECT_TRUE(SameBytes(ImportBoardWithPosted(5, posted), ReadFile(board.Path("MSGS"))));
  auto logged = [](const std::string& name, const std::string& to, int number, const std::string& packet) {
    return Line("  From:  " + name + " @ 2:345/6 To:  " + to + " @ 1:234/56 (#" + std::to_string(number) + ", " +
                packet + ")");
  };
  EXPECT_TRUE(SameBytes(BeginLine() + logged("SYSOP", "BOB CALLER", 1, "0000ABCD.PKT") +
                            logged("Pelidor", "BOB CALLER", 2, "0000ABCD.PKT") +
                            logged("joe sysop", "BOB CALLER", 3, "0000ABCD.PKT") +
                            logged("Joe Sender", "SUE CALLER", 4, "0000ABCD.PKT") + EndLine() + BeginLine() +
                            logged("Bob Caller", "SUE CALLER", 5, "0000ABCE.PKT") + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));

  // The export's side: the letter from PELIDOR [R] is imported mail.
  RunResult requeue = RunPelidorWith(board, {"--requeue", "2"});
  EXPECT_TRUE(RanWith(requeue, 2)) << requeue.output << requeue.errors;
  EXPECT_NE(ReadFile(board.Path("PELIDOR.LOG"))
                .find("* Pelidor did not requeue message 2 (record 5): it came in from FidoNet (its first line "
                      "\"FROM: 2:345/6 Pelidor\"); a run would refuse it again"),
            std::string::npos)
      << ReadFile(board.Path("PELIDOR.LOG"));
  std::string unmarked = ReadFile(board.Path("MSGS"));
  const size_t time = unmarked.find("09:00.00", 4 * testfmt::kRecord);
  ASSERT_LT(time, 5 * testfmt::kRecord);
  unmarked[time + 5] = ':';
  WriteFile(board.Path("MSGS"), unmarked);
  RunResult check = RunPelidorWith(board, {"--check"});
  EXPECT_TRUE(RanWith(check, 0)) << check.output;
  EXPECT_NE(check.output.find("message 2 (record 5, from PELIDOR [R] to BOB CALLER): a message the board "
                              "received from FidoNet; marked, not exported"),
            std::string::npos)
      << check.output;
  RunResult exported = RunPelidorWith(board, {});
  EXPECT_TRUE(RanWith(exported, 0)) << exported.output;
  EXPECT_EQ(ReadFile(board.Path("PELIDOR.LOG")).find("did not export"), std::string::npos);
  EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
  EXPECT_EQ(ReadFile(board.Path("MSGS")).substr(time, 8), "09:00.00");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// On a board with several packets the check goes on from what the packets
// before would have left: the numbers count on, a message the packet
// before posts is a dupe in the next, BADDIR names are not given twice.
// Then the import does just that.
TEST(Import, CheckForetellsSeveralPacketsInTurn) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  Packet first = PacketFrom(2, 345, 6, {Letter("Bob Caller", "Hello Bob.", "2:345/6 1"),
                                        Letter("Bob Caller", "Hello again.", "2:345/6 2")});
  Packet again = PacketFrom(2, 345, 6, {Letter("Bob Caller", "Hello Bob.", "2:345/6 1")});
  Packet kept = Ordinary();
  kept.messages[0].body = "\x01INTL 1:234/99 2:345/6\rFor someone else.\r";
  Packet keptToo = kept;
  keptToo.messages[0].body = "\x01INTL 1:234/99 2:345/6\rFor someone else, too.\r";
  PutPacket(board, "00000001.PKT", EncodePacket(first), 400);
  PutPacket(board, "00000002.PKT", EncodePacket(again), 300);
  PutPacket(board, "00000003.PKT", EncodePacket(kept), 200);
  PutPacket(board, "00000004.PKT", EncodePacket(keptToo), 100);
  RunResult check = RunPelidorWith(board, {"--import", "--check"});
  EXPECT_TRUE(RanWith(check, 2));
  EXPECT_TRUE(HasLinesInOrder(
      check.output,
      {"Pelidor would post the message from Joe Sender @ 2:345/6 to BOB CALLER as #1 (00000001.PKT)",
       "Pelidor would post the message from Joe Sender @ 2:345/6 to BOB CALLER as #2 (00000001.PKT)",
       "Pelidor would not post the dupe from 2:345/6 (MSGID 2:345/6 1) in 00000002.PKT",
       "Pelidor would keep mail for 1:234/99 (not this system) as 00000003.OTH in BADDIR",
       "Pelidor would keep mail for 1:234/99 (not this system) as 00000004.OTH in BADDIR"}))
      << check.output;
  RunResult run = RunPelidorWith(board, {"--import"});
  EXPECT_TRUE(RanWith(run, 2));
  EXPECT_TRUE(SameBytes(
      BeginLine() + PostedLine(1, "00000001.PKT") + PostedLine(2, "00000001.PKT") +
          Line("* Pelidor dupe from 2:345/6 (MSGID 2:345/6 1) in 00000002.PKT, not posted") +
          Line("* Pelidor kept mail for 1:234/99 (not this system) as 00000003.OTH in BADDIR") +
          Line("* Pelidor kept mail for 1:234/99 (not this system) as 00000004.OTH in BADDIR") + EndLine(),
      ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_EQ(ListDir(board.Path("bad")), (std::vector<std::string>{"00000003.oth", "00000004.oth"}));
  EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A directory on /dev/shm (another file system than the boards'), removed
// with what it holds.
struct ShmDir {
  std::string path;
  ShmDir() {
    char name[] = "/dev/shm/pelidor-e2e-XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~ShmDir() {
    if (path.empty()) return;
    for (const std::string& name : ListDir(path)) unlink((path + "/" + name).c_str());
    rmdir(path.c_str());
  }
};

// A packet set aside keeps its mode when it is renamed into BADDIR; copied
// into a BADDIR on another file system it is the owner's and the group's
// (0660) whatever the umask, since it holds private mail and the link's
// password. A packet over 16 MiB is not copied across: it is renamed in
// INBOUND to <stem>.big, where the import no longer takes it, with a line.
TEST(Import, SetAsideModesAndAcrossFileSystems) {
  E2E_REQUIRE_FAKETIME();
  if (kUnderWine) GTEST_SKIP() << "file modes and /dev/shm are Linux's";
  ShmDir shm;
  struct stat boardFs, otherFs;
  ASSERT_EQ(stat("/tmp", &boardFs), 0);
  if (shm.path.empty() || stat(shm.path.c_str(), &otherFs) != 0 || otherFs.st_dev == boardFs.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string damaged = "not a packet at all";
  const std::string why = "no packet header: 19 bytes, shorter than the 58 of a packet header";
  const std::string big = "16777217 bytes, more than the 16 MiB (16777216 bytes) an import reads in one packet";
  struct Case {
    const char* name;
    bool across;     // BADDIR on /dev/shm
    bool large;      // 16 MiB and a byte, sparse
    mode_t mode;     // the packet's
    const char* umask;
    std::string line;
    std::vector<std::string> inbound;
    std::string asideMode;  // of 0000ABCD.bad, "" when there is none
  };
  // What --import --check says beforehand: the same move, in its words.
  const std::string toldAside = "Pelidor would set 0000ABCD.PKT aside as 0000ABCD.bad: " + why;
  const std::string toldBig = "Pelidor would leave 0000ABCD.PKT in INBOUND as 0000ABCD.BIG: " + big +
                              "; BADDIR is on another file system, and a packet of more than 16 MiB is not copied "
                              "there: move it by hand";
  const Case cases[] = {
      {"renamed, mode 0640 kept", false, false, 0640, "022",
       Line("* Pelidor set 0000ABCD.PKT aside as 0000ABCD.bad: " + why), {}, "0640"},
      {"renamed, mode 0604 kept", false, false, 0604, "077",
       Line("* Pelidor set 0000ABCD.PKT aside as 0000ABCD.bad: " + why), {}, "0604"},
      {"copied under umask 022", true, false, 0600, "022",
       Line("* Pelidor set 0000ABCD.PKT aside as 0000ABCD.bad: " + why), {}, "0660"},
      {"copied under umask 077", true, false, 0644, "077",
       Line("* Pelidor set 0000ABCD.PKT aside as 0000ABCD.bad: " + why), {}, "0660"},
      {"too large to copy", true, true, 0600, "022",
       Line("* Pelidor left 0000ABCD.PKT in INBOUND as 0000ABCD.BIG: " + big +
            "; BADDIR is on another file system, and a packet of more than 16 MiB is not copied there: move it "
            "by hand"),
       {"0000ABCD.big"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board);
    const std::string badDir = c.across ? shm.path : board.Path("bad");
    if (c.across) WriteConfig(board, With(Without(ImportConfig(), "BADDIR"), "BADDIR " + shm.path));
    const std::string packet = board.Path("inbound/0000ABCD.PKT");
    PutPacket(board, "0000ABCD.PKT", damaged);
    if (c.large) {
      ASSERT_EQ(truncate(packet.c_str(), (16 << 20) + 1), 0);
      AgeFile(packet, 3600);
    }
    ASSERT_EQ(chmod(packet.c_str(), c.mode), 0);
    RunResult check = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(HasLine(check.output, c.asideMode.empty() ? toldBig : toldAside)) << check.output;
    RunResult run = ImportUnder(board, c.umask);
    EXPECT_TRUE(RanWith(run, 2)) << run.output << run.errors;
    EXPECT_TRUE(SameBytes(BeginLine() + c.line + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_EQ(ListDir(board.Path("inbound")), c.inbound);
    if (c.asideMode.empty()) {
      EXPECT_TRUE(ListDir(badDir).empty());
      EXPECT_EQ(ModeOf(board.Path("inbound/0000ABCD.big")), "0600");
    } else {
      EXPECT_EQ(ListDir(badDir), (std::vector<std::string>{"0000ABCD.bad"}));
      EXPECT_EQ(ReadFile(badDir + "/0000ABCD.bad"), damaged);
      EXPECT_EQ(ModeOf(badDir + "/0000ABCD.bad"), c.asideMode);
    }
    for (const std::string& name : ListDir(shm.path)) unlink((shm.path + "/" + name).c_str());
  }
}

// A stopped run had linked a packet into BADDIR to set it aside, and not
// yet removed its name in INBOUND. The check says the move will be
// finished, not that the packet (a file of two names) will be set aside
// anew; the run then finishes it, and nothing else reads the packet.
TEST(Import, FinishesSettingAsideWhatAStoppedRunBegan) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  PutPacket(board, "0000ABCD.PKT", "not a packet at all");
  ASSERT_EQ(link(board.Path("inbound/0000ABCD.PKT").c_str(), board.Path("bad/0000ABCD.bad").c_str()), 0);
  const auto tree = TreeContents(board.dir);
  RunResult check = RunPelidorWith(board, {"--import", "--check"});
  EXPECT_TRUE(RanWith(check, 2)) << check.output;
  EXPECT_TRUE(HasLinesInOrder(check.output,
                              {"Pelidor would set 0000ABCD.PKT aside as 0000ABCD.bad, which a stopped run had begun",
                               "Pelidor would find no packet in INBOUND"}))
      << check.output;
  EXPECT_EQ(check.output.find("names (links)"), std::string::npos) << check.output;
  EXPECT_TRUE(TreeContents(board.dir) == tree) << "--import --check changed the board";

  RunResult run = RunPelidorWith(board, {"--import"});
  EXPECT_TRUE(RanWith(run, 2)) << run.output;
  EXPECT_TRUE(SameBytes(
      BeginLine() + Line("* Pelidor set 0000ABCD.PKT aside as 0000ABCD.bad, which a stopped run had begun") + EndLine(),
      ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
  EXPECT_EQ(ListDir(board.Path("bad")), (std::vector<std::string>{"0000ABCD.bad"}));
  EXPECT_EQ(ReadFile(board.Path("bad/0000ABCD.bad")), "not a packet at all");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A dupe base line counts for 180 days. Older, it counts no more, even
// when no import wrote the file since it grew old: the message is posted
// again, and the file then keeps only the new line.
TEST(Import, ADupeBaseLineCountsFor180Days) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    const char* posted;  // the day the line says the message was posted
    bool dupe;
  };
  const Case cases[] = {
      {"180 days before", "19910719", true},
      {"181 days before", "19910718", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board);
    PutPacket(board, "00000001.PKT", EncodePacket(Ordinary()));
    ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
    const std::string afterFirst = ReadFile(board.Path("MSGS"));
    std::string dupes = ReadFile(board.Path("PELIDOR.DUP"));
    const std::string header = "PELIDOR.DUP 1\n";
    ASSERT_EQ(dupes.substr(header.size(), 8), "19920115") << Printable(dupes);
    dupes.replace(header.size(), 8, c.posted);
    WriteFile(board.Path("PELIDOR.DUP"), dupes);
    ASSERT_EQ(chmod(board.Path("PELIDOR.DUP").c_str(), 0600), 0);

    PutPacket(board, "00000002.PKT", EncodePacket(Ordinary()));
    RunResult check = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(RanWith(check, 0));
    EXPECT_TRUE(HasLine(check.output,
                        c.dupe ? "Pelidor would not post the dupe from 2:345/6 (MSGID 2:345/6 11111111) in 00000002.PKT"
                               : "Pelidor would post the message from Joe Sender @ 2:345/6 to BOB CALLER as #2 "
                                 "(00000002.PKT)"))
        << check.output;
    ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
    const std::string first = ImportedRecords(1, "BOB CALLER", HelloLines());
    const std::string secondRun =
        c.dupe ? Line("* Pelidor dupe from 2:345/6 (MSGID 2:345/6 11111111) in 00000002.PKT, not posted")
               : PostedLine(2, "00000002.PKT");
    EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "00000001.PKT") + EndLine() + BeginLine() + secondRun +
                              EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(SameBytes(c.dupe ? afterFirst
                                 : ImportBoardWithPosted(2, first + ImportedRecords(2, "BOB CALLER", HelloLines())),
                          ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
    const std::string dupesAfter = ReadFile(board.Path("PELIDOR.DUP"));
    if (c.dupe) {
      EXPECT_EQ(dupesAfter, dupes);
    } else {
      std::string renewed = dupes;
      renewed.replace(header.size(), 8, "19920115");
      EXPECT_EQ(dupesAfter, renewed) << Printable(dupesAfter);
    }
  }
}

// A message with nothing but kludge lines is not posted, and a message in
// a character set the board cannot show is posted with its bytes as sent;
// each gets a line naming the packet, and the check says the same.
TEST(Import, MessagesPostedAsSentOrNotPostedAreLogged) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  PutPacket(board, "0000ABCD.PKT",
            EncodePacket(PacketFrom(2, 345, 6,
                                    {Letter("Bob Caller", "SEEN-BY: 345/6\r\x01PATH: 345/6", "2:345/6 1"),
                                     Letter("Bob Caller", "\x01" "CHRS: KOI8-R 2\rPrivet.", "2:345/6 2")})));
  const std::string notPosted =
      "did not post the message from 2:345/6 in 0000ABCD.PKT: it holds nothing but kludge lines";
  const std::string asSent = "posted the message from 2:345/6 in 0000ABCD.PKT with its bytes as sent: the board "
                             "cannot show its character set \"KOI8-R\"";
  RunResult check = RunPelidorWith(board, {"--import", "--check"});
  EXPECT_TRUE(RanWith(check, 0));
  EXPECT_TRUE(HasLinesInOrder(
      check.output, {"Pelidor would post the message from Joe Sender @ 2:345/6 to BOB CALLER as #1 (0000ABCD.PKT)",
                     "Pelidor would say: " + notPosted, "Pelidor would say: " + asSent}))
      << check.output;
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
  EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "0000ABCD.PKT") + Line("* Pelidor " + notPosted) +
                            Line("* Pelidor " + asSent) + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_TRUE(SameBytes(ImportBoardWithPosted(1, ImportedRecords(1, "BOB CALLER", HelloLines("Privet."))),
                        ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
  const std::string dupes = ReadFile(board.Path("PELIDOR.DUP"));
  EXPECT_EQ(std::count(dupes.begin(), dupes.end(), '\n'), 2) << Printable(dupes);
}

// A bundle of compressed mail is a tosser's: the check names it, the import
// leaves it as it is and posts the packet beside it.
TEST(Import, BundlesAreNamedByTheCheckAndNeverRead) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  PutPacket(board, "0000ABCD.PKT", EncodePacket(Ordinary()));
  PutPacket(board, "0000ABCD.MO0", "compressed mail");
  RunResult check = RunPelidorWith(board, {"--import", "--check"});
  EXPECT_TRUE(RanWith(check, 0));
  EXPECT_TRUE(HasLine(check.output, "Pelidor found 1 bundle of compressed mail in INBOUND (0000ABCD.MO0); a tosser "
                                    "unpacks them, the import never reads them"))
      << check.output;
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
  EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "0000ABCD.PKT") + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_EQ(ListDir(board.Path("inbound")), std::vector<std::string>{"0000ABCD.MO0"});
  EXPECT_EQ(ReadFile(board.Path("inbound/0000ABCD.MO0")), "compressed mail");
}

// More that stops an import with the packets left where they are: BADDIR
// missing, a dupe base that does not read (kept as it is, never made anew),
// a board whose message numbers are used up. Exit 1 in words, under the
// trap that was in force, and nothing written.
TEST(Import, StopsInWordsAndLeavesThePackets) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::string trap;
    std::string words;
  };
  const Case cases[] = {
      {"BADDIR missing", "Pelidor.Cfg", "BADDIR bad: directory not found"},
      {"a damaged dupe base", "Dupe base",
       "cannot use PELIDOR.DUP: line 2 (at byte 14) is not a line of the dupe base; nothing is imported until it "
       "is put right (without the file, messages posted before are no longer known as dupes)"},
      {"message number 9999 used", "Posting",
       "nothing posted: the message number would pass 9999 (the checkpoint's last message number, 1-8, reads "
       "\"9999\"); the board's CONFIG must renumber the messages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board);
    const std::string name = c.name;
    if (name == "BADDIR missing") {
      ASSERT_EQ(rmdir(board.Path("bad").c_str()), 0);
    }
    if (name == "a damaged dupe base") {
      WriteFile(board.Path("PELIDOR.DUP"), "PELIDOR.DUP 1\ngarbage\n");
      ASSERT_EQ(chmod(board.Path("PELIDOR.DUP").c_str(), 0600), 0);
    }
    if (name == "message number 9999 used") {
      std::string file = ImportBoardFile();
      file.replace(0, 128, ImportCheckpoint(9999, 3));
      WriteFile(board.Path("MSGS"), file);
    }
    PutPacket(board, "0000ABCD.PKT", EncodePacket(Ordinary()));
    const auto tree = TreeContents(board.dir);
    RunResult check = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(RanWith(check, 1)) << check.output;
    EXPECT_NE(check.output.find(c.words), std::string::npos) << check.output;
    EXPECT_TRUE(TreeContents(board.dir) == tree) << "--import --check changed the board";
    RunResult run = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(run, 1)) << run.output;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_NE(log.find(" " + c.trap + " problem?\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" " + c.words + "\r\n"), std::string::npos) << log;
    std::map<std::string, std::string> after = TreeContents(board.dir);
    after.erase("PELIDOR.LOG");
    EXPECT_TRUE(after == tree) << "an import that stopped changed the board";
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A message the import posted that is found unmarked (the board or a tool
// put its time field back) is marked by the export without a word: it is
// no caller's mistake and never goes out. The check says so beforehand.
TEST(Import, AnExportMarksAnUnmarkedImportedMessageQuietly) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  PutPacket(board, "0000ABCD.PKT", EncodePacket(Ordinary()));
  ASSERT_TRUE(RanWith(RunPelidorWith(board, {"--import"}), 0));
  const std::string posted = ReadFile(board.Path("MSGS"));
  std::string unmarked = posted;
  const size_t time = unmarked.find("09:00.00", 2 * 128);
  ASSERT_NE(time, std::string::npos);
  ASSERT_LT(time, 3 * 128u);
  unmarked[time + 5] = ':';
  WriteFile(board.Path("MSGS"), unmarked);

  RunResult check = RunPelidorWith(board, {"--check"});
  EXPECT_TRUE(RanWith(check, 0)) << check.output;
  EXPECT_NE(check.output.find("message 1 (record 3, from JOE SENDER to BOB CALLER): a message the board received "
                              "from FidoNet; marked, not exported"),
            std::string::npos)
      << check.output;
  EXPECT_EQ(check.output.find("does not begin with TO:"), std::string::npos) << check.output;

  RunResult run = RunPelidorWith(board, {});
  EXPECT_TRUE(RanWith(run, 0)) << run.output;
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_EQ(log.find("did not export"), std::string::npos) << log;
  // Marked as a refused message is: the time field's mark and a * after
  // the subject.
  std::string marked = posted;
  marked.replace(marked.find("HELLO", 2 * 128), 6, "HELLO*");
  EXPECT_TRUE(SameBytes(marked, ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
  EXPECT_TRUE(ListDir(board.Path("outbound")).empty());
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A node that PKTPWD keeps a password for and that sends without one: the
// check warns, naming the node and the key; the run sets the packet aside.
// Neither the password kept nor the one a packet carries is ever shown.
TEST(Import, TheCheckWarnsOfANodeSendingWithoutItsPassword) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareImport(board);
  Packet none = PacketFrom(3, 333, 3, {Letter("Bob Caller", "Hello Bob.", "3:333/3 1", true)});
  Packet wrong = none;
  wrong.header.password = std::string("OTHERPW\0", 8);
  PutPacket(board, "00000001.PKT", EncodePacket(none), 200);
  PutPacket(board, "00000002.PKT", EncodePacket(wrong), 100);
  RunResult check = RunPelidorWith(board, {"--import", "--check"});
  EXPECT_TRUE(RanWith(check, 2));
  EXPECT_TRUE(HasLinesInOrder(
      check.output,
      {"Pelidor warning: 3:333/3 sends packets without a password, while PKTPWD1 keeps one for it: each is set "
       "aside until the link's password is set there",
       "Pelidor would set 00000001.PKT aside as 00000001.sec: from 3:333/3 without a password, while PKTPWD1 keeps "
       "one for it",
       "Pelidor would set 00000002.PKT aside as 00000002.sec: from 3:333/3 with a password other than the one "
       "PKTPWD1 keeps for it"}))
      << check.output;
  RunResult run = RunPelidorWith(board, {"--import"});
  EXPECT_TRUE(RanWith(run, 2));
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_EQ(ListDir(board.Path("bad")), (std::vector<std::string>{"00000001.sec", "00000002.sec"}));
  for (const std::string& said : {check.output, check.errors, run.output, run.errors, log}) {
    for (const char* password : {"SECRET", "secret", "OTHERPW"}) {
      EXPECT_EQ(said.find(password), std::string::npos) << password << " shown in:\n" << said;
    }
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The board's message file with `field` (position, width) holding `text`
// in its checkpoint.
std::string WithCheckpointField(std::string file, int position, int width, const std::string& text) {
  file.replace(static_cast<size_t>(position - 1), static_cast<size_t>(width), Fixed(text, static_cast<size_t>(width)));
  return file;
}

// The records a letter of HelloLines(`text`) takes: its header and its
// text, each line ended by one byte, filled out to whole records.
long RecordsOfLetter(const std::string& text) {
  size_t bytes = 0;
  for (const std::string& line : HelloLines(text)) bytes += line.size() + 1;
  return static_cast<long>((bytes + 127) / 128) + 1;
}

// A packet that could never be posted on this board, even with every
// message killed, is set aside as .bad in words naming the limit, and the
// newer packet behind it is posted. A board merely full today still stops
// the import, with the packets that might fit another day left in INBOUND.
TEST(Import, APacketThatCanNeverBePostedIsSetAsideAndTheNextPosted) {
  E2E_REQUIRE_FAKETIME();
  std::string longText;
  for (int i = 0; i < 80; ++i) longText += (i == 0 ? "" : "\r") + std::string(60, 'x');
  std::vector<std::string> bodyLines = HelloLines("");
  bodyLines.pop_back();
  size_t bytes = 0;
  for (const std::string& line : bodyLines) bytes += line.size() + 1;
  bytes += 80 * 61;
  const long longRecords = static_cast<long>((bytes + 127) / 128) + 1;
  const Packet tooLong = PacketFrom(2, 345, 6, {Letter("Bob Caller", longText, "2:345/6 77")});
  std::vector<PackedMessage> three, tenThousand;
  for (int i = 0; i < 3; ++i) three.push_back(Letter("Bob Caller", "Hi.", "2:345/6 5" + std::to_string(i)));
  for (int i = 0; i < 10000; ++i) tenThousand.push_back(Letter("Bob Caller", "Hi.", "2:345/6 " + std::to_string(100000 + i)));
  ASSERT_LE(3 * RecordsOfLetter("Hi."), 35);

  std::string otherLayout = WithCheckpointField(ImportBoardFile(), 75, 7, "");
  struct Case {
    const char* name;
    std::string file;
    std::string never;  // the older packet's bytes
    std::string why;
    bool fullToday;     // the newer packet cannot be posted today
  };
  const Case cases[] = {
      {"more records than the file holds from 68-74 to 82-88 less 3", ImportBoardFile(), EncodePacket(tooLong),
       "its 1 message (parts included) would take " + std::to_string(longRecords) +
           " records, more than the 35 the message file holds even emptied of messages: from its first message "
           "record (68-74, which reads \"3\") to record 37 (3 records before the file's last record, 82-88, which "
           "reads \"40\")",
       false},
      {"more messages than 89-95 allows", WithCheckpointField(ImportBoardFile(), 89, 7, " 2"),
       EncodePacket(PacketFrom(2, 345, 6, three)),
       "its 3 messages (parts included) are more than the board allows even emptied of messages (the "
       "checkpoint's maximum number of messages, 89-95, reads \"2\"; the board tracks at most 999)",
       false},
      {"more than 9999 messages, on the layout without 75-81", otherLayout,
       EncodePacket(PacketFrom(2, 345, 6, tenThousand)),
       "its 10000 messages (parts included) would pass message number 9999 even on the board emptied of messages",
       false},
      {"the board full today (1-8 at 9999) behind it",
       WithCheckpointField(ImportBoardFile(), 1, 8, " 9999"), EncodePacket(tooLong),
       "its 1 message (parts included) would take " + std::to_string(longRecords) +
           " records, more than the 35 the message file holds even emptied of messages: from its first message "
           "record (68-74, which reads \"3\") to record 37 (3 records before the file's last record, 82-88, which "
           "reads \"40\")",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board);
    WriteFile(board.Path("MSGS"), c.file);
    PutPacket(board, "0000000A.PKT", c.never, 1200);
    PutPacket(board, "0000000B.PKT", EncodePacket(Ordinary()), 600);
    const std::string aside = "set 0000000A.PKT aside as 0000000A.bad: it can never be posted on this board: " + c.why;
    const int exitCode = c.fullToday ? 1 : 2;

    const auto tree = TreeContents(board.dir);
    RunResult check = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(RanWith(check, exitCode)) << check.output;
    EXPECT_TRUE(HasLine(check.output, "Pelidor would " + aside)) << check.output;
    EXPECT_TRUE(TreeContents(board.dir) == tree) << "--import --check changed the board";

    RunResult run = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(run, exitCode)) << run.output;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_EQ(ListDir(board.Path("bad")), std::vector<std::string>{"0000000A.bad"});
    EXPECT_EQ(ReadFile(board.Path("bad/0000000A.bad")), c.never);
    if (c.fullToday) {
      const size_t asideAt = log.find("* Pelidor " + aside + "\r\n");
      const size_t stopAt = log.find(" nothing posted: the message number would pass 9999 (the checkpoint's last "
                                     "message number, 1-8, reads \"9999\"); the board's CONFIG must renumber the "
                                     "messages\r\n");
      EXPECT_NE(asideAt, std::string::npos) << Printable(log);
      EXPECT_NE(stopAt, std::string::npos) << Printable(log);
      EXPECT_LT(asideAt, stopAt) << Printable(log);
      EXPECT_EQ(ListDir(board.Path("inbound")), std::vector<std::string>{"0000000B.PKT"});
      EXPECT_TRUE(SameBytes(c.file, ReadFile(board.Path("MSGS"))));
    } else {
      EXPECT_TRUE(SameBytes(BeginLine() + Line("* Pelidor " + aside) + PostedLine(1, "0000000B.PKT") + EndLine(), log));
      EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
    }
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  }
}

// Runs the import with the fault shim failing one file call
// ("func:class:n:errno").
RunResult RunImportFailing(Board& board, const std::vector<std::string>& args, const std::string& fail) {
  return RunPelidorWithUnder(board, args,
                             {"env", std::string("LD_PRELOAD=") + kFaultShim, "FAULT_FAIL=" + fail,
                              "FAULT_ROOT=" + board.dir});
}

// A packet the system will not let the run look at, open or set aside is
// left in INBOUND as it is, with a line in words, and the import goes on
// with the next; the run ends with exit 1, for the packet left is still to
// be imported. A later run without the fault imports it.
TEST(Import, APacketThatCannotBeLookedAtOpenedOrSetAsideIsLeftAndTheNextPosted) {
  E2E_REQUIRE_FAKETIME();
  if (std::string(kFaultShim).empty()) GTEST_SKIP() << "no fault shim in this build";
  std::string damaged = EncodePacket(PacketFrom(2, 345, 6, {Letter("Bob Caller", "Damaged.", "2:345/6 9")}));
  damaged.resize(damaged.size() - 8);
  const Packet older = PacketFrom(2, 345, 6, {Letter("Bob Caller", "Older.", "2:345/6 1")});
  struct Case {
    const char* name;
    std::string olderBytes;  // 0000000A.PKT, taken first
    std::string fail;
    std::string left;   // the packet left; "" for the one the listing meets first
    std::string words;  // after "left <packet> in INBOUND: "
  };
  const Case cases[] = {
      {"its look (lstat) fails", EncodePacket(older), "lstat:pkt:1:5", "", "cannot look at inbound/"},
      {"its open is refused", EncodePacket(older), "open:pkt:1:13", "0000000A.PKT",
       "cannot open inbound/0000000A.PKT: permission denied"},
      {"its set-aside finds BADDIR's disk full", damaged, "link:pkt:1:28", "0000000A.PKT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board);
    PutPacket(board, "0000000A.PKT", c.olderBytes, 1200);
    PutPacket(board, "0000000B.PKT", EncodePacket(Ordinary()), 600);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--import", "--check"}, std::vector<std::string>{"--import"}}) {
      if (args.size() == 2 && std::string(c.fail).rfind("link", 0) == 0) continue;  // the check links nothing
      RunResult run = RunImportFailing(board, args, c.fail);
      EXPECT_TRUE(RanWith(run, 1)) << run.output << run.errors;
    }
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    // The one left is named, in words, with what failed.
    std::string left;
    for (const std::string& line : OutputLines(log)) {
      const size_t at = line.find("* Pelidor left ");
      if (at != std::string::npos) left = line.substr(at);
    }
    const std::string prefix = "* Pelidor left ";
    const std::string name = c.left.empty() ? left.substr(std::min(left.size(), prefix.size()), 12) : c.left;
    if (name != "0000000A.PKT" && name != "0000000B.PKT") {
      ADD_FAILURE() << "no packet named as left:\n" << Printable(log);
      continue;
    }
    const std::string posted = name == "0000000A.PKT" ? "0000000B.PKT" : "0000000A.PKT";
    EXPECT_EQ(left.rfind(prefix + name + " in INBOUND: " + c.words, 0), 0u) << Printable(log);
    EXPECT_NE(left.find("; a later run tries it again"), std::string::npos) << left;
    if (c.olderBytes != damaged) {
      const std::string line = PostedLine(1, posted);
      EXPECT_TRUE(HasLine(log, line.substr(0, line.size() - 2))) << Printable(log);
    }
    EXPECT_EQ(ListDir(board.Path("inbound")), std::vector<std::string>{name});
    EXPECT_EQ(ReadFile(board.Path("inbound/" + name)), name == "0000000A.PKT" ? c.olderBytes : EncodePacket(Ordinary()));
    EXPECT_TRUE(ListDir(board.Path("bad")).empty());
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));

    // Without the fault, the packet left is taken like any other.
    RunResult again = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(again, c.olderBytes == damaged ? 2 : 0)) << again.output;
    EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
  }
}

// A run that settles a stopped import keeps the mail for another system
// that the import had not kept yet: it says so in the log, as the import
// would have, and ends with exit 2, whether the run is an import or an
// export.
TEST(Import, MailKeptBySettlingAStoppedImportIsLoggedAndCounted) {
  E2E_REQUIRE_FAKETIME();
  if (std::string(kFaultShim).empty()) GTEST_SKIP() << "no fault shim in this build";
  PackedMessage other = Letter("Sue Elsewhere", "For someone else.", "2:345/6 3");
  other.body = "\x01INTL 1:234/99 2:345/6\rFor someone else.\r";
  other.destNode = 99;
  const Packet p = PacketFrom(2, 345, 6, {Letter("Bob Caller", "Hello Bob.", "2:345/6 11111111"), other});
  const std::string kept = "* Pelidor kept mail for 1:234/99 (not this system) as 0000ABCD.OTH in BADDIR";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--import"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(args.empty() ? "settled by an export" : "settled by an import");
    Board board;
    PrepareImport(board);
    PutPacket(board, "0000ABCD.PKT", EncodePacket(p));
    // The kept message's name cannot be given: the import stops after the
    // posting, its record kept.
    RunResult stopped = RunImportFailing(board, {"--import"}, "link:pkt:1:5");
    ASSERT_TRUE(RanWith(stopped, 1)) << stopped.output;
    ASSERT_TRUE(Exists(board.Path("PELIDOR.JNL")));
    ASSERT_TRUE(ListDir(board.Path("bad")).empty());
    const std::string before = ReadFile(board.Path("PELIDOR.LOG"));

    if (!args.empty()) {
      RunResult check = RunPelidorWith(board, {"--import", "--check"});
      EXPECT_TRUE(RanWith(check, 2)) << check.output;
      EXPECT_TRUE(HasLine(check.output, "Pelidor would keep mail for 1:234/99 (not this system) as 0000ABCD.OTH in BADDIR"))
          << check.output;
    }
    RunResult run = RunPelidorWith(board, args);
    EXPECT_TRUE(RanWith(run, 2)) << run.output;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    ASSERT_EQ(log.rfind(before, 0), 0u);
    EXPECT_TRUE(HasLinesInOrder(log.substr(before.size()),
                                {"* Pelidor finishes the import of 0000ABCD.PKT (#1), whose messages a stopped run "
                                 "had posted; they are not posted again",
                                 kept}))
        << Printable(log);
    EXPECT_EQ(ListDir(board.Path("bad")), std::vector<std::string>{"0000ABCD.oth"});
    EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Joe Sender's message to `dest` as a tosser leaves it in MSGIN.
std::string TossedTo(int destNet, int destNode, uint16_t attribute, const std::string& msgid) {
  StoredMessage m = FromJoeSender("Bob Caller", destNet, destNode);
  m.attribute = attribute;
  m.body = "\x01MSGID: " + msgid + "\rHello Bob.\r";
  return EncodeStoredMessage(m);
}

// The check pair on each import setting: plain --check names what would
// stop an import as a warning in the import's own words and keeps the
// export's exit code (the export run returns it); --import --check shows
// the setting, the same words as a problem and ends with the verdict;
// --import then stops with those words (exit 1) and touches nothing. On
// MSGIN both checks count the stored messages the import then posts.
TEST(Import, TheChecksAgreeWithTheImportOnEachSetting) {
  E2E_REQUIRE_FAKETIME();
  const std::string ownInbound = "; INBOUND must be the mailer's inbound directory, one of its own";
  struct Case {
    const char* name;
    std::vector<std::string> config;
    char node;
    std::string setting;  // the line --import --check shows for the setting
    std::string words;    // what stops the import; "" when it goes on
    std::function<void(Board&)> setup = nullptr;
  };
  const std::vector<std::string> withMsgin = With(ImportConfig(), "MSGIN tossed");
  const Case cases[] = {
      {"INBOUND missing", ImportConfig(), 'I', "         INBOUND: \"inbound\" (line 11)",
       "INBOUND inbound: directory not found",
       [](Board& b) { ASSERT_EQ(rmdir(b.Path("inbound").c_str()), 0); }},
      {"BADDIR missing", ImportConfig(), 'I', "         BADDIR: \"bad\" (line 12)", "BADDIR bad: directory not found",
       [](Board& b) { ASSERT_EQ(rmdir(b.Path("bad").c_str()), 0); }},
      {"USERLIST missing", With(ImportConfig(), "USERLIST users.txt"), 'I',
       "         USERLIST: \"users.txt\" (line 15)",
       "USERLIST users.txt cannot be read: cannot open users.txt: file not found"},
      {"a caller on", ImportConfig(), 'A', "         MSGBASE: \"MSGS\" (line 3)",
       "node 1 of the board has a caller on (its record 2 holds A at 57), so the board may be writing the "
       "message file; post between callers"},
      {"INBOUND is OUTBOUND in another letter case", With(ImportConfig(), "INBOUND Outbound/"), 'I',
       "PROBLEM  INBOUND: \"Outbound/\" (line 11): names the same directory as OUTBOUND (\"outbound\")" +
           ownInbound + "; an import stops while reading the configuration (an export does not read it)",
       "PELIDOR.CFG: INBOUND: names the same directory as OUTBOUND (\"outbound\")" + ownInbound},
      {"INBOUND a link to NETMAIL", With(ImportConfig(), "INBOUND mailer"), 'I',
       "PROBLEM  INBOUND: \"mailer\" (line 11): names the same directory as NETMAIL (\"netmail\")" + ownInbound +
           "; an import stops while reading the configuration (an export does not read it)",
       "PELIDOR.CFG: INBOUND: names the same directory as NETMAIL (\"netmail\")" + ownInbound,
       [](Board& b) { ASSERT_EQ(symlink("netmail", b.Path("mailer").c_str()), 0); }},
      {"MSGIN's stored messages for this board", withMsgin, 'I',
       "note     MSGIN \"tossed\": 2 stored messages for this board wait for pelidor --import", "",
       [](Board& b) {
         MakeDir(b.Path("tossed"));
         WriteFile(b.Path("tossed/2.msg"), TossedTo(234, 56, 0x0001, "2:345/6 2"));
         WriteFile(b.Path("tossed/3.msg"), TossedTo(234, 56, 0x0001, "2:345/6 3"));
         WriteFile(b.Path("tossed/4.msg"), TossedTo(234, 56, 0x0101, "2:345/6 4"));  // Local
         WriteFile(b.Path("tossed/5.msg"), TossedTo(234, 56, 0x0005, "2:345/6 5"));  // Received
         WriteFile(b.Path("tossed/6.msg"), TossedTo(999, 9, 0x0001, "2:345/6 6"));   // another system's
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareImport(board, c.node);
    WriteConfig(board, c.config);
    if (c.setup) c.setup(board);
    if (IsDirectory(board.Path("inbound"))) PutPacket(board, "0000ABCD.PKT", EncodePacket(Ordinary()));
    const auto tree = TreeContents(board.dir);

    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, 0)) << check.output;
    RunResult importCheck = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(RanWith(importCheck, c.words.empty() ? 0 : 1)) << importCheck.output;
    EXPECT_TRUE(HasLine(importCheck.output, c.setting)) << importCheck.output;
    const std::vector<std::string> lines = OutputLines(importCheck.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(TreeContents(board.dir) == tree) << "a check changed the board";

    RunResult run = RunPelidorWith(board, {"--import"});
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    if (!c.words.empty()) {
      const std::string stops = "pelidor --import would stop (exit 1): " + c.words;
      EXPECT_TRUE(HasLine(check.output, "WARNING  " + stops)) << check.output;
      EXPECT_TRUE(HasLine(importCheck.output, "PROBLEM  " + stops)) << importCheck.output;
      EXPECT_TRUE(HasLine(importCheck.output, c.words)) << importCheck.output;
      EXPECT_EQ(lines.back(), "Verdict: an import would stop (exit 1)");
      EXPECT_TRUE(RanWith(run, 1)) << run.output;
      EXPECT_NE(log.find(" " + c.words + "\r\n"), std::string::npos) << Printable(log);
      std::map<std::string, std::string> after = TreeContents(board.dir);
      after.erase("PELIDOR.LOG");
      EXPECT_TRUE(after == tree) << "an import that stopped changed the board";
    } else {
      EXPECT_TRUE(HasLine(check.output, c.setting)) << check.output;
      EXPECT_EQ(lines.back(), "Verdict: an import would post or leave for later every packet and stored message "
                              "it meets (exit 0)");
      EXPECT_TRUE(RanWith(run, 0)) << run.output;
      // The two the checks counted are the two the import posts from MSGIN.
      std::vector<std::string> fromMsgin;
      for (const std::string& line : OutputLines(log)) {
        if (line.find(".msg)") != std::string::npos) fromMsgin.push_back(line.substr(line.find("(#")));
      }
      EXPECT_EQ(fromMsgin, (std::vector<std::string>{"(#2, 2.msg)", "(#3, 3.msg)"})) << Printable(log);
    }
    // The export's check foretells the export: the import's faults do not
    // change its exit code.
    EXPECT_TRUE(RanWith(RunPelidorWith(board, {}), 0));
  }
}

}  // namespace
}  // namespace e2e
