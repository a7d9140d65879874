// What a run would do to the disk, as values. The writers, the marking,
// the letters, the write-ahead record and the import each say their steps
// as a list of actions; the run applies the list in order (run/group.cc),
// or the check tells it in the report's words. Each action carries what must
// still hold when it is done, and applying it checks that first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/scan.h"
#include "netmail/import_record.h"
#include "netmail/journal.h"

namespace pel {

struct Action {
  enum Kind {
    // The import's record settled (an export's record is settled as a
    // commit, commit/recover.h).
    kEndRecord,       // the record removed
    // An import, a packet of INBOUND (or a stored message of MSGIN) at a
    // time, and the settling of one a stopped run left, in this order.
    kImportSay,         // `words` on the screen and in the log when done; `would` when told (either may be
                        // empty; `warn`: the check lists `would` among its warnings too)
    kImportLog,         // `words` in the log when done; `would` on the screen and in the log when told
                        // (either may hold several lines, parted by line feeds)
    kFinishAside,       // remove the packet `path`, whose name `name` in BADDIR a stopped run made (`words`)
    kSetAside,          // move the packet `path` (`source` in INBOUND) whole into BADDIR `into` as `name`,
                        // or the lowest free name with `extension` when that was taken meanwhile; why: `words`
    kWriteImportRecord, // the record replaced whole by `bytes` (`imported`), synced
    kPostGroup,         // post what `imported` plans: records synced, nobody on, the checkpoint synced;
                        // put back when that fails and the board has not written since
    kTakeBackPosting,   // put back the posting `imported` names while the board has not written since;
                        // otherwise stop with `words`
    kReplaceDupeBase,   // the dupe base gains the keys of `imported` it lacks
    kKeepMail,          // stored message `path` in BADDIR: `bytes`, `length` long with `digest` (a file there
                        // with them stands); without such bytes, stop with `words`
    kRemovePacket,      // the log synced, then remove the packet `path` while it is still the file `imported`
                        // names (identity, length, digest), and sync its directory
    kMarkReceived,      // set Received in the stored message `path` while it is the file `imported` names
  };
  Kind kind = kEndRecord;
  std::string path;
  std::string bytes;
  uint64_t offset = 0;
  uint64_t length = 0;
  bool known = false;  // device and inode say which file it must be
  uint64_t device = 0, inode = 0;
  uint64_t seq = 0;
  int16_t record = 0;
  std::string words, would;           // kImportSay, kImportLog, and the import's reasons
  // The import's steps.
  bool warn = false;              // kImportSay
  std::string source, name, into, extension;  // kSetAside, kFinishAside, kKeepMail
  uint64_t digest = 0;            // kKeepMail
  // The record of the packet or stored message in hand, shared by its
  // steps (it holds the posting's records and the bytes they replace).
  std::shared_ptr<const ImportRecord> imported;
};

using Plan = std::vector<Action>;

// The import's own kinds, which the import's apply and tell carry out.
inline bool IsImportStep(Action::Kind k) {
  switch (k) {
    case Action::kImportSay:
    case Action::kImportLog:
    case Action::kFinishAside:
    case Action::kSetAside:
    case Action::kWriteImportRecord:
    case Action::kPostGroup:
    case Action::kTakeBackPosting:
    case Action::kReplaceDupeBase:
    case Action::kKeepMail:
    case Action::kRemovePacket:
    case Action::kMarkReceived:
      return true;
    case Action::kEndRecord:
      return false;
  }
  return false;
}


}  // namespace pel
