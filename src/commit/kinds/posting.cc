#include "commit/kinds/posting.h"

#include <utility>

#include "text/failure.h"

namespace pel {

Posting TakePosting(ImportRecord& r) {
  Posting p;
  p.plan.boardLayout = r.boardLayout;
  p.plan.firstRecord = r.firstRecord;
  p.plan.nextRecord = r.nextRecord;
  p.plan.numbers = r.numbers;
  p.plan.records = std::move(r.records);
  p.plan.oldCheckpoint = r.oldCheckpoint;
  p.plan.newCheckpoint = r.newCheckpoint;
  p.plan.nodeRecords = r.nodeRecords;
  p.plan.oldLength = r.oldLength;
  p.replaced = std::move(r.replaced);
  return p;
}

std::string StillAsPlanned(const Posting&, const Seam&) { return ""; }

void Write(const Posting& out, const Seam& seam, Written&) {
  seam.entering(Phase::kPosting);
  bool begun = false;
  try {
    seam.board.writePosting(out.plan, &begun);
  } catch (const Failure&) {
    PutBack(out, seam, begun);
    throw;
  }
}

bool PutBack(const Posting& out, const Seam& seam, bool checkpointBegun) {
  if (!seam.board.putPostingBack(out.plan, out.replaced, checkpointBegun)) return false;
  seam.board.removeRecord();
  return true;
}

void Undo(const Posting&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const Posting&) { return Sentence{}; }

PostingJudged Judge(const Posting&, const PostingFound& found) {
  if (found.recordsThere && !found.checkpointAsBefore) return PostingJudged::kPosted;
  if (found.checkpointAsBefore) return PostingJudged::kTakeBack;
  return PostingJudged::kWrittenOver;
}

}  // namespace pel
