// Groups of exported messages and their write-ahead record.
//
// A message's pass stages its output in the open group (the screen and the
// log say what it became, as each message is met). The group is written
// when it is full, before a letter is posted, and at either end of the run:
// first a block naming every message of the group goes to PELIDOR.JNL and
// is synced; then the outputs, one sync of each touched file and directory;
// then the letter the group owes (noted as posted); then the marks and one
// sync of the message file; then a line closes the group.
//
// A run that starts and finds a group that was not closed settles it first,
// judging each message by what its output holds.
#pragma once

#include "netmail/writers.h"
#include "run/run_state.h"

namespace pel {

// Adds the message in hand to the open group, its output staged at `place`.
void StageExport(RunState& rs, const StagedPlace& place);
// Writes the export line of the message just staged; it stays out of the
// log when the group's outputs cannot be written.
void WriteExportLine(RunState& rs, const std::string& line);
// Adds the message in hand to the marks of the open group.
void StageMark(RunState& rs);

// Writes the open group (see above). Raises on a failure; outputs written
// before the marks were reached are taken back, and the record stays open
// for the next run to settle.
void CommitGroup(RunState& rs);

// The letter to the sender of the message in hand, which goes out in its
// place: noted in the record (synced) before it is posted, then noted as
// posted, the message marked (rs.markedEarly) and synced, and the record
// closed. A kill between posting and the note may post it twice.
void NoteLetterOwed(RunState& rs, const std::string& to);
void NoteLetterPosted(RunState& rs);

// The serial the message in hand keeps from a recorded group, if any: sets
// rs.msg.serial and rs.serials.carried.
bool CarriedSerial(RunState& rs);

// Settles what a stopped run left in PELIDOR.JNL: complete outputs are
// marked (and a letter they owe posted), a packet cut short is cut back to
// its length before the group, absent outputs are remembered to be written
// again with their serial, the flags the record names are removed. The log
// says what was done, in words. A dry run only says what would be done (in
// rs.warnings too). Raises when the record cannot be settled.
void SettleRecord(RunState& rs);

// Ends the record at the end of a run: removed when the run closed every
// group and carries no serial; otherwise kept for the next run.
void EndRecord(RunState& rs);

}  // namespace pel
