// The error traps and the problem report.
//
// Every phase installs its trap before it works; a failure raised while the
// trap is in force is handled by it: the problem report on the screen and
// in the log, for some traps a letter to the sender, then the run goes on
// at the trap's continuation point.
#pragma once

#include "run/run_state.h"
#include "text/failure.h"

namespace pel {

enum class Continuation { kMarking, kAbortEnd };

struct TrapRow {
  Trap trap;
  const char* label;
  bool fixedWord;  // "Drats! " instead of the configured expletive
  bool letter;     // also writes to the sender
  Continuation continuation;
};

const TrapRow& TrapRowOf(Trap trap);
// The word that opens a report of `row`: "Drats! " or the configured
// expletive.
std::string ReportWord(const RunState& rs, const TrapRow& row);

// Shows and logs the two report lines and pauses. A log that fails while
// the report is being written gets a report of its own on the screen.
void ProblemReport(RunState& rs, const std::string& word, const std::string& label, int code);

// Handles `failure` with the trap in force and tells where the run goes on.
// The output file the interrupted work held is undone and closed first. A
// failure while the trap is being handled gets its own report and changes
// nothing else; nothing here loops or recurses.
Continuation HandleTrap(RunState& rs, const Failure& failure);

}  // namespace pel
