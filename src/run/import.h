// pelidor --import: the netmail packets waiting in INBOUND posted into the
// board's message file, each packet whole or not at all, and each message
// once.
//
// Per packet, oldest first: the packet is read and walked whole; one that
// cannot be posted is set aside whole in BADDIR, one holding echomail is
// left for a tosser; mail for other systems is kept in BADDIR as a stored
// message. The board's messages are posted as one group, after a
// write-ahead record (commit/journal_import.h) naming the packet, the
// posting's undo and every message's dupe key is on disk; then the dupe
// base, the kept mail, the packet's removal, and the record's removal.
//
// Each packet (and each stored message of MSGIN) is planned as a commit
// (commit/commit.h), which the run applies and the check tells
// (run/import_steps.h).
//
// What the import decides lives in src/inbound/: a packet's fate
// (inbound/packet_fate.h), its work and the plan of its commit
// (inbound/packet_commit.h), a stored message's judgement
// (inbound/stored.h), the settling's survey (inbound/settle_survey.h).
// Here: the loop over the files, the traps, the log, the disk.
#pragma once

#include <string>
#include <vector>

#include "run/run_state.h"

namespace pel {

// Runs the import in the current directory; returns the exit code: 0 when every packet was
// posted, left for a tosser or for a later run; 2 when one was set aside or
// mail was kept for another system; 1 when the import stopped (the packet
// in hand stays in INBOUND).
int RunImport(RunState& rs);
// The same import told, not done (pelidor --import --check): it says what
// the import would do, changes nothing, and returns the import's code.
int RunImportCheck(RunState& rs);

// What an import would meet in the settings and the places PELIDOR.CFG
// names, for the checks (pelidor --check and --import --check), in the
// import's own words.
struct ImportForecast {
  // Each fault that stops an import, in the words it stops with, in the
  // order the import meets them (it stops at the first): the import keys,
  // INBOUND, BADDIR and MSGIN as directories, ADDRESS, USERLIST, a caller
  // on (or a board too full to post into), the dupe base.
  std::vector<std::string> stops;
  // The stored messages in MSGIN an import would take (for this board,
  // neither Local nor Received, readable); -1 when not counted.
  long storedForBoard = -1;
};
// `countStored`: read MSGIN's messages to count them (the import's own
// check counts them as it meets them instead).
ImportForecast ForecastImport(const Settings& settings, bool countStored);

// Settles an import's record that a stopped run left in PELIDOR.JNL:
// finishes a packet whose messages are posted, or takes back a posting cut
// short while the board has not written since; stops in words otherwise.
// Returns false, doing nothing, when the record is none of the import's
// (or there is none). Every run that writes calls it before anything else
// touches the message file; the check only says what it would do.
bool SettleImportRecord(RunState& rs);

}  // namespace pel
