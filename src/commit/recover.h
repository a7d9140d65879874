// Recovery: what a stopped run left, settled as a commit planned from the
// decoded record and what was found on the disk, and carried out (or told)
// like any other.
#pragma once

#include "commit/commit.h"
#include "netmail/journal.h"
#include "netmail/settling.h"

namespace pel {

// The settling of an export's record that may be settled (RecordRefusal
// said ""): packets cut back in a round of their own, each said once it is
// done; messages found whole marked (a letter they owe posted before the
// mark) and the message file synced; busy flags of the stopped run
// removed; the messages that go out again handed to the run with their
// serials; and the record removed, or replaced by a closed group that
// carries those serials. A record without a whole group is removed.
Commit RecoverExport(const JournalState& state, const SettleFindings& found);

}  // namespace pel
