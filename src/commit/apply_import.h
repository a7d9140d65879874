// Carrying out an import's commit: one packet of INBOUND (or stored
// message of MSGIN), or the settling of one a stopped run left, in one
// straight line:
//   words said before anything (a warning, a packet left)
//   -> the record, replaced whole and synced (nothing is written before it)
//   -> the outputs, one round after the other, each entering the phase of
//      the file it touches; the words anchored after k rounds are said
//      before round k (a posting's log lines after the posting, the kept
//      mail's line before it is kept)
//   -> the close: the record removed
//   -> words said after the close (a posting taken back).
// A failure stops the line where it is met and goes on to the caller: the
// record stays for the next run to settle (a posting that fails is put
// back by its own write first, while the board has not written since).
#pragma once

#include <cstddef>
#include <string>

#include "commit/apply.h"
#include "commit/commit.h"
#include "commit/seam.h"

namespace pel {

// Words of an import's (`logLines`: whole log lines, see Said), standing
// where the commit `c` is built up to: before the record (none yet), after
// the rounds so far, or after the close.
Said ImportWords(const Commit& c, Sentence words, bool logLines, bool warn = false);

// Whether `said` is anchored at the point of the line before round `round`
// (`round` = the number of rounds for the point after the last), before
// the record (`kFlags`), or after the close (`kClose`).
bool SaidAt(const Said& said, Phase at, size_t round = 0);

Applied ApplyImport(const Commit& c, const Seam& seam);

}  // namespace pel
