// Carrying a commit out: one straight line through its states, each
// checked as it is entered (commit/commit.h gives the order).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commit/commit.h"
#include "commit/round.h"
#include "commit/seam.h"

namespace pel {

// What came of applying a commit. kDone: every state it has was passed.
// kHandedBack: what the group was planned on no longer holds (a flag
// taken meanwhile, a packet changed, a zone or point directory refusing a
// new packet); nothing of it stays on the disk and the run plans its
// messages again. A failure that cannot be handed back raises.
struct Applied {
  enum How { kDone, kHandedBack } how = kDone;
  // kHandedBack: what changed, in words; the node whose flag the round
  // began with (judged anew with the group's nodes); whether some output
  // was written (and taken back).
  std::string why;
  std::string node;
  bool written = false;
  bool recorded = false;   // the block went to the record
  bool closed = false;     // the closing line went
  bool markedEarly = false;  // a letter in the message's place closed its group
};

Applied Apply(const Commit& commit, const Seam& seam);

// One round of outputs (the outputs before it among all of the commit's:
// `first`): every output written (in place, or new files under no name),
// write-back started for all, each new file synced, then named, each file
// written in place synced, then each directory that got a name synced
// once. Raises on failure; `written` lists what was written so far.
void WriteRound(const std::vector<Output>& round, size_t first, const Seam& seam, Written& written);

// A settling (commit.settling) goes its own straight line: its round of
// outputs, each written and then said, whatever fails stopping the run
// with the record kept; its marks, a letter owed posted just before its
// message's mark; the stopped run's busy flags; the record's end. Its
// words are said at the step they are anchored to. The check walks the
// same steps to tell them.
struct SettlingSteps {
  std::function<void(const Said& said)> say;
  std::function<void(const Output& output)> write;
  std::function<void(const Letter& letter)> post;
  std::function<void(const std::vector<RecordMark>& marks)> mark;  // each run of marks with nothing between
  std::function<void()> syncMarks;
  std::function<void(const std::string& flag)> removeFlag;
  std::function<void(const Close& close)> close;
};
void WalkSettling(const Commit& commit, const SettlingSteps& steps);
Applied ApplySettling(const Commit& commit, const Seam& seam);

}  // namespace pel
