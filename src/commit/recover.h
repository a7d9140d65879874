// Recovery: what a stopped run left in the journal, planned as a commit
// from the journal as read and what the run found on the disk, carried out
// by the same apply as any other.
#pragma once

#include <string>
#include <vector>

#include "commit/commit.h"
#include "commit/journal_import.h"
#include "commit/journal_export.h"
#include "commit/settling.h"

namespace pel {

// ---------------------------------------------------------------------------
// An import's record.
//
// A posting whose records are all in the message file and whose
// checkpoint moved past them was done: the import is finished (the dupe
// base, the kept mail, the packet's removal or the stored message's mark,
// then the journal goes). A posting whose checkpoint is still as it was is
// taken back while the board has not written since, and the packet is
// imported again by a later step. Anything else the board changed meanwhile
// stops the run in words, the journal kept.

// What a run found on the disk for an import's record.
struct ImportSettlingSurvey {
  std::string inbound;  // native path of INBOUND (or MSGIN, for a stored message)
  std::string badDir;   // native path of BADDIR (none for a stored message)
  bool checkpointAsBefore = false;  // 1-8, 75-81 and 82-88 as the posting read them
  bool recordsThere = false;        // the posting's records stand in the file as it wrote them
  // The bytes of each message the journal kept for another system, read
  // again from the packet while it is the one the journal names; empty when
  // every name is in BADDIR already, or when the packet is no longer it.
  std::vector<std::string> keptBytes;
  bool keptMissing = false;  // a name the journal keeps is not in BADDIR
  // For whom the kept packet holds mail, in the words its log line gives
  // ("mail for …"), read from the packet while it is still in INBOUND as the
  // one the journal names (the stopped run may not have logged it); empty
  // otherwise.
  std::vector<std::string> keptDestinations;
};

// The commit settling `record`: a kept message's log line
// (keptDestinations) comes before the outputs that keep it. Raises in
// words, changing nothing, when the board wrote over what the posting left.
Commit RecoverImport(ImportJournal record, const ImportSettlingSurvey& found);

// The outputs that follow a posting that is on disk, or a packet with
// nothing to post, each a round of its own: the dupe base, the mail kept
// for other systems, the packet's removal (or the stored message's
// Received mark); then the journal's removal. `keptBytes` as in the survey;
// `keptRefusal`: the words a kept message without its bytes stops with.
void FinishImport(Commit& c, ImportJournal& record, const std::string& inbound, const std::string& badDir,
                  std::vector<std::string> keptBytes, const std::string& keptRefusal);

// "#12" or "#12-15": the numbers a posting gave.
std::string NumbersText(const std::vector<long>& numbers);

// ---------------------------------------------------------------------------
// An export's record.

// The settling of an export's record that may be settled (JournalRefusal
// said ""): packets cut back in a round of their own, each said once it is
// done; messages found whole marked (a letter they owe posted before the
// mark) and the message file synced; busy flags of the stopped run
// removed; the messages that go out again handed to the run with their
// serials; and the journal removed, or replaced by a closed group that
// carries those serials. A record without a whole group is removed.
Commit RecoverExport(const JournalState& state, const SettleFindings& found);

}  // namespace pel
