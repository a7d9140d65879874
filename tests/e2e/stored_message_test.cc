// Export as stored messages (FLAVOR MSG): whole .MSG files byte for byte,
// the log's export lines, numbering, and the messages that fail on the way.
#include <algorithm>
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char* const kNoNewMail = "No New Mail to Export.";

std::string Blanks(size_t count) { return std::string(count, ' '); }

// The address words of a stored message, zone:net/node.point.
void SetDestination(StoredMessage& m, uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
  m.destZone = zone;
  m.destNet = net;
  m.destNode = node;
  m.destPoint = point;
}

void SetOrigin(StoredMessage& m, uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
  m.origZone = zone;
  m.origNet = net;
  m.origNode = node;
  m.origPoint = point;
}

// What the default message of the harness (JOHN SMITH to BOB JONES at
// 1:100/1, 03-07-92 09:05:07) becomes when sent from 1:234/56 as the run's
// first message; rows change what differs.
StoredMessage Basic(const Message& message) {
  StoredMessage m;
  m.from = "John Smith";
  m.to = "Bob Jones";
  m.subject = "Hello There" + Blanks(14);
  m.dateTime = DateTimeField(message.header.date, message.header.time);
  SetDestination(m, 1, 100, 1);
  SetOrigin(m, 1, 234, 56);
  m.attribute = 0x0100;
  m.body = ExpectedBody({"1:234/56", 0}, ExtractedText(message));
  return m;
}

struct ExportCase {
  std::string name;
  std::vector<std::string> config;
  Message message;
  StoredMessage expected;
  std::string logLine;
  std::vector<std::string> console;  // lines the writer shows
};

ExportCase Case(const std::string& name, std::vector<std::string> config, Message message) {
  ExportCase c;
  c.name = name;
  c.config = std::move(config);
  c.message = message;
  c.expected = Basic(message);
  c.logLine = StoredExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1", "2.MSG");
  c.console = {"Creating Netmail as 2.MSG for 1:100/1", "From:  John Smith     To:  Bob Jones"};
  return c;
}

std::vector<ExportCase> ExportCases() {
  std::vector<ExportCase> cases;
  const std::vector<std::string> base = BaseConfig();

  {
    // Every byte written out by hand once.
    ExportCase c = Case("plain message", base, Message{});
    StoredMessage& m = c.expected;
    m.from = "John Smith";
    m.to = "Bob Jones";
    m.subject = "Hello There              ";
    m.dateTime = std::string("07 Mar 92  09:05:07\0", 20);
    m.body = "\x01MSGID: 1:234/56 29740D28\r" "Hi\r" + Blanks(113) + "\r" "---Pelidor 1.01 \r\n";
    cases.push_back(c);
  }
  {
    Message message;
    message.header.status = "*";
    ExportCase c = Case("private, KILLSENT 1", With(base, "KILLSENT 1"), message);
    c.expected.attribute = 0x0181;
    cases.push_back(c);
    c = Case("private, KILLSENT 0", base, message);
    c.expected.attribute = 0x0101;
    cases.push_back(c);
  }
  {
    ExportCase c = Case("KILLSENT alone on its line", With(base, "KILLSENT"), Message{});
    c.expected.attribute = 0x0180;
    cases.push_back(c);
  }
  {
    Message message;
    message.lines = {"to:   1:100/1 please", "Hi"};
    cases.push_back(Case("lower-case to: with blanks and a word after the address", base, message));
  }
  {
    ExportCase c = Case("INTL 1 with equal zones", With(base, "INTL 1"), Message{});
    c.expected.body = ExpectedBody({"1:234/56", 0, "1:100/1", "1:234/56"},
                                   ExtractedText(Message{}));
    cases.push_back(c);
  }
  {
    // No alternative address of zone 2: the main address stays the origin,
    // so the INTL line is written, without the points, which go to FMPT and
    // TOPT.
    Message message;
    message.lines = {"TO: 2:5020/1.3", "Hi"};
    ExportCase c = Case("other zone from the main address, points on both sides",
                        With(With(base, "ADDRESS 1:234/56.7"), "AKA1 3:1/1"), message);
    StoredMessage& m = c.expected;
    SetDestination(m, 2, 5020, 1, 3);
    m.origPoint = 7;
    m.body = ExpectedBody({"1:234/56.7", 0, "2:5020/1", "1:234/56", "7", "3"},
                          ExtractedText(message));
    c.logLine = StoredExportLine("John Smith", "1:234/56.7", "BOB JONES", "2:5020/1.3", "2.MSG");
    c.console[0] = "Creating Netmail as 2.MSG for 2:5020/1.3";
    cases.push_back(c);

    // AKA1 of the destination's zone: same zones, so no INTL line.
    c = Case("other zone through AKA1, points on both sides", With(base, "AKA1 2:250/1.7"),
             message);
    SetDestination(m, 2, 5020, 1, 3);
    SetOrigin(m, 2, 250, 1, 7);
    m.body = ExpectedBody({"2:250/1.7", 0, "", "", "7", "3"}, ExtractedText(message));
    c.logLine = StoredExportLine("John Smith", "2:250/1.7", "BOB JONES", "2:5020/1.3", "2.MSG");
    c.console[0] = "Creating Netmail as 2.MSG for 2:5020/1.3";
    cases.push_back(c);
  }
  {
    Message message;
    message.lines = {"TO: 3:712/10", "Hi"};
    ExportCase c = Case("AKA2 matched by its zone text",
                        With(With(base, "AKA1 2:250/1"), "AKA2 3:633/2"), message);
    StoredMessage& m = c.expected;
    SetDestination(m, 3, 712, 10);
    SetOrigin(m, 3, 633, 2);
    m.body = ExpectedBody({"3:633/2", 0}, ExtractedText(message));
    c.logLine = StoredExportLine("John Smith", "3:633/2", "BOB JONES", "3:712/10", "2.MSG");
    c.console[0] = "Creating Netmail as 2.MSG for 3:712/10";
    cases.push_back(c);

    ExportCase gap = Case("an empty AKA2 ends the search before AKA3",
                          With(With(base, "AKA1 2:250/1"), "AKA3 3:633/2"), message);
    gap.expected.destNode = 10;
    gap.expected.destNet = 712;
    gap.expected.destZone = 3;
    gap.expected.body = ExpectedBody({"1:234/56", 0, "3:712/10", "1:234/56"},
                                     ExtractedText(message));
    gap.logLine = StoredExportLine("John Smith", "1:234/56", "BOB JONES", "3:712/10", "2.MSG");
    gap.console[0] = "Creating Netmail as 2.MSG for 3:712/10";
    cases.push_back(gap);
  }
  {
    Message message;
    message.lines = {"TO: 2:5020/1", "Hi"};
    ExportCase c = Case("AKA1 compared by number", With(base, "AKA1 02:250/1"), message);
    StoredMessage& m = c.expected;
    SetDestination(m, 2, 5020, 1);
    SetOrigin(m, 2, 250, 1);
    m.body = ExpectedBody({"02:250/1", 0}, ExtractedText(message));
    c.logLine = StoredExportLine("John Smith", "02:250/1", "BOB JONES", "2:5020/1", "2.MSG");
    c.console[0] = "Creating Netmail as 2.MSG for 2:5020/1";
    cases.push_back(c);
  }
  {
    Message message;
    message.header.from = "sysop";
    ExportCase c = Case("sender sysop becomes the SYSOP name", base, message);
    c.expected.from = "Joe Sysop";
    c.logLine = StoredExportLine("Joe Sysop", "1:234/56", "BOB JONES", "1:100/1", "2.MSG");
    c.console[1] = "From:  Joe Sysop     To:  Bob Jones";
    cases.push_back(c);

    message.header.from = "SYSOP";
    c = Case("a SYSOP name in capitals stays in capitals", With(base, "SYSOP JOE SYSOP"), message);
    c.expected.from = "JOE SYSOP";
    c.logLine = StoredExportLine("JOE SYSOP", "1:234/56", "BOB JONES", "1:100/1", "2.MSG");
    c.console[1] = "From:  JOE SYSOP     To:  Bob Jones";
    cases.push_back(c);

    const std::string forty = "Abcdefghij Abcdefghij Abcdefghij Abcdefg";
    c = Case("a SYSOP name of 40 characters is cut to 35", With(base, "SYSOP " + forty), message);
    c.expected.from = forty.substr(0, 35);
    c.logLine = StoredExportLine(forty, "1:234/56", "BOB JONES", "1:100/1", "2.MSG");
    c.console[1] = "From:  " + forty + "     To:  Bob Jones";
    cases.push_back(c);

    message.header.from = "SYSOP BOB";
    c = Case("sender SYSOP BOB is not replaced", base, message);
    c.expected.from = "Sysop Bob";
    c.logLine = StoredExportLine("Sysop Bob", "1:234/56", "BOB JONES", "1:100/1", "2.MSG");
    c.console[1] = "From:  Sysop Bob     To:  Bob Jones";
    cases.push_back(c);
  }
  {
    Message message;
    message.header.from = "jean-luc  PICARD";
    message.header.to = "McDONALD";
    message.header.subject = "RE: 2ND TRY O'BRIEN";
    ExportCase c = Case("word-by-word capitals", base, message);
    c.expected.from = "Jean-luc  Picard";
    c.expected.to = "Mcdonald";
    c.expected.subject = "Re: 2nd Try O'brien" + Blanks(6);
    c.logLine = StoredExportLine("Jean-luc  Picard", "1:234/56", "McDONALD", "1:100/1", "2.MSG");
    c.console[1] = "From:  Jean-luc  Picard     To:  Mcdonald";
    cases.push_back(c);
  }
  {
    Message message;
    message.header.from = "\x8EVA M\x9ALLER";
    ExportCase c = Case("bytes above 127 keep their case", base, message);
    c.expected.from = "\x8E" "va M\x9Aller";
    c.logLine = StoredExportLine("\x8E" "va M\x9Aller", "1:234/56", "BOB JONES", "1:100/1", "2.MSG");
    // The transcript shows the code page 437 glyphs in UTF-8.
    c.console[1] = "From:  \xC3\x84va M\xC3\x9Cller     To:  Bob Jones";
    cases.push_back(c);
  }
  {
    Message message;
    message.header.from = "ABCDEFGHIJ KLMNOPQRST UVWXYZABC";   // 31
    message.header.to = "ABCDEFGHIJK LMNOPQRSTU";             // 22
    message.header.subject = "ABCDEFGHIJKLMNOPQRSTUVWXY";     // 25
    ExportCase c = Case("names and subject at their full field widths", base, message);
    c.expected.from = "Abcdefghij Klmnopqrst Uvwxyzabc";
    c.expected.to = "Abcdefghijk Lmnopqrstu";
    c.expected.subject = "Abcdefghijklmnopqrstuvwxy";
    c.logLine = StoredExportLine("Abcdefghij Klmnopqrst Uvwxyzabc", "1:234/56",
                                 "ABCDEFGHIJK LMNOPQRSTU", "1:100/1", "2.MSG");
    c.console[1] = "From:  Abcdefghij Klmnopqrst Uvwxyzabc     To:  Abcdefghijk Lmnopqrstu";
    cases.push_back(c);
  }
  {
    // The destination line fills the first record up to its byte 227 at
    // position 128, so the text begins with the second record.
    Message message;
    message.lines = {"TO: 1:100/1" + Blanks(116), "second record"};
    ExportCase c = Case("byte 227 at position 128 of the first text record", base, message);
    c.expected.body = ExpectedBody({"1:234/56", 0}, "second record\r" + Blanks(114) + "\r");
    cases.push_back(c);
  }
  {
    // A line that runs on into the next record comes out whole; CR and LF
    // bytes already in the text pass unchanged.
    std::string longLine;
    for (int i = 0; i < 20; ++i) longLine += "word" + std::to_string(i) + " of a long line ";
    Message message;
    message.lines = {"TO: 1:100/1", longLine, "a\rb\nc\r\nd"};
    ExportCase c = Case("a line across text records, CR and LF inside the text", base, message);
    std::string text = longLine + "\r" + "a\rb\nc\r\nd\r";
    text += Blanks((12 + text.size() + 127) / 128 * 128 - 12 - text.size());
    c.expected.body = ExpectedBody({"1:234/56", 0}, text + "\r");
    cases.push_back(c);
  }
  {
    Message message;
    message.header.date = "13-07-92";
    ExportCase c = Case("a month that names no month gives three blanks", base, message);
    c.expected.dateTime = std::string("07     92  09:05:07\0", 20);
    cases.push_back(c);
  }
  {
    // Two text records are counted but only one is in the file; the missing
    // one reads as bytes 0, which, like the byte 0 in the text, is written
    // as a blank so that it cannot end the body early.
    Message message;
    message.lines = {"TO: 1:100/1", std::string("A\0B", 3)};
    message.header.blockCount = "   3";
    message.recordsWritten = 1;
    ExportCase c = Case("byte 0 in the text and records past the end of the file", base, message);
    c.expected.body = ExpectedBody({"1:234/56", 0}, "A B\r" + Blanks(112) + Blanks(128) + "\r");
    cases.push_back(c);
  }
  return cases;
}

TEST(StoredMessage, ExportedMessagesMatchByteForByte) {
  E2E_REQUIRE_FAKETIME();
  for (const ExportCase& c : ExportCases()) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {c.message};
    PrepareBoard(board, c.config, file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
    EXPECT_TRUE(SameBytes(EncodeStoredMessage(c.expected), ReadFile(board.Path("netmail/2.msg"))));
    EXPECT_TRUE(SameBytes(BeginLine() + c.logLine + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    MessageFile after = file;
    after.messages[0].header = Marked(after.messages[0].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(HasLinesInOrder(run.output, c.console));
    EXPECT_FALSE(HasLine(run.output, kNoNewMail));
  }
}

// The SYSOP key as the configuration file gives it, seen through the sender
// of a message written by "SYSOP".
struct SysopCase {
  std::vector<std::string> lines;  // placed before every other line
  std::string from;                // sender name in the stored message
};

TEST(StoredMessage, SysopKeyFollowsTheConfigurationRules) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<SysopCase> cases = {
      {{"SYSOP John Smith"}, "John Smith"},
      {{"sysop John Smith"}, "John Smith"},
      {{"SYSOP  John Smith"}, " John Smith"},
      {{"SYSOP=John"}, "John"},
      {{"SYSOPJohn"}, "ohn"},
      {{"SYSOP\tJohn"}, "John"},
      {{"SYSOP John   ; the operator"}, "John"},
      {{"; SYSOP Evil", "SYSOP Good"}, "Good"},
      {{"SYSOP First", "SYSOP Second"}, "First"},
      {{" SYSOP Indented", "SYSOP Flush"}, "Flush"},
  };
  for (const SysopCase& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    Board board;
    std::vector<std::string> config = c.lines;
    for (const std::string& line : Without(BaseConfig(), "SYSOP")) config.push_back(line);
    MessageFile file;
    Message message;
    message.header.from = "SYSOP";
    file.messages = {message};
    PrepareBoard(board, config, file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    StoredMessage stored;
    EXPECT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/2.msg")), &stored), "");
    EXPECT_EQ(stored.from, c.from);
    EXPECT_TRUE(SameBytes(BeginLine() +
                              StoredExportLine(c.from, "1:234/56", "BOB JONES", "1:100/1", "2.MSG") +
                              EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
  }
}

struct NumberingCase {
  std::vector<std::string> present;
  int written;  // the number of the new file, written as n.msg and shown as n.MSG
};

TEST(StoredMessage, NumberingTakesOneAboveTheHighestPresent) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<NumberingCase> cases = {
      // 1.msg is the tosser's: an empty directory starts at 2.
      {{}, 2},
      {{"1.msg"}, 2},
      {{"1.MSG", "9.MSG", "12.MSG"}, 13},
      {{"0007.MSG", "README.MSG"}, 8},
      {{"7.msg"}, 8},
      {{"2.MSG", "10.TXT", "11"}, 3},
      {{"32766.MSG"}, 32767},
  };
  for (const NumberingCase& c : cases) {
    const std::string shown = std::to_string(c.written) + ".MSG";
    const std::string written = std::to_string(c.written) + ".msg";
    SCOPED_TRACE(written);
    Board board;
    MessageFile file;
    file.messages = {Message{}};
    PrepareBoard(board, BaseConfig(), file);
    for (const std::string& name : c.present) WriteFile(board.Path("netmail/" + name), "present");
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    std::vector<std::string> expected = c.present;
    expected.push_back(written);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(board.Path("netmail")), expected);
    for (const std::string& name : c.present)
      EXPECT_EQ(ReadFile(board.Path("netmail/" + name)), "present") << name;
    EXPECT_TRUE(SameBytes(EncodeStoredMessage(Basic(Message{})),
                          ReadFile(board.Path("netmail/" + written))));
    EXPECT_TRUE(SameBytes(BeginLine() +
                              StoredExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1",
                                               shown) +
                              EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(HasLine(run.output, "Creating Netmail as " + shown + " for 1:100/1"));
  }
}

// NETMAIL written the DOS way (backslash, any letter case), as an absolute
// path, or with a trailing separator.
TEST(StoredMessage, NetmailDirectoryPathForms) {
  E2E_REQUIRE_FAKETIME();
  for (int form = 0; form < 4; ++form) {
    const char* const kForms[] = {"backslash path in other letter case", "absolute path",
                                  "trailing backslash", "trailing slash"};
    SCOPED_TRACE(kForms[form]);
    Board board;
    MessageFile file;
    file.messages = {Message{}};
    const std::string values[] = {"MAIL\\NET", board.dir + "/mail/net", "mail\\net\\",
                                  board.dir + "/mail/net/"};
    const std::string& value = values[form];
    PrepareBoard(board, With(BaseConfig(), "NETMAIL " + value), file);
    MakeDir(board.Path("mail"));
    MakeDir(board.Path("mail/net"));
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_EQ(ListDir(board.Path("mail/net")), std::vector<std::string>{"2.msg"});
    EXPECT_TRUE(SameBytes(EncodeStoredMessage(Basic(Message{})),
                          ReadFile(board.Path("mail/net/2.msg"))));
  }
}

// Messages that fail in a phase for a fault of their own: a problem report
// in the log, no letter (ELVISMODE 0), nothing written, the message marked,
// and the normal end with exit code 2 (a message was left out). Faults of
// PELIDOR.CFG leave the message unmarked instead (config_fault_test.cc).
struct FailureCase {
  const char* name;
  std::vector<std::string> config;
  std::string firstLine;
  std::string code;
  std::string label;
  std::string words;  // the report's third line
};

TEST(StoredMessage, FailedMessagesAreReportedMarkedAndNotWritten) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> base = BaseConfig();
  const std::vector<FailureCase> cases = {
      {"destination net 40000", base, "TO: 1:40000/1", "6", "Destination to Hex conversion",
       "the TO: line: net 40000 of \"1:40000/1\" is above 32767"},
      {"destination node 99999", base, "TO: 1:100/99999", "6", "Destination to Hex conversion",
       "the TO: line: node 99999 of \"1:100/99999\" is above 32767"},
      {"destination point 40000", base, "TO: 1:100/1.40000", "6",
       "Destination to Hex conversion",
       "the TO: line: point 40000 of \"1:100/1.40000\" is above 32767"},
      {"destination without a colon", base, "TO: 1234", "5", "Message text extract",
       "the TO: line \"1234\" has no zone"},
      {"destination line TO: alone", base, "TO:   ", "5", "Message text extract",
       "the TO: line \"\" has no zone"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    Message message;
    message.header.msgNumber = "  42";
    message.lines = {c.firstLine, "Hi"};
    file.messages = {message};
    PrepareBoard(board, c.config, file);
    std::vector<std::string> treeBefore = ListTree(board.dir);
    treeBefore.push_back("PELIDOR.LOG");
    std::sort(treeBefore.begin(), treeBefore.end());
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    EXPECT_TRUE(SameBytes(BeginLine() + ProblemLines("Rats!", c.code, "  42", c.label) +
                              WordsLine(c.words) + EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    MessageFile after = file;
    after.messages[0].header = Marked(after.messages[0].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
    EXPECT_EQ(ListTree(board.dir), treeBefore);
    EXPECT_TRUE(HasLinesInOrder(run.output, {"Rats! Error was  " + c.code + "  on message   42",
                                             "Rats! " + c.label}));
    EXPECT_TRUE(HasLine(run.output, kNoNewMail));
  }
}

// A failure of the system while the message is written out is no fault of
// the message: it is reported (with a line in words naming the path), no
// letter goes to the sender, the message stays unmarked for the next run,
// and the run stops through the abort end.
struct SystemFaultCase {
  const char* name;
  std::vector<std::string> config;
  std::vector<std::string> netmailPresent;
  std::string code;
  std::string words;  // what the third report line must hold
};

TEST(StoredMessage, SystemFaultsLeaveTheMessageForTheNextRun) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> base = With(BaseConfig(), "ELVISMODE 1");
  const std::vector<SystemFaultCase> cases = {
      {"netmail directory missing", With(base, "NETMAIL nodir"), {}, "76",
       "nodir: directory not found"},
      {"netmail names a file", With(base, "NETMAIL MSGS"), {}, "76", "MSGS: not a directory"},
  };
  for (const SystemFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    Message message;
    message.header.msgNumber = "  42";
    message.lines = {"TO: 1:100/1", "Hi"};
    file.messages = {message, message};
    PrepareBoard(board, c.config, file);
    for (const std::string& name : c.netmailPresent)
      WriteFile(board.Path("netmail/" + name), "present");
    std::vector<std::string> treeBefore = ListTree(board.dir);
    treeBefore.push_back("PELIDOR.LOG");
    treeBefore.push_back("PELIDOR.MID");
    std::sort(treeBefore.begin(), treeBefore.end());
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 1));
    std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(StartsWith(log, BeginLine() + ProblemLines("Rats!", c.code, "  42", "Netmail area")));
    EXPECT_TRUE(EndsWith(log, EndLine()));
    EXPECT_EQ(log.find("barfed"), std::string::npos);
    if (!c.words.empty()) {
      EXPECT_NE(log.find(c.words), std::string::npos) << log;
    }
    EXPECT_TRUE(SameBytes(BuildMessageFile(file), ReadFile(board.Path("MSGS"))));
    EXPECT_EQ(ListTree(board.dir), treeBefore);
    EXPECT_FALSE(HasLine(run.output, kNoNewMail));
  }
}

// Three messages in one run: each pass starts again from the main address
// and from empty kludge lines. The first goes out from AKA1 of its zone; the
// second, to a zone without an alternative address, from the main address
// with an INTL line; the third, in the own zone, without one.
TEST(StoredMessage, EachMessageStartsFromTheMainAddressAndNoKludges) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  Message abroad;
  abroad.lines = {"TO: 2:5020/1", "abroad"};
  Message farther;
  farther.header.msgNumber = "   2";
  farther.lines = {"TO: 3:712/10", "farther"};
  Message home;
  home.header.msgNumber = "   3";
  home.lines = {"TO: 1:100/1", "home"};
  MessageFile file;
  file.messages = {abroad, farther, home};
  PrepareBoard(board, With(BaseConfig(), "AKA1 2:250/1"), file);
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 0));
  StoredMessage first = Basic(abroad);
  first.destNet = 5020;
  first.destZone = 2;
  first.origNet = 250;
  first.origNode = 1;
  first.origZone = 2;
  first.body = ExpectedBody({"2:250/1", 0}, ExtractedText(abroad));
  StoredMessage second = Basic(farther);
  second.destNet = 712;
  second.destNode = 10;
  second.destZone = 3;
  second.body = ExpectedBody({"1:234/56", 1, "3:712/10", "1:234/56"}, ExtractedText(farther));
  StoredMessage third = Basic(home);
  third.body = ExpectedBody({"1:234/56", 2}, ExtractedText(home));
  EXPECT_TRUE(SameBytes(EncodeStoredMessage(first), ReadFile(board.Path("netmail/2.msg"))));
  EXPECT_TRUE(SameBytes(EncodeStoredMessage(second), ReadFile(board.Path("netmail/3.msg"))));
  EXPECT_TRUE(SameBytes(EncodeStoredMessage(third), ReadFile(board.Path("netmail/4.msg"))));
  EXPECT_TRUE(SameBytes(
      BeginLine() + StoredExportLine("John Smith", "2:250/1", "BOB JONES", "2:5020/1", "2.MSG") +
          StoredExportLine("John Smith", "1:234/56", "BOB JONES", "3:712/10", "3.MSG") +
          StoredExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1", "4.MSG") + EndLine(),
      ReadFile(board.Path("PELIDOR.LOG"))));
}

}  // namespace
}  // namespace e2e
