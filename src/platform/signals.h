// Interruptions by the operator (Ctrl-C) or the system (hangup, terminate).
//
// A signal never kills the program in the middle of writing a packet or a
// message file record: it is noted, and the run stops at the next message
// boundary. A closed standard output is no reason to die either.
#pragma once

namespace pel {

void DeferStopSignals();
// A write past the file-size limit fails (and is undone like any failed
// write) instead of killing the program half-way.
void FailWritesPastSizeLimit();
bool StopRequested();

}  // namespace pel
