// Interruptions by the operator (Ctrl-C) or the system (hangup, terminate).
//
// A signal never kills the program in the middle of writing a packet or a
// message file record: it is noted, and the run stops at the next message
// boundary. A closed standard output is no reason to die either.
//
// On Windows the console's events do the same: Ctrl-C and Ctrl-Break ask
// for a stop; closing the console, logging off and shutting down ask for
// one too and then wait (up to 4 s of the 5 s Windows grants) for the
// program to reach its end before Windows ends it.
#pragma once

namespace pel {

void DeferStopSignals();
// A write past the file-size limit fails (and is undone like any failed
// write) instead of killing the program half-way.
void FailWritesPastSizeLimit();
bool StopRequested();

}  // namespace pel
