// The posting of one packet's (or stored message's) messages for the
// board: the new records written and synced, nobody on, then the
// checkpoint, synced. Taken back when that fails while the board has not
// written since; the journal then names nothing done, and goes.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"
#include "msgbase/posting.h"
#include "commit/journal_import.h"

namespace pel {

struct Posting {
  PostingPlan plan;       // the records, the checkpoint before and after
  std::string replaced;   // the bytes the new records replace
  bool placesRead = false;  // its W line seen: a journal names one posting
  // The letters of its journal lines: the places (W), the records (R) and
  // the bytes they replace (X), all of one posting.
  static constexpr std::string_view kLetters = "WRX";
  static constexpr bool kLinesMakeOne = true;
};

// The posting `record` names, its records' bytes and the bytes they
// replace moved out of it (the journal is encoded before).
Posting TakePosting(ImportJournal& record);

// Nothing to find before: the poster reads the node records and the
// checkpoint again itself, and refuses in words.
std::string StillAsPlanned(const Posting& out, const Seam& seam);

// Writes the posting; on a failure puts it back (and removes the journal)
// while it can, then raises the failure.
void Write(const Posting& out, const Seam& seam, Written& written);

// Puts the posting back while the board has not written since
// (`checkpointBegun`: the checkpoint's write had begun); true when it is
// back, and the journal then goes.
bool PutBack(const Posting& out, const Seam& seam, bool checkpointBegun);

// Nothing a round takes back: a posting that fails is put back by its own
// Write (PutBack), before the failure goes on.
void Undo(const Posting& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// Silent: each message's log line says it.
Sentence Words(const Posting& out);

// Told: the message file as the posting leaves it, which the packets
// after go on from (its lines are among the commit's words).
void Tell(const Posting& out, const Seam& seam, Overlay& overlay);

// Its lines in an import's record, there only when the packet posts:
//   W <board layout 0|1> <first record> <next record> <old length> <node records>
//     <old checkpoint> <new checkpoint> <numbers, comma-separated>
//   R <the new records' bytes>
//   X <the bytes they replaced>
// and back from one line's fields (JournalFields), filling its part of
// `out`. False when the line is none of the three, or does not read (a
// record number, a length or a count no posting gives, a checkpoint not of
// 128 bytes, records not whole).
void EncodeLine(const Posting& out, std::string& lines);
bool DecodeLine(const std::vector<std::string>& fields, Posting& out);
// The posting its lines gave, taken into the import's journal as read;
// and its lines, from the journal (none when it posts nothing).
void TakeLines(std::vector<Posting>& lines, ImportJournal& journal);
void PutLines(const ImportJournal& journal, const Posting* kind, std::string& out);

// A posting a stopped run left, judged by the message file as it stands.
struct PostingFound {
  bool checkpointAsBefore = false;  // 1-8, 75-81 and 82-88 as the posting read them
  bool recordsThere = false;        // the new records stand as it wrote them
};
enum class PostingJudged {
  kPosted,      // whole: the import is finished, nothing posted again
  kTakeBack,    // the checkpoint as before: taken back, the file imported again
  kWrittenOver, // neither: the board wrote since; the journal stays
};
PostingJudged Judge(const Posting& out, const PostingFound& found);

}  // namespace pel
