// A group of work as one value: what an export group, the settling of a
// stopped run's record, or an import of one packet does to the disk, in the
// order its record requires. Planners build it; Apply (commit/apply.h)
// carries it out through the seam (commit/seam.h), one state after the
// other: flags -> serials -> record -> outputs in rounds -> log release ->
// letters -> marks -> close.
//
// Every output holds its own bytes and says which file it must find: it
// needs nothing from the planner's hold to be written, checked, taken back
// or told. Each kind of output lives in commit/kinds/<kind>.h with every
// facet of it (free functions of the same names in each file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commit/flag_take.h"
#include "commit/kinds/carry.h"
#include "commit/kinds/cut_back.h"
#include "commit/kinds/dupe_base.h"
#include "commit/kinds/finish_aside.h"
#include "commit/kinds/keep_mail.h"
#include "commit/kinds/mark_received.h"
#include "commit/kinds/packet_append.h"
#include "commit/kinds/packet_make.h"
#include "commit/kinds/posting.h"
#include "commit/kinds/remove_packet.h"
#include "commit/kinds/set_aside.h"
#include "commit/kinds/stored_publish.h"
#include "commit/kinds/take_back_posting.h"
#include "commit/phase.h"
#include "commit/sentence.h"
#include "msgbase/scan.h"
#include "commit/journal_export.h"

namespace pel {

// The closed set of outputs. A kind lacking a facet does not compile where
// the facet is visited.
using Output = std::variant<PacketAppend, PacketMake, StoredPublish, CutBack, Carry,          // export
                            SetAside, FinishAside, Posting, TakeBackPosting, ReplaceDupeBase,      // import
                            KeepMail, RemovePacket, MarkReceived>;

// The serials the group's messages took, written as the next a run may
// use before the journal that names them.
struct Reservation {
  uint32_t upTo = 0;
};

// The commit's block in the journal: a group's appended and synced, an
// import's replacing the journal whole (synced). `at`: the phase the write
// is entered as (an import's record is the packet in hand's).
struct JournalWrite {
  enum How { kAppendSynced, kReplace } how = kAppendSynced;
  uint64_t seq = 0;
  std::string bytes;
  Phase at = Phase::kJournal;
};

// A letter the group posts. `inPlace`: the message's only output, its log
// line follows the post; `notePosted`: the journal line that says it went
// ("" for none).
struct Letter {
  JournalLetter letter;
  bool inPlace = false;
  std::string notePosted;
  // Settling: a letter that a message found whole owes, posted among the
  // marks, `words` first, just before the mark `beforeMark`; a letter that
  // cannot be posted stops the settling.
  bool amongMarks = false;
  size_t beforeMark = 0;
  Sentence words;
};

// The group's marks (one entry for the whole group, however many), and
// whether the message file is synced after them.
struct Marks {
  std::vector<RecordMark> records;
  bool sync = false;
};

// How the group ends in the journal: a closing line (not synced), or the
// record removed or replaced (settling); `flagsToRemove`: busy flags that
// go after the marks and before the end.
struct Close {
  enum How { kNone, kAppendDone, kRemove, kReplace } how = kNone;
  uint64_t seq = 0;
  std::string bytes;
  std::vector<std::string> flagsToRemove;
};

// Words a commit says once it has passed a state: after `at` (and, in a
// state of several steps, once `index` of its steps are done: 0 as it is
// entered, before the first; among the rounds a step is one output, among
// the marks one mark, in the close one busy flag removed). Words of one
// place are said in their order; `Phase::kClosed`: after the close.
struct Said {
  Phase at = Phase::kFlags;
  size_t index = 0;
  Sentence words;
  bool warn = false;  // the check lists them among its warnings too
  // An import's log lines: `done` holds whole lines of the log ("* Pelidor
  // …", "  From: …"), parted by line feeds, and `would` as many lines of
  // the check's; otherwise `done` is what "Pelidor …" says, one line.
  bool logLines = false;
};

struct Commit {
  enum Direction { kExport, kImport } direction = kExport;
  // The settling of what a stopped run left in the journal: no flags,
  // serials or record of its own; it ends the journal, removed or replaced.
  bool settling = false;
  // How the outputs go. kTogether (a group's): each round checked still as
  // planned as it is entered, its outputs written, synced and named
  // together, and a failure takes back what the rounds wrote. kInTurn (a
  // settling's, an import's): each output written whole in turn, entering
  // the phase of the file it touches and checking what it finds itself,
  // words said between them; whatever fails stops the line where it is,
  // the journal kept for the next run to settle.
  enum Writing { kTogether, kInTurn } writing = kTogether;
  // What the group was planned on may have changed by the time it is
  // written (a flag taken, a packet changed): `mayHandBack`, it goes back
  // to the planner; otherwise the change stops the run. `messages`: how
  // many messages it writes out, for the words.
  bool mayHandBack = false;
  size_t messages = 0;
  std::vector<FlagTake> flags;
  std::optional<Reservation> serials;
  std::optional<JournalWrite> record;
  // Outputs, round by round: in each, every output written, write-back
  // started, each synced, the new names linked, each directory synced once.
  std::vector<std::vector<Output>> rounds;
  // Whether the held log lines go out after the outputs (a group of marks
  // alone releases them too, with no record).
  bool releaseLog = false;
  std::vector<Letter> letters;
  Marks marks;
  Close close;
  std::vector<Said> words;
};

}  // namespace pel
