// Groups of exported messages and their write-ahead record.
//
// A message's pass stages its output in the open group (the screen and the
// log say what it became, as each message is met). The group is written
// when it is full, before a letter is posted, and at either end of the run,
// in rounds, each waiting for the disk once rather than once per file:
// first the busy flags of the nodes met first in the group (all written,
// synced, then named); then a block naming every message of the group goes
// to PELIDOR.JNL and is synced; then every output is written, write-back is
// started for all, each is synced, the new names are linked and each
// directory that got one is synced; then the letter the group owes (noted
// as posted); then the marks and one sync of the message file; then a line
// closes the group. The close is not synced: lost in a crash, it leaves a
// group whose outputs are whole and whose messages are marked, which the
// next run settles by finding just that.
//
// A run that starts and finds a group that was not closed settles it first,
// judging each message by what its output holds.
#pragma once

#include <optional>

#include "commit/settling.h"
#include "outbound/writers.h"
#include "run/run_state.h"

namespace pel {

struct Commit;
struct Seam;

// Adds the message in hand to the open group, its output staged at `place`
// (whose path is taken).
void StageExport(RunState& rs, StagedPlace&& place);
// Writes the export line of the message just staged, as a stored message
// named `fileName` or as a packed message; it stays out of the log when
// the group's outputs cannot be written. The line is made straight into
// the log's held lines.
void WriteStoredExportLine(RunState& rs, const std::string& fileName);
void WritePacketExportLine(RunState& rs);
// Adds the message in hand to the marks of the open group.
void StageMark(RunState& rs);
// Puts the log's lines written so far on the disk before marks (or a note
// that a letter went out). The log's own failure holds nothing back: it
// is reported once, with the group's failures after its outputs.
void SyncLogBeforeMarks(RunState& rs);

// Writing the open group, in the order above, as one commit (see
// commit/commit.h); nothing is changed on disk, the group's bytes move
// from the writer's hold into its outputs. A group with no output and no
// letter is its marks alone, with no record.
Commit PlanGroupCommit(RunState& rs);

// The letter to the sender of the message in hand, which goes out in its
// place: noted in the record (synced) before it is posted, then noted as
// posted, the message marked and synced, the record closed, and the log
// told whether it went. A kill between posting and the note may post it
// twice.
Commit PlanLetterInPlace(RunState& rs, const std::string& to, const std::vector<std::string>& rows);

// Applies a group's commit (commit/apply.h). Raises on a failure; outputs
// written before the marks were reached are taken back, and the record
// stays open for the next run to settle. A letter that could not be
// posted, or a log line that could not be written once the outputs are on
// disk, costs the messages nothing: it is kept in rs.group.after. Nothing
// of a group is done twice: a step that failed after the outputs forgets
// the group. A group handed back (what it was planned on changed) is
// planned again from its first message.
void ApplyGroupCommit(RunState& rs, const Commit& commit);

// The serial the message in hand keeps from a recorded group, if any: sets
// rs.msg.serial and rs.serials.carried.
bool CarriedSerial(RunState& rs);

// What a stopped run left in PELIDOR.JNL and what settling it takes, as a
// commit (commit/recover.h) for Apply (or the check's Tell): complete
// outputs are marked (and a letter they owe posted), a packet cut short is
// cut back to its length before the group, absent outputs are remembered
// to be written again with their serial, the flags the record names are
// removed, and the record is removed or keeps what is carried. Planning
// reads the record and the disk and changes nothing; it raises when the
// record cannot be settled. None: there is no record.
std::optional<Commit> PlanSettling(RunState& rs);
// The disk and the board as the settling reaches them.
Seam SettlingSeam(RunState& rs);
// Removes a replacement of the record that a crash interrupted.
void RemoveRecordLeftover();
// A line in words on the screen and in the log.
void Say(RunState& rs, const std::string& words);

// Ends the record at the end of a run: removed when the run closed every
// group and carries no serial; otherwise kept for the next run.
void EndRecord(RunState& rs);

}  // namespace pel
