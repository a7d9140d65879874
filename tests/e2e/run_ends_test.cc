// Start-up, the two ends of a run, the run log and the configuration file,
// seen from outside: the program run in a board directory under a fixed clock.
#include <unistd.h>

#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

const char* const kTitle = "Pelidor - Netmail for RBBS (1.01)";
const char* const kThanks = "Thank you for using Pelidor - Netmail for RBBS-PC";
const char* const kFine = "       Another FINE User-Developed Program";
const char* const kNoNewMail = "No New Mail to Export.";

MessageFile OneExported() {
  MessageFile file;
  Message message;
  message.header = Marked(message.header);
  file.messages.push_back(message);
  return file;
}

// Run outside the board directory: the words name the directory searched,
// and no log is left there; a log that is there gets its lines.
TEST(RunEnds, MissingConfigurationTakesTheAbortEnd) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 1));
  const std::string words = "cannot open PELIDOR.CFG in " + board.Shown() +
                            ": file not found; run pelidor in the board directory";
  EXPECT_TRUE(ListDir(board.dir).empty());
  // The words take two rows of the screen, and one line of the transcript.
  ASSERT_GT(words.size(), 80u);
  EXPECT_TRUE(HasLinesInOrder(run.output, {kTitle, "Drats!  Error was  53  on message",
                                           "Drats!  Pelidor.Cfg", words, kThanks, kFine}))
      << run.output;
  EXPECT_FALSE(HasLine(run.output, kNoNewMail));

  WriteFile(board.Path("PELIDOR.LOG"), "");
  run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_TRUE(SameBytes(BeginLine() + ProblemLines("Drats! ", "53", "", "Pelidor.Cfg") +
                            WordsLine(words) + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_EQ(ListDir(board.dir), std::vector<std::string>{"PELIDOR.LOG"});
}

// Message files in which nothing is waiting: the first search ends the run.
struct IdleCase {
  const char* name;
  std::string messageFile;
};

TEST(RunEnds, NothingToExportWritesBeginAndEndOnly) {
  E2E_REQUIRE_FAKETIME();
  MessageFile allExported = OneExported();
  allExported.messages.push_back(allExported.messages[0]);
  MessageFile blankAfter = OneExported();
  blankAfter.endRecord = 9;  // not reached: the blank record ends the search
  blankAfter.tail = std::string(128, ' ');
  MessageFile otherFlag;
  Message foreign;
  foreign.header.flag = "\xE2";  // neither 225 nor blank: passed over
  otherFlag.messages.push_back(foreign);

  const std::vector<IdleCase> cases = {
      {"checkpoint only", BuildMessageFile(MessageFile{})},
      {"every message exported", BuildMessageFile(allExported)},
      {"blank record after the last message", BuildMessageFile(blankAfter)},
      {"a header flag other than 225", BuildMessageFile(otherFlag)},
      {"first header past the end of the file",
       CheckpointRecord(500, 600, " 1") + BuildMessageFile(OneExported()).substr(128)},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    WriteConfig(board, BaseConfig());
    WriteFile(board.Path("MSGS"), c.messageFile);
    MakeDir(board.Path("netmail"));
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_TRUE(SameBytes(BeginLine() + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(SameBytes(c.messageFile, ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
    EXPECT_TRUE(HasLinesInOrder(run.output, {kTitle, kNoNewMail, kThanks, kFine}));
  }
}

// The log is appended to; a byte 26 among its last 128 bytes is overwritten
// from the first such byte on.
struct LogCase {
  const char* name;
  std::string before;
  std::string kept;
};

TEST(RunEnds, LogIsAppendedToAndEndOfTextMarkOverwritten) {
  E2E_REQUIRE_FAKETIME();
  const std::string far = "old line\r\n\x1A" + std::string(200, 'x') + "\r\n";
  const std::vector<LogCase> cases = {
      {"plain text", "old line\r\n", "old line\r\n"},
      {"one trailing 26", "old line\r\n\x1A", "old line\r\n"},
      {"several 26 at the end", "old line\r\n\x1A\x1A\x1A", "old line\r\n"},
      {"26 followed by a few bytes", std::string(100, 'x') + "\x1A" + std::string(27, 'y'),
       std::string(100, 'x')},
      {"26 more than 128 bytes before the end", far, far},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    WriteConfig(board, BaseConfig());
    WriteFile(board.Path("MSGS"), BuildMessageFile(MessageFile{}));
    WriteFile(board.Path("PELIDOR.LOG"), c.before);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_TRUE(SameBytes(c.kept + BeginLine() + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
  }
}

TEST(RunEnds, TwoRunsAppendTwoPairsOfLines) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  WriteConfig(board, BaseConfig());
  WriteFile(board.Path("MSGS"), BuildMessageFile(MessageFile{}));
  EXPECT_TRUE(RanWith(RunPelidor(board), 0));
  EXPECT_TRUE(RanWith(RunPelidor(board), 0));
  EXPECT_TRUE(SameBytes(BeginLine() + EndLine() + BeginLine() + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
}

// DOS file names: an existing pelidor.cfg and pelidor.log are the files of
// the board, whatever their letter case.
TEST(RunEnds, ConfigurationAndLogAreFoundInAnyLetterCase) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  std::string config;
  for (const std::string& line : BaseConfig()) config += line + "\r\n";
  WriteFile(board.Path("pelidor.cfg"), config);
  WriteFile(board.Path("pelidor.log"), "earlier\r\n");
  WriteFile(board.Path("MSGS"), BuildMessageFile(MessageFile{}));
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(SameBytes("earlier\r\n" + BeginLine() + EndLine(), ReadFile(board.Path("pelidor.log"))));
  EXPECT_EQ(ListDir(board.dir), (std::vector<std::string>{"MSGS", "pelidor.cfg", "pelidor.log"}));
}

// Failures before the message loop stop the run (exit 1) without touching the
// message file.
struct StartFailure {
  const char* name;
  std::vector<std::string> config;
  std::string log;  // error codes masked where the platform picks them
  std::vector<std::string> boardAfter;
};

TEST(RunEnds, StartUpFailuresStopTheRunAndTouchNothing) {
  E2E_REQUIRE_FAKETIME();
  MessageFile waiting;
  waiting.messages.push_back(Message{});
  const std::vector<StartFailure> cases = {
      // An empty file gives empty values: FLAVOR unset stops the run while
      // the configuration is read, before the message file is opened.
      {"empty configuration",
       {},
       BeginLine() + ProblemLines("Drats! ", "5", "", "Pelidor.Cfg") +
           WordsLine("FLAVOR is not set in PELIDOR.CFG: set MSG for stored messages, or OUT, "
                     "CUT, HUT, DUT or IUT (normal, crash, hold, direct, immediate) for packets") +
           EndLine(),
       {"MSGS", "PELIDOR.CFG", "PELIDOR.LOG", "netmail/", "outbound/"}},
      {"no MSGBASE",
       Without(BaseConfig(), "MSGBASE"),
       BeginLine() + ProblemLines("Rats!", "75", "", "Checkpoint record") +
           WordsLine("MSGBASE is not set in PELIDOR.CFG in " + std::string("##DIR##") +
                     ": no message file to read") +
           EndLine(),
       {"MSGS", "PELIDOR.CFG", "PELIDOR.LOG", "netmail/", "outbound/"}},
      {"no ADDRESS",
       Without(BaseConfig(), "ADDRESS"),
       BeginLine() + ProblemLines("Rats!", "5", "", "Checkpoint record") +
           WordsLine("ADDRESS is not set in PELIDOR.CFG") + EndLine(),
       {"MSGS", "PELIDOR.CFG", "PELIDOR.LOG", "netmail/", "outbound/"}},
      {"ADDRESS without a colon",
       With(BaseConfig(), "ADDRESS 234/56"),
       BeginLine() + ProblemLines("Rats!", "5", "", "Checkpoint record") +
           WordsLine("ADDRESS \"234/56\" has no zone") + EndLine(),
       {"MSGS", "PELIDOR.CFG", "PELIDOR.LOG", "netmail/", "outbound/"}},
      {"ADDRESS with a zone too large",
       With(BaseConfig(), "ADDRESS 99999:234/56"),
       BeginLine() + ProblemLines("Rats!", "6", "", "Checkpoint record") +
           WordsLine("ADDRESS zone 99999 of \"99999:234/56\" is outside -32768 to 32767") +
           EndLine(),
       {"MSGS", "PELIDOR.CFG", "PELIDOR.LOG", "netmail/", "outbound/"}},
      {"MSGBASE in a missing directory",
       With(BaseConfig(), "MSGBASE nodir\\MSGS"),
       BeginLine() + ProblemLines("Rats!", "76", "", "Checkpoint record") +
           WordsLine("cannot open " + ShownPath("nodir/MSGS") + ": directory not found") + EndLine(),
       {"MSGS", "PELIDOR.CFG", "PELIDOR.LOG", "netmail/", "outbound/"}},
  };
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareBoard(board, c.config, waiting);
    const std::string before = ReadFile(board.Path("MSGS"));
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 1));
    std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    std::string wanted = c.log;
    size_t dirAt = wanted.find("##DIR##");
    if (dirAt != std::string::npos) wanted.replace(dirAt, 7, board.Shown());
    EXPECT_TRUE(SameBytes(wanted, wanted.find("##") != std::string::npos ? MaskCodes(log) : log));
    EXPECT_TRUE(SameBytes(before, ReadFile(board.Path("MSGS"))));
    EXPECT_EQ(ListTree(board.dir), c.boardAfter);
    EXPECT_FALSE(HasLine(run.output, kNoNewMail));
  }
}

// Forms of PELIDOR.CFG: any of the three line ends, a last line without
// one, a byte 26 that ends the file, binary and long lines that match no
// key. Seen through the SYSOP name given to a message from "SYSOP", and the
// NETMAIL directory named on the last line.
TEST(RunEnds, ConfigurationFileForms) {
  E2E_REQUIRE_FAKETIME();
  std::vector<std::string> lines = Without(BaseConfig(), "NETMAIL");
  auto joined = [&](const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string from;
  };
  const std::string last = "NETMAIL mailbox";
  std::string withoutSysop;
  for (const std::string& line : Without(lines, "SYSOP")) withoutSysop += line + "\r\n";
  const std::vector<Case> cases = {
      {"CR LF", joined("\r\n") + last + "\r\n", "Joe Sysop"},
      {"LF only", joined("\n") + last + "\n", "Joe Sysop"},
      {"CR only", joined("\r") + last + "\r", "Joe Sysop"},
      {"no line end after the last line", joined("\r\n") + last, "Joe Sysop"},
      // The only SYSOP line stands after the byte 26: the name stays empty.
      {"byte 26 ends the file", withoutSysop + last + "\r\n\x1A" + "SYSOP Evil\r\n", ""},
      {"binary bytes and a very long comment before the keys",
       std::string("\0\xFF\x01\x1B[2J binary\r\n;", 17) + std::string(3000, 'x') + "\r\n" +
           joined("\r\n") + last + "\r\n",
       "Joe Sysop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    Message message;
    message.header.from = "SYSOP";
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, {}, file);
    WriteFile(board.Path("PELIDOR.CFG"), c.text);
    MakeDir(board.Path("mailbox"));
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_EQ(ListDir(board.Path("mailbox")), std::vector<std::string>{"2.msg"});
    StoredMessage stored;
    EXPECT_EQ(DecodeStoredMessage(ReadFile(board.Path("mailbox/2.msg")), &stored), "");
    EXPECT_EQ(stored.from, c.from);
    EXPECT_TRUE(SameBytes(BeginLine() +
                              StoredExportLine(c.from, "1:234/56", "BOB JONES", "1:100/1", "2.MSG") +
                              EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
  }
}

// One event is one line: CR and LF bytes in a caller's names go into the log
// as blanks, so a caller cannot start a line of their own there.
TEST(RunEnds, CallerTextCannotForgeLogLines) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  Message message;
  message.header.from = "X\r\n01-15-1992 10:30:00 PELI";
  message.header.to = "BOB\nJONES";
  message.lines = {"TO: 1:100/1", "\x01Hi"};
  MessageFile file;
  file.messages = {message};
  PrepareBoard(board, BaseConfig(), file);
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(SameBytes(
      BeginLine() + kShortPrefix +
          " WARNING:  Attempt to hack system made by X  01-15-1992 10:30:00 PELI\r\n" +
          StoredExportLine("X  01-15-1992 10:30:00 Peli", "1:234/56", "BOB JONES", "1:100/1",
                           "2.MSG") +
          EndLine(),
      ReadFile(board.Path("PELIDOR.LOG"))));
}

TEST(RunEnds, UnwritableLogStopsTheRunWithAReportOnScreen) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    const char* code;
    void (*make)(const Board&);
  };
  const Case cases[] = {
      // A directory cannot be opened as the log.
      {"log is a directory", "75", [](const Board& b) { MakeDir(b.Path("PELIDOR.LOG")); }},
      // Nor a device, even through a link the sysop may have made.
      {"log is a link to a device", "75",
       [](const Board& b) {
         ASSERT_EQ(symlink("/dev/full", b.Path("PELIDOR.LOG").c_str()), 0);
       }},
      // The log opens, but the disk is full when the begin line is written
      // (the log has reached the file size limit the run is given); the
      // report of the log's own failure follows on the screen.
      {"disk full", "61",
       [](const Board& b) { WriteFile(b.Path("PELIDOR.LOG"), std::string(4096, 'x')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile waiting;
    waiting.messages.push_back(Message{});
    PrepareBoard(board, BaseConfig(), waiting);
    c.make(board);
    const std::string before = ReadFile(board.Path("MSGS"));
    RunResult run = RunPelidorUnder(board, {"prlimit", "--fsize=4096"});

    EXPECT_TRUE(EndedOrderly(run));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(SameBytes(before, ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
    EXPECT_TRUE(HasLinesInOrder(run.output, {std::string("Drats!  Error was  ") + c.code + "  on message",
                                             "Drats!  Pelidor.Cfg"}))
        << run.output;
  }
}

}  // namespace
}  // namespace e2e
