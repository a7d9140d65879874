#include "run/traps.h"

#include "console/status.h"
#include "platform/terminal.h"
#include "text/rules.h"

namespace pel {

namespace {

const char kFixedWord[] = "Drats! ";

// Writes a log line when the log is open; returns the failure (code 0 when
// it went well or there is no log to write to).
Failure TryLogLine(RunState& rs, const std::string& line, LogStamp stamp = LogStamp::kNone) {
  Failure none{static_cast<ErrorCode>(0), std::string()};
  if (!RunLogOpen(rs.held.log)) return none;
  try {
    WriteLogLine(rs.held.log, line, stamp);
  } catch (const Failure& f) {
    return f;
  }
  return none;
}

void ReportLines(RunState& rs, const std::string& word, const std::string& label,
                 const Failure& failure, bool logIt, Failure* logFailure) {
  Screen& screen = rs.held.screen;
  // A report of the log's own failure follows the report it interrupted.
  if (logIt) Locate(screen, 5, 1);
  SetColours(screen, kBrightWhite, kRed);
  // On the screen piece by piece (a piece that does not fit starts on the
  // next row); in the log as whole lines.
  const std::string number = PrintedNumber(failure.code);
  // A failure while a group is written is reported on its first message.
  const std::string& msgNumber =
      rs.group.reportNumber.empty() ? rs.scan.header.MsgNumber : rs.group.reportNumber;
  WritePieces(screen, {word, " Error was ", number, " on message ", msgNumber});
  if (logIt && logFailure->code == 0) {
    *logFailure =
        TryLogLine(rs, word + " Error was " + number + " on message " + msgNumber, LogStamp::kLong);
  }
  WritePieces(screen, {word, " ", label});
  if (logIt && logFailure->code == 0) {
    *logFailure = TryLogLine(rs, word + " " + label + " problem?", LogStamp::kLong);
  }
  if (!failure.what.empty()) {
    WriteLine(screen, failure.what);
    if (logIt && logFailure->code == 0) *logFailure = TryLogLine(rs, failure.what, LogStamp::kLong);
  }
  PresentScreenNow(screen);
  PauseOneSecond();
}

}  // namespace

std::string ReportWord(const RunState& rs, const TrapRow& row) {
  return row.fixedWord ? std::string(kFixedWord) : rs.settings.expletive;
}

void ProblemReport(RunState& rs, const std::string& word, const std::string& label,
                   const Failure& failure) {
  Failure logFailure{static_cast<ErrorCode>(0), std::string()};
  ReportLines(rs, word, label, failure, true, &logFailure);
  if (logFailure.code != 0) {
    // The log itself failed: that failure is reported on the screen only.
    ReportLines(rs, word, label, logFailure, false, &logFailure);
  }
}

Continuation HandleTrap(RunState& rs, const Failure& failure) {
  const TrapRow& row = TrapRowOf(rs.trap);
  // A failure of the system (an OS error, which names its file, or a fault
  // of the program) is no fault of the message: it is not marked, nobody
  // gets a letter, and the run stops for the next one to try again.
  bool systemFault = failure.kind == FailureKind::kSystem;
  rs.lastFailure = failure;
  std::string undo = ReleaseWriterOutput(rs.held.writer);
  ProblemReport(rs, ReportWord(rs, row), row.label, failure);
  if (!undo.empty()) {
    // The file could not be put back: the operator must know which.
    WriteLine(rs.held.screen, undo);
    TryLogLine(rs, "* Pelidor " + undo);
  }
  if (systemFault && row.continuation == Continuation::kSkipMessage) return Continuation::kAbortEnd;
  // The sender gets no letter for the board's own mistake: the message
  // waits, unmarked, until PELIDOR.CFG is fixed.
  if (failure.kind == FailureKind::kConfig && row.continuation == Continuation::kSkipMessage) {
    return Continuation::kLeaveMessage;
  }
  return row.continuation;
}

}  // namespace pel
