#include "commit/kinds/dupe_base.h"

#include <utility>

#include "netmail/dupe_base.h"

namespace pel {

std::string StillAsPlanned(const ReplaceDupeBase&, const Seam&) { return ""; }

bool AddKeys(const ReplaceDupeBase& out, std::vector<DupeEntry>& entries, const CalendarDay& day) {
  const std::vector<DupeKey> missing = KeysMissing(entries, out.keys);
  if (missing.empty()) return false;
  entries = AddPosted(entries, missing, day);
  return true;
}

void Write(const ReplaceDupeBase& out, const Seam& seam, Written&) {
  seam.entering(Phase::kDupeBase);
  std::vector<DupeEntry> entries = seam.board.dupes();
  const CalendarDay day = seam.board.today();
  if (AddKeys(out, entries, day)) seam.board.writeDupes(entries, day);
  seam.board.holdDupes(std::move(entries));
}

void Undo(const ReplaceDupeBase&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const ReplaceDupeBase&) { return Sentence{}; }

}  // namespace pel
