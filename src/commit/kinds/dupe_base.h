// The dupe base gains the keys of the messages an import posted that it
// lacks (all of them, unless a stopped run already added some), dated
// today.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"
#include "netmail/incoming.h"

namespace pel {

struct DupeBase {
  std::vector<DupeKey> keys;  // one per message posted
};

// Nothing to find before: the keys it lacks are looked up as it is written.
std::string StillAsPlanned(const DupeBase& out, const Seam& seam);

// Writes the dupe base when it lacks a key; the run holds it as it now is.
void Write(const DupeBase& out, const Seam& seam, Written& written);

// Adds to `entries` the keys they lack, dated `day` (then pruned and
// fitted); false, `entries` untouched, when none was lacking (and so the
// file is not written).
bool AddKeys(const DupeBase& out, std::vector<DupeEntry>& entries, const CalendarDay& day);

// Nothing a round takes back: an import's output is a step of its own,
// and what fails in it stops the import with the record kept.
std::string Undo(const DupeBase& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// Silent: the posted messages' lines say it.
Sentence Words(const DupeBase& out);

}  // namespace pel
