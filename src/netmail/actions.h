// What a run would do to the disk, as values. The writers, the marking,
// the letters and the write-ahead record each say their steps
// as a list of actions; the run applies the list in order (run/group.cc),
// or the check tells it in the report's words. Each action carries what must
// still hold when it is done, and applying it checks that first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/scan.h"
#include "netmail/journal.h"

namespace pel {

struct Action {
  enum Kind {
    // A destination's node, before its first message is planned.
    kMakeDirectory,    // make the directory `path` (a zone or point directory); nothing may stand there
    kRemoveStaleFlag,  // remove the busy flag `path`, while it is judged Pelidor's own and stale
    kTakeFlag,         // make our busy flag `path` (of node `node`); nothing may stand at its name
                       // (`known`: the directory's listing, read just before, shows nothing there)
    kOpenPacket,       // open the packet `path` (node `node`) to append: still the file of `device`/`inode`, `length` long
    // What a stopped process left, swept at the start of a run, directory `path` by directory.
    kSweepTemporaries,  // Pelidor's own temporary files (regular files, by their name)
    kSettleClaims,      // a flag's takeover a stopped process left half done
    kSweepFlags,        // busy flags of Pelidor's own whose process no longer runs
    // The group's marks (settling's: a group's own are part of its commit,
    // commit/commit.h).
    kMark,           // mark each of `marks` as sent, in their order (one action for a whole
                     // group: a plan stays small however many messages it marks)
    kSyncMarks,      // sync the message file
  };
  Kind kind = kMakeDirectory;
  std::string path;
  std::string node;   // key of the held node (packet actions)
  std::string bytes;
  uint64_t offset = 0;
  uint64_t length = 0;
  bool known = false;  // device and inode say which file it must be
  uint64_t device = 0, inode = 0;
  uint64_t seq = 0;
  int16_t record = 0;
  std::vector<RecordMark> marks;  // kMark
  JournalLetter letter;
  std::string words, would;
  uint32_t serial = 0;                // kReserveSerials
};

using Plan = std::vector<Action>;

// What came of one step a part hands to the run as it plans: done on the
// disk, told only (the check; the plan goes on as though it were done), or
// refused because what it requires no longer holds (`why` says what).
enum class StepResult { kDone, kTold, kRefused };

}  // namespace pel
