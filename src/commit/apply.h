// Carrying a commit out -- an export's group, the settling of a stopped
// run's record, an import's packet -- in one straight line through its
// states, each checked as it is entered (commit/commit.h gives the order).
// What differs between them is in the value: how the journal is written,
// how the outputs go (commit.writing), where the words stand, how it
// closes.
#pragma once

#include <cstddef>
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
  bool recorded = false;   // the block went to the journal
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
void WriteRound(const Output* round, size_t n, size_t first, const Seam& seam, Written& written);

// The commit's words as a line through its states passes them: each
// handed to `say` once, in their order, as soon as the line has reached
// the place it stands at. Apply says them; the check tells them.
struct WordsOnTheWay {
  const Commit& commit;
  std::function<void(const Said&)> say;
  size_t next = 0;
  // Every word up to the step `index` of `at`.
  void Through(Phase at, size_t index);
  // Whether words wait at exactly that step.
  bool WaitAt(Phase at, size_t index) const;
};

// Words of an import's (`logLines`: whole log lines, see Said), standing
// where the commit `c` is built up to: before the journal (none yet), after
// the outputs so far, or after the close.
Said ImportWords(const Commit& c, Sentence words, bool logLines, bool warn = false);

// Whether `said` stands at the point of the line before the output
// `output` (counted among all of the commit's; their number for the point
// after the last), before the journal (`kFlags`), or after the close
// (`kClosed`).
bool SaidAt(const Said& said, Phase at, size_t output = 0);

}  // namespace pel
