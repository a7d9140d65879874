/*
 * Posts an import's messages into the message base and carries the posting plan in the journal.
 * TakePosting moves the plan out of an ImportJournal, and Write asks the board to write it. If
 * that fails, PutBack restores the base and removes the journal, then the failure goes on.
 * EncodeLine writes three lines: "W" with places, checkpoints and message numbers, "R" with the
 * records, and "X" with what they replace. DecodeLine reads them back, and TakeLines and PutLines
 * pass them to and from the journal. Tell builds the message file as it would stand after posting.
 */
#include "commit/kinds/posting.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "msgbase/records.h"
#include "commit/journal_export.h"
#include "commit/journal_text.h"
#include "text/failure.h"

namespace pel {

Posting TakePosting(ImportJournal& r) {
  Posting p;
  p.plan.boardLayout = r.boardLayout;
  p.plan.firstRecord = r.firstRecord;
  p.plan.nextRecord = r.nextRecord;
  p.plan.numbers = r.numbers;
  // Only `records` and `replaced` are moved; the other fields are copied.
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
  // writePosting sets `begun` through the pointer, so PutBack knows whether the checkpoint write
  // had started.
  bool begun = false;
  try {
    seam.board.writePosting(out.plan, &begun);
  } catch (const Failure&) {
    PutBack(out, seam, begun);
    throw;
  }
}

bool PutBack(const Posting& out, const Seam& seam, bool checkpointBegun) {
  // When putting back fails, the journal stays on disk and false is returned.
  if (!seam.board.putPostingBack(out.plan, out.replaced, checkpointBegun)) return false;
  seam.board.removeJournal();
  return true;
}

void Undo(const Posting&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const Posting&) { return Sentence{}; }

namespace {

// A number of the journal within `most`, into the type that holds it (a
// long is 32 bits on Windows: the message file's old length needs more).
template <typename Number>
bool Small(const std::string& text, Number& v, uint64_t most) {
  uint64_t n = 0;
  // For example, the text "36" with a limit of 36 passes, while "37" is refused.
  if (!JournalNumber(text, n) || n > most) return false;
  v = static_cast<Number>(n);
  return true;
}

bool DecodePlaces(const std::vector<std::string>& f, PostingPlan& p) {
  long layout = 0;
  long long oldLength = 0;
  // The ranges are: layout 0 or 1, first record 2 to 32767, next record up to 32768 and above the
  // first, node records up to 36, and both checkpoints exactly 128 bytes once decoded. For
  // example, first 5 with next 5 is refused.
  if (!Small(f[1], layout, 1) || !Small(f[2], p.firstRecord, 32767) || !Small(f[3], p.nextRecord, 32768) ||
      !Small(f[4], oldLength, kJournalLargest) || !Small(f[5], p.nodeRecords, 36) ||
      !ReadJournalHexField(f[6], p.oldCheckpoint) || !ReadJournalHexField(f[7], p.newCheckpoint) ||
      p.oldCheckpoint.size() != 128 || p.newCheckpoint.size() != 128 || p.nextRecord <= p.firstRecord ||
      p.firstRecord < 2) {
    return false;
  }
  p.boardLayout = layout == 1;
  p.oldLength = oldLength;
  p.numbers.clear();
  size_t at = 0;
  const std::string& list = f[8];
  // Tracing "5,17" (size 4): the first item is "5", with `at` moving to 2. The second runs to the
  // end, giving "17", and `at` becomes 5, which ends the loop. A trailing comma yields one more,
  // empty item.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    long n = 0;
    if (!Small(list.substr(at, comma - at), n, 9999)) return false;
    p.numbers.push_back(n);
    at = comma + 1;
  }
  return true;
}

}  // namespace

void EncodeLine(const Posting& out, std::string& lines) {
  const PostingPlan& p = out.plan;
  std::string numbers;
  // The numbers are joined without blanks, so the whole list is one field.
  for (long n : p.numbers) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
  // The W line has nine fields, matching the size check in DecodeLine.
  lines += "W " + std::string(p.boardLayout ? "1" : "0") + " " + std::to_string(p.firstRecord) + " " +
           std::to_string(p.nextRecord) + " " + std::to_string(p.oldLength) + " " + std::to_string(p.nodeRecords) +
           " " + JournalHexField(p.oldCheckpoint) + " " + JournalHexField(p.newCheckpoint) + " " + numbers + "\n";
  lines += "R " + JournalHexField(p.records) + "\n";
  lines += "X " + JournalHexField(out.replaced) + "\n";
}

bool DecodeLine(const std::vector<std::string>& f, Posting& out) {
  if (f[0] == "W") {
    // A second W line is refused.
    if (out.placesRead) return false;
    out.placesRead = true;
    return f.size() == 9 && DecodePlaces(f, out.plan);
  }
  // The records must decode to whole 128-byte records.
  if (f.size() == 2 && f[0] == "R") return ReadJournalHexField(f[1], out.plan.records) && out.plan.records.size() % 128 == 0;
  if (f.size() == 2 && f[0] == "X") return ReadJournalHexField(f[1], out.replaced);
  return false;
}

PostingJudged Judge(const Posting&, const PostingFound& found) {
  // A checkpoint still as before means take back, whether or not the records are there. Records
  // with a changed checkpoint mean posted, and anything else means written over.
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
    // A record's bytes lie at (record - firstRecord) * kRecordSize in `records`. The four
    // characters at 116 give its block count, with a minimum of 1. For example, from record 2 with
    // "3" there, the next header is record 5.
    const size_t at = static_cast<size_t>(record - p.firstRecord) * kRecordSize;
    const std::string blocks = p.records.substr(at + 116, 4);
    read.headers.push_back(HeaderSeen{record, p.numbers[i], true});
    record += std::max(1L, std::atol(blocks.c_str()));
  }
  // The length only grows: it reaches at least nextRecord - 1 records.
  read.length = std::max<long long>(read.length, static_cast<long long>(p.nextRecord - 1) * kRecordSize);
  overlay.messageFile = std::move(read);
}

void TakeLines(std::vector<Posting>& lines, ImportJournal& r) {
  // Only the first line is used, and an empty list leaves the journal as it was.
  if (lines.empty()) return;
  Posting& posting = lines.front();
  PostingPlan& p = posting.plan;
  // `posts` is true only when a W line was read.
  r.posts = posting.placesRead;
  r.boardLayout = p.boardLayout;
  r.firstRecord = p.firstRecord;
  r.nextRecord = p.nextRecord;
  r.oldLength = p.oldLength;
  r.nodeRecords = p.nodeRecords;
  r.oldCheckpoint = std::move(p.oldCheckpoint);
  r.newCheckpoint = std::move(p.newCheckpoint);
  r.numbers = std::move(p.numbers);
  r.records = std::move(p.records);
  r.replaced = std::move(posting.replaced);
}

void PutLines(const ImportJournal& r, const Posting*, std::string& out) {
  // Nothing is written for an import that posts nothing.
  if (!r.posts) return;
  Posting posting;
  // The aggregate's order must follow PostingPlan's fields.
  posting.plan = PostingPlan{r.boardLayout, r.firstRecord, r.nextRecord,   r.numbers, r.records,
                             r.oldCheckpoint, r.newCheckpoint, r.nodeRecords, r.oldLength};
  posting.replaced = r.replaced;
  EncodeLine(posting, out);
}

}  // namespace pel
