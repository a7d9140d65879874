/*
 * Puts back a posting that a stopped run cut short. When the board's putPostingBack returns false,
 * it raises the planned refusal words as a kPathFileAccess failure.
 */
#include "commit/kinds/take_back_posting.h"

#include "text/failure.h"

namespace pel {

std::string StillAsPlanned(const TakeBackPosting&, const Seam&) { return ""; }

void Write(const TakeBackPosting& out, const Seam& seam, Written&) {
  if (!seam.board.putPostingBack(out.plan, out.replaced, false)) Raise(kPathFileAccess, out.refusal);
}

void Undo(const TakeBackPosting&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const TakeBackPosting&) { return Sentence{}; }

}  // namespace pel
