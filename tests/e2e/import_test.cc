// pelidor --import: the packets in INBOUND posted into the board's message
// file where the board sees them (at 75-81, numbered from 1-8), each packet
// whole or not at all; packets that cannot be posted are set aside whole in
// BADDIR, echomail is left for a tosser, mail for other systems is kept in
// BADDIR, and a message seen before is not posted again.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

constexpr int kLastRecord = 40;

// The board's own layout: one node record (idle), the first message at
// record 3, 75-81 the next free record, 82-88 the last record, the file
// filled with blank records up to it.
std::string Checkpoint(int lastNumber, int nextFree) {
  std::string cp = testfmt::CheckpointRecord(" 3", " " + std::to_string(kLastRecord), " 1");
  testfmt::Put(cp, 1, 8, " " + std::to_string(lastNumber));
  testfmt::Put(cp, 75, 7, " " + std::to_string(nextFree));
  testfmt::Put(cp, 89, 7, " 100");
  return cp;
}

std::string NodeRecord(char state) {
  std::string node(128, ' ');
  testfmt::Put(node, 1, 31, "SOME CALLER");
  node[56] = state;
  return node;
}

std::string BoardFile(char nodeState = 'I') {
  std::string file = Checkpoint(0, 3) + NodeRecord(nodeState);
  while (file.size() < kLastRecord * testfmt::kRecord) file += std::string(testfmt::kRecord, ' ');
  return file;
}

std::vector<std::string> ImportConfig() {
  std::vector<std::string> config = BaseConfig();
  config.push_back("INBOUND inbound");
  config.push_back("BADDIR bad");
  config.push_back("PKTPWD1 3:333/3 SECRET");
  return config;
}

void PrepareImport(const Board& board, char nodeState = 'I') {
  WriteConfig(board, ImportConfig());
  WriteFile(board.Path("MSGS"), BoardFile(nodeState));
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

Packet PacketFrom(int zone, int net, int node, std::vector<PackedMessage> messages) {
  Packet p;
  p.header.origZone = static_cast<uint16_t>(zone);
  p.header.origNet = static_cast<uint16_t>(net);
  p.header.origNode = static_cast<uint16_t>(node);
  p.header.destZone = 1;
  p.header.destNet = 234;
  p.header.destNode = 56;
  p.header.year = 1992;
  p.messages = std::move(messages);
  return p;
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

// The header and text records the board gets for a posted message.
std::string PostedRecords(int number, const std::string& from, const std::string& to,
                          const std::vector<std::string>& lines) {
  Header h;
  h.status = "*";
  h.msgNumber = std::to_string(number);
  h.from = from;
  h.to = to;
  h.time = "09:00.00";
  h.field67 = " ";
  h.date = "01-15-92";
  h.subject = "HELLO";
  h.field101 = "^READ^";
  const std::string text = TextRecords(lines);
  h.blockCount = " " + std::to_string(1 + text.size() / testfmt::kRecord);
  h.field121 = "";
  h.field123 = "";
  h.field126 = "";
  return EncodeHeader(h) + text;
}

std::vector<std::string> HelloLines() {
  return {"FROM: 2:345/6 Joe Sender", "Reply: make the first line of your message   TO: 2:345/6", "",
          "Hello Bob."};
}

// The file after messages were posted from record 3 on.
std::string FileWithPosted(int lastNumber, const std::string& records) {
  std::string file = BoardFile();
  const int next = 3 + static_cast<int>(records.size() / testfmt::kRecord);
  file.replace(0, testfmt::kRecord, Checkpoint(lastNumber, next));
  file.replace(2 * testfmt::kRecord, records.size(), records);
  return file;
}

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
  Packet elsewhere = Ordinary();
  elsewhere.header.destNode = 57;
  Packet echo = Ordinary();
  echo.messages[0].body = "AREA:FIDONEWS\r" + echo.messages[0].body;
  Packet forOther = Ordinary();
  forOther.messages[0].body = "\x01INTL 1:234/99 2:345/6\rFor someone else.\r";
  forOther.messages[0].destNode = 99;

  const std::string posted = PostedRecords(1, "JOE SENDER", "BOB CALLER", HelloLines());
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
  };
  const Case cases[] = {
      {"posted", EncodePacket(Ordinary()), 3600, 0, PostedLine(1, "0000ABCD.PKT"), {}, {},
       FileWithPosted(1, posted)},
      {"password matches, letter case ignored", EncodePacket(rightPassword), 3600, 0,
       Line("  From:  Joe Sender @ 3:333/3 To:  BOB CALLER @ 1:234/56 (#1, 0000ABCD.PKT)"), {}, {},
       FileWithPosted(1, PostedRecords(1, "JOE SENDER", "BOB CALLER", fromPassworded))},
      {"damaged", damagedBytes, 3600, 2,
       Aside("bad", "it does not read whole (cut short in the message text at byte " +
                        std::to_string(damagedBytes.size()) + ")"), {}, {"0000ABCD.bad"}, ""},
      {"over 16 MiB", "", 3600, 2,
       Aside("bad", "16777217 bytes, more than the 16 MiB (16777216 bytes) an import reads in one packet"), {}, {"0000ABCD.bad"}, ""},
      {"wrong password", EncodePacket(wrongPassword), 3600, 2,
       Aside("sec", "from 3:333/3 with a password other than the one PKTPWD1 keeps for it"), {}, {"0000ABCD.sec"}, ""},
      {"missing password", EncodePacket(noPassword), 3600, 2,
       Aside("sec", "from 3:333/3 without a password, while PKTPWD1 keeps one for it"), {}, {"0000ABCD.sec"}, ""},
      {"not addressed to the board", EncodePacket(elsewhere), 3600, 2,
       Aside("ntu", "addressed to 1:234/57 (type 2 header), not to ADDRESS or an AKA"), {}, {"0000ABCD.ntu"}, ""},
      {"echomail", EncodePacket(echo), 3600, 0,
       Line("* Pelidor left 0000ABCD.PKT in INBOUND: it holds echomail"), {"0000ABCD.PKT"}, {}, ""},
      {"mail for another system", EncodePacket(forOther), 3600, 2,
       Line("* Pelidor kept mail for 1:234/99 (not this system) as 2.msg in BADDIR"), {}, {"2.msg"}, ""},
      {"zero length, young", "", 60, 0, "", {"0000ABCD.PKT"}, {}, ""},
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
    RunResult run = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(run, c.exitCode)) << run.output << run.errors;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(SameBytes(BeginLine() + c.log + EndLine(), log));
    EXPECT_EQ(ListDir(board.Path("inbound")), c.inbound);
    EXPECT_EQ(ListDir(board.Path("bad")), c.bad);
    EXPECT_TRUE(SameBytes(c.file.empty() ? before : c.file, ReadFile(board.Path("MSGS"))));
    if (!c.bad.empty() && c.bad[0] != "2.msg") {
      // Set aside whole: the same bytes under the new name.
      EXPECT_EQ(ReadFile(board.Path("bad/" + c.bad[0])).size(),
                std::string(c.name) == "over 16 MiB" ? static_cast<size_t>((16 << 20) + 1) : c.bytes.size());
    }
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  }
}

}  // namespace
}  // namespace e2e
