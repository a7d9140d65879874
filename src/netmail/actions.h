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
    // The group's marks (settling's: a group's own are part of its commit,
    // commit/commit.h).
    kMark,           // mark each of `marks` as sent, in their order (one action for a whole
                     // group: a plan stays small however many messages it marks)
    kSyncMarks,      // sync the message file
    // Settling what a stopped run left in the record (with kMark, kSyncMarks
    // and kRemoveStaleFlag), in the order it is done.
    kRemoveStaleFlag,  // remove the busy flag `path`, while it is judged Pelidor's own and stale
    kSay,             // `words` on the screen and in the log (`would`: the check's words, when they differ)
    kCutBack,         // give the packet `path` the length `length`, holding its busy flag, while it is still
                      // the file of `device`/`inode`, `offset` long, with `entries` whole as in `whole`
    kPostOwedLetter,  // post `letter`, which a message found whole owes
    kCarry,           // message `record` (header number `number`) goes out again with `serial`
    kEndRecord,       // the record settled: replaced by `bytes` (group `seq`), or removed when they are none
  };
  Kind kind = kSay;
  std::string path;
  std::string node;   // key of the held node (packet actions)
  std::string bytes;
  uint64_t offset = 0;
  uint64_t length = 0;
  bool known = false;  // device and inode say which file it must be
  uint64_t device = 0, inode = 0;
  uint64_t seq = 0;
  int16_t record = 0;
  std::string number;  // kCarry: the header's number as read
  std::vector<RecordMark> marks;  // kMark
  JournalLetter letter;
  std::string words, would;           // kSay
  uint32_t serial = 0;                // kCarry, kReserveSerials
  std::vector<JournalEntry> entries;  // kCutBack: the group's messages to the packet, in offset order
  std::vector<bool> whole;            // kCutBack: which of them were found whole
  std::vector<std::string> recordedFlags;  // kCutBack: the busy flags the record names
};

using Plan = std::vector<Action>;

}  // namespace pel
