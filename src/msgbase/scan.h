// The checkpoint, the search for the next unsent message, text extraction
// and marking a message as sent.
#pragma once

#include "run/run_state.h"

namespace pel {

// Opens the message file (created empty when missing), reads the
// checkpoint and shows the multitasking warning when the board runs more
// than one task on the file.
void CheckpointStep(RunState& rs);

// Walks the headers from CurrentRecord by their BlockCount. Returns true at
// an unsent message that passes the no-new-mail test (CurrentRecord is then
// its header); false when the run has no more mail to export. The search
// never reads below the floor the previous pass left and never reads the
// same record twice: a passed-over record whose BlockCount is 0 or below
// raises kBadRecordNumber.
bool SearchStep(RunState& rs);

// Joins the message's text records into FirstLine and MessageBody; byte
// 227 becomes CR and control-A a blank. Calls the hack warning when it
// replaced any control-A.
void ExtractText(RunState& rs);

// Rewrites the found message's header with "." as its export mark and "*"
// after its subject. The header is read again right before the write, so a
// change the board made in the meantime is kept; a record that no longer
// holds the same message is left alone.
void MarkMessageSent(RunState& rs);

}  // namespace pel
