#include "../support/scratch.h"
#include "run/traps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

#include "console/screen.h"
#include "platform/files.h"
#include "run/run.h"
#include "run/run_log.h"

namespace pel {

// Readable values in the failure messages.
void PrintTo(Continuation c, std::ostream* os) {
  switch (c) {
    case Continuation::kGoOn: *os << "kGoOn"; return;
    case Continuation::kSkipMessage: *os << "kSkipMessage"; return;
    case Continuation::kLeaveMessage: *os << "kLeaveMessage"; return;
    case Continuation::kMarkExported: *os << "kMarkExported"; return;
    case Continuation::kRetryMarking: *os << "kRetryMarking"; return;
    case Continuation::kAbortEnd: *os << "kAbortEnd"; return;
  }
  *os << "Continuation " << static_cast<int>(c);
}
void PrintTo(Trap t, std::ostream* os) {
  *os << "Trap " << static_cast<int>(t) << " (" << TrapRowOf(t).label << ")";
}

namespace {

std::string Pad(const std::string& text, size_t width = 80) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

// The run's phases in order, with what each row says of its report and the
// status text it shows (without "STATUS:  "; nullptr keeps the bar).
TEST(TrapTable, EveryRow) {
  struct Case {
    Trap trap;
    const char* status;
    const char* label;
    bool fixedWord;
    bool letter;
  };
  const Case cases[] = {
      {Trap::kNone, nullptr, "", false, false},
      {Trap::kConfig, "Initializing Pelidor Configuration", "Pelidor.Cfg", true, false},
      {Trap::kCheckpoint, "Initializing RBBS's Checkpoint Record", "Checkpoint record", false,
       false},
      {Trap::kMessageHeader, "Looking for NEW mail to export", "Message header", false, false},
      {Trap::kTextExtract, "Extracting message text from Netmail Message Base",
       "Message text extract", false, false},
      {Trap::kHackWarning, nullptr, "Barfing (MsgForm)", false, false},
      {Trap::kBarfing, nullptr, "Barfing (MsgForm)", false, false},
      {Trap::kAkaMatching, "Attempting to make an AKA match", "AKA matching", false, false},
      {Trap::kOriginHex, "Converting Origin Address to Hex Equivalent", "Origin to Hex conversion",
       false, true},
      {Trap::kDestinationHex, "Converting Destination Address to Hex Equivalent",
       "Destination to Hex conversion", false, true},
      {Trap::kAttributes, "Setting Attributes", "Destination to Hex conversion", false, true},
      {Trap::kTimeDate, "Setting up Time & Date fields", "Time/date fields", false, true},
      {Trap::kTruncate, "Truncating off point portion of address", "Time/date fields", false,
       true},
      {Trap::kSerialReserve, "Computing those wild and crazy Kludges", "MSGID serial", false,
       false},
      {Trap::kKludge, "Computing those wild and crazy Kludges", "Kludge", false, true},
      {Trap::kAllCaps, "Attempting to PROPERLY capitalize Name Fields....", "ALL CAPS", false,
       false},
      {Trap::kNetmailArea, "Writing to the Netmail subdirectory", "Netmail area", false, false},
      {Trap::kOutboundArea, "Writing to OUTBOUND Area", "Outbound area", false, false},
      {Trap::kNetmailLog, nullptr, "Netmail area", false, false},
      {Trap::kOutboundLog, nullptr, "Outbound area", false, false},
      {Trap::kMarking, "Marking message as sent", "Marking message as sent", false, false},
      {Trap::kEndLine, nullptr, "Pelidor.Log", false, false},
      {Trap::kRequeue, nullptr, "Requeue", false, false},
      {Trap::kInboundPacket, "Reading inbound netmail", "Inbound packet", false, false},
      {Trap::kPosting, "Posting to the Netmail Message Base", "Posting", false, false},
      {Trap::kDupeBase, nullptr, "Dupe base", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TrapRow& row = TrapRowOf(c.trap);
    EXPECT_EQ(row.trap, c.trap);
    EXPECT_EQ(std::string(row.label), c.label);
    EXPECT_EQ(row.fixedWord, c.fixedWord);
    EXPECT_EQ(row.letter, c.letter);
    if (c.status == nullptr) {
      EXPECT_EQ(row.status, nullptr);
    } else {
      ASSERT_NE(row.status, nullptr);
      // The AKA text is one blank short of the full row.
      const size_t width = c.trap == Trap::kAkaMatching ? 79 : 80;
      EXPECT_EQ(std::string(row.status), Pad(std::string("STATUS:  ") + c.status, width));
    }
  }
}

// Where the run goes on after a failure under each trap.
TEST(TrapTable, ContinuationIsWhatTheRunDoes) {
  using C = Continuation;
  struct Case {
    Trap trap;
    Continuation continuation;
  };
  const Case cases[] = {
      // Nothing to go on with: no configuration, no message file, or a
      // broken header chain.
      {Trap::kNone, C::kAbortEnd},
      {Trap::kConfig, C::kAbortEnd},
      {Trap::kCheckpoint, C::kAbortEnd},
      {Trap::kMessageHeader, C::kAbortEnd},
      // A fault in the message itself: reported, marked, the next one.
      {Trap::kTextExtract, C::kSkipMessage},
      {Trap::kBarfing, C::kSkipMessage},
      {Trap::kAkaMatching, C::kSkipMessage},
      {Trap::kOriginHex, C::kSkipMessage},
      {Trap::kDestinationHex, C::kSkipMessage},
      {Trap::kAttributes, C::kSkipMessage},
      {Trap::kTimeDate, C::kSkipMessage},
      {Trap::kTruncate, C::kSkipMessage},
      {Trap::kKludge, C::kSkipMessage},
      {Trap::kAllCaps, C::kSkipMessage},
      // A warning that cannot be sent costs the message nothing.
      {Trap::kHackWarning, C::kGoOn},
      // A failure of the system while the message is written out: it stays
      // unmarked for the next run.
      {Trap::kNetmailArea, C::kAbortEnd},
      {Trap::kOutboundArea, C::kAbortEnd},
      // Written is written: only the export line failed.
      {Trap::kNetmailLog, C::kMarkExported},
      {Trap::kOutboundLog, C::kMarkExported},
      {Trap::kMarking, C::kRetryMarking},
      {Trap::kEndLine, C::kAbortEnd},
      {Trap::kRequeue, C::kAbortEnd},
      // The import stops on any failure of its own: the packet in hand
      // stays in INBOUND, and its write-ahead record tells the next run.
      {Trap::kInboundPacket, C::kAbortEnd},
      {Trap::kPosting, C::kAbortEnd},
      {Trap::kDupeBase, C::kAbortEnd},
      // Serials are on disk before they are used, or the run stops.
      {Trap::kSerialReserve, C::kAbortEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TrapRowOf(c.trap).label);
    SCOPED_TRACE(static_cast<int>(c.trap));
    EXPECT_EQ(TrapRowOf(c.trap).continuation, c.continuation);
  }
}

// A run state with no output, no log, letters off and a blank screen.
void Quiet(RunState& rs) {
  rs = RunState{};
  StartScreen(rs.held.screen, ScreenOutput::kNone);
  SetColours(rs.held.screen, kBrightWhite, kBlack);
  ClearScreen(rs.held.screen);
}

// Entering a trap installs it and shows its status text, if it has one, on
// the bar (row 23); a row without one leaves the bar as it was.
TEST(Enter, InstallsTheTrapAndShowsItsStatus) {
  RunState rs;
  Quiet(rs);
  Enter(rs, Trap::kMessageHeader);
  EXPECT_EQ(rs.trap, Trap::kMessageHeader);
  const std::string search = Pad("STATUS:  Looking for NEW mail to export");
  EXPECT_EQ(RowText(rs.held.screen, 23), search);

  for (Trap quiet : {Trap::kHackWarning, Trap::kBarfing, Trap::kNetmailLog, Trap::kOutboundLog}) {
    Enter(rs, quiet);
    EXPECT_EQ(rs.trap, quiet);
    EXPECT_EQ(RowText(rs.held.screen, 23), search) << TrapRowOf(quiet).label;
  }

  Enter(rs, Trap::kMarking);
  EXPECT_EQ(rs.trap, Trap::kMarking);
  EXPECT_EQ(RowText(rs.held.screen, 23), Pad("STATUS:  Marking message as sent"));
}

struct ReportCase {
  const char* name;
  std::string word;
  std::string label;
  Failure failure;
  std::string msgNumber;
  std::string row5;
  std::string row6;
  std::string row7;  // the line in words, when the failure has one
};

// The report lines from row 5, bright white on red, with no log open.
TEST(ProblemReport, ScreenRows) {
  const ReportCase cases[] = {
      {"the worked example", "Rats!", "Netmail area", Failure{kFileNotFound, ""}, "  12",
       "Rats! Error was  53  on message   12", "Rats! Netmail area", ""},
      {"configuration file missing", "Drats! ", "Pelidor.Cfg", Failure{kFileNotFound, ""}, "",
       "Drats!  Error was  53  on message ", "Drats!  Pelidor.Cfg", ""},
      {"empty expletive", "", "Message header", Failure{kBadRecordNumber, ""}, "   7",
       " Error was  63  on message    7", " Message header", ""},
      {"overflow", "Oops", "Origin to Hex conversion", Failure{kOverflow, ""}, "1234",
       "Oops Error was  6  on message 1234", "Oops Origin to Hex conversion", ""},
      {"a failure that says what and where", "Rats!", "Netmail area",
       Failure{kPathNotFound, "cannot create /board/net/17.msg: directory not found"}, "  12",
       "Rats! Error was  76  on message   12", "Rats! Netmail area",
       "cannot create /board/net/17.msg: directory not found"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs;
    Quiet(rs);
    Screen& screen = rs.held.screen;
    rs.scan.header.MsgNumber = c.msgNumber;
    Locate(screen, 14, 30);
    ProblemReport(rs, c.word, c.label, c.failure);
    const std::string rows[] = {c.row5, c.row6, c.row7};
    const int lines = c.row7.empty() ? 2 : 3;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RowText(screen, 5 + i), Pad(rows[i]));
    EXPECT_EQ(RowText(screen, 5 + lines), std::string(80, ' '));
    for (int i = 0; i < lines; ++i) {
      for (size_t col = 0; col < rows[i].size(); ++col) {
        ASSERT_EQ(screen.cells[4 + i][col], (Cell{screen.cells[4 + i][col].ch, kBrightWhite, kRed}))
            << "row " << 5 + i << " column " << col + 1;
      }
    }
    // The cursor stays below the report, in the report's colours.
    EXPECT_EQ(screen.row, 5 + lines);
    EXPECT_EQ(screen.col, 1);
    EXPECT_EQ(screen.fg, kBrightWhite);
    EXPECT_EQ(screen.bg, kRed);
  }
}

// The report is written piece by piece: a piece that no longer fits on the
// row starts on the next one, it is not split at column 80.
TEST(ProblemReport, PieceThatDoesNotFitStartsOnTheNextRow) {
  RunState rs;
  Quiet(rs);
  Screen& screen = rs.held.screen;
  rs.scan.header.MsgNumber = "   1";
  const std::string word(65, 'X');
  ProblemReport(rs, word, "Destination to Hex conversion", Failure{kOverflow, ""});
  EXPECT_EQ(RowText(screen, 5), Pad(word + " Error was  6 "));
  EXPECT_EQ(RowText(screen, 6), Pad(" on message    1"));
  EXPECT_EQ(RowText(screen, 7), Pad(word + " "));
  EXPECT_EQ(RowText(screen, 8), Pad("Destination to Hex conversion"));
  EXPECT_EQ(screen.row, 9);
  EXPECT_EQ(screen.col, 1);
}

// The log gets the same lines after the long prefix; the label's line ends
// in " problem?" there only.
TEST(ProblemReport, LogLines) {
  ScratchDir dir;
  const std::string path = dir.path + "/PELIDOR.LOG";
  RunState rs;
  Quiet(rs);
  rs.held.log.file = OpenLogForAppending(path, '\x1a', 128);
  ASSERT_TRUE(HandleOpen(rs.held.log.file));
  rs.scan.header.MsgNumber = "  12";
  ProblemReport(rs, "Rats!", "Outbound area",
                Failure{kPermissionDenied, "cannot create /ob/00010002.out: permission denied"});
  ProblemReport(rs, "Rats!", "Kludge", Failure{kOverflow, ""});
  CloseHandle(rs.held.log.file);

  const std::string log = ReadTestFile(path);

  const std::string tails[] = {
      "Rats! Error was  70  on message   12",
      "Rats! Outbound area problem?",
      "cannot create /ob/00010002.out: permission denied",
      "Rats! Error was  6  on message   12",
      "Rats! Kludge problem?",
  };
  size_t at = 0;
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail);
    size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(at, end - at);
    // "MM-DD-YYYY HH:MM:SS PELI  " and the report's words.
    ASSERT_EQ(line.size(), 26 + tail.size()) << line;
    EXPECT_EQ(line.substr(19, 7), " PELI  ");
    EXPECT_EQ(line.substr(26), tail);
    at = end + 2;
  }
  EXPECT_EQ(at, log.size());
}

// Trap handling and the loop's step after it: the report with the trap's
// word, the failure-letter step only for the traps marked for it (it
// installs "Barfing (MsgForm)"), and the row's continuation.
TEST(HandleTrap, ReportLetterStepAndContinuation) {
  using C = Continuation;
  struct Case {
    Trap trap;
    const char* row6;
    Trap trapAfter;
    Continuation continuation;
  };
  const Case cases[] = {
      {Trap::kConfig, "Drats!  Pelidor.Cfg", Trap::kConfig, C::kAbortEnd},
      {Trap::kMessageHeader, "Rats! Message header", Trap::kMessageHeader, C::kAbortEnd},
      {Trap::kHackWarning, "Rats! Barfing (MsgForm)", Trap::kHackWarning, C::kGoOn},
      {Trap::kAllCaps, "Rats! ALL CAPS", Trap::kAllCaps, C::kSkipMessage},
      {Trap::kOriginHex, "Rats! Origin to Hex conversion", Trap::kBarfing, C::kSkipMessage},
      {Trap::kTruncate, "Rats! Time/date fields", Trap::kBarfing, C::kSkipMessage},
      {Trap::kKludge, "Rats! Kludge", Trap::kBarfing, C::kSkipMessage},
      {Trap::kNetmailArea, "Rats! Netmail area", Trap::kNetmailArea, C::kAbortEnd},
      {Trap::kOutboundArea, "Rats! Outbound area", Trap::kOutboundArea, C::kAbortEnd},
      {Trap::kNetmailLog, "Rats! Netmail area", Trap::kNetmailLog, C::kMarkExported},
      {Trap::kMarking, "Rats! Marking message as sent", Trap::kMarking, C::kRetryMarking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row6);
    RunState rs;
    Quiet(rs);
    rs.settings.expletive = "Rats!";
    rs.settings.letters = false;  // the letter step posts nothing
    rs.scan.header.MsgNumber = "  12";
    Enter(rs, c.trap);
    EXPECT_EQ(LetterAfterTrap(rs, HandleTrap(rs, Failure{kOverflow, ""})), c.continuation);
    EXPECT_EQ(rs.trap, c.trapAfter);
    EXPECT_EQ(RowText(rs.held.screen, 6), Pad(c.row6));
    const std::string word = c.trap == Trap::kConfig ? "Drats! " : "Rats!";
    EXPECT_EQ(RowText(rs.held.screen, 5), Pad(word + " Error was  6  on message   12"));
  }
}

// A fault of PELIDOR.CFG that a message brought to light: reported, no
// letter step (the trap stays), and the message is left unmarked; where the
// row stops the run anyway, it still does.
TEST(HandleTrap, FaultOfTheConfigurationLeavesTheMessageWithoutALetter) {
  using C = Continuation;
  const std::pair<Trap, Continuation> cases[] = {
      {Trap::kAkaMatching, C::kLeaveMessage},
      {Trap::kOriginHex, C::kLeaveMessage},
      {Trap::kCheckpoint, C::kAbortEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TrapRowOf(c.first).label);
    RunState rs;
    Quiet(rs);
    rs.settings.expletive = "Rats!";
    rs.scan.header.MsgNumber = "  12";
    Enter(rs, c.first);
    EXPECT_EQ(LetterAfterTrap(rs, HandleTrap(rs, Failure{kOverflow, "AKA1: net 40000 is above 32767",
                                                         FailureKind::kConfig})),
              c.second);
    EXPECT_EQ(rs.trap, c.first);
    EXPECT_EQ(RowText(rs.held.screen, 7), Pad("AKA1: net 40000 is above 32767"));
  }
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Any exception a step throws goes through the trap in force: a Failure
// with its own code, anything else as an internal error (51). The output
// the step held is undone and its busy flag removed, the report names the
// code, and the row's continuation comes back. A step that runs through
// gives kGoOn and touches nothing.
TEST(Protected, EveryExceptionGoesThroughTheTrap) {
  using C = Continuation;
  struct Case {
    const char* name;
    Trap trap;
    void (*step)();
    int code;
    const char* words;  // the report's third line
    Continuation continuation;
  };
  const Case cases[] = {
      {"runtime_error in the stored-message writer", Trap::kNetmailArea,
       [] { throw std::runtime_error("layout check"); }, 51, "internal error: layout check",
       C::kAbortEnd},
      {"runtime_error in the packet writer", Trap::kOutboundArea,
       [] { throw std::runtime_error("boom"); }, 51, "internal error: boom", C::kAbortEnd},
      // A fault of the program is no fault of the message: it stays for
      // the next run.
      {"runtime_error in a message step", Trap::kKludge,
       [] { throw std::runtime_error("boom"); }, 51, "internal error: boom", C::kAbortEnd},
      {"an OS failure in a message step", Trap::kTextExtract,
       [] { Raise(kDeviceIoError, "cannot read MSGS: input/output error"); }, 57,
       "cannot read MSGS: input/output error", C::kAbortEnd},
      {"a fault of the message itself", Trap::kTextExtract, [] { Raise(kIllegalArgument); }, 5,
       nullptr, C::kSkipMessage},
      {"runtime_error in the export line", Trap::kNetmailLog,
       [] { throw std::runtime_error("boom"); }, 51, "internal error: boom", C::kMarkExported},
      {"runtime_error while marking", Trap::kMarking, [] { throw std::runtime_error("boom"); }, 51,
       "internal error: boom", C::kRetryMarking},
      {"bad_alloc in the packet writer", Trap::kOutboundArea, [] { throw std::bad_alloc(); }, 51,
       nullptr, C::kAbortEnd},
      {"a Failure keeps its code and words", Trap::kNetmailArea,
       [] { Raise(kDiskFull, "cannot write /net/5.msg: disk full"); }, 61,
       "cannot write /net/5.msg: disk full", C::kAbortEnd},
      {"a step that runs through", Trap::kNetmailArea, [] {}, 0, nullptr, C::kGoOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    RunState rs;
    Quiet(rs);
    rs.settings.expletive = "Rats!";
    rs.scan.header.MsgNumber = "  12";
    // What a writer holds half-way: a new file partly written, and the
    // node's busy flag.
    const std::string output = dir.path + "/5.msg";
    const std::string flag = dir.path + "/00010002.bsy";
    WriterHold& hold = rs.held.writer;
    ASSERT_TRUE(CreateExclusive(hold.output, output));
    WriteOutput(hold.output, "half a message");
    ASSERT_TRUE(CreateFlagFile(flag, "1\n"));
    HeldNode node;
    node.flag = flag;
    node.lastUse = 1;
    hold.nodes[dir.path + "/00010002"] = node;

    Enter(rs, c.trap);
    EXPECT_EQ(Protected(rs, c.step), c.continuation);

    const Screen& screen = rs.held.screen;
    if (c.code == 0) {
      EXPECT_TRUE(OutputOpen(hold.output));
      EXPECT_TRUE(Exists(flag));
      EXPECT_EQ(RowText(screen, 5), std::string(80, ' '));
      CloseWriterHold(hold);
      continue;
    }
    EXPECT_FALSE(OutputOpen(hold.output));
    EXPECT_FALSE(Exists(output));
    // The run's busy flags are let go when the run ends, whichever way.
    EXPECT_TRUE(CloseWriterHold(hold).empty());
    EXPECT_FALSE(Exists(flag));
    EXPECT_EQ(RowText(screen, 5),
              Pad("Rats! Error was  " + std::to_string(c.code) + "  on message   12"));
    EXPECT_EQ(RowText(screen, 6), Pad("Rats! " + std::string(TrapRowOf(c.trap).label)));
    if (c.words != nullptr) {
      EXPECT_EQ(RowText(screen, 7), Pad(c.words));
    } else if (c.code == 51) {
      // Whatever the library says of it, the line starts as ours.
      EXPECT_EQ(RowText(screen, 7).substr(0, 16), "internal error: ");
    } else {
      EXPECT_EQ(RowText(screen, 7), std::string(80, ' '));
    }
  }
}

}  // namespace
}  // namespace pel
