// The error traps, the protected call and the problem report.
//
// The loop installs a trap before each step and runs the step through
// Protected: a failure raised inside is handled by the trap in force -- the
// output the step held is undone, the problem report goes to the screen and
// the log, some traps also write to the sender -- and Protected returns the
// trap's continuation, which the loop acts on.
#pragma once

#include <exception>
#include <string>

#include "run/run_state.h"
#include "text/failure.h"

namespace pel {

enum class Continuation {
  kGoOn,          // no failure, or one that does not touch the message
  kSkipMessage,   // the message is at fault: mark it and go on with the next
  kLeaveMessage,  // PELIDOR.CFG is at fault: leave it unmarked, go on with the next
  kMarkExported,  // the message went out; only what followed it failed
  kRetryMarking,  // marking failed: try once more, then stop
  kAbortEnd,      // stop through the abort end; the message stays unmarked
};

struct TrapRow {
  Trap trap;
  const char* status;  // status-bar text of the phase; nullptr keeps the bar
  const char* label;
  bool fixedWord;  // "Drats! " instead of the configured expletive
  bool letter;     // also writes to the sender
  Continuation continuation;
};

const TrapRow& TrapRowOf(Trap trap);
// The word that opens a report of `row`: "Drats! " or the configured
// expletive.
std::string ReportWord(const RunState& rs, const TrapRow& row);

// Shows the row's status text (if it has one) and installs its trap.
void Enter(RunState& rs, Trap trap);

// Shows and logs the report lines and pauses: the code and the message
// number, the phase, and -- when the failure says what and where -- a line
// in words. A log that fails while the report is being written gets a
// report of its own on the screen.
void ProblemReport(RunState& rs, const std::string& word, const std::string& label,
                   const Failure& failure);

// The failure letter to the sender of the message in hand, when letters are
// enabled; the log says whether it went.
void FailureLetterStep(RunState& rs);

// Handles `failure` with the trap in force and tells where the run goes on.
Continuation HandleTrap(RunState& rs, const Failure& failure);

// Runs `step`; any failure, and any other exception (as kInternalError),
// goes through HandleTrap. Returns kGoOn when the step ran through. A step
// that runs through (every step of every message, but for a few) costs
// only the call: the failure is made only when there is one.
template <typename Step>
Continuation Protected(RunState& rs, Step&& step) {
  try {
    step();
    return Continuation::kGoOn;
  } catch (const Failure& f) {
    return HandleTrap(rs, f);
  } catch (const std::exception& e) {
    return HandleTrap(rs, Failure{kInternalError, std::string("internal error: ") + e.what(),
                                  FailureKind::kSystem});
  }
}

}  // namespace pel
