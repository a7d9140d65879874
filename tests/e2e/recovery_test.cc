// A run that finds the write-ahead record of a group a stopped run left
// unfinished: each message is judged by what its output holds. A whole
// one is marked and not written again, a packet cut short is cut back, an
// absent one goes out again with the serial it was first given; the busy
// flag the record names is removed and the record with it. `--check` says
// what it would do and changes nothing.
//
// The crash states are made from a real run: its outputs, its message file
// from before the marks, and the record it would have left.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board.h"
#include "netmail/journal.h"

namespace e2e {
namespace {

std::string Number(int n) {
  std::string text = std::to_string(n);
  return std::string(4 - text.size(), ' ') + text;
}

Message To(int n, const std::string& destination) {
  Message message;
  message.header.msgNumber = Number(n);
  message.lines = {"TO: " + destination, "body of message " + std::to_string(n)};
  return message;
}

// "message n" from a text, and its MSGID serial.
struct Seen {
  int number = -1;
  std::string serial;
};

Seen SeenIn(const std::string& body) {
  Seen seen;
  size_t at = body.find("body of message ");
  if (at != std::string::npos) seen.number = std::atoi(body.c_str() + at + 16);
  const std::string kludge = "\x01MSGID: 1:234/56 ";
  size_t k = body.find(kludge);
  if (k != std::string::npos) seen.serial = body.substr(k + kludge.size(), body.find('\r', k) - k - kludge.size());
  return seen;
}

std::vector<Seen> InPacket(const std::string& bytes) {
  Packet packet;
  EXPECT_EQ(ParsePacket(bytes, &packet), "") << Printable(bytes);
  std::vector<Seen> seen;
  for (const PackedMessage& m : packet.messages) seen.push_back(SeenIn(m.body));
  return seen;
}

uint32_t SerialValue(const std::string& hex) { return static_cast<uint32_t>(std::stoul(hex, nullptr, 16)); }

// A packet that waited in the outbound before the run: the mailer's mail.
std::string WaitingPacket() {
  Packet packet;
  packet.header.destNode = 1;
  packet.header.destNet = 100;
  packet.header.origNode = 56;
  packet.header.origNet = 234;
  PackedMessage old;
  old.destNode = 1;
  old.destNet = 100;
  old.origNode = 56;
  old.origNet = 234;
  old.dateTime = std::string("14 Jan 92  09:05:00") + '\0';
  old.to = "Bob";
  old.from = "Joe";
  old.subject = "Old";
  old.body = "body of message 0\r";
  packet.messages = {old};
  return EncodePacket(packet);
}

constexpr char kPacket[] = "outbound/00640001.out";
constexpr char kFlag[] = "outbound/00640001.bsy";

// A board where a run exported messages 1 to 3 into the packet that waited
// for 1:100/1, turned into the state a crash after the outputs and before
// the marks leaves: the message file from before the run, the record of
// the group (`record`, written by Write) and the stale busy flag it names.
struct PacketCrashBoard {
  MessageFile file;
  std::string written;          // the packet as the run left it
  std::vector<Seen> first;      // its messages, the waiting one first
  std::vector<size_t> offsets;  // where messages 1 to 3 start
  pel::JournalGroup record;

  void Make(Board& board, const std::vector<std::string>& config) {
    file.messages = {To(1, "1:100/1"), To(2, "1:100/1"), To(3, "1:100/1")};
    PrepareBoard(board, config, file);
    const std::string waiting = WaitingPacket();
    WriteFile(board.Path(kPacket), waiting);
    ASSERT_TRUE(RanWith(RunPelidor(board), 0));
    written = ReadFile(board.Path(kPacket));
    first = InPacket(written);
    ASSERT_EQ(first.size(), 4u);
    Packet parsed;
    ParsePacket(written, &parsed);
    size_t at = waiting.size() - 2;
    for (size_t i = 1; i < parsed.messages.size(); ++i) {
      offsets.push_back(at);
      at += testfmt::EncodePackedMessage(parsed.messages[i]).size();
    }
    struct stat st;
    ASSERT_EQ(stat(board.Path(kPacket).c_str(), &st), 0);
    record.seq = 7;
    for (int i = 0; i < 3; ++i) {
      pel::JournalEntry e;
      e.record = static_cast<int16_t>(2 + 2 * i);
      e.number = Number(i + 1);
      e.serial = SerialValue(first[static_cast<size_t>(i + 1)].serial);
      e.path = kPacket;
      e.existed = true;
      e.device = st.st_dev;
      e.inode = st.st_ino;
      e.offset = offsets[static_cast<size_t>(i)];
      record.entries.push_back(e);
    }
    record.flags = {kFlag};
    WriteFile(board.Path(kFlag), OwnFlag(EndedPid()));
    WriteFile(board.Path("MSGS"), BuildMessageFile(file));
    WriteFile(board.Path("PELIDOR.LOG"), "");
  }
  void Write(const Board& board, const std::string& after = "") const {
    WriteFile(board.Path("PELIDOR.JNL"), pel::EncodeGroup(record) + after);
  }
  std::string AllMarked() const {
    MessageFile marked = file;
    for (Message& m : marked.messages) m.header = Marked(m.header);
    return BuildMessageFile(marked);
  }
};

struct PacketCrash {
  const char* name;
  std::function<void(const Board&, const std::vector<size_t>& offsets, size_t end)> damage;
  std::string logLine;        // a line of what the settling did
  std::vector<int> expected;  // the messages of the packet afterwards, in order
};

TEST(Recovery, PacketOfAnUnfinishedGroupIsSettledByItsContent) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<PacketCrash> cases = {
      {"outputs whole, marks lost", nullptr,
       "* Pelidor message 2 (record 4, MSGID serial 29740D2A) is complete in outbound/00640001.out; "
       "marked as sent",
       {0, 1, 2, 3}},
      {"append torn inside message 2",
       [](const Board& b, const std::vector<size_t>& at, size_t) {
         ASSERT_EQ(truncate(b.Path(kPacket).c_str(), static_cast<off_t>(at[1] + 20)), 0);
       },
       "* Pelidor cut outbound/00640001.out back to " + std::string("%CUT%"), {0, 1, 2, 3}},
      {"packet end lost after message 3",
       [](const Board& b, const std::vector<size_t>&, size_t end) {
         ASSERT_EQ(truncate(b.Path(kPacket).c_str(), static_cast<off_t>(end - 2)), 0);
       },
       "* Pelidor message 3 (record 6, MSGID serial 29740D2C) is complete in outbound/00640001.out; "
       "marked as sent",
       {0, 1, 2, 3}},
      {"packet taken by the mailer",
       [](const Board& b, const std::vector<size_t>&, size_t) { ASSERT_EQ(unlink(b.Path(kPacket).c_str()), 0); },
       "* Pelidor message 1 (record 2, MSGID serial 29740D28) is not in outbound/00640001.out (never "
       "written, or taken by the mailer already); it goes out again with the same MSGID serial",
       {1, 2, 3}},
  };
  for (const PacketCrash& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PacketCrashBoard crash;
    crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
    crash.Write(board);
    if (c.damage) c.damage(board, crash.offsets, crash.written.size());
    const std::string crashed = ReadFile(board.Path(kPacket));
    const std::string record = ReadFile(board.Path("PELIDOR.JNL"));

    // The check tells the unfinished group and changes nothing.
    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_NE(check.output.find("unfinished group of 3 messages"), std::string::npos) << check.output;
    EXPECT_EQ(ReadFile(board.Path(kPacket)), crashed);
    EXPECT_EQ(ReadFile(board.Path("PELIDOR.JNL")), record);
    EXPECT_TRUE(Exists(board.Path(kFlag)));
    EXPECT_TRUE(SameBytes(BuildMessageFile(crash.file), ReadFile(board.Path("MSGS"))));

    std::string line = c.logLine;
    if (line.find("%CUT%") != std::string::npos) {
      line.replace(line.find("%CUT%"), 5,
                   std::to_string(crash.offsets[1] + 2) + " bytes (it has " +
                       std::to_string(crash.offsets[1] + 20) +
                       "), its length with the last whole message of the group and the packet end");
    }
    // The line it lists for the log is the run's own, word for word.
    EXPECT_TRUE(HasLine(check.output, "a run would log: " + line)) << check.output;

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(HasLine(log, line)) << Printable(log);
    // Every message once, each with the serial it was first written with.
    const std::vector<Seen> after = InPacket(ReadFile(board.Path(kPacket)));
    std::vector<int> numbers;
    for (const Seen& s : after) {
      numbers.push_back(s.number);
      if (s.number >= 1) {
        EXPECT_EQ(s.serial, crash.first[static_cast<size_t>(s.number)].serial) << s.number;
      }
    }
    EXPECT_EQ(numbers, c.expected);
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
    EXPECT_FALSE(Exists(board.Path(kFlag)));
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
    EXPECT_TRUE(SameBytes(crash.AllMarked(), ReadFile(board.Path("MSGS"))));
  }
}

// A packet that must be cut back while the mailer holds its node: nothing
// is touched, the run stops with exit 1 and the record stays for the next.
TEST(Recovery, TornPacketOfANodeTheMailerHoldsWaitsForTheNextRun) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PacketCrashBoard crash;
  crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
  crash.Write(board);
  ASSERT_EQ(truncate(board.Path(kPacket).c_str(), static_cast<off_t>(crash.offsets[1] + 20)), 0);
  const std::string flag = std::to_string(getpid()) + "\n";
  WriteFile(board.Path(kFlag), flag);
  const std::string crashed = ReadFile(board.Path(kPacket));
  const std::string record = ReadFile(board.Path("PELIDOR.JNL"));

  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_TRUE(HasLine(ReadFile(board.Path("PELIDOR.LOG")),
                      std::string(kShortPrefix) + " cannot settle PELIDOR.JNL: the busy flag outbound/00640001.bsy "
                                                  "is held, so outbound/00640001.out cannot be cut back now"))
      << Printable(ReadFile(board.Path("PELIDOR.LOG")));
  EXPECT_EQ(ReadFile(board.Path(kPacket)), crashed);
  EXPECT_EQ(ReadFile(board.Path("PELIDOR.JNL")), record);
  EXPECT_EQ(ReadFile(board.Path(kFlag)), flag);
  EXPECT_TRUE(SameBytes(BuildMessageFile(crash.file), ReadFile(board.Path("MSGS"))));
}

// The hack warning's letter a message of the group owes: posted by the
// settling when the record does not say it was, never twice.
TEST(Recovery, OwedLetterIsPostedOnceWhenItsMessageIsSettled) {
  E2E_REQUIRE_FAKETIME();
  for (bool posted : {false, true}) {
    SCOPED_TRACE(posted ? "noted as posted" : "not noted as posted");
    Board board;
    PacketCrashBoard crash;
    crash.Make(board, With(With(BaseConfig(), "FLAVOR OUT"), "ELVISMODE 1"));
    const std::string calls = board.root + "/calls";
    WriteFile(board.Path("MSGFORM"), "#!/bin/sh\necho \"$@\" >> '" + calls + "'\n");
    MakeExecutable(board.Path("MSGFORM"));
    crash.record.letters = {pel::JournalLetter{4, "Joe Sysop", {"Message 2 held control-A."}, Number(2)}};
    crash.Write(board, posted ? pel::EncodePosted(7, 4) : "");

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    const std::string line =
        "* Pelidor posts the letter to Joe Sysop that message 2 (record 4, MSGID serial 29740D2A) owes";
    EXPECT_EQ(HasLine(log, line), !posted) << Printable(log);
    EXPECT_EQ(ReadFile(calls).empty(), posted) << ReadFile(calls);
    EXPECT_TRUE(SameBytes(crash.AllMarked(), ReadFile(board.Path("MSGS"))));
    EXPECT_EQ(ReadFile(board.Path(kPacket)), crash.written);
  }
}

// A failure letter goes out in place of its message: noted in the record,
// posted, noted as posted, then the message is marked. Found noted as
// posted, the message is only marked; found not noted, the run meets the
// message again and writes the letter again.
TEST(Recovery, FailureLetterNotedAsPostedIsNotPostedAgain) {
  E2E_REQUIRE_FAKETIME();
  for (bool posted : {true, false}) {
    SCOPED_TRACE(posted ? "noted as posted" : "not noted as posted");
    Board board;
    MessageFile file;
    Message refused;
    refused.header.msgNumber = Number(1);
    refused.lines = {"Hello, no address here"};
    file.messages = {refused};
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    const std::string calls = board.root + "/calls";
    WriteFile(board.Path("MSGFORM"), "#!/bin/sh\necho letter >> '" + calls + "'\n");
    MakeExecutable(board.Path("MSGFORM"));
    pel::JournalGroup record;
    record.seq = 3;
    record.letters = {pel::JournalLetter{2, "JOHN SMITH", {}, Number(1)}};
    WriteFile(board.Path("PELIDOR.JNL"), pel::EncodeGroup(record) + (posted ? pel::EncodePosted(3, 2) : ""));

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, posted ? 0 : 2));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(HasLine(log, posted ? "* Pelidor found the letter to JOHN SMITH for message 1 (record 2) posted; "
                                      "the message is marked"
                                    : "* Pelidor found the letter to JOHN SMITH for message 1 (record 2) perhaps "
                                      "not posted; the run meets the message again and writes the letter again"))
        << Printable(log);
    EXPECT_EQ(ReadFile(calls), posted ? "" : "letter\n");
    MessageFile marked = file;
    marked.messages[0].header = Marked(marked.messages[0].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(marked), ReadFile(board.Path("MSGS"))));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  }
}

// Stored messages are found by their serial among the numbers the group
// gave: message 2's file never appeared, so message 2 goes out again with
// its serial; messages 1 and 3 are only marked.
TEST(Recovery, StoredMessageOfAnUnfinishedGroupIsFoundByItsSerial) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {To(1, "1:100/1"), To(2, "1:100/2"), To(3, "1:100/3")};
  PrepareBoard(board, BaseConfig(), file);
  ASSERT_TRUE(RanWith(RunPelidor(board), 0));
  ASSERT_EQ(ListDir(board.Path("netmail")), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  std::map<int, std::string> serials;
  for (int n = 2; n <= 4; ++n) {
    StoredMessage stored;
    ASSERT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/" + std::to_string(n) + ".msg")), &stored), "");
    Seen seen = SeenIn(stored.body);
    serials[seen.number] = seen.serial;
  }
  pel::JournalGroup group;
  group.seq = 1;
  for (int i = 0; i < 3; ++i) {
    pel::JournalEntry e;
    e.record = static_cast<int16_t>(2 + 2 * i);
    e.number = Number(i + 1);
    e.serial = SerialValue(serials[i + 1]);
    e.output = pel::JournalEntry::kStored;
    e.path = "netmail";
    e.floor = 2 + i;
    group.entries.push_back(e);
  }
  WriteFile(board.Path("PELIDOR.JNL"), pel::EncodeGroup(group));
  ASSERT_EQ(unlink(board.Path("netmail/3.msg").c_str()), 0);
  WriteFile(board.Path("MSGS"), BuildMessageFile(file));
  WriteFile(board.Path("PELIDOR.LOG"), "");

  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 0));
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_TRUE(HasLine(log, "* Pelidor message 1 (record 2, MSGID serial " + serials[1] +
                               ") is complete in " + ShownPath("netmail/2.msg") + "; marked as sent"))
      << Printable(log);
  EXPECT_TRUE(HasLine(log, "* Pelidor message 2 (record 4, MSGID serial " + serials[2] +
                               ") is not in netmail (never written, or taken by the mailer already); "
                               "it goes out again with the same MSGID serial"))
      << Printable(log);
  EXPECT_EQ(ListDir(board.Path("netmail")), (std::vector<std::string>{"2.msg", "4.msg", "5.msg"}));
  StoredMessage again;
  ASSERT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/5.msg")), &again), "");
  EXPECT_EQ(SeenIn(again.body).number, 2);
  EXPECT_EQ(SeenIn(again.body).serial, serials[2]);
  EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  MessageFile marked = file;
  for (Message& m : marked.messages) m.header = Marked(m.header);
  EXPECT_TRUE(SameBytes(BuildMessageFile(marked), ReadFile(board.Path("MSGS"))));
}

// A record cut short inside its first block: nothing had been written for
// it. It is removed and the run goes on as if it had never been.
TEST(Recovery, RecordCutShortBeforeItsEndIsRemoved) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {To(1, "1:100/1")};
  PrepareBoard(board, BaseConfig(), file);
  pel::JournalGroup group;
  group.seq = 1;
  pel::JournalEntry e;
  e.record = 2;
  e.number = Number(1);
  e.serial = 0x12345678u;
  e.output = pel::JournalEntry::kStored;
  e.path = "netmail";
  e.floor = 2;
  group.entries.push_back(e);
  const std::string whole = pel::EncodeGroup(group);
  WriteFile(board.Path("PELIDOR.JNL"), whole.substr(0, whole.size() - 5));

  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(HasLine(ReadFile(board.Path("PELIDOR.LOG")),
                      "* Pelidor found PELIDOR.JNL without a whole group (a run stopped while writing "
                      "it); nothing had been written for it, so it is removed"));
  EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  StoredMessage stored;
  ASSERT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/2.msg")), &stored), "");
  // A serial of this run's own, not the one the torn block named.
  EXPECT_EQ(SeenIn(stored.body).serial, MsgidSerial(0));
}

}  // namespace
}  // namespace e2e
