// pelidor --requeue N [N...]: puts messages that went out back as unsent,
// so that the next run sends them again, with a new MSGID. For mail that
// the other end lost, or that went out before a fault in PELIDOR.CFG was
// put right.
//
// It starts as a run does (PELIDOR.CFG, the log, the message file's lock,
// settling what a stopped run left), then for each number: exactly one
// active header must carry it, the message must be marked as sent, and a
// run must be able to send it (a TO: first line, not a letter of Pelidor's
// own, not a message the board received). Its header is read again and
// gets ":" as its export mark back and loses the "*" marking put after its
// subject; nothing else in the file changes.
#pragma once

#include <vector>

#include "run/run_state.h"

namespace pel {

// Returns 0 when every number was requeued, 2 when one was refused (each
// refusal said in words and logged), 1 when it stopped.
int RunRequeue(RunState& rs, const std::vector<int>& numbers);

}  // namespace pel
