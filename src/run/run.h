// The run: start-up, the message loop and the two ends.
#pragma once

#include "run/run_state.h"
#include "run/traps.h"

namespace pel {

struct Commit;

// Runs Pelidor once in the current directory; returns the exit code: 0
// after the normal end when every message went out, 2 when one was refused
// for a fault of its own, 3 when mail was left for a fault of PELIDOR.CFG
// (3 wins over 2), 1 after the abort end or any other stop.
int RunPelidor(RunState& rs);

// The one place that chooses between doing a commit and telling it -- an
// export's group, the settling of a stopped run's record, an import's
// packet: a run applies it (commit/apply.h) through the seam of its kind,
// the check tells it (commit/tell.h) and what it tells is taken as done
// for what is planned after it.
void CarryOut(RunState& rs, const Commit& commit);

// Where the pass goes on after a step ended in `c` (HandleTrap): a fault
// of the message under a trap whose row writes to the sender (kSkipMessage)
// first has the failure letter written under "Barfing (MsgForm)", the
// messages before it going out first; when writing it stops the run,
// kAbortEnd. Any other `c` comes back as it is.
Continuation LetterAfterTrap(RunState& rs, Continuation c);

// The start of every run that writes, each under the trap in force:
// reads PELIDOR.CFG (opening the log and writing its begin line) ...
void ReadBoardConfig(RunState& rs);
// ... then opens the message file, takes its lock (waiting up to 10 s for
// another run) and settles what a stopped run left in the write-ahead
// record.
void TakeMessageFile(RunState& rs);

// The end of a run other than the export (the import, the requeue): the
// log's end line when the log is open, then the log and the message file
// closed and the screen shown. Returns `code`, or 1 when the end line could
// not be written (the report already said why).
int EndBesideExport(RunState& rs, int code);

}  // namespace pel
