#include "commit/kinds/posting.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "msgbase/records.h"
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

void Tell(const Posting& out, const Seam& seam, Overlay& overlay) {
  const PostingPlan& p = out.plan;
  FileAsRead read = seam.board.messageFileAsPlanned();
  read.checkpoint = p.newCheckpoint;
  long record = p.firstRecord;
  for (size_t i = 0; i < p.numbers.size(); ++i) {
    const size_t at = static_cast<size_t>(record - p.firstRecord) * kRecordSize;
    const std::string blocks = p.records.substr(at + 116, 4);
    read.headers.push_back(HeaderSeen{record, p.numbers[i], true});
    record += std::max(1L, std::atol(blocks.c_str()));
  }
  read.length = std::max<long long>(read.length, static_cast<long long>(p.nextRecord - 1) * kRecordSize);
  overlay.messageFile = std::move(read);
}

}  // namespace pel
