// pelidor --import with MSGIN: the stored messages a tosser leaves in its
// netmail directory posted into the board's message file like packed ones,
// each consumed by setting its Received bit in place; Local messages (the
// board's own outgoing mail), Received ones, mail for other systems, 1.msg
// and anything that is not a plain file of its own are left as they are.
// And the names USERLIST knows.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

std::vector<std::string> MsginConfig() {
  std::vector<std::string> config = BaseConfig();
  config.push_back("MSGIN tossed");
  return config;
}

void PrepareMsgin(const Board& board) {
  WriteConfig(board, MsginConfig());
  WriteFile(board.Path("MSGS"), ImportBoardFile());
  MakeDir(board.Path("netmail"));
  MakeDir(board.Path("outbound"));
  MakeDir(board.Path("tossed"));
}

constexpr uint16_t kLocal = 0x0100, kReceived = 0x0004, kPrivate = 0x0001;

// Joe Sender at 2:345/6 writes to the board (1:234/56), as a tosser
// stores it.
StoredMessage Tossed(const std::string& to, const std::string& text, const std::string& msgid) {
  StoredMessage m = FromJoeSender(to, 234, 56);
  m.attribute = kPrivate;
  m.body = "\x01INTL 1:234/56 2:345/6\r" + (msgid.empty() ? std::string() : "\x01MSGID: " + msgid + "\r") + text + "\r";
  return m;
}

std::string Line(const std::string& text) { return text + "\r\n"; }

std::string PostedLine(int number, const std::string& to, const std::string& name) {
  return Line("  From:  Joe Sender @ 2:345/6 To:  " + to + " @ 1:234/56 (#" + std::to_string(number) + ", " + name +
              ")");
}

std::string WithAttribute(std::string bytes, uint16_t attribute) {
  bytes[186] = static_cast<char>(attribute & 0xFF);
  bytes[187] = static_cast<char>(attribute >> 8);
  return bytes;
}

// Each kind of stored message on a board of its own: what the check says,
// the exit code, the log, the message file, and the file's bytes after
// (only a posted or dupe message gets its Received bit).
TEST(Msgin, EachKindOfStoredMessage) {
  E2E_REQUIRE_FAKETIME();
  const std::string hello = EncodeStoredMessage(Tossed("Bob Caller", "Hello Bob.", "2:345/6 1"));
  StoredMessage other = Tossed("Ann Elsewhere", "Not for you.", "2:345/6 2");
  other.body = "\x01INTL 1:234/99 2:345/6\rNot for you.\r";
  other.destNode = 99;
  StoredMessage noIntl = Tossed("Bob Caller", "Hello Bob.", "");
  noIntl.body = "Hello Bob.\r";
  noIntl.destZone = 0;  // the board's own zone
  StoredMessage toPoint = noIntl;
  toPoint.destPoint = 7;  // 1:234/56.7 is no address of the board's
  std::string noZero = hello;
  noZero.pop_back();  // a tosser need not end the text with a byte 0
  const std::string posted = ImportBoardWithPosted(1, ImportedRecords(1, "BOB CALLER", HelloLines()));
  std::vector<std::string> noIntlLines = HelloLines();
  noIntlLines[0] = "FROM: 1:345/6 Joe Sender";
  noIntlLines[1] = "Reply: make the first line of your message   TO: 1:345/6";
  // A point's message with no FMPT: its header's point word names the
  // point, and the reply goes to it, not to its boss node.
  StoredMessage fromPoint = Tossed("Bob Caller", "Hello Bob.", "2:345/6 1");
  fromPoint.origPoint = 7;
  std::vector<std::string> fromPointLines = HelloLines();
  fromPointLines[0] = "FROM: 2:345/6.7 Joe Sender";
  fromPointLines[1] = "Reply: make the first line of your message   TO: 2:345/6.7";

  struct Case {
    const char* name;
    std::string bytes;
    int exitCode;
    std::string log;
    std::string file;     // "" for unchanged
    bool marked;          // Received set afterwards
    std::string check;    // what --import --check says of it
  };
  const Case cases[] = {
      {"taken", hello, 0, PostedLine(1, "BOB CALLER", "5.msg"), posted, true,
       "Pelidor would post the message from Joe Sender @ 2:345/6 to BOB CALLER as #1 (5.msg)"},
      {"no byte 0 after the text", noZero, 0, PostedLine(1, "BOB CALLER", "5.msg"), posted, true,
       "Pelidor would post the message from Joe Sender @ 2:345/6 to BOB CALLER as #1 (5.msg)"},
      {"no INTL, zone 0: the board's zone", EncodeStoredMessage(noIntl), 0,
       Line("  From:  Joe Sender @ 1:345/6 To:  BOB CALLER @ 1:234/56 (#1, 5.msg)"),
       ImportBoardWithPosted(1, ImportedRecords(1, "BOB CALLER", noIntlLines)), true,
       "Pelidor would post the message from Joe Sender @ 1:345/6 to BOB CALLER as #1 (5.msg)"},
      {"from a point, no FMPT: the header's point word", EncodeStoredMessage(fromPoint), 0,
       Line("  From:  Joe Sender @ 2:345/6.7 To:  BOB CALLER @ 1:234/56 (#1, 5.msg)"),
       ImportBoardWithPosted(1, ImportedRecords(1, "BOB CALLER", fromPointLines)), true,
       "Pelidor would post the message from Joe Sender @ 2:345/6.7 to BOB CALLER as #1 (5.msg)"},
      {"Local: the board's own", WithAttribute(hello, kPrivate | kLocal), 0, "", "", false,
       "Pelidor would skip 5.msg in MSGIN: it is Local, mail sent from here"},
      {"Received already", WithAttribute(hello, kPrivate | kReceived), 0, "", "", true,
       "Pelidor would skip 5.msg in MSGIN: it is marked Received"},
      {"for another system", EncodeStoredMessage(other), 0, "", "", false,
       "Pelidor would leave 5.msg in MSGIN: mail for 1:234/99, not this system"},
      {"for a point of the board's node", EncodeStoredMessage(toPoint), 0, "", "", false,
       "Pelidor would leave 5.msg in MSGIN: mail for 1:234/56.7, not this system"},
      {"damaged: shorter than a header", hello.substr(0, 100), 2,
       Line("* Pelidor left 5.msg in MSGIN: it is damaged: 100 bytes, shorter than the 190-byte header of a "
            "stored message"),
       "", false,
       "Pelidor would leave 5.msg in MSGIN: it is damaged: 100 bytes, shorter than the 190-byte header of a "
       "stored message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareMsgin(board);
    const std::string path = board.Path("tossed/5.msg");
    WriteFile(path, c.bytes);
    const std::string before = ReadFile(board.Path("MSGS"));
    const auto tree = TreeContents(board.dir);
    RunResult check = RunPelidorWith(board, {"--import", "--check"});
    EXPECT_TRUE(RanWith(check, c.exitCode)) << check.output << check.errors;
    EXPECT_TRUE(HasLine(check.output, c.check)) << check.output;
    EXPECT_TRUE(TreeContents(board.dir) == tree) << "--import --check changed the board";

    RunResult run = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(run, c.exitCode)) << run.output << run.errors;
    EXPECT_TRUE(SameBytes(BeginLine() + c.log + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(SameBytes(c.file.empty() ? before : c.file, ReadFile(board.Path("MSGS"))));
    // Only the Received bit may change, and only on a message posted.
    const std::string after = ReadFile(path);
    const bool wasMarked = c.bytes.size() >= 190 && (static_cast<unsigned char>(c.bytes[186]) & kReceived) != 0;
    EXPECT_TRUE(SameBytes(c.marked && !wasMarked ? WithAttribute(c.bytes, kPrivate | kReceived) : c.bytes, after));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));

    // A second run posts nothing.
    const std::string fileAfter = ReadFile(board.Path("MSGS"));
    RunResult again = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(again, c.exitCode)) << again.output << again.errors;
    EXPECT_TRUE(SameBytes(fileAfter, ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(SameBytes(after, ReadFile(path)));
  }
}

// Names that are no tosser's message, links and files with a second name
// are never opened or changed, and a damaged file is named once a run; the
// messages are taken in the order of their numbers, and a message that
// came twice is posted once (the copy is marked Received all the same).
TEST(Msgin, OnlyPlainMessagesAreTakenInTurnAndDupesOnce) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareMsgin(board);
  const std::string hello = EncodeStoredMessage(Tossed("Bob Caller", "Hello Bob.", "2:345/6 1"));
  const std::string sue = EncodeStoredMessage(Tossed("Sue Caller", "Hello Sue.", "2:345/6 2"));
  WriteFile(board.Path("tossed/1.msg"), sue);             // a tosser's high-water mark
  WriteFile(board.Path("tossed/12.MSG"), sue);            // letter case does not matter
  WriteFile(board.Path("tossed/3.msg"), hello);
  WriteFile(board.Path("tossed/20.msg"), hello);          // the same message again
  WriteFile(board.Path("tossed/a7.msg"), sue);            // no number
  WriteFile(board.Path("tossed/4.msg.bak"), sue);
  WriteFile(board.Path("elsewhere.msg"), sue);
  ASSERT_EQ(symlink("../elsewhere.msg", board.Path("tossed/30.msg").c_str()), 0);
  WriteFile(board.Path("twice.msg"), sue);
  ASSERT_EQ(link(board.Path("twice.msg").c_str(), board.Path("tossed/31.msg").c_str()), 0);
  WriteFile(board.Path("tossed/40.msg"), std::string(10, 'x'));
  auto before = TreeContents(board.Path("tossed"));
  const std::string outside = ReadFile(board.Path("elsewhere.msg"));

  RunResult run = RunPelidorWith(board, {"--import"});
  EXPECT_TRUE(RanWith(run, 2)) << run.output << run.errors;
  std::vector<std::string> sueLines = HelloLines("Hello Sue.");
  EXPECT_TRUE(SameBytes(ImportBoardWithPosted(2, ImportedRecords(1, "BOB CALLER", HelloLines()) +
                                              ImportedRecords(2, "SUE CALLER", sueLines)),
                        ReadFile(board.Path("MSGS"))));
  const std::string damaged =
      Line("* Pelidor left 40.msg in MSGIN: it is damaged: 10 bytes, shorter than the 190-byte header of a stored "
           "message");
  EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "BOB CALLER", "3.msg") + PostedLine(2, "SUE CALLER", "12.MSG") +
                            Line("* Pelidor dupe from 2:345/6 (MSGID 2:345/6 1) in 20.msg, not posted") +
                            Line("* Pelidor left 30.msg in MSGIN: it is a symbolic link, which the import never "
                                 "opens") +
                            Line("* Pelidor left 31.msg in MSGIN: it has 2 links, and the import reads only a file "
                                 "of its own") +
                            damaged + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  auto after = TreeContents(board.Path("tossed"));
  const std::string received = WithAttribute(hello, kPrivate | kReceived);
  EXPECT_TRUE(SameBytes(received, after["3.msg"]));
  EXPECT_TRUE(SameBytes(received, after["20.msg"]));
  EXPECT_TRUE(SameBytes(WithAttribute(sue, kPrivate | kReceived), after["12.MSG"]));
  for (const char* untouched : {"1.msg", "a7.msg", "4.msg.bak", "31.msg", "40.msg"}) {
    EXPECT_TRUE(SameBytes(before[untouched], after[untouched])) << untouched;
  }
  EXPECT_TRUE(SameBytes(outside, ReadFile(board.Path("elsewhere.msg"))));
  EXPECT_TRUE(SameBytes(sue, ReadFile(board.Path("twice.msg"))));

  // The next run names the damaged file again, once, and posts nothing.
  const std::string file = ReadFile(board.Path("MSGS"));
  WriteFile(board.Path("PELIDOR.LOG"), "");
  RunResult again = RunPelidorWith(board, {"--import"});
  EXPECT_TRUE(RanWith(again, 2)) << again.output << again.errors;
  EXPECT_TRUE(SameBytes(file, ReadFile(board.Path("MSGS"))));
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_NE(log.find(damaged), std::string::npos) << log;
  EXPECT_EQ(log.find("From:"), std::string::npos) << log;
}

// INBOUND and MSGIN together: the packets first, then the stored messages;
// neither set is a mistake in words (exit 1).
TEST(Msgin, BesideInboundAndNeither) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareMsgin(board);
  MakeDir(board.Path("inbound"));
  MakeDir(board.Path("bad"));
  WriteConfig(board, With(With(MsginConfig(), "INBOUND inbound"), "BADDIR bad"));
  PackedMessage m;
  m.origNet = 345;
  m.origNode = 6;
  m.destNet = 234;
  m.destNode = 56;
  m.dateTime = std::string("15 Jan 92  09:00:00") + '\0';
  m.from = "Joe Sender";
  m.to = "Sue Caller";
  m.subject = "Hello";
  m.body = "\x01INTL 1:234/56 2:345/6\rHello Sue.\r";
  WriteFile(board.Path("inbound/0000ABCD.PKT"), EncodePacket(PacketFrom(2, 345, 6, {m})));
  WriteFile(board.Path("tossed/2.msg"), EncodeStoredMessage(Tossed("Bob Caller", "Hello Bob.", "2:345/6 1")));
  RunResult run = RunPelidorWith(board, {"--import"});
  EXPECT_TRUE(RanWith(run, 0)) << run.output << run.errors;
  EXPECT_TRUE(SameBytes(BeginLine() + PostedLine(1, "SUE CALLER", "0000ABCD.PKT") +
                            PostedLine(2, "BOB CALLER", "2.msg") + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_TRUE(ListDir(board.Path("inbound")).empty());

  Board neither;
  PrepareMsgin(neither);
  WriteConfig(neither, BaseConfig());
  RunResult refused = RunPelidorWith(neither, {"--import"});
  EXPECT_TRUE(RanWith(refused, 1)) << refused.output << refused.errors;
  EXPECT_NE(refused.output.find("nor is MSGIN"), std::string::npos) << refused.output;
}


// USERLIST: a name on the list (letter case and trailing blanks aside, and
// compared in the 22 bytes the header keeps) gets its mail; any other goes
// to UNKNOWNTO with the name it came for; SYSOP always counts as known.
// Mail to ALL goes to UNKNOWNTO; a listed name from elsewhere is posted
// marked " [R]". A list that cannot be read, or one longer than 16 MiB,
// stops the import before anything is written.
TEST(Msgin, NamesTheUserListKnows) {
  E2E_REQUIRE_FAKETIME();
  const std::string longName = "Bartholomew Longname-Smithers";  // 29 bytes
  struct Case {
    const char* name;
    std::optional<std::string> list;  // none: USERLIST names no file
    const char* unknownTo;  // nullptr: not set
    std::string to;
    int exitCode;
    std::string headerTo;  // "" when nothing is posted
    std::vector<std::string> extra;  // lines between the reply line and the blank line
    std::string from = "Joe Sender";  // as sent, and as the header's From has it
    std::string headerFrom = "JOE SENDER";
  };
  const Case cases[] = {
      {"known, other letter case", "BOB CALLER\r\nsue caller   \n", nullptr, "bob Caller", 0, "BOB CALLER", {}},
      {"unknown to SYSOP", "Sue Caller\n", nullptr, "Bob Caller", 0, "SYSOP", {"Originally to: Bob Caller"}},
      {"unknown to another name", "Sue Caller\n", "Sue Caller", "Bob Caller", 0, "SUE CALLER",
       {"Originally to: Bob Caller"}},
      {"SYSOP is always known", "Sue Caller\n", "Sue Caller", "Sysop", 0, "SYSOP", {}},
      {"longer than 22, listed in full", "Bartholomew Longname-Smithers\n", nullptr, longName, 0,
       "BARTHOLOMEW LONGNAME-S", {"Full to: " + longName}},
      {"longer than 22, listed as the header keeps it", "bartholomew longname-s\n", nullptr,
       "Bartholomew Longname-Someone", 0, "BARTHOLOMEW LONGNAME-S", {"Full to: Bartholomew Longname-Someone"}},
      // The header's To is SYSOP, nothing cut: the name comes once, whole.
      {"longer than 22, not listed", "Sue Caller\n", nullptr, longName, 0, "SYSOP",
       {"Originally to: " + longName}},
      {"the list file missing", std::nullopt, nullptr, "Bob Caller", 1, "", {}},
      {"a list of 16 MiB", "Bob Caller\n" + std::string((16 << 20) - 12, 'n') + "\n", nullptr, "Bob Caller", 0,
       "BOB CALLER", {}},
      {"a list longer than 16 MiB", "Bob Caller\n" + std::string((16 << 20) - 11, 'n') + "\n", nullptr,
       "Bob Caller", 1, "", {}},
      // A listed name from elsewhere is marked: no caller is its sender.
      {"a listed name sends from elsewhere", "Sue Caller\n", nullptr, "Bob Caller", 0, "SYSOP",
       {"Originally to: Bob Caller"}, "sue caller", "SUE CALLER [R]"},
      {"mail to ALL, even on the list", "Sue Caller\nAll\n", "Sue Caller", "All", 0, "SUE CALLER",
       {"Originally to: All"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareMsgin(board);
    std::vector<std::string> config = With(MsginConfig(), "USERLIST users.txt");
    if (c.unknownTo != nullptr) config.push_back(std::string("UNKNOWNTO ") + c.unknownTo);
    WriteConfig(board, config);
    if (c.list) WriteFile(board.Path("users.txt"), *c.list);
    StoredMessage tossed = Tossed(c.to, "Hello Bob.", "2:345/6 1");
    tossed.from = c.from;
    const std::string bytes = EncodeStoredMessage(tossed);
    WriteFile(board.Path("tossed/2.msg"), bytes);
    const std::string before = ReadFile(board.Path("MSGS"));
    RunResult run = RunPelidorWith(board, {"--import"});
    EXPECT_TRUE(RanWith(run, c.exitCode)) << run.output << run.errors;
    if (c.headerTo.empty()) {
      EXPECT_TRUE(SameBytes(before, ReadFile(board.Path("MSGS"))));
      EXPECT_TRUE(SameBytes(bytes, ReadFile(board.Path("tossed/2.msg"))));
      EXPECT_NE(ReadFile(board.Path("PELIDOR.LOG")).find("USERLIST"), std::string::npos);
      if (c.list) {
        EXPECT_NE(run.output.find("longer than 16 MiB"), std::string::npos) << run.output;
      }
      continue;
    }
    std::vector<std::string> lines = HelloLines();
    lines[0] = "FROM: 2:345/6 " + c.from;
    lines.insert(lines.begin() + 2, c.extra.begin(), c.extra.end());
    std::string records = ImportedRecords(1, c.headerTo, lines);
    records.replace(5, 31, Fixed(c.headerFrom, 31));
    EXPECT_TRUE(SameBytes(ImportBoardWithPosted(1, records), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(SameBytes(BeginLine() +
                              Line("  From:  " + c.from + " @ 2:345/6 To:  " + c.headerTo + " @ 1:234/56 (#1, 2.msg)") +
                              EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A stored message the system will not let the run look at or open stays
// as it is, named in the log, and the import goes on with the next (exit
// 1: it is still to be imported); one that could never be posted on this
// board, even emptied of messages, stays too, said on each run (exit 2:
// the tosser's file is not the import's to move).
TEST(Msgin, AMessageThatCannotBeReadOrCanNeverBePostedIsLeftAndTheNextPosted) {
  E2E_REQUIRE_FAKETIME();
  if (std::string(kFaultShim).empty()) GTEST_SKIP() << "no fault shim in this build";
  std::string longText;
  for (int i = 0; i < 80; ++i) longText += (i == 0 ? "" : "\r") + std::string(60, 'x');
  const std::string first = EncodeStoredMessage(Tossed("Bob Caller", "First.", "2:345/6 1"));
  const std::string tooLong = EncodeStoredMessage(Tossed("Bob Caller", longText, "2:345/6 1"));
  const std::string second = EncodeStoredMessage(Tossed("Bob Caller", "Hello Bob.", "2:345/6 2"));
  struct Case {
    const char* name;
    std::string bytes;  // 5.msg, taken first
    std::string fail;   // "" for none
    int exitCode;
    std::string words;  // after "left 5.msg in MSGIN: "
  };
  const Case cases[] = {
      {"its look (lstat) fails", first, "lstat:msg:1:5", 1, "cannot look at tossed/5.msg: input/output error"},
      {"its open is refused", first, "open:msg:1:13", 1, "cannot open tossed/5.msg: permission denied"},
      {"it can never be posted", tooLong, "", 2, "it can never be posted on this board: its 1 message (parts included)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareMsgin(board);
    WriteFile(board.Path("tossed/5.msg"), c.bytes);
    WriteFile(board.Path("tossed/6.msg"), second);
    std::vector<std::string> prefix;
    if (!c.fail.empty()) {
      prefix = {"env", std::string("LD_PRELOAD=") + kFaultShim, "FAULT_FAIL=" + c.fail, "FAULT_ROOT=" + board.dir};
    }
    RunResult check = RunPelidorWithUnder(board, {"--import", "--check"}, prefix);
    EXPECT_TRUE(RanWith(check, c.exitCode)) << check.output << check.errors;
    EXPECT_NE(check.output.find("Pelidor would leave 5.msg in MSGIN: " + c.words), std::string::npos) << check.output;
    RunResult run = RunPelidorWithUnder(board, {"--import"}, prefix);
    EXPECT_TRUE(RanWith(run, c.exitCode)) << run.output << run.errors;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_NE(log.find("\n* Pelidor left 5.msg in MSGIN: " + c.words), std::string::npos) << Printable(log);
    EXPECT_NE(log.find(PostedLine(1, "BOB CALLER", "6.msg")), std::string::npos) << Printable(log);
    EXPECT_TRUE(SameBytes(c.bytes, ReadFile(board.Path("tossed/5.msg"))));
    EXPECT_TRUE(SameBytes(WithAttribute(second, kPrivate | kReceived), ReadFile(board.Path("tossed/6.msg"))));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  }
}

// The words come before the mark: the log's lines for a posted message are
// on disk before its Received bit is written, so a power loss between the
// two never leaves a message marked Received that the log does not name.
TEST(Msgin, TheLogIsSyncedBeforeTheReceivedMark) {
  E2E_REQUIRE_FAKETIME();
  if (kUnderWine) GTEST_SKIP() << "the trace is of Linux's calls";
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  Board board;
  PrepareMsgin(board);
  WriteFile(board.Path("tossed/2.msg"), EncodeStoredMessage(Tossed("Bob Caller", "Hello Bob.", "2:345/6 1")));
  const std::string trace = board.root + "/calls";
  RunResult run = RunPelidorWithUnder(
      board, {"--import"}, {"strace", "-f", "-qq", "-y", "-e", "trace=write,pwrite64,fsync,fdatasync", "-o", trace});
  ASSERT_TRUE(RanWith(run, 0)) << run.output;
  ASSERT_EQ(static_cast<unsigned char>(ReadFile(board.Path("tossed/2.msg"))[186]) & kReceived, kReceived);
  // The order of the log's writes, its syncs and the mark, call by call.
  static const std::regex logWrite(R"(^\d+ +p?write(?:64)?\(\d+<[^>]*/PELIDOR\.LOG>)");
  static const std::regex logSync(R"(^\d+ +f(?:data)?sync\(\d+<[^>]*/PELIDOR\.LOG>)");
  static const std::regex mark(R"(^\d+ +pwrite64\(\d+<[^>]*/tossed/2\.msg>)");
  long lastLogWrite = -1, lastLogSync = -1, firstMark = -1, at = 0;
  const std::string calls = ReadFile(trace);
  for (const std::string& line : OutputLines(calls)) {
    if (firstMark < 0 && std::regex_search(line, mark)) firstMark = at;
    if (firstMark < 0 && std::regex_search(line, logWrite)) lastLogWrite = at;
    if (firstMark < 0 && std::regex_search(line, logSync)) lastLogSync = at;
    ++at;
  }
  ASSERT_GE(firstMark, 0) << calls;
  ASSERT_GE(lastLogWrite, 0) << "the posted message's line is written before the mark\n" << calls;
  EXPECT_GT(lastLogSync, lastLogWrite) << "the log is synced after its last line and before the mark\n" << calls;
}

}  // namespace
}  // namespace e2e
