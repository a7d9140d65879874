#include "run/traps.h"

#include "netmail/writers.h"
#include "notices/notices.h"
#include "platform/terminal.h"
#include "text/rules.h"

namespace pel {

namespace {

const TrapRow kTrapTable[] = {
    {Trap::kNone, "", false, false, Continuation::kAbortEnd},
    {Trap::kConfig, "Pelidor.Cfg", true, false, Continuation::kAbortEnd},
    {Trap::kCheckpoint, "Checkpoint record", false, false, Continuation::kMarking},
    {Trap::kMessageHeader, "Message header", false, false, Continuation::kMarking},
    {Trap::kTextExtract, "Message text extract", false, false, Continuation::kMarking},
    {Trap::kBarfing, "Barfing (MsgForm)", false, false, Continuation::kMarking},
    {Trap::kAkaMatching, "AKA matching", false, false, Continuation::kMarking},
    {Trap::kOriginHex, "Origin to Hex conversion", false, true, Continuation::kMarking},
    {Trap::kDestinationHex, "Destination to Hex conversion", false, true, Continuation::kMarking},
    {Trap::kTimeDate, "Time/date fields", false, true, Continuation::kMarking},
    {Trap::kKludge, "Kludge", false, true, Continuation::kMarking},
    {Trap::kAllCaps, "ALL CAPS", false, false, Continuation::kMarking},
    {Trap::kNetmailArea, "Netmail area", false, true, Continuation::kMarking},
    {Trap::kOutboundArea, "Outbound area", false, true, Continuation::kMarking},
    {Trap::kMarking, "Marking message as sent", false, false, Continuation::kMarking},
};

const char kFixedWord[] = "Drats! ";

// Writes a log line when the log is open; returns the failure code (0 when
// it went well or there is no log to write to).
int TryLogLine(RunState& rs, const std::string& line) {
  if (!RunLogOpen(rs.log)) return 0;
  try {
    WriteLogLine(rs.log, line);
  } catch (const Failure& f) {
    return f.code;
  }
  return 0;
}

void ReportLines(RunState& rs, const std::string& word, const std::string& label, int code,
                 bool logIt, int* logFailure) {
  // A report of the log's own failure follows the report it interrupted.
  if (logIt) Locate(rs.screen, 5, 1);
  SetColours(rs.screen, kBrightWhite, kRed);
  std::string first = word + " Error was " + PrintedNumber(code) + " on message " +
                      rs.CurrentHeader.MsgNumber;
  WriteLine(rs.screen, first);
  if (logIt && *logFailure == 0) *logFailure = TryLogLine(rs, LongPrefix() + first);
  WriteLine(rs.screen, word + " " + label);
  if (logIt && *logFailure == 0) {
    *logFailure = TryLogLine(rs, LongPrefix() + word + " " + label + " problem?");
  }
  PresentScreen(rs.screen);
  PauseOneSecond();
}

// Releases what the interrupted work held: its output file is undone and
// closed, its busy flag removed.
void ReleaseOutputs(RunState& rs) {
  AbandonOutput(rs.output);
  ReleaseBusyFlag(rs);
}

}  // namespace

const TrapRow& TrapRowOf(Trap trap) {
  for (const TrapRow& row : kTrapTable) {
    if (row.trap == trap) return row;
  }
  return kTrapTable[0];
}

std::string ReportWord(const RunState& rs, const TrapRow& row) {
  return row.fixedWord ? std::string(kFixedWord) : rs.Expletive;
}

void ProblemReport(RunState& rs, const std::string& word, const std::string& label, int code) {
  int logFailure = 0;
  ReportLines(rs, word, label, code, true, &logFailure);
  if (logFailure != 0) {
    // The log itself failed: that failure is reported on the screen only.
    ReportLines(rs, word, label, logFailure, false, &logFailure);
  }
}

Continuation HandleTrap(RunState& rs, const Failure& failure) {
  const TrapRow& row = TrapRowOf(rs.trap);
  ReleaseOutputs(rs);
  ProblemReport(rs, ReportWord(rs, row), row.label, failure.code);
  if (row.letter) {
    try {
      FailureLetter(rs);
    } catch (const Failure& inner) {
      ReleaseOutputs(rs);
      const TrapRow& now = TrapRowOf(rs.trap);
      ProblemReport(rs, ReportWord(rs, now), now.label, inner.code);
    }
  }
  return row.continuation;
}

}  // namespace pel
