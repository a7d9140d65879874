#include "commit/kinds/dupe_base.h"

#include <utility>

#include "netmail/dupe_base.h"

namespace pel {

std::string StillAsPlanned(const DupeBase&, const Seam&) { return ""; }

bool AddKeys(const DupeBase& out, std::vector<DupeEntry>& entries, const CalendarDay& day) {
  const std::vector<DupeKey> missing = KeysMissing(entries, out.keys);
  if (missing.empty()) return false;
  entries = AddPosted(entries, missing, day);
  return true;
}

void Write(const DupeBase& out, const Seam& seam, Written&) {
  seam.entering(Phase::kDupeBase);
  std::vector<DupeEntry> entries = seam.board.dupes();
  const CalendarDay day = seam.board.today();
  if (AddKeys(out, entries, day)) seam.board.writeDupes(entries, day);
  seam.board.holdDupes(std::move(entries));
}

std::string Undo(const DupeBase&, const TakeBack&, const Seam&, std::set<std::string>&) { return ""; }

Sentence Words(const DupeBase&) { return Sentence{}; }

}  // namespace pel
