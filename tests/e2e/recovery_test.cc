// A run that finds the write-ahead record of a group a stopped run left
// unfinished: each message is judged by what its output holds. A whole
// one is marked and not written again, a packet cut short is cut back, an
// absent one goes out again with the serial it was first given; the busy
// flag the record names is removed and the record with it. `--check` says
// what it would do and changes nothing.
//
// The crash states are made from a real run: its outputs, its message file
// from before the marks, and the record it would have left.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board.h"
#include "commit/journal.h"
#include "commit/settling.h"
#include "text/bytes.h"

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
  std::vector<std::string> packed;  // their bytes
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
      packed.push_back(testfmt::EncodePackedMessage(parsed.messages[i]));
      at += packed.back().size();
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
      e.length = packed[static_cast<size_t>(i)].size();
      e.digest = pel::Digest64(packed[static_cast<size_t>(i)]);
      // The group's first message there names what the packet held before.
      if (i == 0) e.before = pel::PacketPrefixDigest(written, e.offset);
      record.entries.push_back(e);
    }
    record.flags = {kFlag};
    WriteFile(board.Path(kFlag), OwnFlag(EndedPid()));
    WriteFile(board.Path("MSGS"), BuildMessageFile(file));
    WriteFile(board.Path("PELIDOR.LOG"), "");
  }
  void Write(const Board& board, const std::string& after = "") const {
    WriteFile(board.Path("PELIDOR.JNL"), pel::EncodeJournalStart() + pel::EncodeGroup(record) + after);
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

  // Run after run, it says what holds it up and never that it cut the
  // packet: the cut is said only once it is done.
  for (int attempt = 0; attempt < 2; ++attempt) {
    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 1));
    EXPECT_TRUE(HasLine(ReadFile(board.Path("PELIDOR.LOG")),
                        std::string(kShortPrefix) + " cannot settle PELIDOR.JNL: the busy flag outbound/00640001.bsy "
                                                    "is held, so outbound/00640001.out cannot be cut back now"))
        << Printable(ReadFile(board.Path("PELIDOR.LOG")));
    EXPECT_EQ(ReadFile(board.Path("PELIDOR.LOG")).find("cut outbound/00640001.out back"), std::string::npos)
        << Printable(ReadFile(board.Path("PELIDOR.LOG")));
  }
  EXPECT_EQ(ReadFile(board.Path(kPacket)), crashed);
  EXPECT_EQ(ReadFile(board.Path("PELIDOR.JNL")), record);
  EXPECT_EQ(ReadFile(board.Path(kFlag)), flag);
  EXPECT_TRUE(SameBytes(BuildMessageFile(crash.file), ReadFile(board.Path("MSGS"))));
}

// The hack warning's letter a message of the group owes: posted by the
// settling when the record does not say it was, never twice, and never on
// a board that does not post letters.
TEST(Recovery, OwedLetterIsPostedOnceWhenItsMessageIsSettled) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    bool posted;
    bool letters;  // ELVISMODE 1
  } cases[] = {{"not noted as posted", false, true},
               {"noted as posted", true, true},
               {"not noted as posted, on a board without letters", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PacketCrashBoard crash;
    crash.Make(board, With(With(BaseConfig(), "FLAVOR OUT"), c.letters ? "ELVISMODE 1" : "ELVISMODE 0"));
    const std::string calls = board.root + "/calls";
    WriteFile(calls, "");
    WriteFile(board.Path("MSGFORM"), "#!/bin/sh\necho \"$@\" >> '" + calls + "'\n");
    MakeExecutable(board.Path("MSGFORM"));
    crash.record.letters = {pel::JournalLetter{4, "Joe Sysop", {"Message 2 held control-A."}, Number(2)}};
    crash.Write(board, c.posted ? pel::EncodePosted(7, 4) : "");

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    const std::string line =
        "* Pelidor posts the letter to Joe Sysop that message 2 (record 4, MSGID serial 29740D2A) owes";
    EXPECT_EQ(HasLine(log, line), !c.posted && c.letters) << Printable(log);
    EXPECT_EQ(HasLine(log, "* Pelidor does not post the letter to Joe Sysop that message 2 (record 4, MSGID "
                           "serial 29740D2A) owes: ELVISMODE is not 1 on this board"),
              !c.letters)
        << Printable(log);
    EXPECT_EQ(ReadFile(calls).empty(), c.posted || !c.letters) << ReadFile(calls);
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
    WriteFile(board.Path("PELIDOR.JNL"),
              pel::EncodeJournalStart() + pel::EncodeGroup(record) + (posted ? pel::EncodePosted(3, 2) : ""));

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

// Stored messages are found by their length and digest among the numbers
// the group gave: message 2's file never appeared, so message 2 goes out
// again with its serial; messages 1 and 3 are only marked.
TEST(Recovery, StoredMessageOfAnUnfinishedGroupIsFoundByItsSerial) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {To(1, "1:100/1"), To(2, "1:100/2"), To(3, "1:100/3")};
  PrepareBoard(board, BaseConfig(), file);
  ASSERT_TRUE(RanWith(RunPelidor(board), 0));
  ASSERT_EQ(ListDir(board.Path("netmail")), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  std::map<int, std::string> serials;
  std::map<int, std::string> files;
  for (int n = 2; n <= 4; ++n) {
    StoredMessage stored;
    const std::string bytes = ReadFile(board.Path("netmail/" + std::to_string(n) + ".msg"));
    ASSERT_EQ(DecodeStoredMessage(bytes, &stored), "");
    Seen seen = SeenIn(stored.body);
    serials[seen.number] = seen.serial;
    files[seen.number] = bytes;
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
    e.length = files[i + 1].size();
    e.digest = pel::Digest64(files[i + 1]);
    group.entries.push_back(e);
  }
  WriteFile(board.Path("PELIDOR.JNL"), pel::EncodeJournalStart() + pel::EncodeGroup(group));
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
  const std::string whole = pel::EncodeJournalStart() + pel::EncodeGroup(group);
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

// A record is input like any other file of the board directory: one that
// is not the run's own, names anything Pelidor does not make, or does not
// read stops the run before anything is settled. Nothing outside
// Pelidor's places is touched, nothing is marked, the record is kept.
bool IsFifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

struct Refused {
  const char* name;
  std::function<void(Board&, PacketCrashBoard&)> craft;  // writes the record
  std::string words;                                     // part of the log's line
};

TEST(Recovery, RecordThatIsNotPelidorsOwnIsRefused) {
  E2E_REQUIRE_FAKETIME();
  auto entriesTo = [](PacketCrashBoard& c, const std::string& path) {
    for (pel::JournalEntry& e : c.record.entries) e.path = path;
  };
  std::vector<Refused> cases = {
      {"writable by others",
       [](Board& b, PacketCrashBoard& c) {
         c.Write(b);
         ASSERT_EQ(chmod(b.Path("PELIDOR.JNL").c_str(), 0666), 0);
       },
       "cannot settle PELIDOR.JNL: others than its owner may write it (mode 0666), so it is not trusted; if it "
       "is Pelidor's, \"chmod 600 PELIDOR.JNL\" lets the next run settle it"},
      {"writable by its group",
       [](Board& b, PacketCrashBoard& c) {
         c.Write(b);
         ASSERT_EQ(chmod(b.Path("PELIDOR.JNL").c_str(), 0620), 0);
       },
       "(mode 0620)"},
      {"a packet outside the outbound",
       [&](Board& b, PacketCrashBoard& c) {
         entriesTo(c, "victim/00640001.out");
         c.Write(b);
       },
       "it names victim/00640001.out, which is no packet of Pelidor's in the configured OUTBOUND"},
      {"a packet name that climbs out of the outbound",
       [&](Board& b, PacketCrashBoard& c) {
         entriesTo(c, "outbound/../victim/00640001.out");
         c.Write(b);
       },
       "it names outbound/../victim/00640001.out, which is no packet"},
      {"a file in the outbound that is no packet",
       [&](Board& b, PacketCrashBoard& c) {
         entriesTo(c, "outbound/00640001.dat");
         c.Write(b);
       },
       "it names outbound/00640001.dat, which is no packet"},
      {"a flag that is no busy flag",
       [](Board& b, PacketCrashBoard& c) {
         c.record.flags = {"victim/00640001.bsy"};
         c.Write(b);
       },
       "it names victim/00640001.bsy, which is no busy flag of Pelidor's"},
      {"a stored message outside NETMAIL",
       [](Board& b, PacketCrashBoard& c) {
         pel::JournalEntry& e = c.record.entries[1];
         e.output = pel::JournalEntry::kStored;
         e.path = "victim";
         c.Write(b);
       },
       "it names victim, which is not the configured NETMAIL directory"},
      {"an offset near 2^64",
       [](Board& b, PacketCrashBoard& c) {
         c.record.entries[1].offset = UINT64_MAX - 1;
         c.Write(b);
       },
       "a block whose closing line is whole does not hold together, its digest or one of its lines being wrong, "
       "at byte " + std::to_string(pel::EncodeJournalStart().size())},
      {"a damaged block in the middle",
       [](Board& b, PacketCrashBoard& c) {
         pel::JournalGroup later = c.record;
         later.seq = 8;
         std::string first = pel::EncodeGroup(c.record);
         first[first.size() / 2] ^= 1;
         WriteFile(b.Path("PELIDOR.JNL"),
                   pel::EncodeJournalStart() + first + pel::EncodeDone(7) + pel::EncodeGroup(later));
       },
       "its digest or one of its lines being wrong, at byte " + std::to_string(pel::EncodeJournalStart().size())},
      {"an unknown version",
       [](Board& b, PacketCrashBoard& c) {
         WriteFile(b.Path("PELIDOR.JNL"), "PELIDOR.JNL 5 export\n" + pel::EncodeGroup(c.record));
       },
       "cannot settle PELIDOR.JNL: it is of version 5 export, which this Pelidor does not know; the record is "
       "kept"},
      {"longer than any record",
       [](Board& b, PacketCrashBoard& c) {
         c.Write(b);
         ASSERT_EQ(truncate(b.Path("PELIDOR.JNL").c_str(), off_t{17} << 20), 0);
       },
       "it is 17825792 bytes long, more than any record of Pelidor's"},
  };
  cases.push_back({"a FIFO at the record's name",
                   [](Board& b, PacketCrashBoard&) { ASSERT_EQ(mkfifo(b.Path("PELIDOR.JNL").c_str(), 0600), 0); },
                   "cannot use PELIDOR.JNL: not a plain file of Pelidor's (not a regular file)"});
  if (geteuid() != 0) {
    cases.push_back({"unreadable",
                     [](Board& b, PacketCrashBoard& c) {
                       c.Write(b);
                       ASSERT_EQ(chmod(b.Path("PELIDOR.JNL").c_str(), 0200), 0);
                     },
                     "PELIDOR.JNL"});
  }
  if (geteuid() == 0) {
    cases.push_back({"another user's",
                     [](Board& b, PacketCrashBoard& c) {
                       c.Write(b);
                       ASSERT_EQ(chown(b.Path("PELIDOR.JNL").c_str(), 4242, 4242), 0);
                     },
                     "cannot settle PELIDOR.JNL: it belongs to uid 4242, not to uid 0 (root), the user this run "
                     "is, so it is not trusted; if it is Pelidor's, \"chown root PELIDOR.JNL\" and \"chmod 600 "
                     "PELIDOR.JNL\" let the next run settle it"});
  }
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PacketCrashBoard crash;
    crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
    // Torn inside message 2, so that a settled record would cut the packet.
    ASSERT_EQ(truncate(board.Path(kPacket).c_str(), static_cast<off_t>(crash.offsets[1] + 20)), 0);
    MakeDir(board.Path("victim"));
    const std::string victim = crash.written + "mail of somebody else";
    WriteFile(board.Path("victim/00640001.out"), victim);
    WriteFile(board.Path("victim/00640001.bsy"), "");
    WriteFile(board.Path("victim/00640001.msg"), victim);
    c.craft(board, crash);
    const std::string packet = ReadFile(board.Path(kPacket));
    const bool plain = Exists(board.Path("PELIDOR.JNL")) && access(board.Path("PELIDOR.JNL").c_str(), R_OK) == 0 &&
                       !IsFifo(board.Path("PELIDOR.JNL"));
    const std::string record = plain ? ReadFile(board.Path("PELIDOR.JNL")) : std::string();
    const std::string flag = ReadFile(board.Path(kFlag));

    for (bool check : {true, false}) {
      SCOPED_TRACE(check ? "--check" : "run");
      RunResult run = check ? RunPelidorWith(board, {"--check"}) : RunPelidor(board);
      EXPECT_TRUE(RanWith(run, 1)) << run.output;
      if (!check) {
        const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
        EXPECT_NE(log.find(c.words), std::string::npos) << Printable(log);
      }
      EXPECT_EQ(ReadFile(board.Path(kPacket)), packet);
      EXPECT_TRUE(Exists(board.Path("PELIDOR.JNL")));
      if (plain) {
        EXPECT_EQ(ReadFile(board.Path("PELIDOR.JNL")), record);
      }
      EXPECT_EQ(ReadFile(board.Path(kFlag)), flag);
      EXPECT_EQ(ReadFile(board.Path("victim/00640001.out")), victim);
      EXPECT_EQ(ReadFile(board.Path("victim/00640001.msg")), victim);
      EXPECT_TRUE(Exists(board.Path("victim/00640001.bsy")));
      EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
      EXPECT_TRUE(SameBytes(BuildMessageFile(crash.file), ReadFile(board.Path("MSGS"))));
    }
  }
}

// A refusal tells the sysop what to check and what moving the record aside
// costs, in the run's words.
TEST(Recovery, RefusedRecordSaysWhatToCheckAndWhatMovingItAsideCosts) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PacketCrashBoard crash;
  crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
  WriteFile(board.Path("PELIDOR.JNL"), "PELIDOR.JNL 5\n" + pel::EncodeGroup(crash.record));
  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_TRUE(HasLine(ReadFile(board.Path("PELIDOR.LOG")),
                      std::string(kShortPrefix) +
                          " cannot settle PELIDOR.JNL: it is of version 5, which this Pelidor does not know; "
                          "the record is kept as it is. Check the disk and what else writes in the board "
                          "directory. Moving PELIDOR.JNL aside lets the runs go on, but may send the messages of "
                          "its group twice, with the same MSGID"))
      << Printable(ReadFile(board.Path("PELIDOR.LOG")));
}

// What a crash, another program or a crafted record may leave in a packet
// the record names: a message counts as whole only by its length and
// digest, and a packet is cut back only while it is the one the group
// wrote to.
TEST(Recovery, MessageIsWholeOnlyByItsLengthAndDigest) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PacketCrashBoard crash;
  crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
  crash.Write(board);
  // Message 2's text reads back as zeros after its MSGID line: its header,
  // its serial and its length are there, its words are not.
  std::string zeroed = crash.written;
  const size_t text = zeroed.find("body of message 2");
  ASSERT_LT(text, crash.offsets[2]);
  std::fill(zeroed.begin() + static_cast<long>(text), zeroed.begin() + static_cast<long>(crash.offsets[2]), '\0');
  WriteFile(board.Path(kPacket), zeroed);

  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 0));
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_TRUE(HasLine(log, "* Pelidor message 2 (record 4, MSGID serial 29740D2A) is not in "
                           "outbound/00640001.out (never written, or taken by the mailer already); it goes out "
                           "again with the same MSGID serial"))
      << Printable(log);
  std::vector<int> numbers;
  for (const Seen& seen : InPacket(ReadFile(board.Path(kPacket)))) {
    numbers.push_back(seen.number);
    if (seen.number >= 1) {
      EXPECT_EQ(seen.serial, crash.first[static_cast<size_t>(seen.number)].serial);
    }
  }
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(SameBytes(crash.AllMarked(), ReadFile(board.Path("MSGS"))));
  EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
}

// Another program's packet at the recorded name, in the same file (the
// freed file number given again, or the bytes rewritten in place): the
// identity matches, the bytes before the group's offset do not. It is left
// alone whole; the group's messages go out again with their serials.
TEST(Recovery, AnotherPacketUnderTheSameIdentityIsNeverCut) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PacketCrashBoard crash;
  crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
  crash.Write(board);
  Packet other;
  ParsePacket(crash.written, &other);
  other.header.origNode = 99;  // another program's packet: its own header
  for (PackedMessage& m : other.messages) m.body = "the other program's mail, long enough to pass the offsets\r";
  other.messages.push_back(other.messages[0]);
  const std::string theirs = EncodePacket(other);
  // Longer than the packet was before the group, so that a cut would reach it.
  ASSERT_GT(theirs.size(), crash.offsets[0] + 2);
  struct stat before;
  ASSERT_EQ(stat(board.Path(kPacket).c_str(), &before), 0);
  WriteFile(board.Path(kPacket), theirs);  // in place: the same inode
  struct stat after;
  ASSERT_EQ(stat(board.Path(kPacket).c_str(), &after), 0);
  ASSERT_EQ(before.st_ino, after.st_ino);

  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 0));
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_TRUE(HasLine(log, "* Pelidor found outbound/00640001.out to be another file than the one the group "
                           "wrote to; it is left alone"))
      << Printable(log);
  const std::string now = ReadFile(board.Path(kPacket));
  // Their mail whole, the packet end aside: ours is appended after it.
  EXPECT_EQ(now.substr(0, theirs.size() - 2), theirs.substr(0, theirs.size() - 2));
  std::vector<Seen> seen = InPacket(now);
  ASSERT_EQ(seen.size(), other.messages.size() + 3);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(seen[other.messages.size() + static_cast<size_t>(n) - 1].number, n);
    EXPECT_EQ(seen[other.messages.size() + static_cast<size_t>(n) - 1].serial,
              crash.first[static_cast<size_t>(n)].serial);
  }
  EXPECT_TRUE(SameBytes(crash.AllMarked(), ReadFile(board.Path("MSGS"))));
}

// An empty busy flag at the recorded name is nobody's known flag: it is not
// removed as Pelidor's own, and a packet that must be cut under it waits.
TEST(Recovery, EmptyFlagAtTheRecordedNameIsNotTakenForPelidors) {
  E2E_REQUIRE_FAKETIME();
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "packet to cut" : "outputs whole");
    Board board;
    PacketCrashBoard crash;
    crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
    crash.Write(board);
    if (torn) {
      ASSERT_EQ(truncate(board.Path(kPacket).c_str(), static_cast<off_t>(crash.offsets[1] + 20)), 0);
    }
    WriteFile(board.Path(kFlag), "");
    const std::string packet = ReadFile(board.Path(kPacket));

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, torn ? 1 : 0));
    EXPECT_TRUE(Exists(board.Path(kFlag)));
    EXPECT_EQ(ReadFile(board.Path(kFlag)), "");
    if (torn) {
      EXPECT_EQ(ReadFile(board.Path(kPacket)), packet);
      EXPECT_TRUE(Exists(board.Path("PELIDOR.JNL")));
      EXPECT_TRUE(SameBytes(BuildMessageFile(crash.file), ReadFile(board.Path("MSGS"))));
    } else {
      EXPECT_EQ(ReadFile(board.Path(kPacket)), crash.written);
      EXPECT_TRUE(SameBytes(crash.AllMarked(), ReadFile(board.Path("MSGS"))));
    }
  }
}

// A packet of 2 GB, nearly all of it a hole after the group's messages:
// settled by reading its windows, never the whole file.
TEST(Recovery, HugeSparsePacketIsReadInWindows) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PacketCrashBoard crash;
  crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
  crash.Write(board);
  const off_t huge = off_t{2} << 30;
  if (truncate(board.Path(kPacket).c_str(), huge) != 0) GTEST_SKIP() << "no sparse file of 2 GB here";

  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 0));
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_TRUE(HasLine(log, "* Pelidor cut outbound/00640001.out back to " + std::to_string(crash.written.size()) +
                               " bytes (it has " + std::to_string(huge) +
                               "), its length with the last whole message of the group and the packet end"))
      << Printable(log);
  EXPECT_EQ(ReadFile(board.Path(kPacket)), crash.written);
  EXPECT_TRUE(SameBytes(crash.AllMarked(), ReadFile(board.Path("MSGS"))));
  // The largest any run of this test was: far below the packet's size.
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "kilobytes";
}

// A record of the previous format names no lengths or digests: nothing is
// cut or marked on its word. Each message of its unfinished group goes out
// again with its recorded serial: after the packet when the packet walks
// whole, to the netmail directory when it does not (left as it is).
TEST(Recovery, PreviousFormatRecordCutsAndMarksNothing) {
  E2E_REQUIRE_FAKETIME();
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "packet torn" : "packet whole");
    Board board;
    PacketCrashBoard crash;
    crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
    WriteFile(board.Path("PELIDOR.JNL"), pel::EncodeGroup(crash.record, 1));
    if (torn) {
      ASSERT_EQ(truncate(board.Path(kPacket).c_str(), static_cast<off_t>(crash.offsets[1] + 20)), 0);
    }
    const std::string packet = ReadFile(board.Path(kPacket));

    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(HasLine(check.output,
                        "a run would log: * Pelidor found an unfinished group of 3 messages in PELIDOR.JNL of an "
                        "earlier version of Pelidor: nothing is cut back or marked, and each message goes out "
                        "again with the same MSGID serial"))
        << check.output;
    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    std::vector<Seen> again;
    if (torn) {
      EXPECT_EQ(ReadFile(board.Path(kPacket)), packet);
      for (const std::string& name : ListDir(board.Path("netmail"))) {
        StoredMessage stored;
        ASSERT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/" + name)), &stored), "");
        again.push_back(SeenIn(stored.body));
      }
    } else {
      const std::string now = ReadFile(board.Path(kPacket));
      EXPECT_EQ(now.substr(0, packet.size() - 2), packet.substr(0, packet.size() - 2));
      std::vector<Seen> all = InPacket(now);
      ASSERT_EQ(all.size(), 7u);
      again.assign(all.begin() + 4, all.end());
    }
    ASSERT_EQ(again.size(), 3u);
    for (const Seen& seen : again) {
      ASSERT_GE(seen.number, 1);
      EXPECT_EQ(seen.serial, crash.first[static_cast<size_t>(seen.number)].serial) << seen.number;
    }
    EXPECT_TRUE(SameBytes(crash.AllMarked(), ReadFile(board.Path("MSGS"))));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
    EXPECT_FALSE(Exists(board.Path(kFlag)));
  }
}

// A run that stops before it comes to settle the record -- its
// configuration refused, its message file missing -- leaves the record as
// it found it for the run that can.
TEST(Recovery, RecordIsKeptByARunThatStopsBeforeSettlingIt) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::function<void(Board&)> stop;
  } cases[] = {
      {"FLAVOR refused",
       [](Board& b) {
         std::string config = ReadFile(b.Path("PELIDOR.CFG"));
         const size_t at = config.find("FLAVOR OUT");
         ASSERT_NE(at, std::string::npos);
         WriteFile(b.Path("PELIDOR.CFG"), config.replace(at, 10, "FLAVOR XYZ"));
       }},
      {"message file missing", [](Board& b) { ASSERT_EQ(unlink(b.Path("MSGS").c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PacketCrashBoard crash;
    crash.Make(board, With(BaseConfig(), "FLAVOR OUT"));
    crash.Write(board);
    c.stop(board);
    const std::string record = ReadFile(board.Path("PELIDOR.JNL"));
    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 1)) << run.output;
    ASSERT_TRUE(Exists(board.Path("PELIDOR.JNL")));
    EXPECT_EQ(ReadFile(board.Path("PELIDOR.JNL")), record);
    EXPECT_EQ(ReadFile(board.Path(kPacket)), crash.written);
  }
}

// ---------------------------------------------------------------------------
// Upgrading with a record left open: boards releases 1.2.0 and 1.3.0 left
// when their run was killed, and one with a record of the first format
// (tests/fixtures/records-<release>, made by its make_fixtures.py), settle
// so that every message goes out, is posted or is kept once.

std::string UpgradeFixture(const std::string& release, const std::string& name) {
  return std::string(kTestSourceDir) + "/fixtures/records-" + release + "/" + name;
}

// The board as the fixture holds it. An import's record names its packet
// by device and inode, which the copy does not keep: its I line gets the
// copy's, as on a board upgraded in place, and the closing digest again.
void CopyFixture(const std::string& from, Board& board) {
  // The directories the boards name, which git keeps only when not empty.
  for (const char* dir : {"netmail", "outbound", "inbound", "bad"}) MakeDir(board.Path(dir));
  for (const auto& entry : TreeContents(from)) {
    if (entry.first.back() == '/') {
      MakeDir(board.Path(entry.first));
    } else {
      WriteFile(board.Path(entry.first), entry.second);
    }
  }
  std::string record = ReadFile(board.Path("PELIDOR.JNL"));
  ASSERT_FALSE(record.empty());
  if (record.rfind("PELIDOR.JNL 3\n", 0) != 0) return;
  std::string out;
  size_t at = 0;
  while (at < record.size()) {
    const size_t lf = record.find('\n', at);
    std::string line = record.substr(at, lf - at);
    at = lf + 1;
    if (line.rfind("E ", 0) == 0) continue;
    if (line.rfind("I ", 0) == 0) {
      std::vector<std::string> f;
      for (size_t p = 0; p <= line.size();) {
        size_t blank = line.find(' ', p);
        if (blank == std::string::npos) blank = line.size();
        f.push_back(line.substr(p, blank - p));
        p = blank + 1;
      }
      ASSERT_EQ(f.size(), 7u) << line;
      std::string packet;
      for (size_t i = 1; i + 1 < f[2].size(); i += 2) {
        packet += static_cast<char>(std::stoi(f[2].substr(i, 2), nullptr, 16));
      }
      struct stat st {};
      ASSERT_EQ(stat(board.Path("inbound/" + packet).c_str(), &st), 0) << packet;
      f[3] = std::to_string(st.st_dev);
      f[4] = std::to_string(st.st_ino);
      line = f[0];
      for (size_t i = 1; i < f.size(); ++i) line += " " + f[i];
    }
    out += line + "\n";
  }
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(pel::Digest64(out)));
  WriteFile(board.Path("PELIDOR.JNL"), out + "E " + digest + "\n");
}

// How often `needle` occurs in the files below `dir` (of the board).
int CountIn(const Board& board, const std::string& dir, const std::string& needle) {
  int n = 0;
  for (const auto& entry : TreeContents(board.Path(dir))) {
    for (size_t at = entry.second.find(needle); at != std::string::npos; at = entry.second.find(needle, at + 1)) {
      ++n;
    }
  }
  return n;
}

// Each message of an export's record: the record of its header and the
// MSGID serial it was given (upper case, as the outputs carry it).
std::vector<std::pair<int, std::string>> RecordedMessages(const std::string& record) {
  std::vector<std::pair<int, std::string>> out;
  size_t at = 0;
  while ((at = record.find("\nM ", at)) != std::string::npos) {
    ++at;
    const size_t end = record.find('\n', at);
    std::vector<std::string> f;
    for (size_t p = at; p < end;) {
      size_t blank = std::min(record.find(' ', p), end);
      f.push_back(record.substr(p, blank - p));
      p = blank + 1;
    }
    std::string serial = f.at(3);
    for (char& c : serial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.emplace_back(std::stoi(f.at(1)), serial);
  }
  return out;
}

struct UpgradeRow {
  std::string fixture;
  std::vector<std::string> args;
  int exitCode;
  std::string checkLine, runLine;  // what --check foretells and the run says
  std::vector<std::string> keptNames;  // BADDIR afterwards, for an import
  // A record of the first format cuts and marks nothing: each message
  // goes out once more, with its serial, beside a copy that got out.
  bool writtenAgain = false;
};

// Each row's board of `release`, checked and then run: it settles once.
void SettleEachExactlyOnce(const std::string& release, const std::vector<UpgradeRow>& rows) {
  for (const UpgradeRow& row : rows) {
    SCOPED_TRACE(row.fixture);
    Board board;
    CopyFixture(UpgradeFixture(release, row.fixture), board);
    const std::string record = ReadFile(board.Path("PELIDOR.JNL"));
    const auto before = TreeContents(board.dir);
    auto outputsHold = [&board](const std::string& needle) {
      return CountIn(board, "outbound", needle) + CountIn(board, "outbound.002", needle) +
             CountIn(board, "netmail", needle);
    };
    std::map<std::string, int> copiesBefore;
    for (const auto& m : RecordedMessages(record)) copiesBefore[m.second] = outputsHold(m.second);

    std::vector<std::string> checkArgs = row.args;
    checkArgs.push_back("--check");
    const RunResult check = RunPelidorWith(board, checkArgs);
    EXPECT_TRUE(RanWith(check, row.exitCode)) << check.output << check.errors;
    EXPECT_EQ(TreeContents(board.dir), before) << "--check changed the board";
    EXPECT_TRUE(HasLine(check.output, row.checkLine)) << check.output;

    const RunResult run = RunPelidorWith(board, row.args);
    EXPECT_TRUE(RanWith(run, row.exitCode)) << run.output << run.errors;
    EXPECT_TRUE(HasLine(run.output, row.runLine)) << run.output;
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
    for (const std::string& name : ListDir(board.dir)) EXPECT_NE(name.rfind(".pelidor", 0), 0u) << name;

    const std::string msgs = ReadFile(board.Path("MSGS"));
    if (row.args.empty()) {
      // Every message of the group marked, out once with its first serial,
      // and every output whole.
      const auto recorded = RecordedMessages(record);
      ASSERT_EQ(recorded.size(), 5u);
      for (const auto& m : recorded) {
        EXPECT_TRUE(MarkedAt(msgs, m.first)) << "record " << m.first;
        EXPECT_EQ(outputsHold(m.second), row.writtenAgain ? copiesBefore[m.second] + 1 : 1) << m.second;
      }
      int copies = 0;
      for (const std::string token : {"TOKEN-M01", "TOKEN-M03", "TOKEN-M04", "TOKEN-M05", "TOKEN-M06"}) {
        copies += outputsHold(token);
        if (!row.writtenAgain) {
          EXPECT_EQ(outputsHold(token), 1) << token;
        }
      }
      if (row.writtenAgain) {
        int serialsBefore = 0;
        for (const auto& c : copiesBefore) serialsBefore += c.second;
        EXPECT_EQ(copies, serialsBefore + 5);
      }
      for (const std::string dir : {"outbound", "outbound.002", "netmail"}) {
        for (const auto& file : TreeContents(board.Path(dir))) {
          const std::string& name = file.first;
          if (name.size() > 4 && name.substr(name.size() - 4) == ".out") {
            Packet packet;
            EXPECT_EQ(ParsePacket(file.second, &packet), "") << dir << "/" << name;
          } else if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") {
            StoredMessage stored;
            EXPECT_EQ(DecodeStoredMessage(file.second, &stored), "") << dir << "/" << name;
          } else if (name.back() != '/') {
            ADD_FAILURE() << "left in " << dir << ": " << name;
          }
        }
      }
    } else {
      // Posted once, the packet gone, the kept mail there once as the
      // release keeps it.
      const bool forTheBoard = before.at("inbound/0000000A.PKT").find("TOKEN-A1") != std::string::npos;
      int posted = 0;
      for (size_t at = msgs.find("TOKEN-A1"); at != std::string::npos; at = msgs.find("TOKEN-A1", at + 1)) ++posted;
      EXPECT_EQ(posted, forTheBoard ? 1 : 0);
      EXPECT_TRUE(ListDir(board.Path("inbound")).empty());
      EXPECT_EQ(ListDir(board.Path("bad")), row.keptNames);
      EXPECT_EQ(CountIn(board, "bad", "TOKEN-KEPT"), row.keptNames.empty() ? 0 : 1);
      // Written as the release itself wrote it: its board killed later
      // holds the kept mail already.
      for (const std::string& name : row.keptNames) {
        const std::string made = ReadFile(UpgradeFixture(release, "import-kept-made/bad/" + name));
        if (!made.empty()) {
          EXPECT_TRUE(SameBytes(made, ReadFile(board.Path("bad/" + name)))) << name;
        }
      }
    }
  }
}

// The export's records of 1.2.0 and 1.3.0 settle alike: the group's third
// message never reached its packet, and its fifth never its .msg.
UpgradeRow ExportPacketsRow() {
  return {"export-packets", {}, 0,
          "a run would log: * Pelidor message 3 (record 6, MSGID serial 29740D2C) is not in "
          "outbound.002/139c0001.out (never written, or taken by the mailer already); it goes out again with the "
          "same MSGID serial",
          "Pelidor message 3 (record 6, MSGID serial 29740D2C) is not in outbound.002/139c0001.out (never written, "
          "or taken by the mailer already); it goes out again with the same MSGID serial",
          {}};
}

UpgradeRow ExportStoredRow() {
  return {"export-stored", {}, 0,
          "a run would log: * Pelidor message 5 (record 10, MSGID serial 29740D30) is not in netmail (never "
          "written, or taken by the mailer already); it goes out again with the same MSGID serial",
          "Pelidor message 5 (record 10, MSGID serial 29740D30) is not in netmail (never written, or taken by the "
          "mailer already); it goes out again with the same MSGID serial",
          {}};
}

TEST(UpgradeRecoveryTest, RecordsOfRelease120SettleExactlyOnce) {
  E2E_REQUIRE_FAKETIME();
  if (kUnderWine) GTEST_SKIP() << "the boards are Linux ones: their records name paths with \"/\" and inodes";
  const std::string finish = "the import of 0000000A.PKT (#2), whose messages a stopped run had posted; they are "
                             "not posted again";
  const std::string keep = "mail for 1:234/99 (not this system) as 2.MSG in BADDIR";
  const std::string again = "found an unfinished group of 5 messages in PELIDOR.JNL of an earlier version of "
                            "Pelidor: nothing is cut back or marked, and each message goes out again with the "
                            "same MSGID serial";
  const std::vector<UpgradeRow> rows = {
      {"export-version-1", {}, 0, "a run would log: * Pelidor " + again, "Pelidor " + again, {}, true},
      ExportPacketsRow(),
      ExportStoredRow(),
      {"import-posted", {"--import"}, 0, "Pelidor would finish " + finish, "Pelidor finishes " + finish, {}},
      // The stored message 1.2.0 had not written yet is written as it
      // would have written it; the one it had written is left as it is.
      {"import-kept-due", {"--import"}, 2, "Pelidor would keep " + keep, "Pelidor kept " + keep, {"2.msg"}},
      {"import-kept-made", {"--import"}, 2, "Pelidor would keep " + keep, "Pelidor kept " + keep, {"2.msg"}},
      {"import-kept-only", {"--import"}, 2, "Pelidor would keep " + keep, "Pelidor kept " + keep, {"2.msg"}},
      // Nothing posted yet, so nothing kept either: the posting is taken
      // back and the packet imported again, its mail for other systems kept
      // as today's packet.
      {"import-kept-cut", {"--import"}, 2,
       "Pelidor would take back the posting of 0000000A.PKT (#2) that a stopped run left unfinished; the packet "
       "is then imported again",
       "Pelidor took back the posting of 0000000A.PKT (#2) that a stopped run left unfinished; the packet is "
       "imported again",
       {"0000000A.oth"}},
  };
  ASSERT_FALSE(ReadFile(UpgradeFixture("1.2.0", "import-kept-made/bad/2.msg")).empty());
  SettleEachExactlyOnce("1.2.0", rows);
}

// The records of release 1.3.0 ("PELIDOR.JNL 2" for an export, "PELIDOR.JNL
// 3" for an import), which this release reads as they are though it writes
// its own with version 4.
TEST(UpgradeRecoveryTest, RecordsOfRelease130SettleExactlyOnce) {
  E2E_REQUIRE_FAKETIME();
  if (kUnderWine) GTEST_SKIP() << "the boards are Linux ones: their records name paths with \"/\" and inodes";
  const std::string finish = "the import of 0000000A.PKT (#2), whose messages a stopped run had posted; they are "
                             "not posted again";
  const std::string keep = "mail for 1:234/99 (not this system) as 0000000A.OTH in BADDIR";
  const std::vector<UpgradeRow> rows = {
      ExportPacketsRow(),
      ExportStoredRow(),
      {"import-posted", {"--import"}, 0, "Pelidor would finish " + finish, "Pelidor finishes " + finish, {}},
      // The kept packet 1.3.0 had not written yet is written as it wrote
      // it on the board killed later; the one it had written is left.
      {"import-kept-due", {"--import"}, 2, "Pelidor would keep " + keep, "Pelidor kept " + keep, {"0000000A.oth"}},
      {"import-kept-made", {"--import"}, 2, "Pelidor would keep " + keep, "Pelidor kept " + keep, {"0000000A.oth"}},
  };
  ASSERT_FALSE(ReadFile(UpgradeFixture("1.3.0", "import-kept-made/bad/0000000A.oth")).empty());
  SettleEachExactlyOnce("1.3.0", rows);
}

}  // namespace
}  // namespace e2e
