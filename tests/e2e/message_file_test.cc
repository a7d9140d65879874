// The RBBS-PC message file seen from outside: which messages a run finds,
// what it rewrites, and that nothing else in the file changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

const char* const kNoNewMail = "No New Mail to Export.";

Message Numbered(int number, std::vector<std::string> lines = {"TO: 1:100/1", "Hi"}) {
  Message message;
  message.header.msgNumber = std::string(4 - std::to_string(number).size(), ' ') +
                             std::to_string(number);
  message.lines = std::move(lines);
  return message;
}

// The export line of the n-th message written in a run (stored messages
// start at 2.msg).
std::string Export(int nth) {
  return StoredExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1",
                          std::to_string(nth + 1) + ".MSG");
}

// The text of the stored message as written: the body between the 190-byte
// header and the final byte 0.
std::string StoredBody(const Board& board, const std::string& name) {
  StoredMessage stored;
  std::string problem = DecodeStoredMessage(ReadFile(board.Path("netmail/" + name)), &stored);
  EXPECT_EQ(problem, "") << name;
  return stored.body;
}

TEST(MessageFile, TwoUnsentMessagesInARowAreBothExportedAndMarked) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {Numbered(1, {"TO: 1:100/1", "first"}), Numbered(2, {"TO: 1:100/1", "second"})};
  PrepareBoard(board, BaseConfig(), file);
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 0));
  MessageFile after = file;
  for (Message& message : after.messages) message.header = Marked(message.header);
  EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(SameBytes(BeginLine() + Export(1) + Export(2) + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_EQ(ListDir(board.Path("netmail")), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_TRUE(SameBytes(ExpectedBody({"1:234/56", 0}, ExtractedText(file.messages[0])),
                        StoredBody(board, "2.msg")));
  EXPECT_TRUE(SameBytes(ExpectedBody({"1:234/56", 1}, ExtractedText(file.messages[1])),
                        StoredBody(board, "3.msg")));
  EXPECT_FALSE(HasLine(run.output, kNoNewMail));

  // A second run finds nothing and changes nothing.
  const std::string marked = ReadFile(board.Path("MSGS"));
  EXPECT_TRUE(RanWith(RunPelidor(board), 0));
  EXPECT_TRUE(SameBytes(marked, ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(SameBytes(BeginLine() + Export(1) + Export(2) + EndLine() + BeginLine() + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
}

// A header the search passes over stays as it is; the message behind it is
// the first one found (MSGID serial of the first message).
struct PassOverCase {
  const char* name;
  Header header;
};

TEST(MessageFile, PassedOverHeadersAreLeftAlone) {
  E2E_REQUIRE_FAKETIME();
  Header exported = Marked(Numbered(1).header);
  Header otherFlag = Numbered(1).header;
  otherFlag.flag = "\xE2";
  Header letterFlag = Numbered(1).header;
  letterFlag.flag = "X";
  const std::vector<PassOverCase> cases = {
      {"already exported", exported},
      {"header flag 226 with an unsent mark", otherFlag},
      {"header flag X with an unsent mark", letterFlag},
  };
  for (const PassOverCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    Message passed = Numbered(1, {"TO: 1:100/1", "skipped", "two", "lines"});
    passed.header = c.header;
    file.messages = {passed, Numbered(2, {"TO: 1:100/1", "taken"})};
    PrepareBoard(board, BaseConfig(), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    MessageFile after = file;
    after.messages[1].header = Marked(after.messages[1].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(SameBytes(BeginLine() + Export(1) + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
    EXPECT_TRUE(SameBytes(ExpectedBody({"1:234/56", 0}, ExtractedText(file.messages[1])),
                          StoredBody(board, "2.msg")));
  }
}

// The end-record test: the loop ends when the next header is the
// checkpoint's end record, without reading that record; an end record that
// is never met lets the search run to the end of the file.
struct EndRecordCase {
  const char* name;
  int endRecord;
  size_t exported;  // messages exported (and marked), from the first
  const char* endText = nullptr;  // the field as stored, when not `endRecord`'s digits
};

TEST(MessageFile, EndRecordDecidesWhereTheLoopStops) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<EndRecordCase> cases = {
      {"end record is the second header", 4, 1},
      {"end record inside the first message", 3, 2},
      {"end record after both", 6, 2},
      {"end record past the end of the file", 40, 2},
      {"end record 4.5 is the whole number 4, a half going to the even one", 4, 1, "    4.5"},
  };
  for (const EndRecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.endRecord = c.endRecord;
    file.messages = {Numbered(1), Numbered(2)};
    // Positions 82-88 of the checkpoint.
    auto stored = [&](const MessageFile& f) {
      std::string bytes = BuildMessageFile(f);
      if (c.endText != nullptr) bytes.replace(81, 7, c.endText);
      return bytes;
    };
    PrepareBoard(board, BaseConfig(), file);
    WriteFile(board.Path("MSGS"), stored(file));
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    MessageFile after = file;
    std::string log = BeginLine();
    for (size_t i = 0; i < c.exported; ++i) {
      after.messages[i].header = Marked(after.messages[i].header);
      log += Export(static_cast<int>(i) + 1);
    }
    EXPECT_TRUE(SameBytes(stored(after), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(SameBytes(log + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_EQ(ListDir(board.Path("netmail")).size(), c.exported);
  }
}

// The one line that says a message without "TO:" was not exported; a first
// line of more than 40 characters is quoted cut, "..." after the quote.
std::string NoDestinationLine(int number, int record, const std::string& first) {
  const std::string cut = first.size() > 40 ? "\"" + first.substr(0, 40) + "\"..."
                                            : "\"" + first + "\"";
  return "* Pelidor did not export message " + std::to_string(number) + " (record " +
         std::to_string(record) + ", from JOHN SMITH to BOB JONES): its first line " + cut +
         " does not begin with TO:\r\n";
}

// A first line without "TO:" is marked and not exported; one line in the
// log and on the screen names the message and the reason, and the exit
// code says that a message was left out.
TEST(MessageFile, MessageWithoutDestinationLineIsMarkedAndTraced) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> firstLines = {
      "HELLO BOB", " TO: 1:100/1", "T0: 1:100/1", "", "TO 1:100/1", "T",
      std::string(40, 'x'), "Dear Bob, the meeting on Tuesday is moved to Thursday"};
  for (const std::string& first : firstLines) {
    SCOPED_TRACE("first line \"" + first + "\"");
    Board board;
    MessageFile file;
    file.messages = {Numbered(7, {first, "Hi"})};
    PrepareBoard(board, BaseConfig(), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    MessageFile after = file;
    after.messages[0].header = Marked(after.messages[0].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
    const std::string trace = NoDestinationLine(7, 2, first);
    EXPECT_TRUE(SameBytes(BeginLine() + trace + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
    // On the screen too: the reason starts on the next row, and the
    // transcript keeps the line whole.
    std::string shown = trace.substr(2, trace.size() - 4);
    EXPECT_TRUE(HasLinesInOrder(run.output, {shown, kNoNewMail})) << run.output;
  }
}

// The marking's two changes, whatever the subject holds; every other byte of
// the header is written back as read.
TEST(MessageFile, MarkingStarsTheSubjectAndSetsTheExportMark) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::pair<std::string, std::string>> subjects = {
      {"", "*" + std::string(24, ' ')},
      {"HELLO", "HELLO*" + std::string(19, ' ')},
      {"ALREADY*", "ALREADY**" + std::string(16, ' ')},
      {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX*"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"  LEADING  ", "  LEADING*" + std::string(15, ' ')},
  };
  Board board;
  MessageFile file;
  for (size_t i = 0; i < subjects.size(); ++i) {
    Message message = Numbered(static_cast<int>(i) + 1, {"NO ADDRESS", "Hi"});
    message.header.subject = subjects[i].first;
    message.header.time = "12:34:56";
    file.messages.push_back(message);
  }
  PrepareBoard(board, BaseConfig(), file);
  const std::string before = ReadFile(board.Path("MSGS"));
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 2));
  std::string expected = before;
  for (size_t i = 0; i < subjects.size(); ++i) {
    size_t at = static_cast<size_t>(HeaderRecordOf(file, i) - 1) * 128;
    expected.replace(at + 58, 8, "12:34.56");
    expected.replace(at + 75, 25, subjects[i].second);
  }
  EXPECT_TRUE(SameBytes(expected, ReadFile(board.Path("MSGS"))));
  std::string log = BeginLine();
  for (size_t i = 0; i < subjects.size(); ++i) {
    log += NoDestinationLine(static_cast<int>(i) + 1, HeaderRecordOf(file, i), "NO ADDRESS");
  }
  EXPECT_TRUE(SameBytes(log + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
}

// A group's marks go to the message file a block at a time: the 300
// messages of one group (records 2 to 601) are marked in two writes, one
// per block of 512 records read afresh from the first header marked,
// each from the first to the last header marked in its block; every byte
// between goes back as it was.
TEST(MessageFile, AGroupsMarksAreWrittenABlockAtATime) {
  E2E_REQUIRE_FAKETIME();
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  Board board;
  MessageFile file;
  for (int n = 1; n <= 300; ++n) file.messages.push_back(Numbered(n));
  PrepareBoard(board, With(BaseConfig(), "FLAVOR OUT"), file);
  ASSERT_EQ(HeaderRecordOf(file, 0), 2);
  ASSERT_EQ(HeaderRecordOf(file, 255), 512);
  ASSERT_EQ(HeaderRecordOf(file, 256), 514);
  ASSERT_EQ(HeaderRecordOf(file, 299), 600);
  const std::string trace = board.root + "/writes";
  RunResult run = RunPelidorUnder(board, {"strace", "-f", "-qq", "-y", "-e", "trace=write,pwrite64", "-o", trace});

  EXPECT_TRUE(RanWith(run, 0));
  MessageFile after = file;
  for (Message& message : after.messages) message.header = Marked(message.header);
  EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
  // Every write to the message file: its offset and length.
  static const std::regex write(R"(write(?:64)?\(\d+<[^>]*/MSGS>, ".*?, (\d+)(?:, (\d+))?\) += )");
  std::vector<std::pair<long, long>> writes;
  const std::string calls = ReadFile(trace);
  for (const std::string& line : OutputLines(calls)) {
    std::smatch m;
    if (std::regex_search(line, m, write)) writes.emplace_back(m[2].matched ? std::stol(m[2]) : -1, std::stol(m[1]));
  }
  const std::vector<std::pair<long, long>> wanted = {{128 * (2 - 1), 128 * (512 - 2 + 1)},
                                                     {128 * (514 - 1), 128 * (600 - 514 + 1)}};
  EXPECT_EQ(writes, wanted) << calls;
}

// The MSGID serial advances by 2 for every message that reached the marking
// step, exported or not: exported, no "TO:", trapped, exported gives the
// serials of passes 1 and 4.
TEST(MessageFile, SerialAdvancesForEveryMarkedMessage) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {Numbered(1, {"TO: 1:100/1", "one"}), Numbered(2, {"NO ADDRESS", "two"}),
                   Numbered(3, {"TO: 1:40000/1", "three"}), Numbered(4, {"TO: 1:100/1", "four"})};
  PrepareBoard(board, BaseConfig(), file);
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 2));
  MessageFile after = file;
  for (Message& message : after.messages) message.header = Marked(message.header);
  EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(SameBytes(BeginLine() + Export(1) + NoDestinationLine(2, 4, "NO ADDRESS") +
                            ProblemLines("Rats!", "6", "   3", "Destination to Hex conversion") +
                            WordsLine("the TO: line: net 40000 of \"1:40000/1\" is above 32767") +
                            Export(2) + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_TRUE(SameBytes(ExpectedBody({"1:234/56", 0}, ExtractedText(file.messages[0])),
                        StoredBody(board, "2.msg")));
  EXPECT_TRUE(SameBytes(ExpectedBody({"1:234/56", 3}, ExtractedText(file.messages[3])),
                        StoredBody(board, "3.msg")));
}

struct NodeCountCase {
  std::string nodeCount;
  bool warned;
};

TEST(MessageFile, MultitaskingWarningOnlyAboveOneNode) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<NodeCountCase> cases = {
      {" 2", true}, {"12", true}, {" 1", false}, {" 0", false}, {"  ", false}};
  for (const NodeCountCase& c : cases) {
    SCOPED_TRACE("NodeCount \"" + c.nodeCount + "\"");
    Board board;
    MessageFile file;
    file.nodeCount = c.nodeCount;
    file.messages = {Numbered(1)};
    PrepareBoard(board, BaseConfig(), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_EQ(HasLine(run.output, "WARNING:  No multitasking support coded...be careful!"), c.warned)
        << run.output;
    // The warning changes nothing else.
    EXPECT_TRUE(SameBytes(BeginLine() + Export(1) + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
  }
}

// A found header whose BlockCount leaves no text record fails the
// extraction and is marked like every failed message; the run goes on.
TEST(MessageFile, HeaderWithoutTextRecordFailsExtractionAndIsMarked) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  Message broken = Numbered(5);
  broken.header.blockCount = "   1";
  file.messages = {broken};
  file.endRecord = 30;
  PrepareBoard(board, BaseConfig(), file);
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 2));
  MessageFile after = file;
  after.messages[0].header = Marked(after.messages[0].header);
  EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(SameBytes(
      BeginLine() + ProblemLines("Rats!", "63", "   5", "Message text extract") +
          WordsLine("message 5 (record 2) counts \"1\" records: a message needs its header and "
                    "at least one text record") +
          EndLine(),
      ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
}

// Failures that leave no header found stop the run (exit 1) and write no
// record of the message file.
struct StopCase {
  const char* name;
  std::string messageFile;  // bytes of MSGS; empty: no file at all
  std::string log;
  std::string fileAfter;
};

TEST(MessageFile, SearchFailuresStopTheRunWithoutWriting) {
  E2E_REQUIRE_FAKETIME();
  MessageFile zeroFirst;
  zeroFirst.firstHeader = 0;
  zeroFirst.messages = {Numbered(1)};
  MessageFile stuck;
  Message exported = Numbered(9);
  exported.header = Marked(exported.header);
  exported.header.blockCount = "   0";  // passed over without moving on
  stuck.messages = {exported, Numbered(2)};
  MessageFile backwards = stuck;
  backwards.messages[0].header.blockCount = "  -3";

  const std::vector<StopCase> cases = {
      {"first header record 0", BuildMessageFile(zeroFirst),
       BeginLine() + ProblemLines("Rats!", "63", "", "Checkpoint record") +
           WordsLine("MSGS is not an RBBS-PC message file: its checkpoint record says first "
                     "header record \"0\" and end record \"4\"") +
           EndLine(),
       BuildMessageFile(zeroFirst)},
      {"passed-over header with BlockCount 0", BuildMessageFile(stuck),
       BeginLine() + ProblemLines("Rats!", "63", "   9", "Message header") +
           WordsLine("the header at record 2 (message 9) counts \"0\" records; the chain of "
                     "headers is broken there") +
           EndLine(),
       BuildMessageFile(stuck)},
      {"passed-over header with BlockCount -3", BuildMessageFile(backwards),
       BeginLine() + ProblemLines("Rats!", "63", "   9", "Message header") +
           WordsLine("the header at record 2 (message 9) counts \"-3\" records; the chain of "
                     "headers is broken there") +
           EndLine(),
       BuildMessageFile(backwards)},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareBoard(board, BaseConfig(), MessageFile{});
    WriteFile(board.Path("MSGS"), c.messageFile);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 1));
    std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(SameBytes(c.log, c.log.find("##") != std::string::npos ? MaskCodes(log) : log));
    EXPECT_TRUE(Exists(board.Path("MSGS")));
    EXPECT_TRUE(SameBytes(c.fileAfter, ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
  }
}

// A message file that is not there is never made: the run stops at the
// checkpoint with code 53 and a line naming the path.
TEST(MessageFile, MissingMessageFileIsNotCreated) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareBoard(board, BaseConfig(), MessageFile{});
  std::remove(board.Path("MSGS").c_str());
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_FALSE(Exists(board.Path("MSGS")));
  std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  std::string report = BeginLine() + ProblemLines("Rats!", "53", "", "Checkpoint record");
  EXPECT_EQ(log.compare(0, report.size(), report), 0) << Printable(log);
  EXPECT_NE(log.find("MSGS"), std::string::npos) << Printable(log);
}

// A message the board is still writing -- its first text record lies past
// the end of the file, or holds only bytes 0 -- is left for the next run:
// not reported, not marked, one line says so, and the run ends normally.
// Ten minutes after the run that first saw it so, it is taken as damaged:
// reported in words, marked, and the run goes on to the message after it.
TEST(MessageFile, MessageStillBeingWrittenIsLeftThenRefusedWhenItNeverEnds) {
  E2E_REQUIRE_FAKETIME();
  for (int zeros = 0; zeros < 2; ++zeros) {
    SCOPED_TRACE(zeros ? "text record of bytes 0" : "text record past the end");
    const std::string why = zeros ? "holds only zero bytes" : "lies past the end of the file";
    const std::string left = "* Pelidor left message 2 (record 4, from JOHN SMITH to BOB JONES) "
                             "for the next run: its first text record " + why +
                             "; the board seems to be still writing it\r\n";
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, {"TO: 1:100/1", "done"}), Numbered(2, {"TO: 1:100/1", "busy"})};
    file.endRecord = 40;
    std::string bytes = BuildMessageFile(file);
    size_t secondText = static_cast<size_t>(HeaderRecordOf(file, 1)) * 128;
    bytes.resize(secondText);
    if (zeros) bytes += std::string(128, '\0');
    PrepareBoard(board, BaseConfig(), MessageFile{});
    WriteFile(board.Path("MSGS"), bytes);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    std::string expected = bytes;
    MessageFile marked = file;
    marked.messages[0].header = Marked(marked.messages[0].header);
    std::string markedBytes = BuildMessageFile(marked);
    expected.replace(0, secondText, markedBytes.substr(0, secondText));
    EXPECT_TRUE(SameBytes(expected, ReadFile(board.Path("MSGS"))));
    std::string log = BeginLine() + Export(1) + left + EndLine();
    EXPECT_TRUE(SameBytes(log, ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});

    // Nine minutes on it is still only waiting.
    board.clock = "1992-01-15 10:39:00";
    run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_TRUE(SameBytes(expected, ReadFile(board.Path("MSGS"))));
    const std::string prefix939 = "01-15-1992 10:39:00 PELI ";
    log += prefix939 + "Pelidor (1.01) Begin\r\n" + left + prefix939 + "Pelidor (1.01) End \r\n";
    EXPECT_TRUE(SameBytes(log, ReadFile(board.Path("PELIDOR.LOG"))));

    // Ten minutes on it is damaged: refused in words and marked.
    board.clock = "1992-01-15 10:40:00";
    run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 2));
    const std::string after = ReadFile(board.Path("MSGS"));
    size_t secondHeader = static_cast<size_t>(HeaderRecordOf(file, 1) - 1) * 128;
    EXPECT_EQ(after.substr(secondHeader, 128), MarkHeaderRecord(bytes.substr(secondHeader, 128)));
    const std::string prefix940 = "01-15-1992 10:40:00 PELI  ";
    const std::string now = ReadFile(board.Path("PELIDOR.LOG")).substr(log.size());
    EXPECT_NE(now.find(prefix940 + "Rats! Message text extract problem?\r\n" + prefix940 +
                       "message 2 (record 4, from JOHN SMITH to BOB JONES) has looked unfinished "
                       "for 10 minutes (its first text record " + why +
                       "); it is taken as damaged\r\n"),
              std::string::npos)
        << Printable(now);
  }
}

// On the board's own layout (75-81 holds the next free record) the board's
// CONFIG fills the file with blank records, and the board writes a
// message's header before its text: a message whose first or last text
// record is still blank is left for the next run, which exports it once
// the board has written it.
TEST(MessageFile, OnTheBoardsLayoutBlankTextIsStillBeingWritten) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* what;
    int blankRecord;  // 0-based text record of message 2 left blank
    std::string why;
  };
  const Case cases[] = {
      {"first text record blank", 0, "its first text record holds only blanks"},
      {"last text record blank", 1, "its last text record (record 6) holds only blanks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    MessageFile file;
    // Message 1 in records 2-3; message 2 in records 4-6, two text records.
    file.messages = {Numbered(1, {"TO: 1:100/1", "done"}),
                     Numbered(2, {"TO: 1:100/1", std::string(200, 'x'), "end"})};
    file.endRecord = 20;
    std::string bytes = BuildMessageFile(file);
    ASSERT_EQ(bytes.size(), 6u * 128);
    testfmt::Put(bytes, 1, 8, " 2");
    testfmt::Put(bytes, 75, 7, " 7");
    bytes.resize(20 * 128, ' ');
    const std::string written = bytes;
    const size_t blank = static_cast<size_t>(4 + c.blankRecord) * 128;
    bytes.replace(blank, 128, std::string(128, ' '));
    PrepareBoard(board, BaseConfig(), MessageFile{});
    WriteFile(board.Path("MSGS"), bytes);

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    const std::string left = "* Pelidor left message 2 (record 4, from JOHN SMITH to BOB JONES) "
                             "for the next run: " + c.why +
                             "; the board seems to be still writing it\r\n";
    std::string log = BeginLine() + Export(1) + left + EndLine();
    EXPECT_TRUE(SameBytes(log, ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
    std::string expected = bytes;
    expected.replace(128, 128, MarkHeaderRecord(bytes.substr(128, 128)));
    EXPECT_TRUE(SameBytes(expected, ReadFile(board.Path("MSGS"))));

    // The board writes the record; the next run sends the message.
    std::string now = ReadFile(board.Path("MSGS"));
    now.replace(blank, 128, written.substr(blank, 128));
    WriteFile(board.Path("MSGS"), now);
    run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_EQ(ListDir(board.Path("netmail")), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(ReadFile(board.Path("MSGS")).substr(3 * 128, 128),
              MarkHeaderRecord(written.substr(3 * 128, 128)));
  }
}

// Damaged message files: each run ends by itself with a begin and an end
// line, and the only records it may change are unsent headers, into their
// marked form.
struct DamagedCase {
  const char* name;
  std::string bytes;
};

std::string RandomBytes(uint32_t seed, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return bytes;
}

TEST(MessageFile, DamagedFilesEndInAnOrderlyWay) {
  E2E_REQUIRE_FAKETIME();
  MessageFile longer;
  longer.messages = {Numbered(1), Numbered(2, {"TO: 1:100/1", std::string(300, 'x'), "end"})};
  const std::string whole = BuildMessageFile(longer);

  auto withCount = [](const std::string& count, bool exported) {
    MessageFile file;
    Message first = Numbered(1);
    first.header.blockCount = count;
    if (exported) first.header = Marked(first.header);
    file.messages = {first, Numbered(2)};
    file.endRecord = 50;
    return BuildMessageFile(file);
  };
  MessageFile hugeFirst;
  hugeFirst.firstHeader = 2;
  hugeFirst.messages = {Numbered(1)};
  std::string hugeStart = BuildMessageFile(hugeFirst);
  hugeStart.replace(67, 6, "40000 ");

  const std::vector<DamagedCase> cases = {
      {"random bytes", RandomBytes(7, 40 * 128)},
      {"random records after a sound checkpoint",
       CheckpointRecord(2, 30, " 1") + RandomBytes(11, 29 * 128)},
      {"cut in the middle of a message", whole.substr(0, 4 * 128 + 50)},
      {"first header record beyond 32767", hugeStart},
      {"found header with BlockCount of blanks", withCount("    ", false)},
      {"found header with BlockCount -3", withCount("  -3", false)},
      {"found header with BlockCount 99999", withCount("99999", false)},
      {"passed-over header with BlockCount 99999", withCount("99999", true)},
      {"found header with BlockCount 32767", withCount("32767", false)},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareBoard(board, BaseConfig(), MessageFile{});
    WriteFile(board.Path("MSGS"), c.bytes);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(EndedOrderly(run));
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1 || run.exitCode == 2) << run.exitCode;
    std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_EQ(log.rfind(BeginLine(), 0), 0u) << Printable(log);
    EXPECT_TRUE(log.size() >= EndLine().size() &&
                log.compare(log.size() - EndLine().size(), EndLine().size(), EndLine()) == 0)
        << Printable(log);
    EXPECT_TRUE(OnlyHeadersMarked(c.bytes, ReadFile(board.Path("MSGS"))));
  }
}

}  // namespace
}  // namespace e2e
